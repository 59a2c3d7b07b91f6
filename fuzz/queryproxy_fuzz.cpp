// Query texts are typed by users: any bytes must parse to a status, or to
// well-formed query words whose plan evaluates, ranks and cuts safely.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "core/Qxsubject.h"
#include "search/Qxqueryproxy.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

std::unique_ptr<QXSubjectArea> MakeArea(int flags) {
  auto area = std::make_unique<QXSubjectArea>(std::string());
  QXDictionaryTexts t;
  t.DictIni = "[Dictionary]\nMinWordLen=2\nMaxWordLen=12\nWildChar=*\nAllowDelimiters=-\nAllowSymbols=_\nFlags=" +
              std::to_string(flags) + "\n";
  t.StopWords = "the\nof\n";
  t.Endings = "ing\ns\ned\n";
  area->WordBreaker = std::make_unique<QXWordsAdapter>("", t);
  return area;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static auto area0 = MakeArea(0);
  static auto area1 = MakeArea(1);
  const uint8_t config = data[0];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  QXSubjectArea* area = (config & 3) == 0 ? area0.get() : (config & 3) == 1 ? area1.get() : nullptr;

  std::string low, high;
  SplitRangeValue(text, low, high);
  Check(low.size() <= text.size() && high.size() <= text.size());

  QXQueryProxy p("QueryProxy");
  p.ImplicitOperator = (config & 4) ? "|" : "&";
  const int status = p.ParseQuery(text, area);
  Check(status == QR_OK || status == QR_BAD_QUERY);

  // The typographic quotation marks (Windows-1251 0x84 0x93 0x94 0xAB 0xBB)
  // parse as '"': the same words, or the same error at the same place.
  std::string straight = text;
  for (char& c : straight) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x84 || b == 0x93 || b == 0x94 || b == 0xAB || b == 0xBB) c = '"';
  }
  if (straight != text) {
    QXQueryProxy q("QueryProxy");
    q.ImplicitOperator = p.ImplicitOperator;
    Check(q.ParseQuery(straight, area) == status && q.Count() == p.Count());
    Check(q.ErrorOffset == p.ErrorOffset && q.ErrorToken.size() == p.ErrorToken.size());
    for (int i = 0; i < p.Count(); ++i) {
      const QXQueryWord* a = p.Items(i);
      const QXQueryWord* b = q.Items(i);
      Check(a->Name == b->Name && a->Value == b->Value && a->Kind == b->Kind && a->Ignored == b->Ignored);
    }
  }
  if (status != QR_OK) {
    Check(p.Count() == 0);
    // The token named stands in the query where the offset says.
    if (!p.ErrorToken.empty())
      Check(p.ErrorOffset <= text.size() && p.ErrorToken.size() <= text.size() - p.ErrorOffset &&
            text.compare(p.ErrorOffset, p.ErrorToken.size(), p.ErrorToken) == 0);
    return 0;
  }
  QXStrings terms;
  Check(p.Count() > 0);
  for (QXQueryWord* w : p) {
    Check(w->Kind == kWordPlain || w->Kind == kWordPhrase || w->Kind == kWordRange);
    Check(!w->Ignored || w->Value.empty());
    Check(w->Ignored || w->Value.size() >= 2);
    Check(w->Name.find(':') == std::string::npos);
    Check(w->Value.find('^') == std::string::npos);
  }

  // Small id lists per word; evaluation gives each id once, ranking a byte
  // of at least 1 to every result.
  uint32_t seed = config;
  for (QXQueryWord* w : p) {
    for (int i = 0; i < 12; ++i) {
      seed = seed * 1103515245u + 12345u;
      w->IDs.Add(MakeIdEntry((seed >> 8) & 0xFF, 1 + ((seed >> 16) % 20)));
    }
  }
  p.Evaluate();
  Check(p.Total == p.Results.Count());
  std::unordered_set<uint32_t> ids;
  for (uint32_t e : p.Results.Entries()) Check(ids.insert(e & kIdMask).second);
  p.RankResults(config);
  for (uint32_t e : p.Results.Entries()) Check((e >> 24) >= 1);
  for (uint32_t id = 0; id < 22; ++id) p.GetHitFields(id);
  const int before = p.Results.Count();
  Check(p.Truncate(before / 2) == (before / 2 < before ? 1 : 0));
  Check(p.Results.Count() == before / 2);
  return 0;
}
