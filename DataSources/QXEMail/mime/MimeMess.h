// The mail message reader: an Internet message (a header block, then a body
// that may be MIME multipart) as a header record and a list of parts, each
// with its content decoded from its transfer encoding and, for text, into the
// system's character set. The caller gives the message's lines (a list, or
// the lines of a file, MimeLines.h); nothing else is read from disk here.
//
// A message is read eagerly (every part decoded into DecodedLines at once:
// small messages, the tests, the dump) or lazily (TMimeRead): each part
// keeps where its lines are and is decoded on demand into a sink
// (TMimePart::DecodeTo), so a message of any size is read, listed and
// extracted within a bounded memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "charset/MimeChar.h"
#include "DataSources/QXEMail/mime/MimeLines.h"
#include "core/Qxtext.h"

namespace mime {

enum TMimePrimary : uint8_t { MP_TEXT, MP_MULTIPART, MP_MESSAGE, MP_BINARY };
enum TMimeEncoding : uint8_t { ME_7BIT, ME_8BIT, ME_QUOTED_PRINTABLE, ME_BASE64, ME_UU, ME_XX };

// The bytes of a message file as lines, split at CR LF, LF or a lone CR; a
// line break at the very end does not start another line. Replaces lines.
void SplitMessageLines(std::string_view data, QXStrings& lines);

// Header text kept of one header block (a longer block keeps its first
// lines), and of one header line with its continuations.
inline constexpr size_t kMaxHeaderBytes = 4u << 20;

// The header line at index with its continuation lines joined by one blank
// (at most kMaxHeaderBytes of it); index moves past every line it used.
std::string NormalizeHeader(const TMimeLines& lines, size_t& index);
std::string NormalizeHeader(const QXStrings& lines, size_t& index);

// Where decoded content goes, piece by piece.
class TMimeSink {
 public:
  virtual ~TMimeSink() = default;
  // False when it takes no more.
  virtual bool Put(std::string_view data) = 0;
};

// Appends to a text, at most limit bytes in all; then it takes no more and
// Full() says so.
class TStringSink final : public TMimeSink {
 public:
  explicit TStringSink(std::string& out, uint64_t limit = UINT64_MAX) : out_(out), limit_(limit) {}
  bool Put(std::string_view data) override;
  bool Full() const { return full_; }

 private:
  std::string& out_;
  uint64_t limit_;
  bool full_ = false;
};

// Limits of a message read lazily.
struct TMimeLimits {
  // Parts made in all: the message's, its nested multiparts' and its
  // forwarded messages'.
  size_t Parts = 10000;
  // Nested multiparts and forwarded messages that are transfer-encoded are
  // decoded in memory to be taken apart: this much of them in all.
  uint64_t NestedBytes = 64ull << 20;
};

// One lazy read of a message: its limits and what they left out.
struct TMimeRead {
  TMimeLimits Limits;
  size_t Parts = 0;
  uint64_t NestedBytes = 0;
  std::string Cut;  // why some of the message was not read; empty when all was
  void Note(std::string why) {
    if (Cut.empty()) Cut = std::move(why);
  }
  // True while another part may be made (else notes why not).
  bool TakePart();
};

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
  // Its raw body: lines BodyFirst to BodyFirst + BodyCount - 1 of Source
  // (which the message or its tree keeps).
  const TMimeLines* Source = nullptr;
  size_t BodyFirst = 0, BodyCount = 0;
  std::string DecodedLines;  // decoded content, once DecodePart ran
  bool Decoded = false;      // DecodedLines holds the content
  bool SkipLast;  // reaching the closing delimiter ends the part list

  // Reads one part of lines from beginLine on: its headers into the fields,
  // where its body lies into Source, BodyFirst and BodyCount. Returns the
  // index at which the next sibling's extraction starts. lines must outlive
  // the part's decoding; the list form keeps a copy of the body lines.
  size_t ExtractPart(const TMimeLines& lines, size_t beginLine);
  size_t ExtractPart(const QXStrings& lines, size_t beginLine);
  // Decodes the body into DecodedLines (see DecodeTo).
  void DecodePart();
  // The decoded content, in pieces, into sink. A text part is converted
  // into TargetCharset exactly once, whatever its transfer encoding (a 7bit,
  // Base64, UU or XX one only when its Content-Type names a charset, else it
  // keeps its bytes); other parts never are. An HTML text part so converted
  // ends with a META tag that names TargetCharset, so that an HTML reader
  // does not convert it again. False when the sink took no more or the
  // lines could not be read. Any thread may decode a part while no one
  // changes it.
  bool DecodeTo(TMimeSink& sink) const;
  // True when the decoded content is the body lines themselves (each ended
  // by CR LF): a part that is neither transfer-encoded nor converted.
  bool DecodesAsItsLines() const;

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
  size_t ReadPartHeaders(const TMimeLines& lines, size_t i, const std::string& outer);
  size_t TakePartBody(const TMimeLines& lines, size_t i, const std::string& outer);
  size_t NextPartStart(const TMimeLines& lines, const std::string& outer, Index body, Index last, Index next) const;
  bool Converts() const;

  bool charset_named_ = false;  // the Content-Type gave a charset
  // The body lines of a part read from a list (ExtractPart's list form).
  std::unique_ptr<QXStrings> own_lines_;
  std::unique_ptr<TMimeLines> own_source_;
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

  // Fills the record from the header block at the start of lines (at most
  // kMaxHeaderBytes of its lines are kept).
  void DecodeHeaders(const TMimeLines& lines);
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

  // Parses Lines into Header and PartList, each part decoded (appending:
  // call it once on a new or cleared message).
  void DecodeMessage();
  // Parses lines (which must outlive the message) into Header and PartList:
  // with read, lazily within its limits (parts not decoded); without it,
  // each part decoded.
  void DecodeMessage(const TMimeLines& lines, TMimeRead* read);
  int AddPart();
  void Clear();

 private:
  std::unique_ptr<TMimeLines> own_lines_;  // over Lines
};

// Appends the parts of a multipart body delimited by boundary, the way a
// message's own parts are read: each decoded, or with read lazily within its
// limits. Callers use it on the content of a nested multipart part (its
// DecodedLines split into lines, with its Boundary). The parts keep lines.
void ExtractParts(const TMimeLines& lines, const std::string& boundary, TMimeParts& parts, TMimeRead* read = nullptr);
// Each part decoded; lines need not outlive the call.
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
// the tree; the message must outlive it. With read (the message was read
// lazily with it) the nested parts are read lazily too, within its limits; a
// nested multipart or forwarded message whose content cannot be read is
// left out, and read says so.
class TMimeTree {
 public:
  explicit TMimeTree(const TMimeMess& message, TMimeRead* read = nullptr);
  TMimeTree(const TMimeTree&) = delete;
  TMimeTree& operator=(const TMimeTree&) = delete;

  std::vector<TMimeLeaf> Leaves;

 private:
  void AddParts(const TMimeParts& parts, const TMessHeader& owner, bool alternatives, int depth, bool later);
  void AddPart(const TMimePart& part, const TMessHeader& owner, int depth, bool later);
  // The lines of a nested multipart or forwarded message; null when they
  // cannot be read.
  const TMimeLines* ContentLines(const TMimePart& part);
  TMimeRead* read_;
  // Declared first: the parts and messages below read from these.
  std::vector<std::unique_ptr<TMimeLines>> made_lines_;
  std::vector<std::unique_ptr<TMimePart>> made_parts_;
  std::vector<std::unique_ptr<TMimeMess>> made_messages_;
};

// True when the message's own Content-Type is multipart/alternative.
bool IsAlternativeMessage(const TMimeMess& message);

// The charset name that GetCPFromID reads as cs.
const char* MimeCharName(TMimeChar cs);

}  // namespace mime
