// The hit finder: word, prefix and phrase hits, stepping without losing a
// hit, the phrase check, description, excerpts, squeezing, the hit markup of
// a report value, and fwtool hits against grep on plain words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>

#include "core/Qxsubject.h"
#include "core/Qxtemplate.h"
#include "core/Qxxml.h"
#include "core/Qxwords.h"
#include "platform/cp1251.h"
#include "search/Qxqueryproxy.h"
#include "search/Qxtextproc.h"
#include "tests/support/TestEnv.h"

namespace {

using Hits = std::vector<std::pair<int, int>>;

constexpr char kDictIni[] = "[Dictionary]\nMinWordLen=2\nMaxWordLen=32\nFlags=0\nWildChar=*\nAllowDelimiters=-\n";

std::unique_ptr<QXSubjectArea> MakeArea(const std::string& dict_ini = kDictIni, const std::string& endings = "ing\ns\ned\n") {
  auto area = std::make_unique<QXSubjectArea>(std::string());
  QXDictionaryTexts t;
  t.DictIni = dict_ini;
  t.StopWords = "the\nof\n";
  t.Endings = endings;
  area->WordBreaker = std::make_unique<QXWordsAdapter>("", t);
  area->DefaultRec = "TXT";
  return area;
}

// A parsed query whose words without a field search TXT, as after a search.
std::unique_ptr<QXQueryProxy> Query(QXSubjectArea* area, const std::string& text) {
  auto p = std::make_unique<QXQueryProxy>("QueryProxy", area, text);
  EXPECT_EQ(p->Status, QR_OK) << text;
  for (QXQueryWord* w : *p)
    if (w->Name.empty()) w->Name = "TXT";
  return p;
}

Hits HitsOf(const QXTextProcessor& tp) {
  Hits h;
  for (const QXTextBlock* b : tp) h.emplace_back(b->Position, b->Length);
  return h;
}

Hits AllHits(QXSubjectArea* area, const std::string& query, const std::string& text, const std::string& fields = "TXT,EX") {
  auto q = Query(area, query);
  QXTextProcessor tp(area, q.get());
  tp.SetText(text, fields);
  for (int guard = 0; !tp.Done && guard < 100000; ++guard) tp.FindAllHits();
  EXPECT_TRUE(tp.Done);
  return HitsOf(tp);
}

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Offsets of the blank-separated tokens of text that are in words.
std::vector<int> TokenOffsets(const std::string& text, const std::vector<std::string>& words) {
  std::vector<int> v;
  size_t i = 0;
  while (i < text.size()) {
    const size_t e = std::min(text.find(' ', i), text.size());
    if (std::find(words.begin(), words.end(), text.substr(i, e - i)) != words.end()) v.push_back(static_cast<int>(i));
    i = e + 1;
  }
  return v;
}

std::vector<int> Positions(const Hits& h) {
  std::vector<int> v;
  for (auto [p, l] : h) v.push_back(p);
  return v;
}

}  // namespace

TEST(TextProcessor, WordAndPhraseHits) {
  auto area = MakeArea();
  struct Case {
    const char* query;
    const char* text;
    Hits hits;
  } cases[] = {
      // Reduced forms; never inside another word; a hyphenated word is one word.
      {"walk", "walking walked sidewalk walk-in walks WALK", {{0, 7}, {8, 6}, {32, 5}, {38, 4}}},
      {"walked", "walking", {{0, 7}}},
      // A prefix matches every word that begins with it; the hit is the whole word.
      {"comp*", "compute, computer. recomp comp co", {{0, 7}, {9, 8}, {26, 4}}},
      {"ab*", "abxab abyy", {{0, 5}, {6, 4}}},
      // A prefix also hits the words stored cut shorter than it: WALKS is
      // stored as WALK, which the prefix walks* names.
      {"walks*", "walk walks walking walksman sidewalks wal", {{0, 4}, {5, 5}, {11, 7}, {19, 8}}},
      {"the", "the end of the day", {}},
      {"NAME:walk", "walk", {}},
      {"EX:walk", "walk", {{0, 4}}},
      // Phrases: words in order from a word start, stop words skipped in both.
      {"\"big data\"", "big data; big  the data; data big data; bigdata big",
       {{0, 8}, {10, 13}, {30, 8}}},
      {"\"the big data\"", "big the data", {{0, 12}}},
      {"\"big data\"", "sidebig data", {}},
      {"\"walking data\"", "walked\r\ndata", {{0, 12}}},
      {"\"aa bb aa bb cc\"", "aa bb aa bb aa bb cc", {{6, 14}}},
      {"\"the of\"", "the of the of", {}},
      // A word and a phrase that start at one place: the longer hit stays.
      {"big \"big data\"", "big data big", {{0, 8}, {9, 3}}},
  };
  for (const auto& c : cases) EXPECT_EQ(AllHits(area.get(), c.query, c.text), c.hits) << c.query << " in " << c.text;

  // A word without a field, or with a field not listed, has no hits.
  QXQueryProxy raw("QueryProxy", area.get(), "walk");
  QXTextProcessor tp(area.get(), &raw);
  tp.SetText("walk", "TXT,EX");
  EXPECT_EQ(tp.FindNextHits(), 0);
  EXPECT_TRUE(tp.Done);
  EXPECT_EQ(AllHits(area.get(), "X:walk", "walk", "TXT,EX"), Hits{});
}

TEST(TextProcessor, StepsLoseNoHit) {
  auto area = MakeArea();
  // 40 occurrences: 32 in the first all-hits step, the rest in the next.
  {
    auto q = Query(area.get(), "word");
    QXTextProcessor tp(area.get(), q.get());
    tp.SetText(Repeat("word ", 40), "TXT");
    tp.FindAllHits();
    EXPECT_EQ(tp.Count(), 32);
    EXPECT_EQ(tp.More, 1);
    EXPECT_EQ(tp.Done, 0);
    tp.FindAllHits();
    EXPECT_EQ(tp.Count(), 40);
    EXPECT_EQ(tp.More, 0);
    EXPECT_EQ(tp.Done, 1);
  }
  // A word that reaches the cap while another has hits after the capped
  // word's last one and before its own: every hit is still found, in order.
  const std::string text = Repeat("alpha ", 20) + "beta " + Repeat("alpha ", 20) + Repeat("beta ", 3) +
                           "gamma alpha beta " + Repeat("alpha beta ", 30);
  const std::vector<int> expected = TokenOffsets(text, {"alpha", "beta"});
  {
    auto q = Query(area.get(), "alpha OR beta");
    QXTextProcessor tp(area.get(), q.get());
    tp.SetText(text, "TXT");
    int steps = 0;
    while (!tp.Done) {
      tp.FindAllHits();
      ++steps;
      const Hits h = HitsOf(tp);
      // After each step the list holds every hit up to its last one.
      const std::vector<int> got = Positions(h);
      ASSERT_EQ(got, std::vector<int>(expected.begin(), expected.begin() + static_cast<long>(got.size())));
    }
    EXPECT_GT(steps, 2);
    EXPECT_EQ(Positions(HitsOf(tp)), expected);
  }
  // First-hit steps: one hit of each word at most, and after every step the
  // list holds every hit up to its last, so a view that steps on from the
  // last hit found skips none.
  {
    auto q = Query(area.get(), "alpha OR beta");
    QXTextProcessor tp(area.get(), q.get());
    tp.SetText(text, "TXT");
    int last = 0, n;
    while ((n = tp.FindNextHits()) != 0) {
      EXPECT_GT(n, last);
      last = n;
      const std::vector<int> got = Positions(HitsOf(tp));
      ASSERT_EQ(got, std::vector<int>(expected.begin(), expected.begin() + static_cast<long>(got.size())));
    }
    EXPECT_TRUE(tp.Done);
    EXPECT_EQ(Positions(HitsOf(tp)), expected);
    EXPECT_EQ(tp.FindNextHits(), 0);
  }
  {
    auto q = Query(area.get(), "aa OR bb OR cc");
    QXTextProcessor tp(area.get(), q.get());
    tp.SetText("aa bb cc aa bb cc xx cc", "TXT");
    EXPECT_EQ(tp.FindNextHits(), 3);
    EXPECT_EQ(tp.FindNextHits(), 6);
    EXPECT_EQ(tp.FindNextHits(), 7);
    EXPECT_FALSE(tp.Done);
    EXPECT_EQ(tp.FindNextHits(), 0);
    EXPECT_TRUE(tp.Done);
    EXPECT_EQ(Positions(HitsOf(tp)), (std::vector<int>{0, 3, 6, 9, 12, 15, 21}));
  }
  // Mixed steps, and a prefix never matching inside a word it already hit.
  {
    auto q = Query(area.get(), "ab* OR zz");
    QXTextProcessor tp(area.get(), q.get());
    tp.SetText("zz abxab abab zz abyy", "TXT");
    tp.FindNextHits();
    tp.FindAllHits();
    while (!tp.Done) tp.FindNextHits();
    EXPECT_EQ(HitsOf(tp), (Hits{{0, 2}, {3, 5}, {9, 4}, {14, 2}, {17, 4}}));
  }
}

TEST(TextProcessor, HitsAgreeWithGrepOnRandomPlainWords) {
  fwtest::TestEnv env(false);
  // No endings: hits of single words are whole-word matches, as grep -w.
  auto area = MakeArea("[Dictionary]\nMinWordLen=2\nMaxWordLen=32\nFlags=0\n", "");
  const std::vector<std::string> vocab = {"tree", "Tree", "trees", "street", "tr", "ee", "treetop", "TREE", "x", "me"};
  const char* seps[] = {" ", "  ", ", ", ". ", "\n", "'", "(", ") ", "-", "\t"};
  std::mt19937 rng(15);
  for (int round = 0; round < 10; ++round) {
    std::string text;
    for (int i = 0; i < 3000; ++i) {
      text += vocab[rng() % vocab.size()];
      text += seps[rng() % std::size(seps)];
    }
    const std::string file = env.WriteFile("plain.txt", text);
    for (const char* word : {"tree", "trees", "ee", "me"}) {
      std::string out;
      ASSERT_EQ(fwtest::RunProgram({"/bin/grep", "-o", "-b", "-i", "-w", word, file}, &out), 0);
      std::vector<int> expected;
      std::istringstream in(out);
      std::string line;
      while (std::getline(in, line)) expected.push_back(std::stoi(line.substr(0, line.find(':'))));
      EXPECT_EQ(Positions(AllHits(area.get(), word, text)), expected) << word << " round " << round;
    }
  }
}

TEST(TextProcessor, FwtoolHitsMatchGrep) {
  fwtest::TestEnv env;
  const std::string tool = fwtest::BuildDir() + "/fwtool";
  const std::string dict = env.MakeDir("dict");
  env.WriteFile("dict/Dict.ini", "[Dictionary]\nMinWordLen=2\nMaxWordLen=32\nFlags=0\nWildChar=*\n");
  const std::string file = fwtest::Fixture("search/plain_words.txt");
  for (const char* word : {"the", "river", "stone", "mill", "water", "old", "to", "Miller"}) {
    std::string grep, hits;
    ASSERT_EQ(fwtest::RunProgram({"/bin/grep", "-o", "-b", "-i", "-w", word, file}, &grep), 0) << word;
    ASSERT_EQ(fwtest::RunProgram({tool, "hits", dict, word, file}, &hits), 0) << word;
    std::vector<int> expected, got;
    std::istringstream g(grep), h(hits);
    std::string line;
    while (std::getline(g, line)) expected.push_back(std::stoi(line.substr(0, line.find(':'))));
    while (std::getline(h, line))
      if (line.rfind("hit ", 0) == 0) got.push_back(std::stoi(line.substr(4)));
    EXPECT_EQ(got, expected) << word;
    EXPECT_NE(hits.find("\nexcerpt "), std::string::npos) << hits;
  }
  // A phrase, a prefix and a field named on the word.
  std::string out;
  ASSERT_EQ(fwtest::RunProgram({tool, "hits", dict, "\"old mill\" NAME:river TXT:wat*", file}, &out), 0);
  EXPECT_EQ(out.rfind("hit ", 0), 0u) << out;
  EXPECT_EQ(out.find("excerpt \n"), std::string::npos) << out;
  EXPECT_EQ(fwtest::RunProgram({tool, "hits", dict, "NOT (a", file}, &out), 1);
  EXPECT_EQ(out, "status " + std::to_string(QR_BAD_QUERY) + "\n");
}

TEST(TextProcessor, CheckPhrases) {
  auto area = MakeArea();
  auto q = Query(area.get(), "\"big data\" \"cc dd\" walk");
  const QXQueryWord* big = nullptr;
  const QXQueryWord* cc = nullptr;
  for (const QXQueryWord* w : *q) {
    if (w->Value == "BIG DATA") big = w;
    if (w->Value == "CC DD") cc = w;
  }
  ASSERT_TRUE(big && cc);
  const std::string text = "walk with big data, cc and dd";
  QXTextProcessor tp(area.get(), q.get());
  tp.AddHit(new QXTextBlock("", 0, 4));
  EXPECT_EQ(tp.CheckPhrases(text, "TXT"), 1);
  EXPECT_EQ(HitsOf(tp), (Hits{{0, 4}, {10, 8}}));  // earlier hits are kept
  EXPECT_EQ(tp.CheckPhrases(text, "TXT", cc), 0);
  EXPECT_EQ(tp.CheckPhrases(text, "TXT", big), 1);
  EXPECT_EQ(tp.CheckPhrases(text, "NAME", big), 0);
  EXPECT_EQ(tp.CheckPhrases("no phrase here", "TXT"), 0);
  // Stepping after a phrase check finds the words too.
  tp.SetText(text, "TXT");
  EXPECT_EQ(tp.CheckPhrases(text, "TXT"), 1);
  while (!tp.Done) tp.FindAllHits();
  EXPECT_EQ(HitsOf(tp), (Hits{{0, 4}, {10, 8}}));

  QXTextProcessor none(area.get(), nullptr);
  EXPECT_EQ(none.CheckPhrases(text, "TXT"), 0);
  QXTextProcessor no_area(nullptr, q.get());
  EXPECT_EQ(no_area.CheckPhrases(text, "TXT"), 0);
  EXPECT_EQ(no_area.FindNextHits(), 0);
}

// The phrase check that breaks only windows of the text answers as the check
// over the whole text. Each kind of text below puts a trap where a window
// that simply backs up 200 bytes from the rarest phrase word would begin
// (the check `BackUp200` shows that one fails on every kind), around it
// words of random case and random separators (blank, tab, CR, LF, NUL).
namespace phrase_windows {

constexpr char kDict[] =
    "[Dictionary]\nMinWordLen=2\nMaxWordLen=32\nFlags=0\nWildChar=*\nAllowDelimiters=-\nAllowSymbols=\xA8\xB8\n";

struct Made {
  std::string text;
  std::string phrase;
};

class Gen {
 public:
  explicit Gen(unsigned seed) : rng_(seed) {}
  int Below(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  std::string Sep() {
    switch (Below(8)) {
      case 0: return "\t";
      case 1: return "\r\n";
      case 2: return "\n";
      case 3: return std::string(1, '\0');
      case 4: return ", ";
      default: return " ";
    }
  }
  std::string Word() {
    // None holds a phrase word of the kinds below.
    static const char* const kWords[] = {"lorem", "Ipsum", "DOLOR", "sit", "amet", "nunc", "the", "of", "a", "7",
                                         "42", "x", "vivamus", "QUAM", "t.x", "mi-ro", "\xB8lki", "mor@sa.tu"};
    return kWords[Below(18)];
  }
  // Exactly n bytes of words, beginning and ending with a blank.
  std::string Filler(int n) {
    std::string f = " ";
    while (true) {
      std::string piece = Word() + Sep();
      if (static_cast<int>(f.size() + piece.size()) + 1 > n) break;
      f += piece;
    }
    f.resize(static_cast<size_t>(std::max(n, 1)), ' ');
    return f;
  }
  // pre + trap + filler + tail, the filler sized so that tail begins at
  // cut_in_trap + 200 (+ a small jitter half of the time).
  std::string Around(const std::string& trap, int cut_in_trap, const std::string& tail) {
    const int jitter = Below(2) ? 0 : Below(7) - 3;
    const int mid = 200 + jitter + cut_in_trap - static_cast<int>(trap.size());
    std::string t = Filler(20 + Below(300)) + trap + (mid > 0 ? Filler(mid) : std::string()) + tail;
    return t + Filler(10 + Below(200));
  }
  static std::string Case(std::string s, std::mt19937& r) {
    for (char& c : s)
      if (r() % 3 == 0) c = static_cast<char>(plat::UpperChar(static_cast<unsigned char>(c)));
    return s;
  }
  std::mt19937 rng_;
};

using Maker = std::function<Made(Gen&)>;

// A number begun by a dropped short token keeps "." or "," in the word
// after it; read from that word on, the word falls in two.
Made NumberAfterShortToken(Gen& g, char sep, const std::string& lead) {
  std::string extra;
  for (int i = 0; i < 3; ++i) extra += g.Filler(30) + "abc";
  const std::string trap = lead + "abc" + std::string(1, sep) + "12x";
  return {extra + g.Around(trap, static_cast<int>(lead.size()), "12x"), "\"abc 12x\""};
}

// "@" keeps the "." after it in a mail address.
Made MailAddress(Gen& g) {
  std::string extra;
  for (int i = 0; i < 3; ++i) extra += g.Filler(30) + "cd";
  return {extra + g.Around("ab@cd.ef", 3, "ef"), "\"cd ef\""};
}

// A run of word bytes is cut after 300: a first part of 300 bytes ends a
// word there; read from inside the run, the rest joins the bytes before.
Made LongRun(Gen& g, bool glued) {
  const std::string head = "b" + std::string(31, 'a');
  std::string extra;
  for (int i = 0; i < 2; ++i) extra += g.Filler(30) + head + "aaaa";
  const std::string run = "b" + std::string(299, 'a');
  // Glued, the word after the cut is the rest of a longer run.
  static const char* const kRests[] = {"bcd", "bcds", "bcding", "bcded"};
  const std::string tail = glued ? kRests[g.Below(4)] : " bcd";
  // The window of the naive check begins inside the run.
  const std::string text = extra + g.Filler(40) + run + tail + g.Filler(60);
  return {text, "\"" + head + " bcd\""};
}

// A run of exactly 299 word bytes is dropped; read from inside, it is not.
Made DroppedRun(Gen& g) {
  std::string extra = g.Filler(30) + "xyz" + g.Filler(30);
  const std::string text = extra + "xyz " + std::string(299, 'q') + " bcd" + g.Filler(50);
  return {text, "\"xyz bcd\""};
}

// Stop words and short tokens of any number stand between phrase words.
Made GapInPhrase(Gen& g, const std::string& gap_word, const std::string& first, const std::string& phrase) {
  std::string extra;
  for (int i = 0; i < 2; ++i) extra += g.Filler(30) + first;
  std::string gap;
  const int n = 110 + g.Below(40);
  for (int i = 0; i < n; ++i) gap += " " + gap_word;
  return {extra + g.Filler(30) + first + gap + " omega" + g.Filler(40), phrase};
}

// A phrase word repeats: the window must reach back to its first place.
Made RepeatedWords(Gen& g) {
  std::string extra = g.Filler(30) + "echo" + g.Filler(30) + "echo";
  std::string gap;
  for (int i = 0; i < 70; ++i) gap += " the";
  return {extra + g.Filler(20) + "echo" + gap + " echo delta" + g.Filler(40), "\"echo the echo delta\""};
}

size_t CountFolded(const std::string& upper, const std::string& word) {
  size_t n = 0;
  for (size_t at = upper.find(word); at != std::string::npos; at = upper.find(word, at + 1)) ++n;
  return n;
}

// The naive window: 200 bytes either side of each place of the rarest word.
bool BackUp200(QXSubjectArea* area, QXQueryProxy* q, const QXQueryWord* w, const std::string& text) {
  QXWordsAdapter& b = *area->WordBreaker;
  std::vector<std::string> words;
  b.SetBuffer(w->Value.data(), static_cast<int>(w->Value.size()));
  while (b.NextWord(0) > 0) {
    std::string r = b.ReduceWord(b.Word());
    if (!r.empty()) words.push_back(r);
  }
  const std::string upper = plat::UpperCase(text);
  std::string rare;
  size_t best = SIZE_MAX;
  for (const std::string& x : words)
    if (CountFolded(upper, x) < best) {
      best = CountFolded(upper, x);
      rare = x;
    }
  for (size_t at = upper.find(rare); at != std::string::npos; at = upper.find(rare, at + 1)) {
    const size_t from = at >= 200 ? at - 200 : 0;
    QXTextProcessor tp(area, q);
    if (tp.CheckPhrases(text.substr(from, 400), w->Name, w) > 0) return true;
  }
  return false;
}

// A reader of text in pieces that counts its reads; a generous one gives
// the whole rest every third read.
QXTextProcessor::PieceReader ReaderOf(const std::string& text, bool generous, int& reads) {
  return [&text, generous, &reads](uint64_t from, uint64_t max, std::string_view& out, uint64_t& total) {
    ++reads;
    total = text.size();
    if (generous && reads % 3 == 0) max = text.size();
    out = from >= text.size() ? std::string_view() : std::string_view(text).substr(from, max);
    return true;
  };
}

// The answer of the text read in pieces of each size agrees with the whole
// text's, also where a read gives more than asked (every third, the rest of
// the text); a text longer than a few pieces is read in more than one.
void ExpectPiecesAgree(QXSubjectArea* area, QXQueryProxy* q, const QXQueryWord* w, const std::string& text, bool whole,
                       const std::string& what) {
  // Where the phrase holds, the place of its first hit in the plain reading.
  QXTextProcessor plain(area, q);
  plain.ReadEveryWord(true);
  const int64_t first = plain.CheckPhrases(text, w->Name, w) > 0 ? plain.Items(0)->Position : -1;
  for (const bool generous : {false, true}) {
    for (const uint64_t piece : {1, 9, 40, 130, 1000}) {
      int reads = 0;
      const auto read = ReaderOf(text, generous, reads);
      QXTextProcessor tp(area, q);
      EXPECT_EQ(tp.HasPhraseInPieces(read, w, piece), whole) << what << " piece " << piece << " generous " << generous;
      if (whole) {
        EXPECT_EQ(static_cast<int64_t>(tp.PhraseHitAt()), first) << what << " piece " << piece << " generous " << generous;
      }
      if (!whole && !generous && text.size() > 8 * piece + 2000) {
        EXPECT_GT(reads, 1) << what << " piece " << piece;
      }
    }
  }
}

// Told where the phrase's first pair begins (per segment of the text, as a
// long text's phrase filter tells, also with segments that may but do not
// hold it), the reading passes over the rest and answers as the whole text,
// with the same first hit: the first pair of the first hit begins where the
// hit does.
void ExpectHitStartsAgree(QXSubjectArea* area, QXQueryProxy* q, const QXQueryWord* w, const std::string& text,
                          bool whole, const std::vector<std::pair<uint64_t, uint64_t>>& pairs, uint64_t first_pair,
                          const std::string& what) {
  QXTextProcessor plain(area, q);
  plain.ReadEveryWord(true);
  const int64_t first = plain.CheckPhrases(text, w->Name, w) > 0 ? plain.Items(0)->Position : -1;
  if (whole) {
    EXPECT_NE(std::find(pairs.begin(), pairs.end(), std::make_pair(first_pair, static_cast<uint64_t>(first))),
              pairs.end())
        << what << ": the first hit's first pair is not told where the hit begins";
  }
  for (const uint64_t segment : {8, 64, 300}) {
    for (const bool extra : {false, true}) {
      std::vector<char> may((text.size() + segment - 1) / segment + 1, 0);
      for (const auto& [p, at] : pairs)
        if (p == first_pair) may[at / segment] = 1;
      // Segments that only may (a filter's false passes).
      if (extra)
        for (size_t s = 1; s < may.size(); s += 3) may[s] = 1;
      QXTextProcessor::HitStarts starts;
      starts.first = [&](uint64_t at) {
        for (uint64_t s = at / segment; s < may.size(); ++s)
          if (may[s]) return std::max(at, s * segment);
        return UINT64_MAX;
      };
      for (const auto& [gap, lead] : std::vector<std::pair<uint64_t, uint64_t>>{{1, 16}, {1, 400}, {50, 200}}) {
        starts.least_gap = gap;
        starts.lead_in = lead;
        for (const uint64_t piece : {9, 40, 1000}) {
          int reads = 0;
          const auto read = ReaderOf(text, false, reads);
          QXTextProcessor tp(area, q);
          const std::string where = what + " segment " + std::to_string(segment) + (extra ? " extra" : "") +
                                    " gap " + std::to_string(gap) + " lead " + std::to_string(lead) + " piece " +
                                    std::to_string(piece);
          EXPECT_EQ(tp.HasPhraseInPieces(read, w, piece, &starts), whole) << where;
          if (whole) {
            EXPECT_EQ(static_cast<int64_t>(tp.PhraseHitAt()), first) << where;
          }
        }
      }
    }
  }
}

// The word pairs of the text, read in pieces of each size (and with reads
// that give more than asked) are the whole text's; where the text holds the
// phrase, they hold every pair of the phrase (the phrase filter may never
// turn a hit away). Answers whether they lack a pair of the phrase.
bool ExpectPairsHoldTheHits(QXSubjectArea* area, QXQueryProxy* q, const QXQueryWord* w, const std::string& text,
                            bool whole, const std::string& what) {
  // Each pair with the offset where its first word begins.
  using PairsAt = std::vector<std::pair<uint64_t, uint64_t>>;
  const auto pairs_of = [&](uint64_t piece, bool generous) {
    int reads = 0;
    const auto read = ReaderOf(text, generous, reads);
    PairsAt pairs;
    QXTextProcessor tp(area, nullptr);
    EXPECT_TRUE(tp.WordPairsInPieces(read, piece, [&](uint64_t p, uint64_t at) { pairs.emplace_back(p, at); }))
        << what;
    return pairs;
  };
  const PairsAt all = pairs_of(UINT64_MAX, false);
  for (const bool generous : {false, true})
    for (const uint64_t piece : {1, 9, 40, 130, 1000})
      EXPECT_EQ(pairs_of(piece, generous), all) << what << " piece " << piece << " generous " << generous;
  std::vector<uint64_t> phrase;
  QXTextProcessor tp(area, q);
  if (!tp.PhrasePairs(w, phrase)) return false;
  const auto has = [&](uint64_t p) {
    return std::any_of(all.begin(), all.end(), [p](const auto& e) { return e.first == p; });
  };
  bool lacks = false;
  for (const uint64_t p : phrase) lacks = lacks || !has(p);
  if (whole) {
    EXPECT_FALSE(lacks) << what << ": a text holding the phrase lacks one of its pairs";
  }
  ExpectHitStartsAgree(area, q, w, text, whole, all, phrase.front(), what);
  return lacks;
}

}  // namespace phrase_windows

TEST(TextProcessor, PhraseWindowsAnswerAsTheWholeText) {
  using namespace phrase_windows;
  auto area = MakeArea(kDict);
  const std::vector<std::pair<std::string, Maker>> kinds = {
      {"short number before word.12", [](Gen& g) { return NumberAfterShortToken(g, '.', "5 "); }},
      {"short number before word,12", [](Gen& g) { return NumberAfterShortToken(g, ',', "5 "); }},
      {"short number and NUL before word.12", [](Gen& g) { return NumberAfterShortToken(g, '.', std::string("5\0", 2)); }},
      {"mail address", MailAddress},
      {"run of 300", [](Gen& g) { return LongRun(g, false); }},
      {"run of 301+", [](Gen& g) { return LongRun(g, true); }},
      {"run of 299", DroppedRun},
      {"stop words in a phrase", [](Gen& g) { return GapInPhrase(g, g.Below(2) ? "the" : "OF", "alpha", "\"alpha of omega\""); }},
      {"stop word first", [](Gen& g) { return GapInPhrase(g, "the", "the alpha", "\"the alpha omega\""); }},
      {"short tokens in a phrase", [](Gen& g) { return GapInPhrase(g, g.Below(2) ? "a" : "5", "alpha", "\"alpha omega\""); }},
      {"letters \xA8/\xB8", [](Gen& g) { return GapInPhrase(g, "the", g.Below(2) ? "\xB8lka" : "\xA8LKA", "\"\xA8lka omega\""); }},
      {"repeated phrase words", RepeatedWords},
  };
  for (const auto& [name, make] : kinds) {
    int naive_wrong = 0;
    for (unsigned seed = 1; seed <= 60; ++seed) {
      Gen g(seed * 7919u + static_cast<unsigned>(name.size()));
      Made m = make(g);
      auto q = Query(area.get(), m.phrase);
      ASSERT_EQ(q->Count(), 1) << name;
      const QXQueryWord* w = q->Items(0);
      ASSERT_EQ(w->Kind, kWordPhrase) << name;
      QXTextProcessor full(area.get(), q.get());
      full.ReadEveryWord(true);
      const bool whole = full.CheckPhrases(m.text, w->Name, w) > 0;
      QXTextProcessor fast(area.get(), q.get());
      EXPECT_EQ(fast.HasPhrase(m.text, w), whole) << name << " seed " << seed;
      ExpectPiecesAgree(area.get(), q.get(), w, m.text, whole, name + " seed " + std::to_string(seed));
      ExpectPairsHoldTheHits(area.get(), q.get(), w, m.text, whole, name + " seed " + std::to_string(seed));
      naive_wrong += BackUp200(area.get(), q.get(), w, m.text) != whole;
    }
    // The kind really is a trap for a window that does not look where it
    // begins.
    EXPECT_GT(naive_wrong, 0) << name;
  }
}

// Texts of every trap at random places, with random phrases of their words.
TEST(TextProcessor, PhraseWindowsAnswerAsTheWholeTextOnMixedTexts) {
  using namespace phrase_windows;
  auto area = MakeArea(kDict);
  const char* const kPieces[] = {"5 abc.12x", "7\0abc,12x", "ab@cd.ef", "abc", "12x", "cd", "ef", "the", "of", "a",
                                 "\xB8lka", "\xA8LKA", "omega", "alpha", "echo", "delta", "bcd"};
  const char* const kPhrases[] = {"\"abc 12x\"", "\"cd ef\"", "\"alpha the omega\"", "\"echo echo delta\"",
                                  "\"\xB8lka omega\"", "\"12x abc\"", "\"abc\"", "\"ef cd ab\"", "\"bcd abc\""};
  std::mt19937 rng(12345);
  int agreed_hits = 0, filtered = 0;
  for (int round = 0; round < 400; ++round) {
    Gen g(static_cast<unsigned>(round) + 99u);
    std::string text;
    const int n = 20 + g.Below(200);
    for (int i = 0; i < n; ++i) {
      const int k = g.Below(40);
      if (k < 17) {
        const char* p = kPieces[k];
        text += Gen::Case(k == 1 ? std::string(p, 9) : std::string(p), rng);
      } else if (k < 20) {
        text += std::string(static_cast<size_t>(290 + g.Below(20)), static_cast<char>('a' + g.Below(3)));
      } else {
        text += g.Word();
      }
      text += g.Sep();
    }
    auto q = Query(area.get(), kPhrases[g.Below(9)]);
    const QXQueryWord* w = q->Items(0);
    QXTextProcessor full(area.get(), q.get());
    full.ReadEveryWord(true);
    const bool whole = full.CheckPhrases(text, w->Name, w) > 0;
    QXTextProcessor fast(area.get(), q.get());
    EXPECT_EQ(fast.HasPhrase(text, w), whole) << "round " << round << " " << w->Value;
    ExpectPiecesAgree(area.get(), q.get(), w, text, whole, "round " + std::to_string(round) + " " + w->Value);
    filtered += ExpectPairsHoldTheHits(area.get(), q.get(), w, text, whole, "round " + std::to_string(round) + " " +
                                                                                   w->Value);
    agreed_hits += whole;
  }
  EXPECT_GT(agreed_hits, 20);  // the texts do hold phrases
  EXPECT_GT(filtered, 20);     // and the pairs tell many that do not
}

// The steps read words only around the places of what they look for; every
// step gives the hits of the plain reading, on the same trap texts, for
// words, prefixes and phrases together.
TEST(TextProcessor, StepsInWindowsFindTheHitsOfThePlainReading) {
  using namespace phrase_windows;
  auto area = MakeArea(kDict);
  const char* const kPieces[] = {"5 abc.12x", "7\0abc,12x", "ab@cd.ef", "abc", "12x", "cd", "ef", "the", "of", "a",
                                 "\xB8lka", "\xA8LKA", "omega", "alpha", "echo", "delta", "bcd"};
  const char* const kQueries[] = {"abc", "\"abc 12x\" OR cd", "alph* OR \"echo echo delta\"", "ef OR \"cd ef\" OR 12x",
                                  "\"\xB8lka omega\" OR bcd", "\"alpha the omega\" OR ech*", "omega"};
  std::mt19937 rng(4321);
  int hits = 0;
  for (int round = 0; round < 300; ++round) {
    Gen g(static_cast<unsigned>(round) + 7u);
    std::string text;
    const int n = 20 + g.Below(300);
    for (int i = 0; i < n; ++i) {
      const int k = g.Below(40);
      if (k < 17) {
        const char* p = kPieces[k];
        text += Gen::Case(k == 1 ? std::string(p, 9) : std::string(p), rng);
      } else if (k < 20) {
        text += std::string(static_cast<size_t>(290 + g.Below(20)), static_cast<char>('a' + g.Below(3)));
      } else {
        text += g.Word();
      }
      text += g.Sep();
    }
    auto q = Query(area.get(), kQueries[g.Below(7)]);
    for (const bool all : {false, true}) {
      QXTextProcessor plain(area.get(), q.get()), fast(area.get(), q.get());
      plain.ReadEveryWord(true);
      plain.SetText(text, "TXT");
      fast.SetText(text, "TXT");
      for (int step = 0; step < 1000 && !plain.Done; ++step) {
        if (all) {
          plain.FindAllHits();
          fast.FindAllHits();
        } else {
          EXPECT_EQ(fast.FindNextHits(), plain.FindNextHits()) << "round " << round;
        }
        ASSERT_EQ(HitsOf(fast), HitsOf(plain)) << "round " << round << " step " << step << " all " << all;
      }
      EXPECT_EQ(fast.Done, plain.Done);
      hits += plain.Count();
    }
  }
  EXPECT_GT(hits, 1000);
}

namespace excerpt_pieces {

int sole_phrases = 0;  // the checks with a known first hit made

// What fwtool's excerpt of a text read whole shows: the excerpt around the
// first hit of one first-hit step, or the description (1 or 0 first), and
// that hit (offset, length).
struct Whole {
  int found = 0;
  std::string excerpt;
  std::pair<uint64_t, int> hit;
};
Whole WholeExcerpt(QXSubjectArea* area, QXQueryProxy* q, const std::string& text, int n) {
  QXTextProcessor tp(area, q);
  tp.SetTextView(text, "TXT,EX");
  tp.FindNextHits();
  if (tp.Count() == 0) return {0, tp.GetDescription(), {0, 0}};
  return {1, tp.GetExcerpt(0, n), {static_cast<uint64_t>(tp.Items(0)->Position), tp.Items(0)->Length}};
}

// A reader of text in pieces that notes the furthest byte it gave; a
// generous one gives the whole rest every third read.
QXTextProcessor::PieceReader FarReader(const std::string& text, bool generous, uint64_t& furthest) {
  auto reads = std::make_shared<int>(0);
  return [&text, generous, &furthest, reads](uint64_t from, uint64_t max, std::string_view& out, uint64_t& total) {
    total = text.size();
    if (generous && ++*reads % 3 == 0) max = text.size();
    out = from >= text.size() ? std::string_view() : std::string_view(text).substr(from, max);
    furthest = std::max<uint64_t>(furthest, from + out.size());
    return true;
  };
}

// The excerpt read in pieces of each size is the whole text's; answers the
// furthest byte read with the last size, asked for exactly.
uint64_t ExpectSameExcerpt(QXSubjectArea* area, QXQueryProxy* q, const std::string& text, int n,
                           const std::vector<uint64_t>& pieces, const std::string& what) {
  const auto whole = WholeExcerpt(area, q, text, n);
  uint64_t answer = 0;
  for (const bool generous : {false, true}) {
    for (const uint64_t piece : pieces) {
      uint64_t furthest = 0;
      const auto read = FarReader(text, generous, furthest);
      QXTextProcessor tp(area, q);
      std::string excerpt;
      EXPECT_EQ(tp.ExcerptInPieces(read, "TXT,EX", n, piece, excerpt), whole.found)
          << what << " piece " << piece << " generous " << generous;
      EXPECT_EQ(excerpt, whole.excerpt) << what << " piece " << piece << " generous " << generous;
      std::pair<uint64_t, int> hit{0, 0};
      uint64_t ignored = 0;
      EXPECT_EQ(tp.FirstHitInPieces(FarReader(text, generous, ignored), "TXT,EX", piece, hit.first, hit.second),
                whole.found)
          << what << " piece " << piece;
      EXPECT_EQ(hit, whole.hit) << what << " piece " << piece << " generous " << generous;
      // A query of one phrase: the phrase check's place of the first hit
      // serves, and the text is read only around it.
      if (const QXQueryWord* phrase = tp.SolePhrase("TXT,EX"); phrase && whole.found) {
        QXTextProcessor check(area, q);
        EXPECT_TRUE(check.HasPhraseInPieces(FarReader(text, generous, ignored), phrase, piece)) << what;
        EXPECT_EQ(check.PhraseHitAt(), whole.hit.first) << what << " piece " << piece;
        const uint64_t known = check.PhraseHitAt();
        uint64_t furthest = 0;
        EXPECT_EQ(tp.ExcerptInPieces(FarReader(text, false, furthest), "TXT,EX", n, piece, excerpt, &known), 1) << what;
        EXPECT_EQ(excerpt, whole.excerpt) << what << " piece " << piece << " known hit";
        EXPECT_LE(furthest, known + 3 * 65536) << what;
        ++sole_phrases;
      }
      if (!generous) answer = furthest;
    }
  }
  return answer;
}

}  // namespace excerpt_pieces

// A result's excerpt read in pieces (the text up to a little past its first
// hit, then a window around it) is the excerpt of the text read whole: long
// English and Russian texts with the first hit near the start, in the
// middle, near the end and in the last bytes, for a word, a prefix, an AND,
// a phrase and a phrase with a word; a text without a hit (the
// description); a hit before a long run of blanks (a window that must
// grow); and the trap texts of the phrase windows. A long text is read only
// as far as its hit needs.
TEST(TextProcessor, ExcerptInPiecesIsTheWholeTextsExcerpt) {
  using namespace excerpt_pieces;
  auto area = MakeArea(phrase_windows::kDict);
  const std::string ru_sentence = plat::Utf8ToCp1251(
      "\xD0\x9F\xD1\x80\xD0\xB5\xD0\xB4\xD0\xBB\xD0\xBE\xD0\xB6\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5 "  // Предложение
      "\xD1\x81 \xD0\xBD\xD0\xB5\xD1\x81\xD0\xBA\xD0\xBE\xD0\xBB\xD1\x8C\xD0\xBA\xD0\xB8\xD0\xBC\xD0\xB8 "  // с несколькими
      "\xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xB0\xD0\xBC\xD0\xB8");  // словами
  const std::string ru_gold = plat::Utf8ToCp1251("\xD0\xB7\xD0\xBE\xD0\xBB\xD0\xBE\xD1\x82\xD0\xB0\xD1\x8F");  // золотая
  const std::string ru_needle = plat::Utf8ToCp1251("\xD0\xB8\xD0\xB3\xD0\xBB\xD0\xB0");  // игла
  struct Lang {
    std::string name;
    std::function<std::string(int)> sentence;
    std::string gold, needle;
  };
  const std::vector<Lang> langs = {
      {"English", [](int i) { return "Sentence number " + std::to_string(i) + " has some words in it. "; }, "golden",
       "needle"},
      {"Russian", [&](int i) { return ru_sentence + " " + std::to_string(i) + ". "; }, ru_gold, ru_needle},
  };
  const std::vector<std::pair<std::string, double>> places = {
      {"start", 0.0}, {"near the start", 0.001}, {"middle", 0.5}, {"near the end", 0.999}, {"last bytes", 1.0}};
  int long_reads_checked = 0;
  for (const Lang& lang : langs) {
    std::string filler;
    for (int i = 0; filler.size() < 300000; ++i) filler += lang.sentence(i);
    const std::vector<std::string> queries = {lang.needle, lang.needle.substr(0, 4) + "*", lang.needle + " " + lang.gold,
                                              "\"" + lang.gold + " " + lang.needle + "\"",
                                              "\"" + lang.gold + " " + lang.needle + "\" OR " + lang.needle};
    for (const auto& [where, at] : places) {
      // The hit (a phrase of both words) at a sentence start near the place.
      const std::string hit = lang.gold + " " + lang.needle;
      std::string text;
      if (at >= 1.0) {
        text = filler + hit;  // nothing after it, not even a blank
      } else {
        size_t cut = static_cast<size_t>(at * static_cast<double>(filler.size()));
        cut = cut == 0 ? 0 : filler.find(". ", cut) + 2;
        text = filler.substr(0, cut) + hit + " " + filler.substr(cut);
      }
      for (const std::string& query : queries) {
        auto q = Query(area.get(), query);
        const std::string what = lang.name + " " + where + " " + query;
        const uint64_t furthest = ExpectSameExcerpt(area.get(), q.get(), text, 2, {100, 4096, 65536}, what);
        if (at < 0.01) {
          // Read up to a little past the hit only (pieces of 64 KiB).
          EXPECT_LE(furthest, 2 * 65536u) << what;
          ++long_reads_checked;
        }
      }
    }
    // No hit: the description, from the text's start alone.
    auto none = Query(area.get(), "absent");
    EXPECT_EQ(WholeExcerpt(area.get(), none.get(), filler, 2).found, 0);
    ExpectSameExcerpt(area.get(), none.get(), filler, 2, {1, 100, 4096}, lang.name + " no hit");
    // Nothing to look for in the text's fields (only a word of another
    // field): the same description, and the text is read no further than
    // its first piece, whatever the text holds.
    for (const std::string& query : {"NAME:" + lang.gold, "NAME:" + lang.needle.substr(0, 4) + "*"}) {
      auto other = Query(area.get(), query);
      const std::string text = filler + lang.gold + " " + lang.needle;
      const uint64_t furthest = ExpectSameExcerpt(area.get(), other.get(), text, 2, {100, 4096, 65536}, lang.name + " " + query);
      EXPECT_LE(furthest, 65536u) << lang.name << " " << query;
    }
    // Excerpts of other sizes.
    auto q = Query(area.get(), lang.needle);
    const std::string text = filler.substr(0, 150000) + lang.needle + " " + filler.substr(150000);
    for (const int n : {1, 3, 40}) ExpectSameExcerpt(area.get(), q.get(), text, n, {100, 4096}, lang.name + " n " + std::to_string(n));
  }
  EXPECT_EQ(long_reads_checked, 20);
  // The queries of one phrase alone, and only those, take a known hit.
  for (const char* query : {"\"golden needle\"", "\"golden needle\" OR needle", "golden needle", "NAME:\"golden needle\""}) {
    auto q = Query(area.get(), query);
    QXTextProcessor tp(area.get(), q.get());
    EXPECT_EQ(tp.SolePhrase("TXT,EX") != nullptr, query == std::string("\"golden needle\"")) << query;
  }
  // A hit before a run of blanks longer than any first window.
  {
    auto q = Query(area.get(), "needle");
    const std::string text = Repeat("lead words here. ", 3000) + "start needle" + std::string(200000, ' ') + "\n\n" +
                             Repeat("tail words ", 20);
    ExpectSameExcerpt(area.get(), q.get(), text, 2, {100, 4096}, "blank run");
    const std::string tiny = "needle";
    ExpectSameExcerpt(area.get(), q.get(), tiny, 2, {1, 4096}, "one word");
    ExpectSameExcerpt(area.get(), q.get(), std::string(), 2, {1, 4096}, "empty");
  }
  // The trap texts: words broken differently when read from inside them.
  const char* const kPieces[] = {"5 abc.12x", "7\0abc,12x", "ab@cd.ef", "abc", "12x", "cd", "ef", "the", "of", "a",
                                 "\xB8lka", "\xA8LKA", "omega", "alpha", "echo", "delta", "bcd",
                                 "alpha omega echo", "cd ef", "abc 12x abc"};
  // A word of a phrase beside it: a piece that ends inside the phrase's hit
  // finds that word first.
  const char* const kQueries[] = {"abc",
                                  "\"abc 12x\" OR cd",
                                  "alph* OR \"echo echo delta\"",
                                  "ef OR \"cd ef\" OR 12x",
                                  "\"\xB8lka omega\" OR bcd",
                                  "\"alpha the omega\" OR ech*",
                                  "omega",
                                  "\"cd ef\"",
                                  "\"alpha omega echo\" OR omega",
                                  "\"cd ef\" OR cd",
                                  "\"abc 12x abc\" OR 12x"};
  std::mt19937 rng(777);
  for (int round = 0; round < 300; ++round) {
    phrase_windows::Gen g(static_cast<unsigned>(round) + 31u);
    std::string text;
    const int n = 20 + g.Below(400);
    for (int i = 0; i < n; ++i) {
      const int k = g.Below(60);
      if (k < 20) {
        const char* p = kPieces[k];
        text += phrase_windows::Gen::Case(k == 1 ? std::string(p, 9) : std::string(p), rng);
      } else if (k < 22) {
        text += std::string(static_cast<size_t>(290 + g.Below(20)), static_cast<char>('a' + g.Below(3)));
      } else {
        text += g.Word();
      }
      text += g.Sep();
    }
    auto q = Query(area.get(), kQueries[g.Below(11)]);
    ExpectSameExcerpt(area.get(), q.get(), text, 1 + g.Below(3), {1, 9, 40, 130, 1000},
                      "round " + std::to_string(round));
  }
  EXPECT_GT(sole_phrases, 100);
}

namespace excerpt_hits {

// The finder that marks hits in a shown excerpt (fwtool, the report) finds
// one of the query in it.
bool HoldsAHit(QXSubjectArea* area, QXQueryProxy* q, const std::string& excerpt) {
  QXTextProcessor marks(area, q);
  marks.SetText(excerpt, "TXT,EX");
  for (int guard = 0; !marks.Done && guard < 1000; ++guard) marks.FindAllHits();
  return marks.Count() > 0;
}

// The widths of fwtool's excerpts (2; fwtool hits --lines N) and of the
// browser's and the report's (the option's 2 to 10 lines, 1 from the
// registry).
constexpr int kWidths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

}  // namespace excerpt_hits

// Every excerpt holds its hit, whole: the file of four lines whose hit lies
// in a sentence that began shortly before it and ends well after it (the
// second look for a sentence start, begun at that sentence, passed over it
// and over the hit), and a hit before, at and after a sentence start, at
// the text's start and end, in long and short sentences, after a run of
// delimiters, a long phrase, one spread over 1 KB and a long word, each
// after leads of several lengths, at every width; read whole (the browser,
// the report) and in pieces (fwtool).
TEST(TextProcessor, EveryExcerptHoldsItsHit) {
  using namespace excerpt_hits;
  auto area = MakeArea(phrase_windows::kDict);
  const std::string mount = fwtest::TestEnv::ReadFile(fwtest::Fixture("search/mount_options.txt"));
  ASSERT_EQ(mount.size(), 187u);
  {
    auto q = Query(area.get(), "user");
    QXTextProcessor tp(area.get(), q.get());
    tp.SetText(mount, "TXT,EX");
    ASSERT_EQ(tp.FindNextHits(), 1);
    EXPECT_EQ(tp.GetExcerpt(0, 2),
              "The muFS (multi user File System) equivalents of the above file systems Mount options for the AFFS");
  }
  const std::string lead = Repeat("Lead words here and there. ", 12);
  const std::string words = Repeat("more plain words ", 12);
  const std::string long_phrase = "The muFS (multi user File System) equivalents of the above file systems";
  // A hit of three words over more than 1 KB.
  const std::string spread = "alpha " + Repeat("the of ", 80) + "bravo " + Repeat("of the ", 80) + "charlie";
  const struct Case {
    const char* name;
    std::string text;
    std::string query;
    std::string hit;  // the hit's text, found once in the text
    bool at_start;    // no lead before the text
  } cases[] = {
      {"the four lines", mount, "user", "user", false},
      {"the four lines, a phrase", mount, "\"multi user file system\"", "multi user File System", false},
      // "The" is a stop word: the hit begins with the next.
      {"the four lines, its long line pasted", mount, "\"" + long_phrase + "\"", long_phrase.substr(4), false},
      {"before a sentence start", "Some words before the needle. " + words, "needle", "needle", false},
      {"before a line's start", "Some words before the needle\n" + words, "needle", "needle", false},
      {"at a sentence start", "Some words. Needle begins this one and " + words, "needle", "Needle", false},
      {"just after a sentence start", "Some words. The needle comes early in " + words, "needle", "needle", false},
      {"after a sentence start, long sentence", "Some words!\r\nIt goes on " + Repeat("and on ", 8) + "to the needle and " + words,
       "needle", "needle", false},
      {"text start", "needle " + words, "needle", "needle", true},
      {"text start, a sentence", "Needle. " + words, "needle", "Needle", true},
      {"text end", words + "needle", "needle", "needle", false},
      {"text end, a full stop", words + "needle.", "needle", "needle", false},
      {"text end, a phrase", words + "golden needle", "\"golden needle\"", "golden needle", false},
      {"no sentence start at all", Repeat("words ", 40) + "needle " + Repeat("words ", 40), "needle", "needle", false},
      {"short sentences", Repeat("Ab. Cd! ", 12) + "needle " + Repeat("Ef? Gh; ", 12), "needle", "needle", false},
      {"a long phrase", "Short one. " + Repeat("and on ", 5) + "alpha bravo charlie delta echo foxtrot golf hotel india "
       "juliet kilo lima mike november oscar " + words,
       "\"alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november oscar\"",
       "alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november oscar", false},
      {"a phrase spread over stop words", "Short one. Then " + spread + " and " + words, "\"alpha bravo charlie\"", spread,
       false},
      // "-" is a delimiter: none of the window before the hit is a
      // separator, so its first word lies after the hit.
      {"after a run of delimiters", "Some words " + std::string(70, '-') + "needle and " + words, "needle", "needle", false},
      {"a long word", "Short one. Then " + std::string("needle") + std::string(70, 'x') + " " + words, "needl*",
       "needle" + std::string(70, 'x'), false},
  };
  int checked = 0;
  for (const Case& c : cases) {
    for (const int pad : {0, 1, 5, 30, 49, 50, 51, 60, 99, 100, 101, 149, 160}) {
      if (c.at_start && pad > 0) continue;
      // A lead of pad bytes (a line of its own) moves the hit against the
      // windows the excerpt is looked for in.
      const std::string text = pad == 0 ? c.text : lead.substr(0, static_cast<size_t>(pad)) + "\n" + c.text;
      ASSERT_EQ(text.find(c.hit), text.rfind(c.hit)) << c.name;
      auto q = Query(area.get(), c.query);
      for (const int n : kWidths) {
        const std::string what = std::string(c.name) + " lead " + std::to_string(pad) + " width " + std::to_string(n);
        QXTextProcessor tp(area.get(), q.get());
        tp.SetText(text, "TXT,EX");
        ASSERT_GT(tp.FindNextHits(), 0) << what;
        ASSERT_EQ(static_cast<size_t>(tp.Items(0)->Position), text.find(c.hit)) << what;
        const std::string e = tp.GetExcerpt(0, n);
        EXPECT_NE(e.find(c.hit), std::string::npos) << what << ": " << e;
        EXPECT_TRUE(HoldsAHit(area.get(), q.get(), e)) << what << ": " << e;
        // Read in pieces, with the hit found or known: the same.
        excerpt_pieces::ExpectSameExcerpt(area.get(), q.get(), text, n, {1, 9, 100, 4096}, what);
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 1500);
}

// Every hit of texts of random sentences (ends of every kind, lines, runs
// of blanks) has an excerpt that holds it, at every width: the browser
// steps through them all.
TEST(TextProcessor, EveryHitsExcerptHoldsIt) {
  using namespace excerpt_hits;
  auto area = MakeArea(phrase_windows::kDict);
  auto q = Query(area.get(), "needle*");
  std::mt19937 rng(4242);
  const auto below = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* const kWords[] = {"lorem", "ipsum", "dolor", "sit", "amet", "the", "of", "7", "x", "vivamus"};
  const char* const kEnds[] = {". ", "! ", "? ", "; ", "\n", "\r\n", ".\n\n", "   ", ", ", " "};
  int hits = 0;
  for (int round = 0; round < 150; ++round) {
    std::string text;
    int needles = 0;
    const int sentences = 1 + below(25);
    for (int s = 0; s < sentences; ++s) {
      const int length = 1 + below(below(2) ? 6 : 40);
      for (int i = 0; i < length; ++i) {
        text += below(12) == 0 ? "needle" + std::to_string(needles++) : kWords[below(10)];
        if (i + 1 < length) text += below(15) == 0 ? "  \t " : " ";
      }
      text += kEnds[below(10)];
    }
    if (below(3) == 0) text += "needle" + std::to_string(needles++);  // the last bytes
    QXTextProcessor tp(area.get(), q.get());
    tp.SetText(text, "TXT,EX");
    for (int guard = 0; !tp.Done && guard < 1000; ++guard) tp.FindAllHits();
    ASSERT_EQ(tp.Count(), needles) << text;
    for (int i = 0; i < tp.Count(); ++i) {
      const QXTextBlock* h = tp.Items(i);
      const std::string word = text.substr(static_cast<size_t>(h->Position), static_cast<size_t>(h->Length));
      for (const int n : kWidths) {
        const std::string e = tp.GetExcerpt(i, n);
        // The needles are told apart by their numbers: the word, then no
        // digit.
        bool held = false;
        for (size_t at = e.find(word); !held && at != std::string::npos; at = e.find(word, at + 1))
          held = at + word.size() == e.size() || !std::isdigit(static_cast<unsigned char>(e[at + word.size()]));
        EXPECT_TRUE(held) << "round " << round << " hit " << word << " width " << n << ": " << e;
        ++hits;
      }
    }
  }
  EXPECT_GT(hits, 5000);
}

TEST(TextProcessor, AddHitKeepsOnePerPosition) {
  QXTextProcessor tp(nullptr, nullptr);
  tp.AddHit(new QXTextBlock("a", 5, 3));
  tp.AddHit(new QXTextBlock("b", 1, 2));
  tp.AddHit(new QXTextBlock("c", 5, 2));  // shorter: dropped
  tp.AddHit(new QXTextBlock("d", 1, 4));  // longer: replaces
  tp.AddHit(new QXTextBlock("e", 5, 3));  // as long: the old one stays
  EXPECT_EQ(HitsOf(tp), (Hits{{1, 4}, {5, 3}}));
  EXPECT_EQ(tp.Items(0)->Title, "d");
  EXPECT_EQ(tp.Items(1)->Title, "a");
  EXPECT_EQ(tp.Items(1)->ID, 5);
}

TEST(TextProcessor, PumpsMessagesAndRefusesReentry) {
  auto area = MakeArea();
  auto q = Query(area.get(), "walk OR \"big data\"");
  QXTextProcessor tp(area.get(), q.get());
  struct Reentrant : fwtest::RecordingUi {
    std::function<void()> on_pump;
    void ProcessMessages() override {
      ++pumps;
      if (on_pump) on_pump();
    }
  } ui;
  int refused = 0;
  ui.on_pump = [&] {
    // A message handler that tries to step or change the text meanwhile.
    tp.SetText("other text", "TXT");
    refused += tp.FindNextHits() == 0;
    tp.FindAllHits();
    refused += tp.CheckPhrases("x", "TXT") == 0;
  };
  const std::string text = Repeat("walk big data ", 50);
  tp.SetText(text, "TXT");
  while (!tp.Done) tp.FindAllHits();
  EXPECT_EQ(tp.Count(), 100);
  EXPECT_EQ(tp.Text, text);
  EXPECT_GE(ui.pumps, 100);
  EXPECT_EQ(refused, 2 * ui.pumps);
}

TEST(TextProcessor, SqueezeBlanks) {
  struct Case {
    const char* text;
    bool keep;
    const char* squeezed;
  } cases[] = {
      {"", false, ""},
      {"a   b c d e", false, "a b c d e"},
      {"a\t\tb\r\n\r\nc d e f", false, "a b c d e f"},
      {"a\r\n\r\nb  c d e f", true, "a\nb c d e f"},
      {"a \n b cdefg", true, "a b cdefg"},
      // A run that starts in the last four characters stays.
      {"abcdef  g", false, "abcdef  g"},
      {"a  b", false, "a  b"},
      {"\xC0\xE1  \xFF wxyz", false, "\xC0\xE1 \xFF wxyz"},
  };
  for (const auto& c : cases) EXPECT_EQ(QXTextProcessor::SqueezeBlanks(c.text, c.keep), c.squeezed) << c.text;
}

TEST(TextProcessor, Description) {
  auto area = MakeArea();
  QXTextProcessor tp(area.get(), nullptr);
  struct Case {
    const char* text;
    const char* description;
  } cases[] = {
      {"", "No description"},
      {"!!! ??? ... ,,,", "No description"},
      {"Hello world. This is a test. More text here.", "Hello world. This is a test. "},
      {"A long first sentence that is enough. Second one.", "A long first sentence that is enough. "},
      {"Line one\r\n\r\nLine   two\tis here\nand more words to come", "Line one Line two is here "},
  };
  for (const auto& c : cases) {
    tp.SetText(c.text, "TXT");
    EXPECT_EQ(tp.GetDescription(), c.description) << c.text;
  }
  // At most five sentences however short they are.
  tp.SetText(Repeat("Ab. ", 100), "TXT");
  EXPECT_LE(tp.GetDescription().size(), 30u);
}

TEST(TextProcessor, Excerpts) {
  auto area = MakeArea();
  auto q = Query(area.get(), "needle");
  QXTextProcessor tp(area.get(), q.get());
  std::string text;
  for (int i = 0; i < 60; ++i)
    text += "Sentence number " + std::to_string(i) + " has " + (i == 40 ? "a needle" : "some words") + " in it. ";
  tp.SetText(text, "TXT");
  ASSERT_GT(tp.FindNextHits(), 0);
  const std::string e = tp.GetExcerpt(0, 2);
  EXPECT_NE(e.find("needle"), std::string::npos) << e;
  EXPECT_EQ(e.rfind("Sentence number ", 0), 0u) << e;  // from a sentence start
  EXPECT_GE(e.size(), 100u);
  EXPECT_LT(e.size(), 300u);
  EXPECT_EQ(tp.Items(0)->Title, e);
  EXPECT_EQ(tp.GetExcerpt(1, 2), "");
  EXPECT_EQ(tp.GetExcerpt(-1, 2), "");

  // A hit near the start: the excerpt starts with the text.
  tp.SetText("Intro here needle and " + Repeat("more words ", 50), "TXT");
  ASSERT_GT(tp.FindNextHits(), 0);
  EXPECT_EQ(tp.Items(0)->Position, 11);
  EXPECT_EQ(tp.GetExcerpt(0, 1).rfind("Intro here needle", 0), 0u);

  // A hit at or beyond the end of the text, and a text that is mostly blanks.
  tp.SetText("short", "TXT");
  tp.AddHit(new QXTextBlock("", 5, 1));
  EXPECT_EQ(tp.GetExcerpt(0, 1), "");
  const std::string blanks = "start needle" + std::string(200000, ' ') + "\n\n" + Repeat("tail words ", 20);
  tp.SetText(blanks, "TXT");
  ASSERT_GT(tp.FindNextHits(), 0);
  const std::string b = tp.GetExcerpt(0, 2);
  EXPECT_EQ(b.rfind("start needle tail words", 0), 0u) << b.substr(0, 60);
  EXPECT_GE(b.size(), 100u);
}

TEST(TextProcessor, MarkedTextGoesIntoAReportEscaped) {
  fwtest::TestEnv env(false);
  auto area = MakeArea();
  auto q = Query(area.get(), "plan OR \"big data\"");
  QXTextProcessor tp(area.get(), q.get());
  tp.SetText("if a<b & plan: <script>big data</script>", "TXT,EX");
  while (!tp.Done) tp.FindAllHits();
  ASSERT_EQ(tp.Count(), 2);
  QXXmlNode root("Report");
  QXXmlNode* extract = root.AddChild("TextExtract");
  tp.AppendMarkedText(*extract, "<font color='red'>", "</font>");
  EXPECT_EQ(extract->GetValue(), tp.Text.substr(0, 9) + "<font color='red'>plan</font>: <script><font color='red'>big data</font></script>");
  ASSERT_EQ(extract->MarkupSpans().size(), 4u);

  const std::string tpl = env.WriteFile("t/r.html", "<p><% DOC.TEXTEXTRACT %></p>");
  TDWP engine(nullptr, TDWPFormat::Html);
  std::string html;
  ASSERT_EQ(engine.Process(&root, tpl, html), 0);
  EXPECT_EQ(html,
            "<p>if a&lt;b &amp; <font color='red'>plan</font>: &lt;script&gt;<font color='red'>big data</font>"
            "&lt;/script&gt;</p>");
}
