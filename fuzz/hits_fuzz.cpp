// Hits of a query over any text: positions in order and inside the text, one
// hit per position, the same hits whether stepped one by one or in batches,
// every step a beginning of the whole list;
// descriptions of any text, and excerpts that hold their hits. The same over
// the text cut at each "|" into the texts of one document, joined.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Qxsubject.h"
#include "core/Qxwords.h"
#include "core/Qxxml.h"
#include "search/Qxqueryproxy.h"
#include "search/Qxtextproc.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

std::unique_ptr<QXSubjectArea> MakeArea(uint8_t config) {
  auto area = std::make_unique<QXSubjectArea>(std::string());
  QXDictionaryTexts t;
  t.DictIni = "[Dictionary]\nMinWordLen=" + std::to_string(1 + (config & 3)) +
              "\nMaxWordLen=" + std::to_string(3 + (config >> 2) % 8 * 4) + "\nWildChar=*\nFlags=" +
              std::to_string((config >> 5) & 1) + "\n" + ((config & 0x40) ? "AllowDelimiters=-.\n" : "") +
              ((config & 0x80) ? "AllowSymbols=_@\n" : "");
  t.StopWords = "the\nof\na\n";
  t.Endings = "ing\ns\ned\n";
  area->WordBreaker = std::make_unique<QXWordsAdapter>("", t);
  return area;
}

using Hits = std::vector<std::pair<int, int>>;

Hits HitsOf(const QXTextProcessor& tp) {
  Hits h;
  for (const QXTextBlock* b : tp) h.emplace_back(b->Position, b->Length);
  return h;
}

// What is left of a text without its blanks and control characters (which
// an excerpt squeezes).
std::string Solid(std::string_view s) {
  std::string out;
  for (const char c : s)
    if (static_cast<unsigned char>(c) > ' ') out += c;
  return out;
}

// The excerpt of each of the first hits, at a width of its own, holds that
// hit whole.
void CheckExcerpts(QXTextProcessor& tp, std::string_view text) {
  for (int i = 0; i < tp.Count() && i < 4; ++i) {
    const QXTextBlock* h = tp.Items(i);
    const std::string hit(text.substr(static_cast<size_t>(h->Position), static_cast<size_t>(h->Length)));
    Check(Solid(tp.GetExcerpt(i, 1 + i)).find(Solid(hit)) != std::string::npos);
  }
}

void CheckHits(const Hits& h, size_t text_size) {
  for (size_t i = 0; i < h.size(); ++i) {
    Check(h[i].first >= 0 && h[i].second > 0);
    Check(static_cast<size_t>(h[i].first) + static_cast<size_t>(h[i].second) <= text_size);
    if (i) Check(h[i - 1].first < h[i].first);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  auto area = MakeArea(data[0]);
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t cut = std::min(rest.find('\n'), std::min<size_t>(rest.size(), 200));
  const std::string query = rest.substr(0, cut);
  const std::string text = cut < rest.size() ? rest.substr(cut + 1) : std::string();

  // The word breaker says where each word stands.
  QXWordsAdapter& w = *area->WordBreaker;
  w.SetBuffer(text.data(), static_cast<int>(text.size()));
  int len;
  while ((len = w.NextWord(0)) > 0) {
    Check(w.LastStart >= 0 && static_cast<size_t>(w.LastStart) + static_cast<size_t>(len) <= text.size());
    if (w.Flags != 1) Check(text.compare(static_cast<size_t>(w.LastStart), w.Word().size(), w.Word()) == 0);
  }

  QXQueryProxy p("QueryProxy", area.get(), query);
  if (p.Status != QR_OK) return 0;
  for (QXQueryWord* qw : p)
    if (qw->Name.empty()) qw->Name = "TXT";

  QXTextProcessor all(area.get(), &p);
  all.SetText(text, "TXT,EX");
  for (int guard = 0; !all.Done; ++guard) {
    Check(guard <= static_cast<int>(text.size()) + 1);
    all.FindAllHits();
    CheckHits(HitsOf(all), text.size());
  }
  QXTextProcessor next(area.get(), &p);
  next.SetText(text, "TXT,EX");
  int last = 0;
  for (int guard = 0;; ++guard) {
    Check(guard <= static_cast<int>(text.size()) + 1);
    const int n = next.FindNextHits();
    if (n == 0) break;
    Check(n > last);
    last = n;
    // Every step leaves the list holding every hit up to its last one.
    const Hits h = HitsOf(next);
    const Hits every = HitsOf(all);
    Check(h.size() <= every.size() && std::equal(h.begin(), h.end(), every.begin()));
  }
  Check(next.Done);
  Check(HitsOf(all) == HitsOf(next));

  next.CheckPhrases(text, "TXT,EX");
  CheckHits(HitsOf(next), text.size());
  all.GetDescription();
  CheckExcerpts(all, text);
  QXXmlNode node("TextExtract");
  all.AppendMarkedText(node, "<b>", "</b>");
  Check(node.GetValue().size() >= text.size());
  QXTextProcessor::SqueezeBlanks(text, (data[0] & 1) != 0);

  std::vector<std::string_view> texts;
  for (size_t from = 0;;) {
    const size_t bar = text.find('|', from);
    texts.push_back(std::string_view(text).substr(from, bar == std::string::npos ? std::string::npos : bar - from));
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
  std::vector<int> starts;
  const std::string joined = QXTextProcessor::JoinTexts(texts, starts);
  Check(starts.size() + 1 == texts.size());
  QXTextProcessor parts(area.get(), &p);
  parts.SetText(joined, "TXT,EX", starts);
  QXTextProcessor stepped(area.get(), &p);
  stepped.SetText(joined, "TXT,EX", starts);
  for (int guard = 0; !parts.Done; ++guard) {
    Check(guard <= static_cast<int>(joined.size()) + 1);
    parts.FindAllHits();
    CheckHits(HitsOf(parts), joined.size());
  }
  for (int guard = 0; stepped.FindNextHits() > 0; ++guard) Check(guard <= static_cast<int>(joined.size()) + 1);
  Check(HitsOf(parts) == HitsOf(stepped));
  parts.GetDescription();
  CheckExcerpts(parts, joined);
  std::vector<int> squeezed_starts = starts;
  const std::string squeezed = QXTextProcessor::SqueezeBlanks(joined, (data[0] & 1) != 0, squeezed_starts);
  for (size_t i = 0; i < squeezed_starts.size(); ++i) {
    Check(squeezed_starts[i] >= 0 && static_cast<size_t>(squeezed_starts[i]) <= squeezed.size());
    if (i) Check(squeezed_starts[i - 1] <= squeezed_starts[i]);
  }
  return 0;
}
