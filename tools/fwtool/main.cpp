// fwtool: create, index and search zones, run command texts and inspect the
// engine's files from the command line.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <map>

#include "platform/largemem.h"
#include "platform/process.h"
#include "tools/fwtool/fwtool.h"

namespace {
struct Entry {
  const char* usage;
  FwCommandFn fn;
  const char* summary;
  const char* help;
};
std::map<std::string, Entry>& Commands() {
  static std::map<std::string, Entry> m;
  return m;
}

bool IsHelp(const char* arg) { return !std::strcmp(arg, "--help") || !std::strcmp(arg, "-h") || !std::strcmp(arg, "help"); }

void Help() {
  std::printf("usage: fwtool COMMAND [ARGS...]   (fwtool COMMAND --help for one command)\n\n");
  // The commands a user starts with (zone first), then the diagnostics.
  for (const char* word : {"zone", "search"}) {
    auto it = Commands().find(word);
    if (it != Commands().end() && it->second.summary) std::printf("  %-8s %s\n", word, it->second.summary);
  }
  for (const auto& [word, e] : Commands())
    if (e.summary && word != "zone" && word != "search") std::printf("  %-8s %s\n", word.c_str(), e.summary);
  std::printf("\nthe engine's parts, for diagnostics:\n");
  for (const auto& [word, e] : Commands())
    if (!e.summary) std::printf("  fwtool %s\n", e.usage);
}

void CommandHelp(const Entry& e) {
  std::printf("usage: fwtool %s\n", e.usage);
  if (e.help) std::printf("\n%s", e.help);
}
}  // namespace

FwCommandRegistrar::FwCommandRegistrar(const char* word, const char* usage, FwCommandFn fn, const char* summary,
                                       const char* help) {
  Commands()[word] = {usage, fn, summary, help};
}

int FwUsage(const char* word) {
  auto it = Commands().find(word);
  std::fprintf(stderr, "usage: fwtool %s\n", it == Commands().end() ? word : it->second.usage);
  return 2;
}

std::string FwReadStdin() {
  std::string s;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) s.append(buf, n);
  return s;
}

namespace {

// The length of the well-formed UTF-8 sequence at s[i] (no overlong forms,
// no surrogates, nothing above U+10FFFF) and its code point; 0 when the
// bytes there are none.
size_t Utf8Sequence(const std::string& s, size_t i, uint32_t& cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t n;
  uint32_t min;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

void AppendEscaped(std::string& out, unsigned char c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02X", c);
  out += buf;
}

}  // namespace

std::string FwEscapeControls(const std::string& s, bool utf8) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // A backslash is written as it is (mail-store paths are full of them)
    // unless an "x" follows, so a printed "\xNN" is always an escape.
    const bool escape_x = c == '\\' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X');
    if (c < 0x20 || c == 0x7F || escape_x) {
      AppendEscaped(out, c);
      ++i;
      continue;
    }
    if (!utf8 || c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    uint32_t cp = 0;
    const size_t n = Utf8Sequence(s, i, cp);
    if (n == 0 || (cp >= 0x80 && cp <= 0x9F)) {
      // An invalid byte goes alone; a C1 control with all its bytes.
      for (size_t k = 0; k < (n ? n : 1); ++k) AppendEscaped(out, static_cast<unsigned char>(s[i + k]));
      i += n ? n : 1;
      continue;
    }
    out.append(s, i, n);
    i += n;
  }
  return out;
}

int main(int argc, char** argv) {
  plat::ReturnLargeBlocksWhenFreed();
  if (argc < 2 || IsHelp(argv[1])) {
    Help();
    return argc < 2 ? 2 : 0;
  }
  auto it = Commands().find(argv[1]);
  if (it == Commands().end()) {
    std::fprintf(stderr, "fwtool: unknown command '%s' (fwtool --help lists them)\n", argv[1]);
    return 2;
  }
  if (argc == 3 && (!std::strcmp(argv[2], "--help") || !std::strcmp(argv[2], "-h"))) {
    CommandHelp(it->second);
    return 0;
  }
  FwArgs args(argv + 2, argv + argc);
  int code;
  try {
    code = it->second.fn(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fwtool: %s\n", e.what());
    code = 1;
  }
  // A call given up on a folder that stopped answering may still come back:
  // the process then ends without its static destructors.
  return plat::process::EndMain(code);
}
