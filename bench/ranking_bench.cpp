// Ranking a result of 100,000 ids over three query words, and finding every
// hit of a query in a long text: both run on the GUI thread.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "core/Qxsubject.h"
#include "search/Qxqueryproxy.h"
#include "search/Qxtextproc.h"

namespace {

constexpr uint32_t kIds = 100000;

void BM_RankResults(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  std::mt19937 rng(1);
  QXQueryProxy proxy("QueryProxy", nullptr, "alpha OR beta OR gamma");
  // Each word holds a random share of the ids, in random order.
  std::vector<TIDList> lists(3);
  // Each word's list gets each id with chance 2/3; the first argument to MakeIdEntry is drawn from
  // 0..255.
  for (uint32_t id = 1; id <= n; ++id)
    for (auto& l : lists)
      if (rng() % 3 != 0) l.Add(MakeIdEntry(rng() % 256, id));
  // Shuffled once, so every list reaches Evaluate unsorted.
  for (auto& l : lists) std::shuffle(l.Entries().begin(), l.Entries().end(), rng);
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      // The lists are copied in each pass, so every evaluation starts from the same input and the
      // copies are timed too.
      proxy.Items(k)->IDs = lists[static_cast<size_t>(k)];
      proxy.Items(k)->MaxWeight = 0;
    }
    proxy.Evaluate();
    proxy.RankResults(n * 2);
    benchmark::DoNotOptimize(proxy.Results.Entries().data());
  }
  // Total from the last pass; every pass has the same input.
  state.counters["results"] = proxy.Total;
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RankResults)->Arg(kIds)->Unit(benchmark::kMillisecond);

std::unique_ptr<QXSubjectArea> MakeArea() {
  auto area = std::make_unique<QXSubjectArea>(std::string());
  QXDictionaryTexts t;
  t.DictIni = "[Dictionary]\nMinWordLen=2\nMaxWordLen=32\nFlags=0\nWildChar=*\nAllowDelimiters=-\n";
  // Stop words and endings make the word breaker drop and strip words in the text.
  t.StopWords = "the\nof\nand\n";
  t.Endings = "ing\ns\ned\n";
  area->WordBreaker = std::make_unique<QXWordsAdapter>("", t);
  return area;
}

void BM_FindAllHits(benchmark::State& state) {
  const auto bytes = static_cast<size_t>(state.range(0));
  const char* vocab[] = {"river", "stone", "walking", "the", "mill", "of", "water", "computer", "and", "valley"};
  std::mt19937 rng(2);
  std::string text;
  while (text.size() < bytes) {
    text += vocab[rng() % std::size(vocab)];
    text += (rng() % 12 == 0) ? ". " : " ";
  }
  auto area = MakeArea();
  // A plain word, a wildcard word and a quoted phrase.
  QXQueryProxy proxy("QueryProxy", area.get(), "walk comput* \"river stone\"");
  // Every query word is bound to field TXT, the name SetText gives the text.
  for (QXQueryWord* w : proxy) w->Name = "TXT";
  size_t hits = 0;
  for (auto _ : state) {
    QXTextProcessor tp(area.get(), &proxy);
    tp.SetText(text, "TXT,EX");
    while (!tp.Done) tp.FindAllHits();
    // The hit count from the last pass.
    hits = static_cast<size_t>(tp.Count());
  }
  state.counters["hits"] = static_cast<double>(hits);
  // Bytes per second are measured on the generated text size.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_FindAllHits)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
