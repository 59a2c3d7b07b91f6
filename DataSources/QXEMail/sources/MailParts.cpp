#include "DataSources/QXEMail/sources/MailParts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/com.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/path.h"

namespace mail {

namespace {

// The table is a small text file of our own; anything larger is not one.
constexpr uint64_t kMaxMimeTypesBytes = 4ull << 20;

bool IsSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

// Bytes of s up to at most n, not cutting a UTF-8 sequence.
size_t Utf8Cut(std::string_view s, size_t n) {
  if (n >= s.size()) return s.size();
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

// The first n bytes of a regular file (fewer when it is shorter); false when
// it cannot be opened or read.
bool ReadHead(const std::string& path, uint64_t n, std::string& out) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  out.resize(static_cast<size_t>(std::min<uint64_t>(n, static_cast<uint64_t>(st.st_size))));
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  close(fd);
  out.resize(done);
  return true;
}

}  // namespace

bool LoadMessageFile(const std::string& path, mime::TMimeMess& message, bool* cut, const TMessageLimits& limits) {
  std::string data;
  if (cut) *cut = false;
  const int64_t size = plat::fileio::FileSize(path);
  if (cut && size >= 0 && static_cast<uint64_t>(size) > limits.Whole) {
    if (!ReadHead(path, limits.Head, data)) return false;
    // Whole lines only: the last one may be cut anywhere.
    const size_t end = data.rfind('\n');
    data.resize(end == std::string::npos ? 0 : end + 1);
    *cut = true;
  } else if (plat::fileio::ReadFile(path, data, limits.Whole) != plat::fileio::IoStatus::Ok) {
    return false;
  }
  mime::SplitMessageLines(data, message.Lines);
  data.clear();
  data.shrink_to_fit();
  message.DecodeMessage();
  return true;
}

bool TMailMessage::Load(const std::string& path, const TMimeTypes* types, bool* cut, const TMessageLimits& limits) {
  Message.Clear();
  if (!LoadMessageFile(path, Message, cut, limits)) return false;
  // Decoded: the raw lines are not needed again.
  Message.Lines.clear();
  Message.Lines.shrink_to_fit();
  for (auto& part : Message.PartList) {
    part->Lines.clear();
    part->Lines.shrink_to_fit();
  }
  NameParts(types);
  return true;
}

void TMailMessage::NameParts(const TMimeTypes* types) {
  tree_ = std::make_unique<mime::TMimeTree>(Message);
  Parts.clear();
  items_.clear();
  Parts.reserve(tree_->Leaves.size());
  TUniqueNames used;
  for (size_t j = 0; j < tree_->Leaves.size(); ++j) {
    const mime::TMimeLeaf& leaf = tree_->Leaves[j];
    TMailPart p;
    p.Part = leaf.Part;
    p.Owner = leaf.Owner;
    p.Body = leaf.Part->FileName.empty();
    p.InRecord = p.Body && !leaf.LaterAlternative;
    p.Html = plat::EqualNoCase(leaf.Part->Secondary, "HTML");
    // Every part gets its name whether it is answered or not, so a listing
    // and an extraction name the parts alike.
    std::string n = leaf.Part->FileName;
    if (n.empty()) {
      const char* s = p.Html ? "HTML" : "TXT";
      const std::string& subject = leaf.Owner->Subject;
      n = subject.empty() ? "Text content [part" + std::to_string(j) + "]." + s : subject + "." + s;
    }
    n = CleanPartName(n);
    std::string x = UpperExtension(n);
    if (x.empty() && types) {
      x = types->Lookup(leaf.Part->Primary + "/" + leaf.Part->Secondary);
      n += x;
    }
    p.Name = used.Make(n);
    p.Type = x;
    // Items and files carry names as the OS's bytes.
    p.Item = plat::Cp1251ToUtf8(p.Name);
    items_.emplace(p.Item, Parts.size());
    Parts.push_back(std::move(p));
  }
}

const TMailPart* TMailMessage::FindItem(const std::string& item) const {
  const auto it = items_.find(item);
  return it == items_.end() ? nullptr : &Parts[it->second];
}

std::string CleanPartName(std::string_view name) {
  std::string r(name);
  for (char& c : r) {
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': case '/': case ':': case '*': case '?': case '<': case '>': case '"': case '[': case ']': case '|':
        c = ' ';
        break;
      default:
        if (u < 0x20 || u == 0x7F) c = ' ';
        break;
    }
  }
  if (r == "." || r == "..") r = "_" + r;
  return r;
}

std::string UpperExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::string();
  for (size_t i = dot + 1; i < name.size(); ++i)
    if (IsSeparator(name[i])) return std::string();
  return plat::UpperCase(name.substr(dot));
}

std::string ClampFileName(std::string_view name) {
  if (name.size() <= kMaxFileName) return std::string(name);
  const size_t dot = name.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  if (ext.size() >= kMaxFileName / 2) ext = std::string_view();  // not an extension worth keeping
  const std::string_view base = name.substr(0, name.size() - ext.size());
  return std::string(base.substr(0, Utf8Cut(base, kMaxFileName - ext.size()))) + std::string(ext);
}

std::string TUniqueNames::Make(const std::string& name) {
  if (used_.insert(name).second) return name;
  const size_t dot = name.rfind('.');
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  // Counting on from the last number given for this name keeps many parts
  // of one name linear.
  int& k = next_.try_emplace(name, 2).first->second;
  for (;; ++k) {
    std::string n = base + " (" + std::to_string(k) + ")" + ext;
    if (used_.insert(n).second) {
      ++k;
      return n;
    }
  }
}

bool TMimeTypes::Load(const std::string& path) {
  lines_.clear();
  std::string data;
  if (plat::fileio::ReadFile(path, data, kMaxMimeTypesBytes) != plat::fileio::IoStatus::Ok) return false;
  mime::SplitMessageLines(data, lines_);
  return true;
}

std::string TMimeTypes::Lookup(std::string_view type) const {
  const std::string wanted = plat::UpperCase(type);
  for (const std::string& line : lines_) {
    const size_t blank = line.find(' ');
    if (plat::UpperCase(std::string_view(line).substr(0, blank)) != wanted) continue;
    if (blank == std::string::npos) return std::string();
    // Only blanks separate: a tab belongs to the word.
    const std::string rest = TrimText(std::string_view(line).substr(blank));
    const std::string word = rest.substr(0, rest.find(' '));
    return word.empty() ? std::string() : "." + plat::UpperCase(word);
  }
  return std::string();
}

std::string GetModuleFolder() {
  const std::string self = plat::com::ModulePathOf(reinterpret_cast<const void*>(&GetModuleFolder));
  return plat::path::WithTrailingSep(plat::path::Parent(self));
}

}  // namespace mail
