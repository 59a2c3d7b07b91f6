// The word index server: indexing 100,000 generated documents (words per
// second, documents per second) and lookups in the index they make (lookups
// per second, exact and prefix).
//   build/bench/dataserver_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "DataSources/QXComDS4/server/Qxdataserver.h"
#include "core/Qxfiles.h"
#include "core/Qxsubject.h"
#include "platform/fileio.h"
#include "platform/path.h"

namespace {

constexpr int kVocabulary = 60000;
// 100,000 documents; FW_BENCH_DOCS sets another number (for profiling).
const int kDocuments = [] {
  const char* n = std::getenv("FW_BENCH_DOCS");
  return n && std::atoi(n) > 0 ? std::atoi(n) : 100000;
}();

struct Corpus {
  std::vector<std::string> words;
  std::vector<std::string> texts;  // one TXT field per document
  std::vector<std::string> names;  // one NAME field per document
  uint64_t word_count = 0;
};

// Words of 2 to 14 letters (Latin and Cyrillic), used with Zipf-like
// frequencies: a text of this kind has a few very frequent and many rare
// words.
const Corpus& TheCorpus() {
  // Built on first use and shared by every benchmark in this program. The fixed seed gives the
  // same corpus on each run.
  static const Corpus c = [] {
    Corpus c;
    std::mt19937 rng(42);
    const std::string latin = "abcdefghijklmnopqrstuvwxyz";
    std::string cyr;
    // 32 single-byte letters, from 0xE0 to 0xFF.
    for (int ch = 0xE0; ch <= 0xFF; ++ch) cyr += static_cast<char>(ch);
    for (int i = 0; i < kVocabulary; ++i) {
      // Every third vocabulary word uses this alphabet, the others Latin.
      const std::string& a = i % 3 == 0 ? cyr : latin;
      // The length is 2 plus two draws in 0..6 and 0..5; draws 3 and 4 give 9 letters.
      const int len = 2 + static_cast<int>(rng() % 7) + static_cast<int>(rng() % 6);
      std::string w;
      for (int k = 0; k < len; ++k) w += a[rng() % a.size()];
      c.words.push_back(w);
    }
    std::uniform_real_distribution<double> u(0, 1);
    // pow(60000, u) lies in [1, 60000), so the index lies in 0..59999. u below 0.5 gives an index
    // below about 244, so half of all draws fall on the first 245 words.
    auto zipf = [&] { return static_cast<size_t>(std::pow(kVocabulary, u(rng))) - 1; };
    for (int d = 0; d < kDocuments; ++d) {
      std::string t;
      // Each document holds 20 to 139 words.
      const int n = 20 + static_cast<int>(rng() % 120);
      for (int k = 0; k < n; ++k) {
        t += c.words[zipf()];
        // Every eleventh word ends a sentence, so the texts have sentence breaks.
        t += k % 11 == 10 ? ". " : " ";
      }
      c.word_count += static_cast<uint64_t>(n) + 2;
      c.texts.push_back(std::move(t));
      // The running number after the word keeps every name distinct.
      c.names.push_back(c.words[zipf()] + "_" + std::to_string(d) + ".txt");
    }
    return c;
  }();
  return c;
}

std::unique_ptr<QXSubjectArea> Area() {
  auto sa = std::make_unique<QXSubjectArea>("");
  // Field ids 2 and 6 must match the SetIds calls in IndexAll, which tag each document's fields
  // with them.
  sa->Recs.AddDefinition(2, 1, RF_INDEX | RF_STORE, "TXT", "Text");
  sa->Recs.AddDefinition(6, 1, RF_INDEX | RF_STORE, "NAME", "Name");
  QXDictionaryTexts t;
  t.DictIni = "[Dictionary]\nMinWordLen=2\nMaxWordLen=32\nWildChar=*\nAllowDelimiters=-\n";
  sa->WordBreaker = std::make_unique<QXWordsAdapter>("", t);
  return sa;
}

QXServerParams Installation() {
  QXServerParams p;
  p.SizeWordDef = 32;
  p.ChunkSize = 56;
  return p;
}

QXDataServerImpl* Open(const std::string& ini, const QXServerParams& p) {
  auto* s = new QXDataServerImpl();
  // The zone's ini path goes in as Alias, so each server opens the files of that zone.
  const std::string text = "Vendor=Bench\nName=B\nVersion=1\nAlias=" + ini;
  s->Connect(text.c_str());
  s->SetParams(p);
  return s;
}

void Close(QXDataServerImpl* s) {
  s->Disconnect();
  s->Release();
}

void IndexAll(const std::string& ini, const QXServerParams& p, QXSubjectArea* sa) {
  const Corpus& c = TheCorpus();
  QXDataServerImpl* s = Open(ini, p);
  for (int d = 0; d < kDocuments; ++d) {
    // Each document gets a fresh set with IDD d+1, so ids run from 1 to kDocuments.
    QXDataSet set("Z");
    set.Command = CMD_INSERT;
    set.SubjectArea = sa;
    set.Params->AddField("IDD", std::to_string(d + 1));
    set.RData = new QXRecBlock("RData");
    set.RData->AddField("TXT", c.texts[static_cast<size_t>(d)])->SetIds(2, 1, RF_INDEX | FIELD_RDATA);
    set.RData->AddField("NAME", c.names[static_cast<size_t>(d)])->SetIds(6, 1, RF_INDEX | FIELD_RDATA);
    // Any result other than 1 aborts, so no timing is reported for a partial index.
    if (s->Execute(&set) != 1) std::abort();
  }
  Close(s);
}

std::string NewZone() {
  // Each zone is a new temporary directory with an empty database.ini.
  const std::string dir = plat::fileio::CreateTempDir("dsbench");
  const std::string ini = plat::path::Join(dir, "database.ini");
  plat::fileio::WriteFileAtomic(ini, "");
  return ini;
}

void RemoveZone(const std::string& ini) {
  const std::string dir = plat::path::Parent(ini);
  ProcessFiles(dir, "*", kPfDelete);
  // rmdir runs after ProcessFiles has deleted the files, since it removes only an empty directory.
  rmdir(dir.c_str());
}

// Arg 0: the installation's cache sizes; 1: caches that hold the whole block.
void BM_IndexDocuments(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  auto sa = Area();
  QXServerParams p = Installation();
  // Arg 1 raises the caches to 256 MiB of index and 1 GiB of chunks.
  if (state.range(0) == 1) {
    p.IndexCacheSize = 256 << 20;
    p.MaxChunkCacheSize = 1 << 30;
  }
  for (auto _ : state) {
    // Creating the zone is not timed.
    state.PauseTiming();
    const std::string ini = NewZone();
    state.ResumeTiming();
    IndexAll(ini, p, sa.get());
    state.PauseTiming();
    // The file sizes are measured with timing paused and reported in units of 10^6 bytes.
    state.counters["IND MB"] = static_cast<double>(ProcessFiles(plat::path::Parent(ini), "Block_*.IND", kPfSize)) / 1e6;
    state.counters["CNK MB"] = static_cast<double>(ProcessFiles(plat::path::Parent(ini), "Block_*.CNK", kPfSize)) / 1e6;
    RemoveZone(ini);
    state.ResumeTiming();
  }
  // kIsIterationInvariantRate multiplies the value by the iterations and divides by time, giving
  // words per second over the whole run.
  state.counters["words/s"] =
      benchmark::Counter(static_cast<double>(c.word_count), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["docs/s"] = benchmark::Counter(kDocuments, benchmark::Counter::kIsIterationInvariantRate);
}
// One iteration per argument, timed by wall clock, since indexing writes files.
BENCHMARK(BM_IndexDocuments)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Lookups in the index of the whole corpus, from the files (a search
// connection): Arg 0 exact words, 1 prefixes of three letters.
void BM_Lookups(benchmark::State& state) {
  static std::string ini;
  static std::unique_ptr<QXSubjectArea> sa;
  // The index is built on the first call only and is reused for both arguments. Its zone is never
  // removed.
  if (ini.empty()) {
    ini = NewZone();
    sa = Area();
    IndexAll(ini, Installation(), sa.get());
  }
  const Corpus& c = TheCorpus();
  QXDataServerImpl* s = Open(ini, Installation());
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> u(0, 1);
  const bool prefix = state.range(0) == 1;
  uint64_t found = 0;
  for (auto _ : state) {
    // The same Zipf draw as the corpus, so frequent words are looked up more often.
    const std::string& w = c.words[static_cast<size_t>(std::pow(kVocabulary, u(rng))) - 1];
    bool wildcard = false;
    // A prefix query takes the first three bytes of the word, and it is normalized by the same
    // word breaker that indexing used.
    std::string q = sa->WordBreaker->NormalizeWord(prefix ? w.substr(0, 3) : w, wildcard);
    TIDList list;
    s->Find(0x0102, q, prefix, &list);
    found += static_cast<uint64_t>(list.Count());
  }
  Close(s);
  // kIsRate divides the number of lookups by the elapsed time.
  state.counters["lookups/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // The average number of ids a lookup returned.
  state.counters["ids/lookup"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Lookups)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
