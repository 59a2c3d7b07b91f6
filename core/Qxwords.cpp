/*
 * Implements the word list and the word breaker. QXWordList::LoadText sorts and deduplicates
 * upper-cased lines, then BuildTable indexes them in a hash table with length masks that Contains
 * consults. QXWordsAdapter's constructors feed the four dictionary texts to Setup, which loads the
 * lists, reads the Dict.ini settings and fills the 256-entry character class table that Scan and
 * FindSentenceBounds both consult. Reading needs SetBuffer first, then repeated NextWord or
 * NextTextWord calls; each leaves one word in WordBuffer and advances Pos. ReduceWord,
 * NormalizeWord and PrefixStems turn words into indexed forms with the three lists.
 */
#include "core/Qxwords.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/Qxtext.h"
#include "core/Recflags.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/path.h"

namespace {

// Dictionary files are small word lists; anything bigger is not one.
constexpr uint64_t kMaxDictFile = 16u << 20;

// Every Dict.ini setting is read from this one section.
constexpr char kDictSection[] = "Dictionary";

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

void LogLine(const std::string& text) { std::fprintf(stderr, "fernwhistle: %s\n", text.c_str()); }

// Answers the file's bytes, or an empty text; a missing file is silent, any other failed read is
// logged and treated as empty.
std::string ReadDictFile(const std::string& folder, const char* name) {
  const std::string path = plat::path::Join(folder, name);
  std::string data;
  const plat::fileio::IoStatus r = plat::fileio::ReadFile(path, data, kMaxDictFile);
  if (r == plat::fileio::IoStatus::Ok) return data;
  if (r != plat::fileio::IoStatus::NotFound) LogLine("dictionary file " + path + " could not be read; it is ignored");
  return std::string();
}

}  // namespace

// Empty lines are skipped by the e > i test, so "ab\r\n\r\ncd" gives AB and CD.
void QXWordList::LoadText(std::string_view text) {
  words_.clear();
  max_length_ = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t e = i;
    while (e < text.size() && text[e] != '\r' && text[e] != '\n') ++e;
    if (e > i) words_.push_back(plat::UpperCase(text.substr(i, e - i)));
    // CR LF is consumed as one line end; a lone CR or LF ends a line by itself.
    if (e < text.size() && text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n') ++e;
    i = e + 1;
  }
  // Sorting first puts duplicates side by side for unique, and StartingWith's binary search needs
  // this order.
  std::sort(words_.begin(), words_.end());
  words_.erase(std::unique(words_.begin(), words_.end()), words_.end());
  for (const std::string& w : words_) max_length_ = std::max(max_length_, static_cast<int>(w.size()));
  BuildTable();
}

// The final shift folds high bits into the low ones, since table slots take only the low bits
// through the mask.
size_t QXWordList::Hash(std::string_view s) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return static_cast<size_t>(h ^ (h >> 29));
}

void QXWordList::BuildTable() {
  lengths_ = 0;
  ends_.fill(0);
  // The size is a power of two, at least 8 and at least twice the word count (5 words: 8 < 10, so
  // 16), so at least half the slots stay -1 and every probe in Contains meets an empty slot.
  size_t size = 8;
  while (size < words_.size() * 2) size *= 2;
  table_.assign(size, -1);
  for (size_t i = 0; i < words_.size(); ++i) {
    lengths_ |= uint64_t{1} << std::min<size_t>(words_[i].size(), 63);
    if (!words_[i].empty())
      ends_[static_cast<unsigned char>(words_[i].back())] |= uint64_t{1} << std::min<size_t>(words_[i].size(), 63);
    // Linear probing: a taken slot passes the word on to the next one, wrapping at the end.
    size_t at = Hash(words_[i]) & (size - 1);
    while (table_[at] >= 0) at = (at + 1) & (size - 1);
    table_[at] = static_cast<int32_t>(i);
  }
}

bool QXWordList::Contains(std::string_view upper_word) const {
  // A list never loaded has lengths_ 0 and returns here before its empty table is touched; words
  // of 63 bytes or more share bit 63 and always go on to probing.
  if (!(lengths_ >> std::min<size_t>(upper_word.size(), 63) & 1)) return false;
  const size_t mask = table_.size() - 1;
  for (size_t at = Hash(upper_word) & mask;; at = (at + 1) & mask) {
    const int32_t i = table_[at];
    if (i < 0) return false;
    if (std::string_view(words_[static_cast<size_t>(i)]) == upper_word) return true;
  }
}

// The matching entries are contiguous from the first one not below the prefix; the views point
// into words_ and last until the next LoadText.
std::vector<std::string_view> QXWordList::StartingWith(std::string_view upper_prefix) const {
  std::vector<std::string_view> out;
  auto it = std::lower_bound(words_.begin(), words_.end(), upper_prefix,
                             [](const std::string& w, std::string_view p) { return std::string_view(w) < p; });
  for (; it != words_.end() && std::string_view(*it).substr(0, upper_prefix.size()) == upper_prefix; ++it)
    out.emplace_back(*it);
  return out;
}

// The copy keeps settings, lists and class table but has no input and an empty word.
std::unique_ptr<QXWordsAdapter> QXWordsAdapter::Clone() const {
  std::unique_ptr<QXWordsAdapter> copy(new QXWordsAdapter(*this));
  copy->SetBuffer(nullptr, 0);
  copy->WordBuffer.fill('\0');
  copy->LastLength = copy->LastStart = copy->DelimCount = copy->SymbolCount = 0;
  return copy;
}

QXWordsAdapter::QXWordsAdapter(const std::string& folder) : DictPath(folder) {
  QXDictionaryTexts texts;
  texts.DictIni = ReadDictFile(folder, "Dict.ini");
  texts.StopWords = ReadDictFile(folder, "wrdstop.wrd");
  texts.Exceptions = ReadDictFile(folder, "wrdexept.wrd");
  texts.Endings = ReadDictFile(folder, "wrdend.wrd");
  Setup(texts);
}

QXWordsAdapter::QXWordsAdapter(const std::string& folder, const QXDictionaryTexts& texts) : DictPath(folder) {
  Setup(texts);
}

void QXWordsAdapter::Setup(const QXDictionaryTexts& texts) {
  StopWords.LoadText(texts.StopWords);
  Exceptions.LoadText(texts.Exceptions);
  Endings.LoadText(texts.Endings);

  plat::ini::Document doc;
  doc.Parse(texts.DictIni);
  std::string v;
  const bool has_max = doc.Get(kDictSection, "MaxWordLen", v);
  // has_max is kept so that an out-of-range limit is logged only when Dict.ini actually gave one.
  MaxWordLen = has_max ? StrToIntDef(v, 0) : 0;
  MinWordLen = doc.Get(kDictSection, "MinWordLen", v) ? StrToIntDef(v, 0) : 0;
  Flags = doc.Get(kDictSection, "Flags", v) ? StrToIntDef(v, 0) : 0;
  if (!doc.Get(kDictSection, "WildChar", WildChar)) WildChar.clear();
  if (!doc.Get(kDictSection, "AllowDelimiters", AllowDelimiters)) AllowDelimiters.clear();
  if (!doc.Get(kDictSection, "AllowSymbols", AllowSymbols)) AllowSymbols.clear();
  DelimCount = static_cast<int>(AllowDelimiters.size());
  SymbolCount = static_cast<int>(AllowSymbols.size());

  // The word buffer holds 300 characters: a longer limit, or none, means the
  // whole buffer; a limit below 1 would empty every word or write before it.
  if (MaxWordLen < 1 || MaxWordLen > kMaxWordChars) {
    if (has_max)
      LogLine(plat::path::Join(DictPath, "Dict.ini") + ": MaxWordLen " + std::to_string(MaxWordLen) +
              " is outside 1.." + std::to_string(kMaxWordChars) + "; " + std::to_string(kMaxWordChars) + " is used");
    MaxWordLen = kMaxWordChars;
  }

  // Letters are tested first, so a letter listed in AllowDelimiters still counts as a word
  // character; bytes 0 and blanks fall to class 2 unless listed.
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<unsigned char>(c);
    const bool alnum = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || IsDigit(b) || b >= 0xC0;
    if (alnum) classes_[b] = 0;
    else if (AllowDelimiters.find(static_cast<char>(b)) != std::string::npos) classes_[b] = 1;
    else if (AllowSymbols.find(static_cast<char>(b)) != std::string::npos) classes_[b] = 0;
    else classes_[b] = 2;
  }
  WordBuffer[0] = 0;
}

void QXWordsAdapter::SetBuffer(const char* text, int length) {
  Input = text;
  // A null text gives length 0, so NextWord answers 0 at once.
  InputLength = text && length > 0 ? length : 0;
  Pos = 0;
}

std::string_view QXWordsAdapter::Word() const {
  return std::string_view(WordBuffer.data(), strnlen(WordBuffer.data(), WordBuffer.size()));
}

int QXWordsAdapter::NextWord(int mode) {
  if (mode & RF_NOTPARSE) {
    if (Pos >= InputLength) return 0;
    // Only the first 300 bytes are copied, yet the answer is the full length, which may exceed
    // 300; Pos moves to the end so the next call answers 0.
    const int n = std::min(InputLength, kMaxWordChars);
    std::memcpy(WordBuffer.data(), Input, static_cast<size_t>(n));
    WordBuffer[static_cast<size_t>(n)] = 0;
    Pos = InputLength;
    LastStart = 0;
    return InputLength;
  }
  // Flags 1 selects the query scan, which also keeps a leading '-' and number parentheses.
  if (Flags == 1) return NextQueryWord();
  return Scan(false);
}

int QXWordsAdapter::NextTextWord(int mode) {
  const int len = NextWord(mode);
  // A token shorter than MinWordLen comes back only when it ends the input
  // (the scan drops it anywhere else), so nothing follows it.
  if (len > 0 && len < MinWordLen && !(mode & RF_NOTPARSE)) {
    // The dropped token's bytes have already been consumed, so the following call answers 0.
    WordBuffer[0] = 0;
    LastLength = 0;
    return 0;
  }
  return len;
}

int QXWordsAdapter::NextQueryWord() { return Scan(true); }

// One token per pass of the outer loop until one is long enough; the byte
// that ends a token is consumed. `number` and `paren` hold for the whole call.
int QXWordsAdapter::Scan(bool query) {
  const auto* in = reinterpret_cast<const unsigned char*>(Input);
  char* wb = WordBuffer.data();
  int len = 0;
  bool number = false;
  bool paren = false;
  int last = 0;  // class of the last kept character
  int start = Pos;
  // The kept bytes of a token are contiguous: its start is where the first
  // one was read.
  auto keep = [&](unsigned char c) {
    if (len == 0) start = Pos - 1;
    wb[len++] = static_cast<char>(c);
  };
  // Tokens shorter than MinWordLen are thrown away and the next one read; with MinWordLen 3, "ab
  // cde" gives CDE. A short token survives only when the input runs out.
  while (len < MinWordLen && Pos < InputLength) {
    len = 0;
    bool at = false;
    while (len < kMaxWordChars && Pos < InputLength) {
      const unsigned char c = in[Pos++];
      // A zero byte ends a token that is long enough, otherwise it discards what was gathered.
      if (c == 0) {
        if (len >= MinWordLen) break;
        len = 0;
        continue;
      }
      const int cls = classes_[c];
      if (cls == 2) {
        // One '@' per token, never as its first byte.
        if (c == '@') {
          if (at || len == 0) break;
          keep(c);  // the last class stays that of the character before
          at = true;
          continue;
        }
        // In "12(a)" the '(' follows a number and the ')' closes it, so the whole "12(a)" is one
        // query word; any other bracket ends the token.
        if (query && (c == '(' || c == ')')) {
          if ((c == '(' && number && !paren) || (c == ')' && paren)) {
            keep(c);
            paren = c == '(';
            last = 0;
            continue;
          }
          break;
        }
        if (number && (c == '.' || c == ',')) {
          // Kept inside a number when the second byte after it is a digit.
          if (Pos + 1 < InputLength && IsDigit(in[Pos + 1])) {
            keep(c);
            last = 2;
            continue;
          }
          break;
        }
        // After an '@', dots stay part of the token.
        if (at && c == '.') {
          keep(c);
          last = 2;
          continue;
        }
        break;
      }
      if (cls == 1 && len == 0) break;  // a token never starts with a delimiter
      // The number state comes from the token's first byte and lasts for the rest of the call.
      if (len == 0 && (IsDigit(c) || (query && c == '-'))) number = true;
      keep(c);
      last = cls;
    }
    // One trailing non-word byte is dropped: with '-' as a delimiter, "ab- " gives "ab".
    if (len > 0 && last != 0) --len;
    wb[len] = 0;
    if (len == kMaxWordChars - 1) len = 0;
  }
  // The buffer is cut to the word limit, but the answer and LastLength keep the full token length.
  const int limit = WordLimit();
  wb[limit] = 0;
  LastLength = len;
  LastStart = start;
  // The bracketed form takes at most 302 bytes plus the terminator, within the 310-byte buffer.
  if (query && paren) {
    const int wl = std::min(len, limit);
    std::memmove(wb + 1, wb, static_cast<size_t>(wl));
    wb[0] = '(';
    wb[wl + 1] = ')';
    wb[wl + 2] = 0;
    LastLength = len + 2;
  }
  return len;
}

// With Endings {ES, S}, APPLES (L 6, longest ending 2) first tries n = 4; its ending ES is listed,
// so APPL results.
std::string QXWordsAdapter::ReduceWord(std::string_view word) const {
  std::string w = plat::UpperCase(word);
  if (StopWords.Contains(w)) return std::string();
  const int L = static_cast<int>(w.size());
  // Words under 4 bytes and listed exceptions keep their full form.
  if (L >= 4 && !Exceptions.Contains(w)) {
    // The smallest cut point is the longest listed ending; 3 characters
    // stay. Only the lengths of the endings that end in the word's last
    // byte are looked up (most words have none).
    const uint64_t lengths = Endings.LengthsEndingIn(static_cast<unsigned char>(w.back()));
    for (int n = std::max(3, L - Endings.MaxLength()); lengths && n <= L - 1; ++n) {
      // Cut points whose ending length has no entry ending in this byte are skipped without a
      // lookup.
      if (!(lengths >> std::min(L - n, 63) & 1)) continue;
      if (Endings.Contains(std::string_view(w).substr(static_cast<size_t>(n)))) {
        w.resize(static_cast<size_t>(n));
        break;
      }
    }
  }
  return w;
}

// Too short a word, or one starting with a non-word byte, gives an empty text, which means no
// word.
std::string QXWordsAdapter::NormalizeWord(std::string_view word, bool& wildcard) const {
  wildcard = false;
  std::string w = plat::UpperCase(word);
  if (static_cast<int64_t>(w.size()) < MinWordLen) return std::string();
  if (w.empty() || classes_[static_cast<unsigned char>(w[0])] != 0) return std::string();
  const int limit = WordLimit();
  // With limit 10 and WildChar "*", a 12-byte word becomes its first 8 bytes plus "*", a prefix.
  if (static_cast<int64_t>(w.size()) > limit) {
    w.resize(static_cast<size_t>(std::max(0, limit - 2)));
    w += WildChar;
  }
  if (!WildChar.empty()) {
    // Everything from the first wild character on is dropped, and the prefix is not reduced.
    const size_t p = w.find(WildChar);
    if (p != std::string::npos) {
      wildcard = true;
      w.resize(p);
      return w;
    }
  }
  return ReduceWord(w);
}

// Each item ends with a 0xFF step, and each list starts with its count, so the order and division
// of items affect the result.
std::string QXWordsAdapter::Fingerprint() const {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  auto add = [&](std::string_view s) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    h = (h ^ 0xFF) * 1099511628211ull;  // the end of one item
  };
  add(std::to_string(MinWordLen));
  add(std::to_string(MaxWordLen));
  add(std::to_string(Flags));
  add(WildChar);
  add(AllowDelimiters);
  add(AllowSymbols);
  for (const QXWordList* list : {&StopWords, &Exceptions, &Endings}) {
    add(std::to_string(list->Count()));
    for (int i = 0; i < list->Count(); ++i) add(list->Items(i));
  }
  char buf[17];
  // Zero-padded to 16 digits; the 17th byte holds the terminator.
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

// With Endings {ES, S}, prefix APPLE tries APP (no ending starts with LE), then APPL with rest E:
// APPL + ES reduces to APPL, so the answer is {APPL}.
std::vector<std::string> QXWordsAdapter::PrefixStems(std::string_view prefix) const {
  std::vector<std::string> stems;
  const std::string p = plat::UpperCase(prefix);
  // n stays below the prefix length, so the rest is never empty and every stem has 3 or more
  // bytes.
  for (size_t n = 3; n < p.size(); ++n) {
    const std::string_view rest = std::string_view(p).substr(n);
    const std::string stem = p.substr(0, n);
    for (std::string_view ending : Endings.StartingWith(rest)) {
      // Only an ending the word breaker would really cut there: a longer
      // one, or an exception, keeps the word from being stored as stem.
      if (ReduceWord(stem + std::string(ending)) == stem) {
        stems.push_back(stem);
        break;
      }
    }
  }
  return stems;
}

int QXWordsAdapter::FindSentenceBounds(std::string_view text, int start, bool stopAtFirst, int count, int& first,
                                       int& end) const {
  first = 0;
  end = 0;
  int sentenceStart = 0;
  int lastBoundary = 0;
  if (start < 1) start = 1;
  const int64_t length = static_cast<int64_t>(std::min<size_t>(text.size(), INT32_MAX));
  const int64_t limit = std::min<int64_t>(length, static_cast<int64_t>(start) + count);
  // 1-based access: positions start .. limit - 1 are examined.
  auto at = [&](int64_t p) { return static_cast<unsigned char>(text[static_cast<size_t>(p - 1)]); };
  int64_t i = start;
  // The text's first byte counts as following a boundary and a separator, so a word at position 1
  // opens a sentence.
  bool boundary = start == 1;
  bool afterSeparator = boundary;
  while (i < limit) {
    const unsigned char c = at(i);
    ++i;
    if (classes_[c] == 2) {
      afterSeparator = true;
      // A '.' counts only before another separator inside the window, so "3.5" is no boundary.
      if (c == '\r' || c == '\n' || c == '!' || c == '?' || c == ';' || (c == '.' && i < limit && classes_[at(i)] == 2))
        boundary = true;
      continue;
    }
    // first is the 1-based position of the first word byte that follows a separator; end becomes
    // the position just after the latest word byte.
    if (first == 0 && afterSeparator) first = static_cast<int>(i - 1);
    end = static_cast<int>(i);
    afterSeparator = false;
    if (boundary) {
      boundary = false;
      if (stopAtFirst && sentenceStart == 0) sentenceStart = static_cast<int>(i - 1);
      lastBoundary = static_cast<int>(i - 1);
      // Without stopAtFirst the scan ends at the first sentence start more than 6 positions past
      // first.
      if (!stopAtFirst && lastBoundary - first > 6) break;
    }
  }
  if (sentenceStart == 0) sentenceStart = first;
  if (end == 0) end = static_cast<int>(i);
  // When a later sentence start was seen, the excerpt ends there instead of after the last word
  // byte.
  if (lastBoundary > sentenceStart) end = lastBoundary;
  return end != 0 ? sentenceStart : 1;
}
