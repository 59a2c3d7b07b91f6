#include "DataSources/QXEMail/mime/MimeMess.h"

#include <algorithm>
#include <map>

#include "charset/MimeDecoders.h"
#include "platform/percent.h"

namespace mime {

namespace {

constexpr size_t npos = std::string::npos;

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = UpperAscii(c);
  return r;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (UpperAscii(s[i]) != UpperAscii(prefix[i])) return false;
  return true;
}

bool EqualNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && StartsWithNoCase(a, b); }

// First position of what in s at or after from, case ignored (ASCII).
size_t FindNoCase(std::string_view s, std::string_view what, size_t from = 0) {
  if (what.empty() || s.size() < what.size()) return npos;
  const char first = UpperAscii(what[0]);
  for (size_t i = from; i + what.size() <= s.size(); ++i) {
    if (UpperAscii(s[i]) != first) continue;
    if (StartsWithNoCase(s.substr(i), what)) return i;
  }
  return npos;
}

bool IsBlankByte(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view TrimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlankByte(s[b])) ++b;
  while (e > b && IsBlankByte(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// A line that begins with "--" and the boundary (a prefix test).
bool IsDelimiter(std::string_view line, std::string_view boundary) {
  return line.size() >= boundary.size() + 2 && line[0] == '-' && line[1] == '-' &&
         line.compare(2, boundary.size(), boundary) == 0;
}

// "--" boundary "--", blanks after it allowed.
bool IsClosingDelimiter(std::string_view line, std::string_view boundary) {
  std::string_view t = line;
  while (!t.empty() && IsBlankByte(t.back())) t.remove_suffix(1);
  return t.size() == boundary.size() + 4 && IsDelimiter(t, boundary) && t.substr(t.size() - 2) == "--";
}

bool IsLinearWhiteSpace(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

// A parameter value as written: quotes removed, backslash escapes inside
// quotes undone.
std::string UnquoteValue(std::string_view v) {
  v = TrimView(v);
  if (v.empty() || v[0] != '"') return std::string(v);
  std::string out;
  for (size_t i = 1; i < v.size(); ++i) {
    if (v[i] == '"') break;
    if (v[i] == '\\' && i + 1 < v.size()) ++i;
    out += v[i];
  }
  return out;
}

// The name of a file without any folder.
std::string WithoutFolder(const std::string& name) {
  const size_t p = name.find_last_of("\\:/");
  return p == npos ? name : name.substr(p + 1);
}

}  // namespace

const char* MimeCharName(TMimeChar cs) {
  static const char* const kNames[kMimeCharCount] = {
      "iso-8859-1",   "iso-8859-2",   "iso-8859-3",   "iso-8859-4",   "iso-8859-5",   "iso-8859-6",
      "iso-8859-7",   "iso-8859-8",   "iso-8859-9",   "iso-8859-10",  "iso-8859-13",  "iso-8859-14",
      "iso-8859-15",  "windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1254",
      "windows-1255", "windows-1256", "windows-1257", "windows-1258", "koi8-r",       "kamenicky",
      "ibm852",       "ucs-2",        "ucs-4",        "utf-8",        "utf-7",        "ibm866",
  };
  return cs < kMimeCharCount ? kNames[cs] : kNames[0];
}

void SplitMessageLines(std::string_view data, QXStrings& lines) {
  lines.clear();
  size_t start = 0;
  const size_t n = data.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = data[i];
    if (c != '\r' && c != '\n') continue;
    lines.emplace_back(data.substr(start, i - start));
    if (c == '\r' && i + 1 < n && data[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < n) lines.emplace_back(data.substr(start));
}

std::string NormalizeHeader(const TMimeLines& lines, size_t& index) {
  if (index >= lines.size()) return {};
  std::string s(lines[index++].substr(0, kMaxHeaderBytes));
  if (s.empty()) return s;
  while (index < lines.size()) {
    const std::string_view t = lines[index];
    if (t.empty() || (t[0] != ' ' && t[0] != '\t')) break;
    // Continuations past the bound are passed over, not kept.
    if (s.size() < kMaxHeaderBytes) {
      std::string joined(TrimView(t));
      std::replace(joined.begin(), joined.end(), '\t', ' ');
      s += ' ';
      s += TrimView(joined);
      if (s.size() > kMaxHeaderBytes) s.resize(kMaxHeaderBytes);
    }
    ++index;
  }
  return s;
}

std::string NormalizeHeader(const QXStrings& lines, size_t& index) { return NormalizeHeader(TStringLines(lines), index); }

bool TStringSink::Put(std::string_view data) {
  if (full_) return false;
  const uint64_t room = limit_ - std::min<uint64_t>(limit_, out_.size());
  if (data.size() > room) {
    out_.append(data.substr(0, static_cast<size_t>(room)));
    full_ = true;
    return false;
  }
  out_.append(data);
  return true;
}

bool TMimeRead::TakePart() {
  if (Parts >= Limits.Parts) {
    Note("more than " + std::to_string(Limits.Parts) + " parts");
    return false;
  }
  ++Parts;
  return true;
}

std::string InlineDecode(std::string_view value, TMimeChar target) {
  // The text not yet examined lives in `in` from ip on; decoded text is put
  // back in front of it (over the word it replaces, which is never shorter
  // for a single-byte target), so it is examined again without rebuilding
  // the whole text. Everything examined moves to `out` once.
  std::string in(value);
  std::string out;
  out.reserve(in.size());
  size_t ip = 0;
  size_t decoded_end = npos;  // in `in`: end of the last decoded text not yet moved
  size_t out_mark = npos;     // in `out`: end of the last decoded text moved
  // Decoded text that holds encoded words is examined again; a bound on the
  // work keeps a crafted value from taking more than linear time.
  size_t budget = 8 * in.size() + 4096;

  auto move_to_out = [&](size_t to) {
    if (decoded_end != npos && decoded_end >= ip && decoded_end <= to) {
      out_mark = out.size() + (decoded_end - ip);
      decoded_end = npos;
    }
    out.append(in, ip, to - ip);
    ip = to;
  };

  while (ip < in.size()) {
    const size_t v = in.find("=?", ip);
    if (v == npos) break;
    // The word ends at the first "?" (third or later after "=?") that "=" follows.
    size_t x = npos;
    int marks = 0;
    for (size_t k = v + 2; k < in.size(); ++k) {
      if (in[k] == '?' && ++marks >= 3 && k + 1 < in.size() && in[k + 1] == '=') {
        x = k;
        break;
      }
    }
    const size_t cost = (x == npos ? in.size() : x) - ip + 1;
    if (x == npos || cost > budget) break;
    budget -= cost;

    const std::string_view word(in.data() + v, x + 2 - v);
    const std::string_view inner = word.substr(2, word.size() - 4);
    const size_t c = inner.find('?');
    std::string d;
    bool decoded = false;
    if (c != npos && inner.size() >= c + 3 && inner[c + 2] == '?') {
      const char e = UpperAscii(inner[c + 1]);
      const std::string_view text = inner.substr(c + 3);
      const TMimeChar cs = GetCPFromID(inner.substr(0, c));
      if (e == 'B') {
        d = CharsetConversion(DecodeBase64(text), cs, target);
        decoded = true;
      } else if (e == 'Q') {
        std::string t(text);
        std::replace(t.begin(), t.end(), '_', ' ');
        d = CharsetConversion(DecodeQuotedPrintable(t), cs, target);
        decoded = true;
      }
    }
    if (!decoded) {  // passed over, also by later searches
      move_to_out(x + 2);
      continue;
    }
    move_to_out(v);
    if (out_mark != npos && out_mark <= out.size() && IsLinearWhiteSpace(std::string_view(out).substr(out_mark)))
      out.resize(out_mark);
    out_mark = npos;
    size_t end = x + 2;
    if (d.size() <= end - v) {
      ip = end - d.size();
      in.replace(ip, d.size(), d);
    } else {  // a wider target: rebuild
      in = d + in.substr(end);
      ip = 0;
      end = d.size();
    }
    decoded_end = end;
    // An "=" just before the decoded text may open a word with it.
    if (!out.empty() && out.back() == '=' && ip < in.size() && in[ip] == '?') {
      out.pop_back();
      if (ip > 0) {
        in[--ip] = '=';
      } else {
        in.insert(0, 1, '=');
        ++decoded_end;
      }
    }
  }
  move_to_out(in.size());
  return out;
}

std::string HeaderParameter(std::string_view line, std::string_view name) {
  if (name.empty()) return {};
  const size_t p = FindNoCase(line, name);
  if (p == npos) return {};
  const std::string_view t = TrimView(line.substr(p + name.size()));
  if (t.size() <= 1) return std::string(t);
  if (t[0] == '"') {
    const std::string_view inner = t.substr(1);
    return std::string(inner.substr(0, inner.find('"')));
  }
  return std::string(t.substr(0, t.find_first_of(" ;")));
}

bool ExtendedParameter(std::string_view line, std::string_view name, TMimeChar target, std::string& value) {
  value.clear();
  const size_t colon = line.find(':');
  std::string_view rest = colon == npos ? line : line.substr(colon + 1);
  std::string single;
  bool have_single = false;
  struct Piece {
    std::string text;
    bool encoded;
  };
  std::map<int, Piece> pieces;
  constexpr int kMaxPieces = 10000;
  // Parameters are separated by ";" outside quotes.
  while (!rest.empty()) {
    size_t end = 0;
    bool quoted = false;
    for (; end < rest.size(); ++end) {
      if (rest[end] == '"') quoted = !quoted;
      if (rest[end] == '\\' && quoted) ++end;
      else if (rest[end] == ';' && !quoted) break;
    }
    end = std::min(end, rest.size());
    const std::string_view param = TrimView(rest.substr(0, end));
    rest = end < rest.size() ? rest.substr(end + 1) : std::string_view();
    const size_t eq = param.find('=');
    if (eq == npos) continue;
    const std::string_view attr = TrimView(param.substr(0, eq));
    if (!StartsWithNoCase(attr, name) || attr.size() <= name.size() || attr[name.size()] != '*') continue;
    const std::string_view suffix = attr.substr(name.size() + 1);  // "", "N" or "N*"
    const std::string v = UnquoteValue(param.substr(eq + 1));
    if (suffix.empty()) {
      if (!have_single) single = v;
      have_single = true;
      continue;
    }
    const bool encoded = suffix.back() == '*';
    const std::string_view digits = encoded ? suffix.substr(0, suffix.size() - 1) : suffix;
    if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != npos) continue;
    const int n = std::stoi(std::string(digits));
    if (n < kMaxPieces) pieces.emplace(n, Piece{v, encoded});
  }
  std::string charset, bytes;
  auto take_charset = [&](std::string_view v) -> std::string_view {
    // charset'language'text
    const size_t q1 = v.find('\'');
    const size_t q2 = q1 == npos ? npos : v.find('\'', q1 + 1);
    if (q2 == npos) return v;
    charset = std::string(v.substr(0, q1));
    return v.substr(q2 + 1);
  };
  if (have_single) {
    bytes = plat::PercentDecode(take_charset(single));
  } else if (!pieces.empty() && pieces.begin()->first == 0) {
    int next = 0;
    for (const auto& [n, piece] : pieces) {
      if (n != next) break;  // the pieces must follow each other
      std::string_view text = piece.text;
      if (n == 0 && piece.encoded) text = take_charset(text);
      bytes += piece.encoded ? plat::PercentDecode(text) : std::string(text);
      ++next;
    }
  } else {
    return false;
  }
  value = charset.empty() ? bytes : CharsetConversion(bytes, GetCPFromID(charset), target);
  return true;
}

// --- TMimePart ---------------------------------------------------------

TMimePart::TMimePart()
    : DefaultCharset("KOI8-R"),
      PrimaryCode(MP_TEXT),
      EncodingCode(ME_7BIT),
      CharsetCode(GetCurCP()),
      TargetCharset(GetCurCP()),
      SkipLast(true) {}

void TMimePart::SetPrimary(std::string_view t) {
  Primary = std::string(t);
  const std::string u = UpperAscii(t);
  if (u.starts_with("TEXT"))
    PrimaryCode = MP_TEXT;
  else if (u.starts_with("MULTIPART"))
    PrimaryCode = MP_MULTIPART;
  else if (u.starts_with("MESSAGE"))
    PrimaryCode = MP_MESSAGE;
  else
    PrimaryCode = MP_BINARY;
}

void TMimePart::SetEncoding(std::string_view t) {
  Encoding = std::string(t);
  const std::string u = UpperAscii(t);
  if (u.starts_with("8BIT"))
    EncodingCode = ME_8BIT;
  else if (u.starts_with("QUOTED-PRINTABLE"))
    EncodingCode = ME_QUOTED_PRINTABLE;
  else if (u.starts_with("BASE64"))
    EncodingCode = ME_BASE64;
  else if (u.starts_with("X-UU"))
    EncodingCode = ME_UU;
  else if (u.starts_with("X-XX"))
    EncodingCode = ME_XX;
  else
    EncodingCode = ME_7BIT;
}

void TMimePart::SetCharset(std::string_view t) {
  Charset = std::string(t);
  CharsetCode = GetCPFromID(t);
}

size_t TMimePart::ExtractPart(const QXStrings& lines, size_t beginLine) {
  const TStringLines view(lines);
  const size_t next = ExtractPart(view, beginLine);
  // The body lines are kept: the list need not outlive the part.
  own_lines_ = std::make_unique<QXStrings>();
  for (size_t k = 0; k < BodyCount; ++k) own_lines_->push_back(lines[BodyFirst + k]);
  own_source_ = std::make_unique<TStringLines>(*own_lines_);
  Source = own_source_.get();
  BodyFirst = 0;
  return next;
}

size_t TMimePart::ExtractPart(const TMimeLines& lines, size_t beginLine) {
  ResetPart();
  const std::string outer = Boundary;
  const size_t n = lines.size();
  size_t i = std::min(beginLine, n);

  // Up to and past the delimiter that opens this part.
  if (!outer.empty()) {
    while (i < n) {
      if (IsDelimiter(lines[i++], outer)) break;
    }
  }
  i = ReadPartHeaders(lines, i, outer);
  return TakePartBody(lines, i, outer);
}

void TMimePart::ResetPart() {
  Source = nullptr;
  BodyFirst = BodyCount = 0;
  DecodedLines.clear();
  Decoded = false;
  SetPrimary("text");
  Secondary = "plain";
  Description.clear();
  SetCharset(DefaultCharset);
  charset_named_ = false;
  FileName.clear();
  SetEncoding("7BIT");
}

size_t TMimePart::ReadPartHeaders(const TMimeLines& lines, size_t i, const std::string& outer) {
  const size_t n = lines.size();
  std::string f;
  bool name_decoded = false, f_decoded = false;
  // Headers, up to an empty line (or a sibling's delimiter: a part without
  // a body must not take the next part's headers for its own).
  const TMimeChar cp = GetCurCP();
  auto read_name = [&](const std::string& s, std::string_view plain, std::string_view extended, std::string& into,
                       bool& decoded) {
    into = HeaderParameter(s, plain);
    decoded = false;
    if (into.empty() && ExtendedParameter(s, extended, cp, into)) decoded = true;
  };
  while (i < n) {
    if (!outer.empty() && IsDelimiter(lines[i], outer)) break;
    const std::string s = NormalizeHeader(lines, i);
    if (s.empty()) break;
    if (StartsWithNoCase(s, "CONTENT-TYPE:")) {
      const std::string u = UpperAscii(s);
      const std::string t = SeparateLeft(SeparateRight(u, ":"), ";");
      SetPrimary(SeparateLeft(t, "/"));
      Secondary = SeparateRight(t, "/");
      if (Secondary == Primary && t.find('/') == npos) Secondary.clear();
      switch (PrimaryCode) {
        case MP_TEXT:
          SetCharset(UpperAscii(HeaderParameter(s, "charset=")));
          charset_named_ = !Charset.empty();
          read_name(s, "name=", "name", FileName, name_decoded);
          break;
        case MP_MULTIPART:
          Boundary = HeaderParameter(s, "Boundary=");
          break;
        case MP_BINARY:
          read_name(s, "name=", "name", FileName, name_decoded);
          break;
        case MP_MESSAGE:
          break;
      }
    } else if (StartsWithNoCase(s, "CONTENT-TRANSFER-ENCODING:")) {
      SetEncoding(SeparateRight(UpperAscii(s), ":"));
    } else if (StartsWithNoCase(s, "CONTENT-DESCRIPTION:")) {
      Description = SeparateRight(s, ":");
    } else if (StartsWithNoCase(s, "CONTENT-DISPOSITION:")) {
      Disposition = SeparateLeft(SeparateRight(UpperAscii(s), ":"), ";");
      read_name(s, "FileName=", "filename", f, f_decoded);
    } else if (StartsWithNoCase(s, "CONTENT-ID:")) {
      ContentID = SeparateRight(s, ":");
    }
  }

  // A text attachment is often named in Content-Disposition alone (as most
  // mail programs write it): it is an attachment all the same.
  if ((PrimaryCode == MP_BINARY || PrimaryCode == MP_TEXT) && FileName.empty()) {
    FileName = f;
    name_decoded = f_decoded;
  }
  if (!name_decoded) FileName = InlineDecode(FileName, cp);
  FileName = WithoutFolder(FileName);
  return i;
}

size_t TMimePart::TakePartBody(const TMimeLines& lines, size_t i, const std::string& outer) {
  const size_t n = lines.size();
  // A line can begin with both delimiters when one boundary is a prefix of
  // the other; it belongs to the longer one.
  const bool multipart = PrimaryCode == MP_MULTIPART;
  const std::string own = multipart ? Boundary : std::string();
  auto is_outer = [&](std::string_view line) {
    return IsDelimiter(line, outer) && !(multipart && own.size() > outer.size() && IsDelimiter(line, own));
  };
  auto is_own = [&](std::string_view line) {
    return IsDelimiter(line, own) && !(!outer.empty() && outer.size() > own.size() && IsDelimiter(line, outer));
  };

  // Body range [first, last]; signed, as last may lie before first.
  const Index body = static_cast<Index>(i);
  Index first = body;
  Index last = static_cast<Index>(n) - 1;
  Index next = -1;  // the sibling delimiter after this part
  if (!outer.empty()) {
    for (size_t k = i; k < n; ++k) {
      if (is_outer(lines[k])) {
        next = static_cast<Index>(k);
        last = next - 1;
        break;
      }
    }
  }
  if (multipart) {
    // The nested body runs from its first own delimiter to its closing
    // delimiter; without a closing one, to the end of this part.
    for (Index k = body; k <= last; ++k) {
      if (is_own(lines[k])) {
        first = k;
        break;
      }
    }
    for (Index k = last; k >= body; --k) {
      if (is_own(lines[k])) {
        if (IsClosingDelimiter(lines[k], own)) last = k;
        break;
      }
    }
  }
  Source = &lines;
  BodyFirst = static_cast<size_t>(std::max<Index>(first, 0));
  BodyCount = last >= first ? static_cast<size_t>(last - first + 1) : 0;
  return NextPartStart(lines, outer, body, last, next);
}

size_t TMimePart::NextPartStart(const TMimeLines& lines, const std::string& outer, Index body, Index last,
                                Index next) const {
  const Index n = static_cast<Index>(lines.size());
  const bool multipart = PrimaryCode == MP_MULTIPART;
  Index result = last;
  if (outer.empty()) {
    if (multipart) {
      bool later = false;
      for (Index k = last + 1; k < n && !later; ++k) later = IsDelimiter(lines[k], outer);
      if (!later) result = n - 1;
    }
  } else if (next < 0) {
    if (multipart) result = n - 1;
  } else if (IsClosingDelimiter(lines[next], outer)) {
    result = SkipLast ? n - 1 : next + 1;
  } else {
    // The next extraction skips to the first delimiter it sees: start it at
    // the sibling delimiter itself when a line before it could be taken for
    // one (a nested delimiter that begins with this boundary).
    bool ambiguous = result < body;
    for (Index k = std::max(result, body); k < next && !ambiguous; ++k) ambiguous = IsDelimiter(lines[k], outer);
    if (ambiguous) result = next;
  }
  return result < 0 ? 0 : static_cast<size_t>(result);
}

namespace {

// Decoded bytes converted from one charset to another on their way to a
// sink, in pieces cut where the conversion of the whole gives the same
// characters (between characters of a multi-byte charset, after a blank of
// UTF-7, on a character boundary of UCS-2 and UCS-4). Without conversion the
// bytes go straight through. A unit (a line, or a part's whole content) ends
// with End.
class TCharsetStream {
 public:
  TCharsetStream(bool convert, TMimeChar from, TMimeChar to, TMimeSink& sink)
      : convert_(convert), from_(from < kMimeCharCount ? from : ISO_8859_1), to_(to), sink_(sink) {}

  bool Put(std::string_view data) {
    if (!convert_) return sink_.Put(data);
    if (pending_.empty() && data.size() < kPiece) {
      pending_.assign(data);
    } else {
      pending_.append(data);
    }
    if (pending_.size() < kPiece) return true;
    const size_t cut = SafeCut();
    if (cut == 0) return true;
    const bool ok = sink_.Put(CharsetConversion(std::string_view(pending_).substr(0, cut), from_, to_));
    pending_.erase(0, cut);
    return ok;
  }
  bool End() {
    if (!convert_ || pending_.empty()) return true;
    const bool ok = sink_.Put(CharsetConversion(pending_, from_, to_));
    pending_.clear();
    return ok;
  }

 private:
  // Converted at once when a unit is this long.
  static constexpr size_t kPiece = 256u << 10;
  // A unit that offers no cut within this much is cut anyway.
  static constexpr size_t kMaxPending = 4u << 20;

  static bool IsUtf7Run(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '-';
  }

  size_t SafeCut() const {
    const size_t n = pending_.size();
    size_t cut = n;
    switch (from_) {
      case UCS_2:
        cut = n & ~size_t{1};
        break;
      case UCS_4:
        cut = n & ~size_t{3};
        break;
      case UTF_8:
        // Before a byte that begins a character: every continuation byte
        // belongs to the character before it.
        cut = n;
        while (cut > 0 && (static_cast<unsigned char>(pending_[cut - 1]) & 0xC0) == 0x80) --cut;
        if (cut > 0) --cut;  // the character that ends the piece may go on
        while (cut > 0 && (static_cast<unsigned char>(pending_[cut]) & 0xC0) == 0x80) --cut;
        break;
      case UTF_7:
        // After a byte that is read on its own: it ends any shifted run.
        cut = n;
        while (cut > 0 && IsUtf7Run(pending_[cut - 1])) --cut;
        break;
      default:
        break;
    }
    if (cut == 0 && n >= kMaxPending) cut = n;
    return cut;
  }

  bool convert_;
  TMimeChar from_, to_;
  TMimeSink& sink_;
  std::string pending_;
};

}  // namespace

bool TMimePart::Converts() const {
  // 8bit and quoted-printable text is read in its charset (ISO-8859-1 when
  // its Content-Type names none, KOI8-R without a Content-Type); 7bit,
  // Base64, UU and XX text only in a charset its Content-Type names, else
  // it keeps its bytes.
  const bool transfer_only = EncodingCode == ME_7BIT || EncodingCode == ME_BASE64 || EncodingCode == ME_UU ||
                             EncodingCode == ME_XX;
  return PrimaryCode == MP_TEXT && (!transfer_only || charset_named_);
}

bool TMimePart::DecodesAsItsLines() const {
  return (EncodingCode == ME_7BIT || EncodingCode == ME_8BIT) && !Converts();
}

void TMimePart::DecodePart() {
  DecodedLines.clear();
  Decoded = false;
  std::string out;
  TStringSink sink(out);
  DecodeTo(sink);
  DecodedLines = std::move(out);
  Decoded = true;
}

bool TMimePart::DecodeTo(TMimeSink& sink) const {
  if (Decoded) return sink.Put(DecodedLines);
  const bool convert = Converts();
  TCharsetStream stream(convert, CharsetCode, TargetCharset, sink);
  bool ok = true;
  if (Source && BodyCount > 0) {
    // Lines come in pieces (a long line in several); what a decoder reads
    // as a whole line waits in `line` while it is incomplete.
    std::string line;
    char last = 0;       // the line's last byte so far
    bool empty = true;   // the line has no byte so far
    switch (EncodingCode) {
      case ME_7BIT:
      case ME_8BIT:
        // Line by line, so that a line break never joins a wide charset's
        // units.
        ok = Source->ForEach(BodyFirst, BodyCount, [&](std::string_view piece, bool end) {
          if (!stream.Put(piece)) return false;
          return !end || (stream.End() && sink.Put("\r\n"));
        });
        break;
      case ME_QUOTED_PRINTABLE:
        ok = Source->ForEach(BodyFirst, BodyCount, [&](std::string_view piece, bool end) {
          if (!piece.empty()) {
            last = piece.back();
            empty = false;
          }
          line.append(piece);
          if (end) {
            // A line that ends in "=" is a soft break.
            if (empty) line = "\r\n";
            else if (last != '=') line += "\r\n";
            const bool put = stream.Put(DecodeQuotedPrintable(line));
            line.clear();
            empty = true;
            return put;
          }
          // Everything up to the first "=" that may still take the next
          // piece's bytes.
          size_t i = 0;
          while (i < line.size()) {
            if (line[i] != '=') ++i;
            else if (i + 2 < line.size()) i += 3;
            else break;
          }
          const bool put = stream.Put(DecodeQuotedPrintable(std::string_view(line).substr(0, i)));
          line.erase(0, i);
          return put;
        });
        break;
      case ME_BASE64:
        ok = Source->ForEach(BodyFirst, BodyCount, [&](std::string_view piece, bool end) {
          line.append(piece);
          // Groups of four from the line's start.
          const size_t whole = end ? line.size() : line.size() / 4 * 4;
          const bool put = whole == 0 || stream.Put(DecodeBase64(std::string_view(line).substr(0, whole)));
          line.erase(0, whole);
          return put;
        });
        break;
      case ME_UU:
      case ME_XX:
        // A line tells its own length in its first character: the start of
        // a line is all it needs.
        ok = Source->ForEach(BodyFirst, BodyCount, [&](std::string_view piece, bool end) {
          if (line.size() < kMaxLineView) line.append(piece.substr(0, kMaxLineView - line.size()));
          if (!end) return true;
          const bool put =
              line.empty() || stream.Put(EncodingCode == ME_UU ? DecodeUU(line) : DecodeXX(line));
          line.clear();
          return put;
        });
        break;
    }
    if (ok && Source->ReadFailed()) ok = false;
  }
  // Converted whole (apart from 7bit and 8bit, by line): a character may
  // span a soft break or a Base64 line.
  if (ok) ok = stream.End();
  if (ok && convert && EqualNoCase(Secondary, "HTML")) {
    // The page's own META still names the charset it was written in; this
    // later one (the last declaration counts) says what it holds now.
    std::string meta = "\r\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=";
    meta += MimeCharName(TargetCharset);
    meta += "\" ><META CHARSET=\"";
    meta += MimeCharName(TargetCharset);
    meta += "\" >\r\n";
    ok = sink.Put(meta);
  }
  return ok;
}

// --- TMessHeader -------------------------------------------------------

void TMessHeader::Clear() {
  From.clear();
  ToList.clear();
  CCList.clear();
  Subject.clear();
  Organization.clear();
  CustomHeaders.clear();
  Date = 0;
  XMailer.clear();
}

namespace {
// Items separated by ",", each trimmed and decoded; empty ones dropped.
void AddRecipients(std::string_view v, QXStrings& list, TMimeChar cp) {
  while (true) {
    const size_t comma = v.find(',');
    std::string item = InlineDecode(TrimView(v.substr(0, comma)), cp);
    if (!item.empty()) list.push_back(std::move(item));
    if (comma == npos) break;
    v = v.substr(comma + 1);
  }
}
}  // namespace

void TMessHeader::DecodeHeaders(const QXStrings& lines) { DecodeHeaders(TStringLines(lines)); }

void TMessHeader::DecodeHeaders(const TMimeLines& lines) {
  const TMimeChar cp = GetCurCP();
  Clear();
  size_t i = 0;
  // Lists and other headers kept so far: a block that never ends (a file
  // that is no message) keeps its first lines only.
  size_t kept = 0;
  auto keep = [&](const std::string& s) {
    kept += s.size();
    return kept <= kMaxHeaderBytes;
  };
  while (i < lines.size()) {
    const std::string s = NormalizeHeader(lines, i);
    if (s.empty()) break;
    auto value = [&] { return SeparateRight(s, ":"); };
    if (StartsWithNoCase(s, "X-MAILER:")) {
      XMailer = value();
    } else if (StartsWithNoCase(s, "FROM:")) {
      From = InlineDecode(value(), cp);
    } else if (StartsWithNoCase(s, "SUBJECT:")) {
      Subject = InlineDecode(value(), cp);
    } else if (StartsWithNoCase(s, "ORGANIZATION:")) {
      Organization = InlineDecode(value(), cp);
    } else if (StartsWithNoCase(s, "TO:")) {
      if (keep(s)) AddRecipients(value(), ToList, cp);
    } else if (StartsWithNoCase(s, "CC:")) {
      if (keep(s)) AddRecipients(value(), CCList, cp);
    } else if (StartsWithNoCase(s, "DATE:")) {
      // A date that does not exist leaves the message without a date.
      if (!DecodeRfcDateTime(value(), Date)) Date = 0;
    } else if (keep(s)) {
      CustomHeaders.push_back(s);
    }
  }
}

// --- TMimeMess ---------------------------------------------------------

TMimeMess::TMimeMess() : MultipartType("Mixed") {}

TMimeMess::~TMimeMess() { Clear(); }

void TMimeMess::Clear() {
  MultipartType = "Mixed";
  PartList.clear();
  Lines.clear();
  own_lines_.reset();
  Header.Clear();
}

int TMimeMess::AddPart() {
  PartList.push_back(std::make_unique<TMimePart>());
  return static_cast<int>(PartList.size()) - 1;
}

void ExtractParts(const TMimeLines& lines, const std::string& boundary, TMimeParts& parts, TMimeRead* read) {
  const size_t n = lines.size();
  size_t x = 0;
  do {
    if (read && !read->TakePart()) return;
    auto part = std::make_unique<TMimePart>();
    part->Boundary = boundary;
    size_t next = part->ExtractPart(lines, x);
    if (!read) part->DecodePart();
    parts.push_back(std::move(part));
    if (next <= x) next = x + 1;  // always move on
    x = next;
  } while (x + 2 < n);
}

void ExtractParts(const QXStrings& lines, const std::string& boundary, TMimeParts& parts) {
  const size_t first = parts.size();
  ExtractParts(TStringLines(lines), boundary, parts, nullptr);
  // Decoded: nothing refers to the list any more.
  for (size_t k = first; k < parts.size(); ++k) parts[k]->Source = nullptr;
}

void TMimeMess::DecodeMessage() {
  own_lines_ = std::make_unique<TStringLines>(Lines);
  DecodeMessage(*own_lines_, nullptr);
}

void TMimeMess::DecodeMessage(const TMimeLines& lines, TMimeRead* read) {
  Header.Clear();
  Header.DecodeHeaders(lines);
  // The whole message read as one part tells whether it is multipart; when
  // it is not, that part is the message's only one.
  auto whole = std::make_unique<TMimePart>();
  whole->ExtractPart(lines, 0);
  if (whole->PrimaryCode != MP_MULTIPART) {
    if (read) ++read->Parts;
    else whole->DecodePart();
    PartList.push_back(std::move(whole));
    return;
  }
  const std::string boundary = whole->Boundary;
  whole.reset();
  ExtractParts(lines, boundary, PartList, read);
}

// --- TMimeTree ---------------------------------------------------------

bool IsAlternativeMessage(const TMimeMess& message) {
  for (const std::string& h : message.Header.CustomHeaders) {
    if (!StartsWithNoCase(h, "CONTENT-TYPE:")) continue;
    return EqualNoCase(SeparateLeft(SeparateRight(h, ":"), ";"), "MULTIPART/ALTERNATIVE");
  }
  return false;
}

namespace {

bool IsForwardedMessage(const TMimePart& part) {
  return part.PrimaryCode == MP_MESSAGE && (EqualNoCase(part.Secondary, "RFC822") || EqualNoCase(part.Secondary, "GLOBAL"));
}

// The header block of a forwarded message as the text a reader sees.
std::string HeaderText(const TMessHeader& h) {
  std::string text;
  auto line = [&](const char* name, const std::string& value) {
    if (value.empty()) return;
    text += name;
    text += value;
    text += "\r\n";
  };
  auto list = [](const QXStrings& items) {
    std::string v;
    for (const std::string& i : items) v += (v.empty() ? "" : ", ") + i;
    return v;
  };
  line("From: ", h.From);
  line("To: ", list(h.ToList));
  line("Cc: ", list(h.CCList));
  line("Subject: ", h.Subject);
  if (h.Date != 0) {
    QX_FILEDATETIME when;
    MakeFileDateTime(when, h.Date);
    line("Date: ", when.Date + " " + when.Time);
  }
  line("Organization: ", h.Organization);
  return text;
}

}  // namespace

TMimeTree::TMimeTree(const TMimeMess& message, TMimeRead* read) : read_(read) {
  AddParts(message.PartList, message.Header, IsAlternativeMessage(message), 1, false);
}

void TMimeTree::AddParts(const TMimeParts& parts, const TMessHeader& owner, bool alternatives, int depth, bool later) {
  for (size_t j = 0; j < parts.size(); ++j) AddPart(*parts[j], owner, depth, later || (alternatives && j > 0));
}

const TMimeLines* TMimeTree::ContentLines(const TMimePart& part) {
  std::unique_ptr<TMimeLines> lines;
  if (part.Decoded || !part.Source) {
    lines = TByteLines::Borrow(part.DecodedLines);
  } else if (part.DecodesAsItsLines()) {
    // Its content is its own lines: read where they are.
    lines = std::make_unique<TRangeLines>(*part.Source, part.BodyFirst, part.BodyCount);
  } else {
    // Transfer-encoded: decoded in memory, within what the read allows.
    uint64_t left = UINT64_MAX;
    if (read_) left = read_->Limits.NestedBytes - std::min(read_->Limits.NestedBytes, read_->NestedBytes);
    std::string content;
    TStringSink sink(content, left);
    part.DecodeTo(sink);
    if (read_) {
      read_->NestedBytes += content.size();
      if (sink.Full())
        read_->Note("transfer-encoded nested parts longer than " + std::to_string(read_->Limits.NestedBytes >> 20) +
                    " MiB");
    }
    lines = TByteLines::Keep(std::move(content));
  }
  made_lines_.push_back(std::move(lines));
  return made_lines_.back().get();
}

void TMimeTree::AddPart(const TMimePart& part, const TMessHeader& owner, int depth, bool later) {
  if (depth < kMaxPartNesting && part.PrimaryCode == MP_MULTIPART && !part.Boundary.empty()) {
    TMimeParts children;
    ExtractParts(*ContentLines(part), part.Boundary, children, read_);
    const bool alternative = EqualNoCase(part.Secondary, "ALTERNATIVE");
    if (alternative) children.resize(std::min<size_t>(children.size(), 1));
    for (auto& c : children) {
      const TMimePart& child = *c;
      made_parts_.push_back(std::move(c));
      AddPart(child, owner, depth + 1, later);
    }
    return;
  }
  if (depth < kMaxPartNesting && IsForwardedMessage(part)) {
    if (read_ && !read_->TakePart()) return;
    auto inner = std::make_unique<TMimeMess>();
    inner->DecodeMessage(*ContentLines(part), read_);
    auto head = std::make_unique<TMimePart>();
    head->Secondary = "PLAIN";
    head->DecodedLines = HeaderText(inner->Header);
    head->Decoded = true;
    Leaves.push_back({head.get(), &inner->Header, later});
    made_parts_.push_back(std::move(head));
    const TMimeMess& m = *inner;
    made_messages_.push_back(std::move(inner));
    AddParts(m.PartList, m.Header, IsAlternativeMessage(m), depth + 1, later);
    return;
  }
  Leaves.push_back({&part, &owner, later});
}

}  // namespace mime
