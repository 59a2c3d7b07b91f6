// What the two mail sources share: reading a message file into its parts
// (the leaves of its part tree), the names under which parts and attachments
// are listed and extracted (cleaned, unique within a message, clamped to a
// file-name length), and the "mime.types" table that gives an unnamed part
// its extension.
#pragma once

#include <cstddef>
#include <memory>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DataSources/QXEMail/mime/MimeMess.h"
#include "core/Qxtext.h"

namespace mail {

// Largest message file read whole.
inline constexpr uint64_t kMaxMessageBytes = 512ull << 20;
// Of a longer one the converter reads this much: its headers and the first
// of its text, as the other converters keep the first 64 MiB of a text.
inline constexpr uint64_t kMaxMessageHead = 64ull << 20;

// How much of a message file is read (tests make them small).
struct TMessageLimits {
  uint64_t Whole = kMaxMessageBytes;  // a file up to this long is read whole
  uint64_t Head = kMaxMessageHead;    // of a longer one, at most this much
};
// Longest file name (bytes) an extracted part gets.
inline constexpr size_t kMaxFileName = 255;

// Reads and decodes a message file; false when it cannot be read. A file
// longer than limits.Whole is not read, unless cut is given: then its first
// limits.Head bytes are, up to their last line end (the headers and the
// start of the text; a part cut off ends there), and *cut says so.
bool LoadMessageFile(const std::string& path, mime::TMimeMess& message, bool* cut = nullptr,
                     const TMessageLimits& limits = TMessageLimits());

class TMimeTypes;

// One part of a message as the mail sources list, convert and extract it:
// a leaf of the message's part tree with the name it is listed under.
struct TMailPart {
  const mime::TMimePart* Part;
  const mime::TMessHeader* Owner;  // of the message it belongs to
  bool Body = false;      // no file name: a body part, not an attachment
  bool InRecord = false;  // a body part whose text the message record holds
                          // (all but the later forms of an alternative body)
  bool Html = false;      // text/html
  std::string Name;  // cleaned, with its extension, unique in the message (Windows-1251)
  std::string Item;  // Name as a file name (UTF-8), what items and extractions carry
  std::string Type;  // upper-case extension, with its dot; may be empty
};

// A message file decoded once, with its parts named.
class TMailMessage {
 public:
  TMailMessage() = default;
  TMailMessage(const TMailMessage&) = delete;
  TMailMessage& operator=(const TMailMessage&) = delete;

  // Reads and decodes the file and names its parts (types gives unnamed
  // parts their extension; none without it). False when it cannot be read.
  // cut and limits: as LoadMessageFile.
  bool Load(const std::string& path, const TMimeTypes* types, bool* cut = nullptr,
            const TMessageLimits& limits = TMessageLimits());
  // The part listed as item; null when none is.
  const TMailPart* FindItem(const std::string& item) const;

  mime::TMimeMess Message;
  std::vector<TMailPart> Parts;

 private:
  void NameParts(const TMimeTypes* types);
  std::unique_ptr<mime::TMimeTree> tree_;
  std::unordered_map<std::string, size_t> items_;
};

// A name with every \ / : * ? < > " [ ] | and control character replaced by
// a blank; "." and ".." get "_" in front. Never holds a separator, never
// names a folder's own entries.
std::string CleanPartName(std::string_view name);
// The extension from the last "." on (unless a separator follows it), upper
// case; empty when none.
std::string UpperExtension(std::string_view name);
// A UTF-8 file name of more than kMaxFileName bytes cut to that many,
// keeping its extension and whole characters.
std::string ClampFileName(std::string_view name);
// Names unique within one message: a name met again gets " (2)", " (3)"
// ... before its extension, whichever is free.
class TUniqueNames {
 public:
  std::string Make(const std::string& name);

 private:
  std::set<std::string> used_;
  std::map<std::string, int> next_;  // the next number to try per name
};

// The lines of a "mime.types" file: a MIME type, blanks, then its
// extensions separated by blanks.
class TMimeTypes {
 public:
  // False when the file cannot be read.
  bool Load(const std::string& path);
  // "." + the first extension of the first line whose type equals type
  // (case ignored), upper case; empty when none.
  std::string Lookup(std::string_view type) const;
  size_t Count() const { return lines_.size(); }

 private:
  QXStrings lines_;
};

// The folder of the library holding this code, with a trailing separator.
std::string GetModuleFolder();

}  // namespace mail
