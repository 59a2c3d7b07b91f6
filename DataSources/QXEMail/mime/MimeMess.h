// The mail message reader: an Internet message (a header block, then a body
// that may be MIME multipart) as a header record and a list of parts, each
// with its content decoded from its transfer encoding and, for text, into the
// system's character set. The caller fills the message's lines; nothing is
// read from disk here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DataSources/QXEMail/charset/MimeChar.h"
#include "core/Qxtext.h"

namespace mime {

enum TMimePrimary : uint8_t { MP_TEXT, MP_MULTIPART, MP_MESSAGE, MP_BINARY };
enum TMimeEncoding : uint8_t { ME_7BIT, ME_8BIT, ME_QUOTED_PRINTABLE, ME_BASE64, ME_UU, ME_XX };

// The bytes of a message file as lines, split at CR LF, LF or a lone CR; a
// line break at the very end does not start another line. Replaces lines.
void SplitMessageLines(std::string_view data, QXStrings& lines);

// The header line at index with its continuation lines joined by one blank;
// index moves past every line it used.
std::string NormalizeHeader(const QXStrings& lines, size_t& index);

// value with every RFC 2047 encoded word decoded and converted to target.
// Blanks between two decoded words are dropped; a word that cannot be
// decoded stays as written.
std::string InlineDecode(std::string_view value, TMimeChar target);

// The value of a parameter ("name=" with its "=") anywhere in a header line,
// case ignored: a quoted value up to its closing quote, otherwise up to the
// first blank or ";".
std::string HeaderParameter(std::string_view line, std::string_view name);

// An RFC 2231 parameter (name without "=", e.g. "filename") of a header
// line: the extended form name*=charset'lang'value or its numbered pieces
// name*0*=, name*1*= ..., percent-decoded and converted to target. False when
// the line has neither form.
bool ExtendedParameter(std::string_view line, std::string_view name, TMimeChar target, std::string& value);

// One part of a message.
class TMimePart {
 public:
  TMimePart();

  std::string Primary;         // primary media type as read, e.g. "TEXT"
  std::string Encoding;        // transfer encoding as read
  std::string Charset;         // charset name as read (upper case)
  std::string DefaultCharset;  // charset of a part without Content-Type
  TMimePrimary PrimaryCode;
  TMimeEncoding EncodingCode;
  TMimeChar CharsetCode;    // charset of the part's text
  TMimeChar TargetCharset;  // charset decoded text is converted into
  std::string Secondary;    // media subtype, e.g. "PLAIN", "HTML", "ALTERNATIVE"
  std::string Description;
  std::string Disposition;  // e.g. "ATTACHMENT"
  std::string ContentID;
  // On entry to ExtractPart the delimiter of this part among its siblings
  // (empty for a whole message); after a multipart header, its own boundary.
  std::string Boundary;
  std::string FileName;  // decoded, without any folder
  QXStrings Lines;       // raw body lines
  std::string DecodedLines;  // decoded content
  bool SkipLast;  // reaching the closing delimiter ends the part list

  // Reads one part of lines from beginLine on: its headers into the fields,
  // its body into Lines. Returns the index at which the next sibling's
  // extraction starts.
  size_t ExtractPart(const QXStrings& lines, size_t beginLine);
  // Decodes Lines into DecodedLines. A text part is converted into
  // TargetCharset exactly once, whatever its transfer encoding (a 7bit,
  // Base64, UU or XX one only when its Content-Type names a charset, else it
  // keeps its bytes); other parts never are. An
  // HTML text part so converted ends with a META tag that names
  // TargetCharset, so that an HTML reader does not convert it again.
  void DecodePart();

  void SetPrimary(std::string_view t);
  void SetEncoding(std::string_view t);
  void SetCharset(std::string_view t);

 private:
  // Line numbers of ExtractPart's body range: signed, as its end may lie
  // before its start.
  using Index = long long;
  // The steps of ExtractPart: the fields' defaults; the headers from line i
  // (answers the first body line); the body into Lines (answers where the
  // next sibling's extraction starts), which NextPartStart tells.
  void ResetPart();
  size_t ReadPartHeaders(const QXStrings& lines, size_t i, const std::string& outer);
  size_t TakePartBody(const QXStrings& lines, size_t i, const std::string& outer);
  size_t NextPartStart(const QXStrings& lines, const std::string& outer, Index body, Index last, Index next) const;

  bool charset_named_ = false;  // the Content-Type gave a charset
};

// The message header.
class TMessHeader {
 public:
  std::string From;
  QXStrings ToList;
  QXStrings CCList;
  std::string Subject;
  std::string Organization;
  QXStrings CustomHeaders;  // every other header line, unfolded
  QXDateTime Date = 0;      // local time; 0 when absent or not a date
  std::string XMailer;

  // Fills the record from the header block at the start of lines.
  void DecodeHeaders(const QXStrings& lines);
  void Clear();
};

using TMimeParts = std::vector<std::unique_ptr<TMimePart>>;

// A message.
class TMimeMess {
 public:
  TMimeMess();
  ~TMimeMess();
  TMimeMess(const TMimeMess&) = delete;
  TMimeMess& operator=(const TMimeMess&) = delete;

  TMimeParts PartList;  // one level: a nested multipart is one part
  QXStrings Lines;      // the raw message, filled by the caller
  TMessHeader Header;
  std::string MultipartType;

  // Parses Lines into Header and PartList (appending: call it once on a new
  // or cleared message).
  void DecodeMessage();
  void ParseHeaders();
  int AddPart();
  void Clear();
};

// Appends the parts of a multipart body delimited by boundary, each
// extracted and decoded, the way a message's own parts are read. Callers use
// it on the content of a nested multipart part (its DecodedLines split into
// lines, with its Boundary).
void ExtractParts(const QXStrings& lines, const std::string& boundary, TMimeParts& parts);

// Levels of nested multiparts and forwarded messages a TMimeTree takes
// apart; a part deeper down stays one leaf, as it stands.
inline constexpr int kMaxPartNesting = 16;

// One leaf of a message's part tree.
struct TMimeLeaf {
  const TMimePart* Part;     // its headers and decoded content
  const TMessHeader* Owner;  // header of the message it belongs to (the
                             // outer one, or a forwarded one)
  // An alternative after the first of a message whose whole body is
  // multipart/alternative: the same body again in another form.
  bool LaterAlternative = false;
};

// The leaves of a decoded message in message order, each once: a nested
// multipart is taken apart into its parts, a multipart/alternative part
// stands for its first alternative, and a forwarded message (message/rfc822)
// is read as a message of its own, its header block becoming one text leaf
// before its own leaves. The parts the tree makes itself live as long as
// the tree; the message must outlive it.
class TMimeTree {
 public:
  explicit TMimeTree(const TMimeMess& message);
  TMimeTree(const TMimeTree&) = delete;
  TMimeTree& operator=(const TMimeTree&) = delete;

  std::vector<TMimeLeaf> Leaves;

 private:
  void AddParts(const TMimeParts& parts, const TMessHeader& owner, bool alternatives, int depth, bool later);
  void AddPart(const TMimePart& part, const TMessHeader& owner, int depth, bool later);
  std::vector<std::unique_ptr<TMimePart>> made_parts_;
  std::vector<std::unique_ptr<TMimeMess>> made_messages_;
};

// True when the message's own Content-Type is multipart/alternative.
bool IsAlternativeMessage(const TMimeMess& message);

// The charset name that GetCPFromID reads as cs.
const char* MimeCharName(TMimeChar cs);

}  // namespace mime
