// A few thousand random documents indexed, then every exact and prefix lookup
// compared with a simple in-memory model; the same documents indexed with the
// caches off, with caches smaller than the block and with large caches give
// the same files byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "DataSources/QXComDS4/server/Qxserverformat.h"
#include "platform/cp1251.h"
#include "tests/dataserver/ServerFixture.h"

using namespace dstest;

namespace {

struct Field {
  const char* name;
  uint16_t key;
};
const Field kFields[] = {{"TXT", 0x0102}, {"NAME", 0x0106}, {"SUBJ", 0x010B}, {"FOLDER", 0x0208}};

// Words with shared stems, Latin and Cyrillic capitals (also those below
// 0xC0), digits, some longer than the 32 bytes the index keeps.
std::vector<std::string> Vocabulary(std::mt19937& rng) {
  const std::string letters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\xa8\xaa\xaf\xb2\xa1\xc0\xc1\xc2\xc3\xc4\xc5\xc6\xc7\xc8\xd0\xdf";
  std::uniform_int_distribution<size_t> pick(0, letters.size() - 1);
  std::vector<std::string> stems;
  for (int i = 0; i < 40; ++i) {
    std::string s;
    const int n = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < n; ++k) s += letters[pick(rng)];
    if (s[0] >= '0' && s[0] <= '9') s[0] = 'Q';
    stems.push_back(s);
  }
  std::set<std::string> words;
  while (words.size() < 700) {
    std::string w = stems[rng() % stems.size()];
    const int extra = static_cast<int>(rng() % 8 == 0 ? 25 + rng() % 15 : rng() % 6);
    for (int k = 0; k < extra; ++k) w += letters[pick(rng)];
    words.insert(w);
  }
  return {words.begin(), words.end()};
}

struct Model {
  // Postings of (key, word) in the order they were added; the keys of a
  // word in the order their heads were made.
  std::map<std::pair<uint16_t, std::string>, std::vector<uint32_t>> postings;
  std::map<std::string, std::vector<uint16_t>> heads;

  void Add(uint16_t key, const std::string& word, uint32_t posting) {
    auto& p = postings[{key, word}];
    if (p.empty()) heads[word].push_back(key);
    p.push_back(posting);
  }
  // The entries an exact lookup answers, in order.
  std::vector<uint32_t> Exact(uint16_t key, const std::string& word) const {
    std::vector<uint32_t> out;
    std::set<uint32_t> seen;
    auto h = heads.find(word);
    if (h == heads.end()) return out;
    for (uint16_t k : h->second) {
      if (!qxserver::KeyMatches(k, key)) continue;
      for (uint32_t p : postings.at({k, word}))
        if (seen.insert(p & 0xFFFFFF).second) out.push_back(p);
    }
    return out;
  }
  // Every document of every word that begins with prefix, with each weight
  // it may be reported with.
  std::map<uint32_t, std::set<uint32_t>> Prefix(uint16_t key, const std::string& prefix) const {
    std::map<uint32_t, std::set<uint32_t>> out;
    for (const auto& [kw, list] : postings)
      if (qxserver::KeyMatches(kw.first, key) && kw.second.compare(0, prefix.size(), prefix) == 0)
        for (uint32_t p : list) out[p & 0xFFFFFF].insert(p >> 24);
    return out;
  }
};

std::vector<Doc> MakeDocs(std::mt19937& rng, const std::vector<std::string>& vocab, int count) {
  std::vector<Doc> docs;
  std::uniform_real_distribution<double> u(0, 1);
  for (int i = 0; i < count; ++i) {
    Doc d;
    d.id = static_cast<uint32_t>(i + 1 + (i % 7 == 0 ? 0x1000000 : 0));  // ids keep their low 24 bits
    const int fields = 1 + static_cast<int>(rng() % 3);
    for (int f = 0; f < fields; ++f) {
      std::string text;
      const int words = 1 + static_cast<int>(rng() % 25);
      for (int k = 0; k < words; ++k) {
        // Skewed: a few words are very frequent.
        std::string w = vocab[static_cast<size_t>(vocab.size() * std::pow(u(rng), 3))];
        if (rng() % 5 == 0) w = plat::LowerCase(w);
        text += (k ? (rng() % 4 ? " " : ", ") : "") + w;
      }
      d.fields.push_back({kFields[rng() % std::size(kFields)].name, text});
    }
    docs.push_back(std::move(d));
  }
  return docs;
}

// What the server should store for docs: the words as the breaker cuts and
// reduces them, cut to 32 bytes, weighted per field.
Model Expect(const std::vector<Doc>& docs, QXWordsAdapter& wb) {
  Model m;
  QXWordTable table;
  std::vector<uint32_t> weights;
  for (const Doc& d : docs)
    for (const auto& [name, text] : d.fields) {
      uint16_t key = 0;
      for (const auto& f : kFields)
        if (name == f.name) key = f.key;
      table.Clear();
      wb.SetBuffer(text.data(), static_cast<int>(text.size()));
      while (wb.NextWord(0) > 0) table.Add(plat::UpperCase(wb.Word()).substr(0, 32));
      table.Sort();
      QXFieldWeights(table, QXWeightParams{}, weights);
      for (uint32_t i = 0; i < table.Distinct(); ++i)
        m.Add(key, std::string(table.Word(i)), qxserver::MakePosting(weights[i], d.id));
    }
  return m;
}

class DataServerModelTest : public DataServerTest {
 protected:
  QXServerParams Params(int index_cache, int chunk_cache, int max_chunk_cache) const {
    QXServerParams p;
    p.SizeWordDef = 32;
    p.ChunkSize = 56;
    p.CircuitLen = 3;  // many splits
    p.IndexCacheSize = index_cache;
    p.ChunkCacheSize = chunk_cache;
    p.MaxChunkCacheSize = max_chunk_cache;
    return p;
  }
  // Indexes docs into a new zone in two connections; answers the zone's ini.
  std::string IndexInto(const std::string& zone, const std::vector<Doc>& docs, const QXServerParams& p) {
    const std::string ini = env_.WriteFile(zone + "/database.ini", "");
    const size_t half = docs.size() / 2;
    for (size_t part = 0; part < 2; ++part) {
      Conn c(ini, sa_.get(), &p, 0);
      for (size_t i = part ? half : 0; i < (part ? docs.size() : half); ++i)
        EXPECT_EQ(c.Insert(docs[i]), 1) << zone << " doc " << i;
    }
    return ini;
  }

  void CheckLookups(QXDataServerImpl* s, const Model& m, const std::vector<std::string>& words) {
    int checked = 0;
    for (const std::string& raw : words) {
      const std::string w = raw.substr(0, 32);
      for (uint16_t key : {0x0102, 0x0106, 0x010B, 0x0208, 0x0100, 0x0200}) {
        TIDList list;
        ASSERT_EQ(s->Find(key, w, false, &list), 1);
        ASSERT_EQ(list.Entries(), m.Exact(key, w)) << "word " << w << " key " << key;
        ++checked;
      }
    }
    std::set<std::string> prefixes;
    for (const std::string& w : words)
      for (size_t n = 1; n <= 3 && n <= w.size(); ++n) prefixes.insert(w.substr(0, n));
    for (const std::string& pre : prefixes)
      for (uint16_t key : {0x0102, 0x0100}) {
        TIDList list;
        ASSERT_EQ(s->Find(key, pre, true, &list), 1);
        const auto expect = m.Prefix(key, pre);
        ASSERT_EQ(static_cast<size_t>(list.Count()), expect.size()) << "prefix " << pre << " key " << key;
        for (uint32_t e : list.Entries()) {
          auto it = expect.find(e & 0xFFFFFF);
          ASSERT_NE(it, expect.end()) << "prefix " << pre;
          EXPECT_TRUE(it->second.count(e >> 24)) << "prefix " << pre << " id " << (e & 0xFFFFFF);
        }
        ++checked;
      }
    EXPECT_GT(checked, 4000);
  }
};

TEST_F(DataServerModelTest, LookupsMatchTheModelAndCachesDoNotChangeTheFiles) {
  std::mt19937 rng(20240611);
  const std::vector<std::string> vocab = Vocabulary(rng);
  const std::vector<Doc> docs = MakeDocs(rng, vocab, 3000);
  const Model model = Expect(docs, *sa_->WordBreaker);

  // Caches off; caches far smaller than the block (pages come and go); the
  // default sizes, which hold the whole block.
  const std::string off = IndexInto("off", docs, Params(0, 0, 0));
  const std::string small = IndexInto("small", docs, Params(300 * 1024, 1, 64 * 1024));
  const std::string large = IndexInto("large", docs, Params(0x200000, 0x400000, 20000000));
  const std::string cnk = Bytes(env_.Path("off/Block_0.CNK"));
  const std::string ind = Bytes(env_.Path("off/Block_0.IND"));
  ASSERT_GT(cnk.size(), 4u * 64 * 1024);  // the small chunk cache is crossed many times
  ASSERT_GT(ind.size(), 300u * 1024);     // and so is the small index cache
  for (const char* zone : {"small", "large"}) {
    EXPECT_TRUE(Bytes(env_.Path(std::string(zone) + "/Block_0.CNK")) == cnk) << zone;
    EXPECT_TRUE(Bytes(env_.Path(std::string(zone) + "/Block_0.IND")) == ind) << zone;
  }

  // Searched from the files by a new connection.
  Conn c(large, sa_.get(), nullptr, 0);
  c.s->SetParams(Params(0x200000, 0x400000, 20000000));
  CheckLookups(c.s, model, vocab);
  EXPECT_EQ(c.s->Status, 1);
  c.Close();
  EXPECT_EQ(Bytes(env_.Path("large/QXDataServerErrors.log")), "<missing>");
}

TEST_F(DataServerModelTest, AnIndexingConnectionSearchesThroughItsCaches) {
  std::mt19937 rng(7);
  const std::vector<std::string> vocab = Vocabulary(rng);
  const std::vector<Doc> docs = MakeDocs(rng, vocab, 800);
  const Model model = Expect(docs, *sa_->WordBreaker);
  for (const QXServerParams& p : {Params(300 * 1024, 1, 64 * 1024), Params(0, 0, 0)}) {
    const std::string ini = env_.WriteFile("z" + std::to_string(p.IndexCacheSize) + "/database.ini", "");
    Conn c(ini, sa_.get(), &p, 0);
    for (const Doc& d : docs) ASSERT_EQ(c.Insert(d), 1);
    CheckLookups(c.s, model, vocab);
  }
}

}  // namespace
