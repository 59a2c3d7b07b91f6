// What the two mail sources share: reading a message file, taking out the
// first alternative of a multipart/alternative part, the names under which
// parts and attachments are listed and extracted (cleaned, unique within a
// message, clamped to a file-name length), and the "mime.types" table that
// gives an unnamed part its extension.
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "DataSources/QXEMail/mime/MimeMess.h"
#include "core/Qxtext.h"

namespace mail {

// Largest message file read.
inline constexpr uint64_t kMaxMessageBytes = 512ull << 20;
// Longest file name (bytes) an extracted part gets.
inline constexpr size_t kMaxFileName = 255;

// Reads and decodes a message file; false when it cannot be read.
bool LoadMessageFile(const std::string& path, mime::TMimeMess& message);

// The first alternative of a multipart/alternative part.
std::unique_ptr<mime::TMimePart> FirstAlternative(const mime::TMimePart& part);
bool IsAlternative(const mime::TMimePart& part);
// True when the message itself is multipart/alternative: its parts are then
// alternatives of one body.
bool IsAlternativeMessage(const mime::TMimeMess& message);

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
// name, or name with " (2)", " (3)" ... before its extension, whichever the
// set does not hold yet; the result is added to the set.
std::string UniquePartName(std::set<std::string>& used, const std::string& name);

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
