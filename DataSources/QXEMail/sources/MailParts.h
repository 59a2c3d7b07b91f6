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

// The body text one message record holds: as the other converters keep the
// first 64 MiB of a text, the bodies' decoded text is cut there (its
// headers are always kept, and every attachment is a document of its own).
inline constexpr uint64_t kMaxMessageText = 64ull << 20;

// How much of a message file is read (tests make them small).
struct TMessageLimits {
  uint64_t Text = kMaxMessageText;  // body text of the message record
  mime::TMimeLimits Read;           // parts, encoded nested parts
};
// Longest file name (bytes) an extracted part gets.
inline constexpr size_t kMaxFileName = 255;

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

// A message file taken apart once, with its parts named. The file stays
// open and is read again where a part is decoded (TMimePart::DecodeTo, any
// thread), so no part is held in memory whole.
class TMailMessage {
 public:
  TMailMessage() = default;
  TMailMessage(const TMailMessage&) = delete;
  TMailMessage& operator=(const TMailMessage&) = delete;

  // Reads the file and names its parts (types gives unnamed parts their
  // extension; none without it), within limits.Read. False when it cannot
  // be read (Error says why).
  bool Load(const std::string& path, const TMimeTypes* types, const TMessageLimits& limits = TMessageLimits());
  // The part listed as item; null when none is.
  const TMailPart* FindItem(const std::string& item) const;
  // Why some of the message was not read (too many parts ...); empty when
  // all was.
  const std::string& Cut() const { return read_.Cut; }

  // The lines first, so that they outlive the parts that read them.
 private:
  std::unique_ptr<mime::TByteLines> lines_;

 public:
  mime::TMimeMess Message;
  std::vector<TMailPart> Parts;
  std::string Error;

 private:
  void NameParts(const TMimeTypes* types);
  mime::TMimeRead read_;
  std::unique_ptr<mime::TMimeTree> tree_;
  std::unordered_map<std::string, size_t> items_;
};

// The size and a hash (FNV-1a, 64 bits) of a part's decoded content: what
// tells a changed part from the one listed before. False when the message
// could not be read again.
bool MeasurePart(const TMailPart& part, uint64_t& size, uint64_t& hash);
// Writes a part's decoded content into a new private file (never through a
// link; removed again when not written whole). False with error set.
bool WritePartFile(const TMailPart& part, const std::string& path, std::string& error);


// A name with every \ / : * ? < > " [ ] | and control character replaced by
// a blank; "." and ".." get "_" in front. Never holds a separator, never
// names a folder's own entries.
std::string CleanPartName(std::string_view name);

// The field after a request's source name ("SOURCE|<field>|..."), with the
// "|" that the field doubles inside it made single again; empty when the
// request has no "|".
std::string DescField(std::string_view desc);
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
