// fwtool cfb: lists the elements of a compound file or copies one stream's
// bytes to stdout.
#include <cstdio>
#include <string>
#include <vector>

#include "DataSources/cfb/CompoundFile.h"
#include "platform/percent.h"
#include "tools/fwtool/fwtool.h"

namespace {

// Turns each \xNN with two hex digits into that byte and copies everything else unchanged. For
// example, a\x2Fb gives a/b, while \x4 at the end of a string stays as it is. This lets a path
// part name an element whose name holds a slash or a control byte.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && plat::HexValue(s[i + 2]) >= 0 && plat::HexValue(s[i + 3]) >= 0) {
      out += static_cast<char>(plat::HexValue(s[i + 2]) * 16 + plat::HexValue(s[i + 3]));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Prints the status text together with the file's own error message, and returns the exit code 1.
int Failed(const cfb::CompoundFile& f, cfb::Status s) {
  std::fprintf(stderr, "fwtool cfb: %s: %s\n", cfb::StatusText(s), f.Error().c_str());
  return 1;
}

// One line per element, depth first: "SIZE<TAB>PATH" for a stream,
// "-<TAB>PATH/" for a storage.
void List(const cfb::CompoundFile& f) {
  // An explicit stack of entry index and path. Children are pushed in reverse, so the first child
  // is popped first, and the listing follows the children's order depth first.
  std::vector<std::pair<size_t, std::string>> stack;
  const auto push_children = [&](const cfb::Entry& e, const std::string& prefix) {
    for (auto it = e.children.rbegin(); it != e.children.rend(); ++it)
      stack.emplace_back(*it, prefix + FwEscapeControls(f.Entries()[*it].name));
  };
  push_children(f.Root(), "");
  while (!stack.empty()) {
    const auto [i, path] = stack.back();
    stack.pop_back();
    const cfb::Entry& e = f.Entries()[i];
    if (e.IsStream()) {
      std::printf("%llu\t%s\n", static_cast<unsigned long long>(e.size), path.c_str());
    } else {
      std::printf("-\t%s/\n", path.c_str());
      push_children(e, path + "/");
    }
  }
}

int Dump(const cfb::CompoundFile& f, const std::string& path) {
  const cfb::Entry* e = &f.Root();
  size_t from = 0;
  while (e) {
    const size_t slash = path.find('/', from);
    // For the last part the slash is npos, so the length is huge and substr takes the rest of the
    // path. A part that is not found makes e null, which ends the walk.
    e = f.Find(Unescape(path.substr(from, slash - from)), *e);
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  if (!e || !e->IsStream()) {
    std::fprintf(stderr, "fwtool cfb: no stream %s\n", path.c_str());
    return 1;
  }
  cfb::Stream st;
  if (cfb::Status s = f.OpenStream(*e, st); s != cfb::Status::Ok) return Failed(f, s);
  // One 64 KiB buffer is reused for every read, so a large stream is never held in memory at once.
  std::vector<char> buf(1 << 16);
  for (uint64_t at = 0; at < st.size();) {
    size_t got = 0;
    if (cfb::Status s = st.Read(at, buf.data(), buf.size(), &got); s != cfb::Status::Ok) return Failed(f, s);
    std::fwrite(buf.data(), 1, got, stdout);
    at += got;
  }
  return 0;
}

int RunCfb(const FwArgs& a) {
  // Accepts one argument, which lists the file, or two, which dump one stream; any other count
  // prints the usage.
  if (a.empty() || a.size() > 2) return FwUsage("cfb");
  cfb::CompoundFile f;
  if (cfb::Status s = f.Open(a[0]); s != cfb::Status::Ok) return Failed(f, s);
  if (a.size() == 1) {
    List(f);
    return 0;
  }
  return Dump(f, a[1]);
}

// Registers the command under the name cfb with its usage text.
FWTOOL_COMMAND("cfb",
               "cfb FILE [STREAM]: list a compound file's elements (size, path; names in UTF-8, control "
               "bytes as \\xNN) or write one stream's bytes (path like Storage/Stream) to stdout",
               RunCfb);

}  // namespace
