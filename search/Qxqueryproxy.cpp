#include "search/Qxqueryproxy.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_set>
#include <vector>

#include "core/Qxsubject.h"
#include "core/Qxtext.h"
#include "core/Qxwords.h"
#include "platform/cp1251.h"

namespace {

// Nested proxies come from expansion words, one level deep in practice; the
// bound only keeps a damaged tree from recursing without end.
constexpr int kMaxProxyDepth = 32;

// The operator words and signs that a field group leaves without a prefix.
bool IsOperatorItem(std::string_view item) {
  static constexpr std::string_view kOperators[] = {"&", "&&", "AND", "|", "||", "OR", "!", "!!", "NOT"};
  const std::string upper = plat::UpperCase(item);
  return std::find(std::begin(kOperators), std::end(kOperators), upper) != std::end(kOperators);
}

// Index of the ")" that closes the "(" at open; characters inside double
// quotes do not count. npos when the group is not closed.
size_t MatchingParenthesis(std::string_view s, size_t open) {
  int depth = 0;
  bool quoted = false;
  for (size_t i = open; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return i;
    }
  }
  return std::string_view::npos;
}

// The escape of a character that the query language would read inside
// double quotes: this byte (unassigned in Windows-1251, so no converted
// text holds it) and the character's place in kEscaped as a digit.
constexpr char kEscapeByte = '\x98';
constexpr std::string_view kEscaped = "\x98()[]{}|!&";

// A value with every escape of ProtectQuotedOperators turned back.
std::string Unescape(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    const char d = i + 1 < v.size() ? v[i + 1] : '\0';
    if (v[i] == kEscapeByte && d >= '0' && d < '0' + static_cast<int>(kEscaped.size())) {
      out += kEscaped[static_cast<size_t>(d - '0')];
      ++i;
    } else {
      out += v[i];
    }
  }
  return out;
}

// The words of a query value as the word breaker cuts running text (a short
// piece that ends the value dropped too); without a breaker, its
// blank-separated parts.
std::vector<std::string> TextWords(QXWordsAdapter* words, std::string_view value) {
  std::vector<std::string> out;
  if (!words) {
    for (size_t i = 0; i < value.size();) {
      const size_t b = std::min(value.find(' ', i), value.size());
      if (b > i) out.emplace_back(value.substr(i, b - i));
      i = b + 1;
    }
    return out;
  }
  words->SetBuffer(value.data(), static_cast<int>(std::min<size_t>(value.size(), INT32_MAX)));
  while (words->NextTextWord(0) > 0) out.emplace_back(words->Word());
  words->SetBuffer(nullptr, 0);
  return out;
}

// Whether a word of the breaker takes part in a search: two characters at
// least and no stop word.
bool Counted(QXWordsAdapter* words, const std::string& w) {
  return w.size() >= 2 && (!words || !words->ReduceWord(w).empty());
}

// Entries sorted by id (the position breaks ties, so the first entry of an
// id comes first), as 64-bit keys id << 32 | position.
std::vector<uint64_t> SortedKeys(const std::vector<uint32_t>& entries) {
  std::vector<uint64_t> keys(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) keys[i] = (uint64_t{entries[i] & kIdMask} << 32) | i;
  std::sort(keys.begin(), keys.end());
  return keys;
}

inline uint32_t KeyId(uint64_t k) { return static_cast<uint32_t>(k >> 32); }
inline size_t KeyPos(uint64_t k) { return static_cast<size_t>(k & 0xFFFFFFFFu); }

// A byte from 0 to 255 for a value that should lie in [0, 255].
uint32_t ByteOf(long double v) {
  if (!(v > 0)) return 0;  // also NaN
  if (v >= 255) return 255;
  return static_cast<uint32_t>(v);
}

}  // namespace

// ----------------------------------------------------------------- preparing

std::string StraightQuotes(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (IsQuoteMark(c)) c = '"';
  return out;
}

void ProtectQuotedOperators(std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') quoted = !quoted;
    const size_t k = kEscaped.find(c);
    // The escape byte is escaped outside quotes too, so that every value
    // turns back exactly.
    if (k != std::string_view::npos && (quoted || c == kEscapeByte)) {
      out += kEscapeByte;
      out += static_cast<char>('0' + k);
    } else {
      out += c;
    }
  }
  text.swap(out);
}

void ProtectQuotedBlanks(std::string& text) {
  bool quoted = false;
  for (char& c : text) {
    if (c == '"') quoted = !quoted;
    else if (quoted && c == ' ') c = '^';
  }
  bool bracket = false;
  for (char& c : text) {
    if (c == '[') bracket = true;
    else if (c == ']') bracket = false;
    else if (bracket && c == ' ') c = '^';
  }
}

std::string ExpandFieldGroups(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 16);
  size_t pos = 0;            // the remaining text is text[pos..] ...
  bool lead_blank = false;   // ... with a blank in front after a group
  for (;;) {
    const size_t open = text.find('(', pos);
    // A "(" that is the remaining text's first character ends the rewriting.
    if (open == std::string_view::npos || (open == pos && !lead_blank)) break;
    const std::string_view before = text.substr(pos, open - pos);
    const bool prefixed = !before.empty() ? before.back() == ':' : false;
    if (!prefixed) {
      result += ' ';
      if (lead_blank) result += ' ';
      result.append(before);
      pos = open;
      lead_blank = false;
      break;
    }
    const size_t close = MatchingParenthesis(text, open);
    if (close == std::string_view::npos) break;  // an open group stays as typed; the translator rejects it
    const size_t blank = before.find_last_of(' ');
    const std::string_view prefix = blank == std::string_view::npos ? before : before.substr(blank + 1);
    if (lead_blank) result += ' ';
    result.append(before.substr(0, before.size() - prefix.size()));
    result += ' ';
    result += '(';
    std::string_view content = text.substr(open + 1, close - open - 1);
    while (!content.empty()) {
      const size_t b = content.find(' ');
      const std::string_view item = content.substr(0, b);
      if (!item.empty() && !IsOperatorItem(item)) result.append(prefix);
      result.append(item);
      result += ' ';
      content = b == std::string_view::npos ? std::string_view() : content.substr(b + 1);
    }
    result += ')';
    pos = close + 1;
    lead_blank = true;
  }
  if (lead_blank) result += ' ';
  result.append(text.substr(pos));
  return result;
}

bool SplitRangeValue(std::string_view value, std::string& low, std::string& high) {
  low.clear();
  high.clear();
  const std::string v = TrimText(value);
  if (v.empty()) return false;
  std::vector<std::string> items;
  for (size_t i = 0; i < v.size();) {
    const size_t b = v.find(' ', i);
    if (b != i) items.emplace_back(v.substr(i, b == std::string::npos ? std::string::npos : b - i));
    if (b == std::string::npos) break;
    i = b + 1;
  }
  auto join = [&](size_t from) {
    std::string s;
    for (size_t k = from; k < items.size(); ++k) {
      if (!s.empty()) s += ' ';
      s += items[k];
    }
    return s;
  };
  if (items.size() >= 2) {
    if (items[0] == "-") {
      high = join(1);
    } else {
      low = items[0];
      high = join(items[1] == "-" ? 2 : 1);
    }
    return true;
  }
  const size_t dash = v.find('-');
  if (dash == std::string::npos) {
    low = high = v;
  } else {
    low = TrimText(std::string_view(v).substr(0, dash));
    high = TrimText(std::string_view(v).substr(dash + 1));
  }
  return true;
}

// ----------------------------------------------------------------- QXQueryWord

QXQueryWord::QXQueryWord(std::string_view term) {
  const size_t quote = term.find('"');
  if (quote != std::string_view::npos) Kind = kWordPhrase;
  // A field name stands before the first colon, and only outside a phrase:
  // the colon of "a:b c" in quotes belongs to the phrase.
  const size_t colon = term.find(':');
  std::string name;
  if (colon != std::string_view::npos && colon < quote) name = TrimToWordChars(term.substr(0, colon));
  if (std::any_of(name.begin(), name.end(), [](char c) { return IsWordChar(static_cast<unsigned char>(c)); })) {
    Name = name;
    // The whole rest is the value, however short: NAME:x searches x.
    Value = UnquoteText(term.substr(colon + 1));
  } else {
    Value = UnquoteText(term);
  }
  std::replace(Value.begin(), Value.end(), '^', ' ');
  // Only brackets outside quotes make a range: those inside are escaped.
  if (Value.find('[') != std::string::npos) {
    Kind = kWordRange;
    Value = ExtractBracketed(Value, '[', ']');
  }
  if (Value.find(kEscapeByte) != std::string::npos) Value = Unescape(Value);
}

void QXQueryWord::ComputeWeights(uint32_t docs) {
  const auto& entries = IDs.Entries();
  Weights.assign(entries.size(), 0.0f);
  if (entries.empty()) return;
  const long double n = static_cast<long double>(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const long double w = static_cast<long double>(entries[i] >> 24) * static_cast<long double>(docs) / n;
    Weights[i] = static_cast<float>(w);
    MaxWeight = std::max(MaxWeight, Weights[i]);
  }
}

void QXQueryWord::ScaleWeights(float max) {
  auto& entries = IDs.Entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    const long double w = i < Weights.size() ? Weights[i] : 0.0f;
    uint32_t b = max > 0 ? ByteOf(w / static_cast<long double>(max) * 255) : 0;
    if (b == 0) b = 1;
    entries[i] = MakeIdEntry(b, entries[i]);
  }
}

// ----------------------------------------------------------------- QXQueryProxy

QXQueryProxy::QXQueryProxy(const std::string& name, QXSubjectArea* area, const std::string& query)
    : QXClassAdapter<QXQueryWord>(name), SubProxies("SubProxies") {
  if (!query.empty()) ParseQuery(query, area);
}

QXQueryProxy::~QXQueryProxy() { Clear(); }

void QXQueryProxy::Clear() {
  SubProxies.Clear();
  QXObjAdapter::Clear();
}

void QXQueryProxy::AddSubProxy(QXQueryProxy* proxy) {
  if (proxy && proxy != this) SubProxies.Add(proxy);
}

void QXQueryProxy::StartParse(const std::string& title) {
  Status = QR_OK;
  Title = title;
  Clear();
  SortFlag = 0;
  Truncated = 0;
  SortField.clear();
  Results.Clear();
  Total = 0;
  ErrorToken.clear();
  ErrorOffset = std::string::npos;
}

int QXQueryProxy::ParseQuery(const std::string& query, QXSubjectArea* area) {
  StartParse(query);

  // Pasted text quotes with typographic marks as with '"': read alike.
  const std::string straight = StraightQuotes(query);
  std::string text = straight;
  ProtectQuotedOperators(text);
  ProtectQuotedBlanks(text);
  text = ExpandFieldGroups(text);
  Translator.ImplicitOperator = ImplicitOperator;

  QXWordsAdapter* words = area ? area->WordBreaker.get() : nullptr;
  const int mode = words ? words->Flags : 0;
  QXStrings terms;
  if (mode != 0 && mode != 1) {
    // A dictionary that names no query language: nothing can be searched.
    Status = QR_BAD_QUERY;
    return Status;
  }
  Translator.TranslateQuery(text, mode, terms);
  if (Translator.Result != QLTranslator::kOk) {
    Status = QR_BAD_QUERY;
    // Where it goes wrong, read from the query as typed (its marks one
    // byte each, as their straight quotes are).
    if (QLTranslator::LocateSyntaxError(straight, mode, ImplicitOperator.empty() ? '&' : ImplicitOperator[0],
                                        ErrorToken, ErrorOffset))
      ErrorToken = query.substr(ErrorOffset, ErrorToken.size());
    return Status;
  }

  for (const std::string& term : terms) {
    auto* word = new QXQueryWord(term);
    Add(word);
    // An empty value stays empty (the word is ignored): taking the whole
    // term instead would search a field's name, or a range's raw text.
    std::string& value = word->Value;
    // A plain word is cut by the word breaker as running text is cut, so
    // that every word it keeps is one a document can hold; a range keeps
    // its bounds as typed.
    if (words && word->Kind != kWordRange && value.size() >= 2 && value.find(' ') == std::string::npos) {
      const std::string& wild = words->WildChar;
      const size_t star = wild.empty() ? std::string::npos : value.find(wild);
      if (star != std::string::npos) {
        // A prefix is the beginning of its first word, however short.
        value.resize(star);
        words->SetBuffer(value.data(), static_cast<int>(std::min<size_t>(value.size(), INT32_MAX)));
        const std::string form = words->NextWord(0) > 0 ? std::string(words->Word()) : std::string();
        words->SetBuffer(nullptr, 0);
        value = form.empty() ? form : form + wild;
      } else {
        const std::vector<std::string> list = TextWords(words, value);
        // A value that the word breaker cuts into several words (a file
        // name such as kobject.txt) is the phrase of those words, as if
        // quoted: it must match whole, not by its first word alone.
        value.clear();
        for (const std::string& w : list) value += (value.empty() ? "" : " ") + w;
        if (list.size() > 1) word->Kind = kWordPhrase;
        // Stop words and one-letter pieces alone take no part.
        if (std::none_of(list.begin(), list.end(), [&](const std::string& w) { return Counted(words, w); }))
          value.clear();
      }
    } else if (words && word->Kind == kWordPhrase) {
      const std::vector<std::string> list = TextWords(words, value);
      if (std::none_of(list.begin(), list.end(), [&](const std::string& w) { return Counted(words, w); }))
        value.clear();
    }
    if (value.size() < 2) {
      word->Ignored = 1;
      value.clear();
    }
  }
  return Status;
}

int QXQueryProxy::ParsePhraseWords(const std::string& phrase, QXSubjectArea* area) {
  StartParse(phrase);
  QXWordsAdapter* words = area ? area->WordBreaker.get() : nullptr;
  std::vector<std::string> list;
  std::unordered_set<std::string> seen;  // upper case
  for (std::string& w : TextWords(words, phrase))
    if (seen.insert(plat::UpperCase(w)).second) list.push_back(std::move(w));
  // In the order the translator gives the terms of one branch, so that the
  // candidates keep the relevance bytes of the same word's list as a query
  // of these words would.
  std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    return plat::CompareSort(" " + plat::UpperCase(a), " " + plat::UpperCase(b)) < 0;
  });
  // One term per distinct word, all of them ANDed: the plan 0&1&...
  Translator.Result = QLTranslator::kOk;
  Translator.IndexPlan.clear();
  for (const std::string& w : list) {
    auto* word = new QXQueryWord(std::string_view());
    Add(word);
    word->Value = w;
    if (!Counted(words, w)) {
      word->Ignored = 1;
      word->Value.clear();
    }
    if (!Translator.IndexPlan.empty()) Translator.IndexPlan += '&';
    Translator.IndexPlan += std::to_string(Count() - 1);
  }
  return Status;
}

void QXQueryProxy::Evaluate() {
  if (Status != QR_OK) return;
  Results.Clear();
  std::vector<const TIDList*> lists;
  lists.reserve(static_cast<size_t>(Count()));
  for (QXQueryWord* w : *this) lists.push_back(w->Ignored ? nullptr : &w->IDs);
  Translator.EvaluatePlan(lists, Results);
  for (QXQueryWord* w : *this) w->Evaluated = 1;
  Total = Results.Count();
}

void QXQueryProxy::RankResults(uint32_t docs) {
  float max = 0;
  for (QXQueryWord* w : *this) {
    w->ComputeWeights(docs);
    max = std::max(max, w->MaxWeight);
  }
  for (QXQueryWord* w : *this) w->ScaleWeights(max);

  // Results and each word's ids sorted by id, walked side by side: a word
  // joins a result's F with the byte of its first entry for that id.
  auto& entries = Results.Entries();
  const std::vector<uint64_t> results = SortedKeys(entries);
  std::vector<float> f(entries.size(), 0.0f);
  constexpr long double kInv255 = 1.0L / 255.0L;
  for (const QXQueryWord* w : *this) {
    const auto& ids = w->IDs.Entries();
    if (ids.empty()) continue;
    const std::vector<uint64_t> keys = SortedKeys(ids);
    size_t j = 0;
    for (const uint64_t r : results) {
      const uint32_t id = KeyId(r);
      while (j < keys.size() && KeyId(keys[j]) < id) ++j;
      if (j == keys.size()) break;
      if (KeyId(keys[j]) != id) continue;
      const float l = static_cast<float>(ids[KeyPos(keys[j])] >> 24);
      float& v = f[KeyPos(r)];
      v = v == 0 ? l : static_cast<float>(static_cast<long double>(v) * l * kInv255);
    }
  }
  const float d = f.empty() ? 0.0f : *std::max_element(f.begin(), f.end());
  for (size_t i = 0; i < entries.size(); ++i) {
    // No result that any word holds (d is 0): every result gets the least byte.
    uint32_t b = d > 0 ? ByteOf(static_cast<long double>(f[i]) / d * 255) : 0;
    if (b == 0) b = 1;
    entries[i] = MakeIdEntry(b, entries[i]);
  }
}

uint8_t QXQueryProxy::Truncate(int n) {
  if (n < 0) n = 0;
  Truncated = 0;
  if (Results.Count() > n) {
    Results.Entries().resize(static_cast<size_t>(n));
    Truncated = 1;
  }
  return Truncated;
}

std::string QXQueryProxy::GetHitFields(uint32_t id) const {
  std::string out;
  CollectHitFields(id & kIdMask, 0, out);
  return out;
}

void QXQueryProxy::CollectHitFields(uint32_t id, int depth, std::string& out) const {
  if (depth > kMaxProxyDepth) return;
  for (QXQueryProxy* sub : SubProxies) {
    std::string inner;
    sub->CollectHitFields(id, depth + 1, inner);
    out += inner;
    out += ',';
  }
  for (QXQueryWord* w : *this) {
    const auto& e = w->IDs.Entries();
    if (std::any_of(e.begin(), e.end(), [id](uint32_t x) { return (x & kIdMask) == id; })) {
      out += w->Name;
      out += ',';
    }
  }
}

uint32_t ExpansionByte(int fields, uint32_t sum) {
  if (fields <= 1) return std::clamp<uint32_t>(sum, 1, 200);
  // The bands of two to six fields and more: first and last byte.
  static constexpr uint32_t kBands[][2] = {{201, 230}, {231, 245}, {246, 251}, {252, 254}, {255, 255}};
  const size_t band = std::min<size_t>(static_cast<size_t>(fields) - 2, std::size(kBands) - 1);
  const uint32_t low = kBands[band][0], width = kBands[band][1] - low + 1;
  // The sum runs from fields (every byte 1) to 255 per field.
  const long double top = std::log(255.0L * fields + 1);
  const long double at = std::log(static_cast<long double>(std::max<uint32_t>(sum, 1)));
  const uint32_t step = std::min(width - 1, static_cast<uint32_t>(at / top * width));
  return low + step;
}

void CombineExpansionHits(const QXQueryProxy& nested, TIDList& out) {
  // Each word's entries in increasing id order (as the word index gives
  // them; a list out of order is sorted), as id << 8 | byte, merged: the
  // words that hold a document meet at its id.
  std::vector<std::vector<uint32_t>> lists;
  for (const QXQueryWord* w : nested) {
    if (w->Ignored || w->IDs.Count() == 0) continue;
    std::vector<uint32_t>& l = lists.emplace_back();
    l.reserve(w->IDs.Entries().size());
    for (const uint32_t e : w->IDs.Entries()) l.push_back((e & kIdMask) << 8 | (e >> 24));
    if (!std::is_sorted(l.begin(), l.end())) std::sort(l.begin(), l.end());
  }
  // Only the documents of the nested search's result (its plan's union of
  // the fields), once each.
  std::vector<uint32_t> ids;
  ids.reserve(nested.Results.Entries().size());
  for (const uint32_t e : nested.Results.Entries()) ids.push_back(e & kIdMask);
  if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  out.Reserve(static_cast<size_t>(out.Count()) + ids.size());
  std::vector<size_t> at(lists.size(), 0);
  for (const uint32_t id : ids) {
    int fields = 0;
    uint32_t sum = 0;
    for (size_t k = 0; k < lists.size(); ++k) {
      const std::vector<uint32_t>& l = lists[k];
      size_t& i = at[k];
      while (i < l.size() && (l[i] >> 8) < id) ++i;
      if (i == l.size() || (l[i] >> 8) != id) continue;
      // A word's entries of one document: the highest byte (the last).
      while (i + 1 < l.size() && (l[i + 1] >> 8) == id) ++i;
      ++fields;
      sum += l[i] & 0xFF;
    }
    out.Add(MakeIdEntry(fields > 0 ? ExpansionByte(fields, sum) : 1, id));
  }
}
