// The hit finder: word, prefix and phrase hits, stepping without losing a
// hit, the phrase check, description, excerpts, squeezing, the hit markup of
// a report value, and fwtool hits against grep on plain words.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>

#include "core/Qxsubject.h"
#include "core/Qxtemplate.h"
#include "core/Qxxml.h"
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
  EXPECT_EQ(p->Status, kQueryParsed) << text;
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
  EXPECT_EQ(out, "status 147\n");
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
