/*
 * Reads a message file into the leaves of its part tree and names each part; a part is later
 * decoded on demand into a sink, where THashSink measures it and TFileSink writes it out. Load
 * resets all state, opens the file as lines and decodes the message, then NameParts gives each
 * leaf a cleaned, unique name with an extension and indexes it by its UTF-8 item for FindItem. The
 * name helpers and the mime.types lookup serve both listing and extraction.
 */
#include "DataSources/QXEMail/sources/MailParts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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
  // When n reaches the end, the whole string fits.
  if (n >= s.size()) return s.size();
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace

bool TMailMessage::Load(const std::string& path, const TMimeTypes* types, const TMessageLimits& limits) {
  // Every member is cleared so that a reused object keeps nothing from an earlier load.
  Message.Clear();
  Parts.clear();
  items_.clear();
  tree_.reset();
  Error.clear();
  read_ = mime::TMimeRead();
  read_.Limits = limits.Read;
  lines_ = mime::TByteLines::OpenFile(path, &Error);
  if (!lines_) return false;
  Message.DecodeMessage(*lines_, &read_);
  NameParts(types);
  // Checked after decoding and naming, so a read error partway through fails the load even though
  // Parts holds what was read.
  if (lines_->ReadFailed()) {
    Error = "the file could not be read whole";
    return false;
  }
  return true;
}

namespace {

// Counts and hashes what it is given.
class THashSink final : public mime::TMimeSink {
 public:
  // FNV-1a: each byte is XORed in and then multiplied by the 64-bit prime, wrapping modulo 2^64.
  // It always returns true, so decoding never stops here.
  bool Put(std::string_view data) override {
    size += data.size();
    for (const char c : data) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 0x100000001b3ull;
    }
    return true;
  }
  uint64_t size = 0;
  uint64_t hash = 0xcbf29ce484222325ull;
};

// Writes what it is given into a file.
class TFileSink final : public mime::TMimeSink {
 public:
  explicit TFileSink(int fd) : fd_(fd) {}
  bool Put(std::string_view data) override {
    while (!data.empty()) {
      const ssize_t n = write(fd_, data.data(), data.size());
      // A write interrupted by a signal before writing anything is retried.
      if (n < 0 && errno == EINTR) continue;
      // A write of zero bytes counts as EIO, so the loop cannot spin forever.
      if (n <= 0) {
        error = n < 0 ? errno : EIO;
        return false;
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  int error = 0;

 private:
  int fd_;
};

}  // namespace

bool MeasurePart(const TMailPart& part, uint64_t& size, uint64_t& hash) {
  THashSink sink;
  const bool ok = part.Part->DecodeTo(sink);
  size = sink.size;
  hash = sink.hash;
  return ok;
}

bool WritePartFile(const TMailPart& part, const std::string& path, std::string& error) {
  // O_EXCL fails on an existing file, O_NOFOLLOW refuses a symlink as the last component, and 0600
  // limits access to the owner.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  TFileSink sink(fd);
  bool ok = part.Part->DecodeTo(sink);
  // sink.error is set only by a failed write; otherwise the decode failed while reading the
  // message.
  if (!ok) error = sink.error ? std::strerror(sink.error) : "the message could not be read again";
  // A close error is reported only when nothing failed before, so the first reason is kept.
  if (close(fd) != 0 && ok) {
    error = std::strerror(errno);
    ok = false;
  }
  if (!ok) unlink(path.c_str());
  return ok;
}

void TMailMessage::NameParts(const TMimeTypes* types) {
  tree_ = std::make_unique<mime::TMimeTree>(Message, &read_);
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
      // With no subject, leaf 3 of type text/plain becomes "Text content [part3].TXT", and
      // CleanPartName then turns the brackets into blanks.
      n = subject.empty() ? "Text content [part" + std::to_string(j) + "]." + s : subject + "." + s;
    }
    n = CleanPartName(n);
    std::string x = UpperExtension(n);
    // The table is consulted only for a name without an extension. For example, "report" of type
    // application/pdf with the line "application/pdf pdf" becomes "report.PDF".
    if (x.empty() && types) {
      x = types->Lookup(leaf.Part->Primary + "/" + leaf.Part->Secondary);
      n += x;
    }
    // Uniqueness is checked after the extension is added, so two parts named "a.TXT" become
    // "a.TXT" and "a (2).TXT".
    p.Name = used.Make(n);
    p.Type = x;
    // Items and files carry names as the OS's bytes.
    p.Item = plat::Cp1251ToUtf8(p.Name);
    // emplace keeps the first index if an item is already present.
    items_.emplace(p.Item, Parts.size());
    Parts.push_back(std::move(p));
  }
}

const TMailPart* TMailMessage::FindItem(const std::string& item) const {
  const auto it = items_.find(item);
  return it == items_.end() ? nullptr : &Parts[it->second];
}

std::string DescField(std::string_view desc) {
  const size_t bar = desc.find('|');
  std::string field;
  if (bar == std::string_view::npos) return field;
  for (size_t i = bar + 1; i < desc.size(); ++i) {
    // A doubled "|" is one literal bar, and a single one ends the field. For example,
    // "QXEMail|/a||b|" gives "/a|b".
    if (desc[i] == '|') {
      if (i + 1 < desc.size() && desc[i + 1] == '|') {
        field.push_back('|');
        ++i;
        continue;
      }
      break;
    }
    field.push_back(desc[i]);
  }
  return field;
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
  // Only the exact names "." and ".." change; "..." stays as it is.
  if (r == "." || r == "..") r = "_" + r;
  return r;
}

std::string UpperExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::string();
  // "dir.x/file" has a separator after its last dot, so it has no extension.
  for (size_t i = dot + 1; i < name.size(); ++i)
    if (IsSeparator(name[i])) return std::string();
  return plat::UpperCase(name.substr(dot));
}

std::string ClampFileName(std::string_view name) {
  if (name.size() <= kMaxFileName) return std::string(name);
  const size_t dot = name.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  // kMaxFileName/2 is 127, so an extension of 127 bytes or more is dropped.
  if (ext.size() >= kMaxFileName / 2) ext = std::string_view();  // not an extension worth keeping
  const std::string_view base = name.substr(0, name.size() - ext.size());
  // For a 300-byte name ending in ".PDF", the base is cut to at most 251 bytes at a character
  // start, so the result is at most 255 bytes.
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
    // A candidate such as "a (2).TXT" may already be some part's real name; it is skipped.
    if (used_.insert(n).second) {
      ++k;
      return n;
    }
  }
}

bool TMimeTypes::Load(const std::string& path) {
  lines_.clear();
  std::string data;
  // Reads at most kMaxMimeTypesBytes; on any status but Ok the table stays empty.
  if (plat::fileio::ReadFile(path, data, kMaxMimeTypesBytes) != plat::fileio::IoStatus::Ok) return false;
  mime::SplitMessageLines(data, lines_);
  return true;
}

std::string TMimeTypes::Lookup(std::string_view type) const {
  const std::string wanted = plat::UpperCase(type);
  for (const std::string& line : lines_) {
    const size_t blank = line.find(' ');
    if (plat::UpperCase(std::string_view(line).substr(0, blank)) != wanted) continue;
    // The first line whose type matches decides, even when it lists no extension.
    if (blank == std::string::npos) return std::string();
    // Only blanks separate: a tab belongs to the word.
    const std::string rest = TrimText(std::string_view(line).substr(blank));
    // Takes the first blank-separated word: "text/html  htm html" gives ".HTM".
    const std::string word = rest.substr(0, rest.find(' '));
    return word.empty() ? std::string() : "." + plat::UpperCase(word);
  }
  return std::string();
}

std::string GetModuleFolder() {
  // The address of this function identifies the module that contains it.
  const std::string self = plat::com::ModulePathOf(reinterpret_cast<const void*>(&GetModuleFolder));
  return plat::path::WithTrailingSep(plat::path::Parent(self));
}

}  // namespace mail
