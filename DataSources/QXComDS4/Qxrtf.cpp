#include "DataSources/QXComDS4/Qxrtf.h"

#include "DataSources/QXComDS4/Qxconvert.h"
#include "DataSources/QXComDS4/Qxhtml.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "charset/MimeChar.h"
#include "platform/cp1251.h"
#include "platform/percent.h"

namespace {

// Groups nested deeper than this are read (so that their braces still
// match) but give no text; a document never comes near it.
constexpr size_t kMaxGroupDepth = 1000;
// Fonts kept from the font table; a document has a few dozen.
constexpr size_t kMaxFonts = 4096;
// RTF control words have at most 32 letters.
constexpr size_t kMaxWordLength = 32;

// How the bytes 0x80-0xFF of a font are read: a single-byte character set
// of the charset unit, or unknown (a multi-byte or symbol font, a code page
// we have no table for), whose bytes become the stand-in.
constexpr int kUnknownSet = -1;

int SetFromCodePage(int64_t cp) {
  switch (cp) {
    case 1250: return mime::CP1250;
    case 1251: return mime::CP1251;
    case 1252: return mime::CP1252;
    case 1253: return mime::CP1253;
    case 1254: return mime::CP1254;
    case 1255: return mime::CP1255;
    case 1256: return mime::CP1256;
    case 1257: return mime::CP1257;
    case 1258: return mime::CP1258;
    case 20866: return mime::KOI8_R;
    case 852: return mime::CP852;
    case 28591: return mime::ISO_8859_1;
    case 28592: return mime::ISO_8859_2;
    case 28595: return mime::ISO_8859_5;
    case 28605: return mime::ISO_8859_15;
    default: return kUnknownSet;
  }
}

// \fcharset values: 0 = 1 = the document's ANSI code page.
int64_t CodePageFromCharset(int64_t charset, int64_t ansi_cp) {
  switch (charset) {
    case 0:
    case 1: return ansi_cp;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 238: return 1250;
    default: return 0;  // symbol, Mac, OEM and the multi-byte sets
  }
}

enum class Dest : uint8_t {
  Body,       // document text
  Skip,       // a group with no body text
  Object,     // an embedded object: only its \result group is text
  FontTable,  // \fonttbl: font numbers and their character sets
};

struct Group {
  Dest dest = Dest::Body;
  bool hidden = false;
  int32_t uc = 1;     // bytes of fallback after each \u
  int64_t font = -1;  // -1: the default font
};

// What a control word does.
enum class Act : uint8_t {
  Skip,  // a destination without body text
  Par,   // a line break
  Tab,   // a tab (also between table cells)
  Char,  // a fixed Windows-1251 character
  Nothing,
  Font,
  FontTable,
  Charset,
  Cpg,
  AnsiCpg,
  Ansi,
  OtherCodePage,  // \mac, \pc, \pca
  Deff,
  Plain,
  Hidden,
  Uc,
  U,
  Bin,
  Object,
  Result,
  Fldrslt,
};

struct WordInfo {
  std::string_view word;
  Act act;
  char ch = 0;
};

// Sorted by word; checked once on first use.
constexpr WordInfo kWords[] = {
    {"aftncn", Act::Skip},       {"aftnsep", Act::Skip},       {"aftnsepc", Act::Skip},
    {"annotation", Act::Skip},   {"ansi", Act::Ansi},          {"ansicpg", Act::AnsiCpg},
    {"atnauthor", Act::Skip},    {"atndate", Act::Skip},       {"atnicn", Act::Skip},
    {"atnid", Act::Skip},        {"atnparent", Act::Skip},     {"atnref", Act::Skip},
    {"atntime", Act::Skip},      {"bin", Act::Bin},            {"bkmkend", Act::Skip},
    {"bkmkstart", Act::Skip},    {"bullet", Act::Char, '\x95'}, {"cell", Act::Tab},
    {"colortbl", Act::Skip},     {"cpg", Act::Cpg},            {"datastore", Act::Skip},
    {"deff", Act::Deff},         {"do", Act::Skip},            {"docvar", Act::Skip},
    {"emdash", Act::Char, '\x97'}, {"emspace", Act::Char, ' '}, {"endash", Act::Char, '\x96'},
    {"enspace", Act::Char, ' '}, {"f", Act::Font},             {"falt", Act::Skip},
    {"fcharset", Act::Charset},  {"filetbl", Act::Skip},       {"fldinst", Act::Skip},
    {"fldrslt", Act::Fldrslt},   {"fonttbl", Act::FontTable},  {"footer", Act::Skip},
    {"footerf", Act::Skip},      {"footerl", Act::Skip},       {"footerr", Act::Skip},
    {"footnote", Act::Skip},     {"ftncn", Act::Skip},         {"ftnsep", Act::Skip},
    {"ftnsepc", Act::Skip},      {"header", Act::Skip},        {"headerf", Act::Skip},
    {"headerl", Act::Skip},      {"headerr", Act::Skip},       {"info", Act::Skip},
    {"ldblquote", Act::Char, '\x93'}, {"line", Act::Par},      {"listoverridetable", Act::Skip},
    {"listtable", Act::Skip},    {"listtext", Act::Skip},      {"lquote", Act::Char, '\x91'},
    {"mac", Act::OtherCodePage}, {"nestcell", Act::Tab},       {"nestrow", Act::Par},
    {"nonesttables", Act::Skip}, {"nonshppict", Act::Skip},    {"objdata", Act::Skip},
    {"object", Act::Object},      {"page", Act::Par},           {"par", Act::Par},
    {"pc", Act::OtherCodePage},  {"pca", Act::OtherCodePage},  {"pgdsctbl", Act::Skip},
    {"pict", Act::Skip},         {"plain", Act::Plain},        {"pn", Act::Skip},
    {"pntext", Act::Skip},       {"pntxta", Act::Skip},        {"pntxtb", Act::Skip},
    {"qmspace", Act::Char, ' '}, {"rdblquote", Act::Char, '\x94'}, {"result", Act::Result},
    {"revtbl", Act::Skip},       {"row", Act::Par},            {"rquote", Act::Char, '\x92'},
    {"rsidtbl", Act::Skip},      {"sect", Act::Par},           {"shp", Act::Skip},
    {"shppict", Act::Skip},      {"stylesheet", Act::Skip},    {"tab", Act::Tab},
    {"tc", Act::Skip},           {"tcn", Act::Skip},           {"template", Act::Skip},
    {"txe", Act::Skip},          {"u", Act::U},                {"uc", Act::Uc},
    {"v", Act::Hidden},          {"xe", Act::Skip},            {"xmlnstbl", Act::Skip},
};

const WordInfo* FindWord(std::string_view w) {
  static const bool sorted = std::is_sorted(std::begin(kWords), std::end(kWords),
                                            [](const WordInfo& a, const WordInfo& b) { return a.word < b.word; });
  if (!sorted) return nullptr;  // caught by the tests
  const auto it = std::lower_bound(std::begin(kWords), std::end(kWords), w,
                                   [](const WordInfo& a, std::string_view b) { return a.word < b; });
  return it != std::end(kWords) && it->word == w ? it : nullptr;
}

bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Bytes 0x80-0xFF of each single-byte set as Windows-1251 bytes, built when
// first needed.
class ByteTables {
 public:
  char Map(int set, unsigned char b) {
    if (set == kUnknownSet) return plat::kStandIn;
    auto& t = tables_[static_cast<size_t>(set)];
    if (!built_[static_cast<size_t>(set)]) {
      const uint16_t* src = mime::MimeCharTable(static_cast<mime::TMimeChar>(set));
      for (int i = 0; i < 128; ++i) {
        const int r = src ? plat::FromUnicode(src[i]) : -1;
        t[static_cast<size_t>(i)] = r < 0 ? plat::kStandIn : static_cast<char>(r);
      }
      built_[static_cast<size_t>(set)] = true;
    }
    return t[b - 128u];
  }

 private:
  std::array<std::array<char, 128>, mime::kMimeCharCount> tables_{};
  std::array<bool, mime::kMimeCharCount> built_{};
};

class RtfReader {
 public:
  explicit RtfReader(std::string_view in) : in_(in) {}

  std::string Read() {
    out_.reserve(in_.size() / 2);
    while (pos_ < in_.size()) {
      const unsigned char c = static_cast<unsigned char>(in_[pos_++]);
      if (c == '{') {
        OpenGroup();
      } else if (c == '}') {
        if (!CloseGroup()) break;  // the document's own group has ended
      } else if (c == '\\') {
        ControlSequence();
      } else if (c == '\r' || c == '\n' || c == 0) {
        // line ends of the file are not text
      } else if (c == '\t') {
        Emit('\t', true);
      } else {
        TextByte(c);
      }
    }
    if (!out_.empty() && out_.back() != '\n') out_ += "\r\n";
    return std::move(out_);
  }

 private:
  // --- groups -------------------------------------------------------------
  Group& Top() { return stack_.back(); }
  bool Ignoring() const { return too_deep_ > 0 || stack_.empty(); }

  void OpenGroup() {
    skip_fallback_ = 0;
    if (too_deep_ > 0 || stack_.size() >= kMaxGroupDepth) {
      ++too_deep_;
    } else if (stack_.empty()) {
      stack_.push_back(Group{});  // the document's group
    } else {
      stack_.push_back(stack_.back());
    }
  }

  bool CloseGroup() {
    skip_fallback_ = 0;
    if (too_deep_ > 0) {
      --too_deep_;
      return true;
    }
    if (stack_.empty()) return false;
    stack_.pop_back();
    return !stack_.empty();
  }

  // --- text ---------------------------------------------------------------
  bool Visible() { return !Ignoring() && Top().dest == Dest::Body && !Top().hidden; }

  // One character of output. Bytes that stand for a character consume the
  // fallback of a preceding \u; breaks and tabs from control words do too.
  void Emit(char c, bool counts) {
    if (counts && skip_fallback_ > 0) {
      --skip_fallback_;
      return;
    }
    if (Visible()) out_ += c;
  }

  void TextByte(unsigned char c) {
    if (skip_fallback_ > 0) {
      --skip_fallback_;
      return;
    }
    if (!Visible()) return;
    if (c < 0x20) {
      if (c == '\t') out_ += '\t';
      return;  // other control bytes carry no text
    }
    out_ += c < 0x80 ? static_cast<char>(c) : bytes_.Map(CurrentSet(), c);
  }

  void Unicode(int64_t n) {
    const int32_t uc = Ignoring() ? 1 : Top().uc;
    const char32_t cp = static_cast<char32_t>(n < 0 ? n + 65536 : n) & 0xFFFF;
    if (Visible()) {
      if (cp >= 0xDC00 && cp <= 0xDFFF) {
        // the second half of a pair: its first half stood in for both
      } else if (cp >= 0xD800 && cp <= 0xDBFF) {
        out_ += plat::kStandIn;
      } else if (cp < 0x20) {
        if (cp == '\t') out_ += '\t';
      } else if (cp < 0x80) {
        out_ += static_cast<char>(cp);
      } else {
        const int b = plat::FromUnicode(cp);
        out_ += b < 0 ? plat::kStandIn : static_cast<char>(b);
      }
    }
    skip_fallback_ = uc;
  }

  // --- fonts and code pages ------------------------------------------------
  struct FontEntry {
    int64_t charset = 0;
    int64_t cpg = 0;  // 0: none given
  };

  int SetOfFont(int64_t font) {
    const auto it = fonts_.find(font);
    int64_t cp = ansi_cp_;
    if (it != fonts_.end()) cp = it->second.cpg ? it->second.cpg : CodePageFromCharset(it->second.charset, ansi_cp_);
    return SetFromCodePage(cp);
  }

  int CurrentSet() {
    const int64_t font = Top().font < 0 ? deff_ : Top().font;
    if (font != cached_font_ || generation_ != cached_generation_) {
      cached_font_ = font;
      cached_generation_ = generation_;
      cached_set_ = SetOfFont(font);
    }
    return cached_set_;
  }

  // --- control words and symbols ----------------------------------------------
  void ControlSequence() {
    if (pos_ >= in_.size()) return;
    const unsigned char c = static_cast<unsigned char>(in_[pos_]);
    if (IsLetter(c)) {
      ControlWord();
      return;
    }
    ++pos_;
    switch (c) {
      case '\\':
      case '{':
      case '}': TextByte(c); return;
      case '\'': {
        int v = 0, digits = 0;
        while (digits < 2 && pos_ < in_.size()) {
          const int h = plat::HexValue(in_[pos_]);
          if (h < 0) break;
          v = v * 16 + h;
          ++digits;
          ++pos_;
        }
        if (digits > 0) TextByte(static_cast<unsigned char>(v));
        return;
      }
      case '~': Emit('\xA0', true); return;
      case '_': Emit('-', true); return;
      case '\r':
      case '\n':
        // a backslash before a line end of the file is a paragraph mark
        if (skip_fallback_ > 0) --skip_fallback_;
        else if (Visible()) out_ += "\r\n";
        return;
      case '*':
        if (!Ignoring()) Top().dest = Dest::Skip;  // an optional destination: none holds body text
        return;
      default:
        // \- (optional hyphen), \| \: and unknown symbols: no text
        if (skip_fallback_ > 0) --skip_fallback_;
        return;
    }
  }

  void ControlWord() {
    bool has_param = false;
    int64_t param = 0;
    const std::string_view word = ReadControlWord(param, has_param);
    const WordInfo* info = FindWord(word);
    if (!info) {
      if (skip_fallback_ > 0) --skip_fallback_;
      return;
    }
    if (info->act == Act::Bin) {
      // Binary data follows: its bytes are never markup.
      const size_t n = has_param && param > 0 ? static_cast<size_t>(param) : 0;
      pos_ += std::min(n, in_.size() - pos_);
      return;
    }
    if (info->act == Act::U) {
      if (has_param) Unicode(param);
      return;
    }
    if (info->act == Act::Par || info->act == Act::Tab || info->act == Act::Char) {
      if (skip_fallback_ > 0) {
        --skip_fallback_;
        return;
      }
      if (!Visible()) return;
      if (info->act == Act::Par) out_ += "\r\n";
      else out_ += info->act == Act::Tab ? '\t' : info->ch;
      return;
    }
    if (skip_fallback_ > 0) --skip_fallback_;
    if (Ignoring()) return;
    StateWord(info->act, param, has_param);
  }

  // The control word's letters (at most one past the longest known word) and
  // its numeric parameter, clamped to 32 bits; the one space that ends it is
  // taken too.
  std::string_view ReadControlWord(int64_t& param, bool& has_param) {
    const size_t start = pos_;
    while (pos_ < in_.size() && IsLetter(static_cast<unsigned char>(in_[pos_]))) ++pos_;
    const std::string_view word = in_.substr(start, std::min(pos_ - start, kMaxWordLength + 1));
    bool negative = false;
    if (pos_ + 1 < in_.size() && in_[pos_] == '-' && in_[pos_ + 1] >= '0' && in_[pos_ + 1] <= '9') {
      negative = true;
      ++pos_;
    }
    while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') {
      has_param = true;
      if (param < INT32_MAX) param = param * 10 + (in_[pos_] - '0');
      ++pos_;
    }
    param = std::min<int64_t>(param, INT32_MAX);
    if (negative) param = -param;
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
    return word;
  }

  // A control word that changes state rather than giving text: the group's
  // destination, font or hidden text, the font table, the document's code
  // page.
  void StateWord(Act act, int64_t param, bool has_param) {
    Group& g = Top();
    switch (act) {
      case Act::Skip: g.dest = Dest::Skip; break;
      case Act::Object:
        if (g.dest == Dest::Body) g.dest = Dest::Object;
        break;
      case Act::Result:
        if (g.dest == Dest::Object) g.dest = Dest::Body;
        break;
      case Act::Fldrslt: break;  // the field's shown text is body text
      case Act::FontTable: g.dest = Dest::FontTable; break;
      case Act::Font:
        if (g.dest == Dest::FontTable) {
          // A font past the limit is read with the document's code page.
          table_font_ = fonts_.size() < kMaxFonts || fonts_.count(param) ? param : kNoFont;
          if (table_font_ != kNoFont) fonts_[param];  // known, even without a charset
          ++generation_;
        } else {
          g.font = has_param ? param : -1;
        }
        break;
      case Act::Charset:
        if (g.dest == Dest::FontTable && table_font_ != kNoFont) {
          fonts_[table_font_].charset = param;
          ++generation_;
        }
        break;
      case Act::Cpg:
        if (g.dest == Dest::FontTable && table_font_ != kNoFont) {
          fonts_[table_font_].cpg = param;
          ++generation_;
        }
        break;
      case Act::AnsiCpg:
        ansi_cp_ = param;
        ansi_cp_given_ = true;
        ++generation_;
        break;
      case Act::Ansi:
        if (!ansi_cp_given_) ansi_cp_ = 1252;
        ++generation_;
        break;
      case Act::OtherCodePage:
        if (!ansi_cp_given_) ansi_cp_ = 0;
        ++generation_;
        break;
      case Act::Deff: deff_ = param; break;
      case Act::Plain:
        g.font = -1;
        g.hidden = false;
        break;
      case Act::Hidden: g.hidden = !has_param || param != 0; break;
      case Act::Uc: g.uc = static_cast<int32_t>(std::clamp<int64_t>(param, 0, 1000)); break;
      default: break;
    }
  }

  static constexpr int64_t kNoFont = INT64_MIN;

  std::string_view in_;
  size_t pos_ = 0;
  std::string out_;
  std::vector<Group> stack_;
  size_t too_deep_ = 0;
  int32_t skip_fallback_ = 0;

  std::unordered_map<int64_t, FontEntry> fonts_;
  int64_t table_font_ = kNoFont;
  int64_t ansi_cp_ = 1252;
  bool ansi_cp_given_ = false;
  int64_t deff_ = 0;
  uint64_t generation_ = 0;
  int64_t cached_font_ = kNoFont;
  uint64_t cached_generation_ = UINT64_MAX;
  int cached_set_ = kUnknownSet;
  ByteTables bytes_;
};

}  // namespace

std::string RtfToText(std::string_view rtf) {
  if (rtf.substr(0, 5) != "{\\rtf") return TextAsLines(rtf);
  return RtfReader(rtf).Read();
}

QXRTFImpl::QXRTFImpl() : QXComDataSource(DS_PERSISTENT) {
  Source.SetSelectHandler<QXRTFImpl, &QXRTFImpl::Select>(this);
}

QXRTFImpl::~QXRTFImpl() { Source.RequestText.clear(); }

int32_t QXRTFImpl::Select(QXDataSet* set) {
  QXDocFile file;
  if (!WriteCommonFields(Source.RequestText, *set->RData, QXCommonOrder::SizeThenDateTime, file)) return 0;
  std::string rtf;
  const bool read = file.ReadText(rtf, "QXRTF", Source.ShownName());
  file.Close();
  if (read) text_ = RtfToText(rtf);
  rtf = std::string();
  WriteTextField(*set->RData, std::move(text_));
  text_ = std::string();
  return 1;
}
