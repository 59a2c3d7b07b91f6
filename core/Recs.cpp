/*
 * Reads and writes records in two text forms. A definition line is five comma items,
 * rid,iid,flags,name,title, kept in INI lists. A value line is name:value, with a [[...]] block
 * for values that span lines. Values that neither form could carry are percent-escaped behind
 * kRecEscapeMark. QXRecString parses and writes single lines, picking the plainest form that reads
 * back unchanged. QXRecBlock holds a list of them, loads and saves whole files, and first passes
 * text files through JoinTextLines so that parsing only has to look for CR LF.
 */
#include "core/Recs.h"

#include <climits>
#include <cstring>

#include "core/Qxreg.h"
#include "core/Qxtext.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/percent.h"

namespace {

constexpr std::string_view kCrLf = "\r\n";
// Text files of records are small; a larger file is not one of them.
constexpr uint64_t kMaxRecordFile = 64u << 20;

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The escaped form: the mark, then the value with every byte that a line, a
// comma list or a quoted item could change written as %XX.
std::string Escape(std::string_view v) { return std::string(kRecEscapeMark) + plat::PercentEscape(v, " ,\""); }

// Reads an escaped item back; any other text is returned as it stands.
std::string Unescape(std::string_view s) {
  if (!StartsWith(s, kRecEscapeMark)) return std::string(s);
  return plat::PercentDecode(s.substr(kRecEscapeMark.size()));
}

// True when a form-B line cannot carry the value as it stands.
bool ValueNeedsEscape(std::string_view v) {
  // A NUL byte always forces the escaped form, and so does a value that itself starts with the
  // mark, because reading would otherwise decode it.
  if (v.find('\0') != std::string_view::npos || StartsWith(v, kRecEscapeMark)) return true;
  if (v.find_first_of("\r\n") == std::string_view::npos)
    // A plain value loses blanks and quotes at its ends, and one that starts
    // with "[[" would be read as a block.
    return UnquoteText(v) != v || StartsWith(v, "[[");
  // A block ends at the first "]]", and a file read as lines keeps only
  // CR LF pairs.
  if (v.find("]]") != std::string_view::npos || v.back() == ']') return true;
  // A value ending in "]" is refused above: "a\r\nb]" as a block would be "[[a\r\nb]]]", which is
  // cut at the first "]]" and reads back as "a\r\nb". This loop also refuses lone CR or LF, since
  // "a\nb" would come back as "a\r\nb" after JoinTextLines.
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\r' && (i + 1 >= v.size() || v[i + 1] != '\n')) return true;
    if (v[i] == '\n' && (i == 0 || v[i - 1] != '\r')) return true;
  }
  return false;
}

// The leading decimal number of a text (blanks and a sign allowed before the
// digits); 0 without one.
int LeadingInt(std::string_view s) {
  // Every byte up to and including the space counts as a blank, control characters too.
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  // For example " -12abc" gives -12 and "99999999999" gives INT32_MAX. Digits stop being added
  // once v passes INT32_MAX, which keeps the int64 from overflowing, and the result is then
  // clamped.
  int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    if (v <= INT32_MAX) v = v * 10 + (s[i] - '0');
  if (neg) v = -v;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int>(v);
}

// Fails, leaving out untouched, when TryParseInt fails or when the value lies outside the int
// range.
bool ParseInt32(std::string_view s, int& out) {
  int64_t v;
  if (!TryParseInt(s, v) || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

// Parses the value line that starts at pos into field and answers where the
// next one starts (pos itself when nothing was consumed).
size_t ParseValueAt(QXRecString& field, std::string_view text, size_t pos) {
  // The colon is looked for from pos onward with no line limit. When there is none, the name is
  // cleared, and that ends ParseText's loop.
  const size_t a = text.find(':', pos);
  if (a == std::string_view::npos) {
    field.Name.clear();
    return pos;
  }
  field.Name = TrimToWordChars(text.substr(pos, a - pos));
  if (a + 1 >= text.size()) {
    // A colon at the very end: an empty value.
    field.Value.clear();
    return text.size();
  }
  // A "[[" right after the colon opens a block that may span lines. Its value is the raw bytes up
  // to the next "]]", neither unquoted nor unescaped: "Body:[[x\r\ny]]\r\n" gives "x\r\ny".
  if (text.compare(a + 1, 2, "[[") == 0) {
    const size_t b = text.find("]]", a + 3);
    // An unclosed block consumes nothing and leaves Value as it was.
    if (b == std::string_view::npos) return pos;
    field.Value = std::string(text.substr(a + 3, b - a - 3));
    const size_t eol = text.find(kCrLf, b + 2);
    return eol == std::string_view::npos ? text.size() : eol + kCrLf.size();
  }
  const size_t start = a + 1;
  const size_t eol = text.find(kCrLf, start);
  const size_t end = eol == std::string_view::npos ? text.size() : eol;
  field.Value = UnquoteText(text.substr(start, end - start));
  if (StartsWith(field.Value, kRecEscapeMark)) field.Value = Unescape(field.Value);
  return eol == std::string_view::npos ? text.size() : eol + kCrLf.size();
}

}  // namespace

// ---------------------------------------------------------------- QXRecString

QXRecString::QXRecString(std::string_view valueline) {
  std::string text(valueline);
  ParseValueLine(text);
}

QXRecString::QXRecString(const std::string& name, const std::string& value) : QXObject(name), Value(value) {}

QXRecString::QXRecString(const std::string& name, const std::string& value, int flags)
    : QXObject(name, flags), Value(value) {}

QXRecString::QXRecString(const std::string& name, const std::string& value, const void* data, int32_t length)
    : QXObject(name), Value(value) {
  SetData(data, length);
}

QXRecString::QXRecString(int rid, int iid, int flags, const std::string& name, const std::string& title)
    : QXObject(name) {
  Title = title;
  SetIds(rid, iid, flags);
}

QXRecString::QXRecString(int rid, int iid, int flags, const std::string& value, const void* data, int32_t length)
    : Value(value) {
  SetIds(rid, iid, flags);
  SetData(data, length);
}

// Ids keep only their low 16 bits: rid 70000 is stored as 4464 (70000 - 65536).
void QXRecString::SetIds(int rid, int iid, int flags) {
  RID = static_cast<uint16_t>(rid & 0xFFFF);
  IID = static_cast<uint16_t>(iid & 0xFFFF);
  Flags = flags;
}

void QXRecString::SetData(const void* data, int32_t length) {
  // A null pointer or a negative length drops any earlier data. A zero length stores an empty
  // buffer, so Data is still set.
  if (!data || length < 0) {
    Data.reset();
    DataLength = 0;
    return;
  }
  auto buf = std::make_unique<char[]>(static_cast<size_t>(length));
  if (length > 0) std::memcpy(buf.get(), data, static_cast<size_t>(length));
  Data = std::move(buf);
  DataLength = length;
}

int QXRecString::AsInteger() const { return StrToIntDef(Value, 0); }

std::string QXRecString::ToDefinitionLine() const {
  // For RID 1, IID 2, Flags 3, Name "Body" and Title "Text" the line is "1,2,3,Body,Text".
  const std::string head =
      std::to_string(RID) + "," + std::to_string(IID) + "," + std::to_string(Flags) + ",";
  std::string line = head + Name + "," + Title;
  // Written as it stands whenever that reads back the same; otherwise the
  // items that the line cannot carry are escaped (commas, unbalanced quotes,
  // blanks at the ends, line breaks, an empty last item).
  QXRecString back;
  // The plain line is parsed back and its Name, Title and Flags are compared; RID and IID are not
  // compared.
  back.ParseDefinition(line);
  if (back.Status == 1 && back.Name == Name && back.Title == Title && back.Flags == Flags) return line;
  auto carried = [](const std::string& s) {
    if (s.empty() || StartsWith(s, kRecEscapeMark) || s.find_first_of(",\"") != std::string::npos) return false;
    for (char c : s)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return TrimText(s) == s;
  };
  const std::string name = carried(Name) ? Name : Escape(Name);
  const std::string title = carried(Title) ? Title : Escape(Title);
  return head + name + "," + title;
}

void QXRecString::ParseDefinition(std::string_view line) {
  QXStrings items;
  SplitQuoted(line, items, ",");
  Status = 1;
  int rid = 0, iid = 0, flags = 0;
  // Exactly five items make a good line. Any other count sets kStatusBadText and leaves all three
  // numbers at 0.
  if (items.size() == 5) {
    // When rid does not parse, iid is never tried and stays 0 as well.
    if (!ParseInt32(items[0], rid)) {
      rid = 0;
      Status = kStatusBadText;
    } else if (!ParseInt32(items[1], iid)) {
      iid = 0;
      Status = kStatusBadText;
    }
    // A leading number wins, so "12 RF_INDEX" gives 12. Names are read only when that number is 0,
    // so "RF_INDEX | RF_STORE" gives 0x3.
    flags = LeadingInt(items[2]);
    if (flags == 0) flags = ParseRecordFlags(items[2]);
  } else {
    Status = kStatusBadText;
    // A line that lacks its title still yields a name, with "No Title" as its title.
    if (items.size() == 4) items.push_back("No Title");
  }
  SetIds(rid, iid, flags);
  // Items past the fifth are dropped, and missing items give empty text.
  Name = items.size() > 3 ? Unescape(items[3]) : std::string();
  Title = items.size() > 4 ? Unescape(items[4]) : std::string();
}

std::string QXRecString::ToValueLine() const {
  // Three forms are tried in order: escaped, then a [[...]] block for values whose line breaks are
  // all CR LF, then plain. ValueNeedsEscape sends to the first form every value that the other two
  // would change.
  if (ValueNeedsEscape(Value)) return Name + ":" + Escape(Value);
  if (Value.find_first_of("\r\n") != std::string::npos) return Name + ":[[" + Value + "]]";
  return Name + ":" + Value;
}

void QXRecString::ParseValueLine(std::string& text) {
  const size_t next = ParseValueAt(*this, text, 0);
  text.erase(0, next);
}

// ----------------------------------------------------------------- QXRecBlock

void QXRecBlock::Assign(const QXRecBlock& other) {
  if (&other == this) return;
  Clear();
  AppendCopies(other);
  QXObject::Assign(other);
}

void QXRecBlock::AppendCopies(const QXRecBlock& other) {
  const int n = other.Count();  // fixed first: other may be this block
  for (int i = 0; i < n; ++i) {
    const QXRecString* f = other.Items(i);
    if (!f) continue;
    auto c = std::make_unique<QXRecString>(f->Name, f->Value);
    c->SetIds(f->RID, f->IID, f->Flags);
    c->Title = f->Title;
    if (f->Data) c->SetData(f->Data.get(), f->DataLength);
    AddString(c.release());
  }
}

QXRecString* QXRecBlock::AddField(const std::string& name, const std::string& value) {
  auto* f = new QXRecString(name, value);
  AddString(f);
  return f;
}

QXRecString* QXRecBlock::AddFieldFlags(const std::string& name, const std::string& value, int flags) {
  auto* f = new QXRecString(name, value, flags);
  AddString(f);
  return f;
}

QXRecString* QXRecBlock::AddDefinition(int rid, int iid, int flags, const std::string& name,
                                       const std::string& title) {
  auto* f = new QXRecString(rid, iid, flags, name, title);
  AddString(f);
  return f;
}

QXRecString* QXRecBlock::AddRecord(int rid, int iid, int flags, const std::string& value, const void* data,
                                   int32_t length) {
  auto* f = new QXRecString(rid, iid, flags, value, data, length);
  AddString(f);
  return f;
}

QXRecString* QXRecBlock::AddDefinitionText(std::string_view line) {
  auto* f = new QXRecString();
  f->ParseDefinition(line);
  AddString(f);
  return f;
}

// Adds two entries: "Name", carrying the flags, and "Type", naming them. FIELD_STRING gives
// "FIELD_STRING", and 0x1 gives "CMD_INFO | DS_COMPLEX".
void QXRecBlock::AddFieldInfo(const std::string& name, int flags) {
  AddFieldFlags("Name", name, flags);
  AddField("Type", DescribeFlags(flags));
}

// Builds a comma list: starting from "", adding "A" gives "A", then adding "B" gives "A,B".
void QXRecBlock::AppendName(const std::string& text) { Name = Name.empty() ? text : Name + "," + text; }

int QXRecBlock::ParseText(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    auto f = std::make_unique<QXRecString>();
    const size_t next = ParseValueAt(*f, text, pos);
    if (f->Name.empty()) break;
    // Each parsed line is marked FIELD_RDATA. An entry whose block is unclosed is still added,
    // with an empty value, and then the loop stops.
    f->Flags |= FIELD_RDATA;
    AddString(f.release());
    if (next == pos) break;  // an unterminated block: the rest stays unread
    pos = next;
  }
  Flags |= FIELD_RDATA;
  return Count();
}

void QXRecBlock::AddNextItem(std::string& text) {
  const std::string item = TrimText(CutListItem(text));
  if (item.empty()) return;
  auto* f = new QXRecString(std::string_view(item));
  f->Flags |= FIELD_RDATA;
  AddString(f);
}

std::string QXRecBlock::ToValueText() const {
  std::string r;
  for (const QXRecString* f : *this) {
    if (!f) continue;
    r += f->ToValueLine();
    r += kCrLf;
  }
  return r;
}

// Entries are added to what the block already holds. An unknown kind reads nothing, and the answer
// is the count of the whole block.
int QXRecBlock::Load(const std::string& path, int kind) {
  if (kind == kRecIni) {
    QXStrings items;
    IniReadList(path, Name, items);
    for (const std::string& line : items) AddDefinitionText(line);
  } else if (kind == kRecText) {
    std::string data;
    // A read failure sets kStatusFileError, with the path converted to cp1251 in the message, and
    // answers 0.
    if (plat::fileio::ReadFile(path, data, kMaxRecordFile) != plat::fileio::IoStatus::Ok) {
      SetStatus(kStatusFileError, "Can't open file " + plat::Utf8ToCp1251(path));
      return 0;
    }
    ParseText(JoinTextLines(data));
  }
  return Count();
}

int QXRecBlock::Save(const std::string& path, int kind) {
  if (kind == kRecIni) {
    QXStrings lines;
    for (const QXRecString* f : *this)
      if (f) lines.push_back(f->ToDefinitionLine());
    // A negative count from IniWriteList is a failure: Status becomes 0 and the answer is 0.
    const int n = IniWriteList(path, Name, lines);
    if (n < 0) {
      Status = 0;
      return 0;
    }
    return n;
  }
  if (kind == kRecText) {
    int n = 0;
    for (const QXRecString* f : *this)
      if (f) ++n;
    if (plat::fileio::WriteFileAtomic(path, ToValueText()) != plat::fileio::IoStatus::Ok) {
      Status = 0;
      return 0;
    }
    return n;
  }
  // An unknown kind writes nothing and answers 0.
  return 0;
}

// Turns CR LF, lone CR and lone LF into CR LF and ends the last line with one. "a\nb\r\nc" gives
// "a\r\nb\r\nc\r\n", "a\n" gives "a\r\n", and empty text stays empty.
std::string JoinTextLines(std::string_view text) {
  std::string r;
  r.reserve(text.size() + text.size() / 16 + 2);
  size_t start = 0;
  while (start < text.size()) {
    size_t e = text.find_first_of("\r\n", start);
    if (e == std::string_view::npos) {
      r.append(text.substr(start));
      r.append(kCrLf);
      break;
    }
    r.append(text.substr(start, e - start));
    r.append(kCrLf);
    // Only a CR followed directly by LF counts as one break. "a\r\r\n" gives "a\r\n\r\n", because
    // the first CR is a break of its own.
    start = e + (text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n' ? 2 : 1);
  }
  return r;
}
