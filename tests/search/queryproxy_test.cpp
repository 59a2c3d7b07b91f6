// The query proxy: preparing the text (quoted blanks, field groups), query
// words (fields, phrases, ranges, prefixes, ignored words), statuses, plan
// evaluation, ranking, cutting, hit fields, and fwtool query words.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <tuple>

#include "core/Qxsubject.h"
#include "search/Qxqueryproxy.h"
#include "tests/support/TestEnv.h"

namespace {

// A subject area whose word breaker is built from texts in memory.
std::unique_ptr<QXSubjectArea> MakeProxyArea(const std::string& dict_ini = {}) {
  auto area = std::make_unique<QXSubjectArea>(std::string());
  QXDictionaryTexts t;
  t.DictIni = dict_ini.empty()
                  ? "[Dictionary]\nMinWordLen=2\nMaxWordLen=32\nFlags=0\nWildChar=*\nAllowDelimiters=-\n"
                  : dict_ini;
  t.StopWords = "the\nof\n";
  t.Endings = "ing\ns\ned\n";
  area->WordBreaker = std::make_unique<QXWordsAdapter>("", t);
  area->DefaultRec = "TXT";
  return area;
}

struct WordView {
  std::string name, value;
  char kind;
  int ignored;
  bool operator==(const WordView&) const = default;
};

std::ostream& operator<<(std::ostream& os, const WordView& w) {
  return os << "{" << w.name << ":" << w.value << " " << w.kind << " " << w.ignored << "}";
}

// The words of a parse in a fixed order (the translator numbers the terms
// in its own order).
std::vector<WordView> Words(const QXQueryProxy& p) {
  std::vector<WordView> v;
  for (const QXQueryWord* w : p) v.push_back({w->Name, w->Value, w->Kind, w->Ignored});
  std::sort(v.begin(), v.end(), [](const WordView& a, const WordView& b) {
    return std::tie(a.name, a.value, a.kind, a.ignored) < std::tie(b.name, b.value, b.kind, b.ignored);
  });
  return v;
}

std::vector<WordView> Sorted(std::vector<WordView> v) {
  std::sort(v.begin(), v.end(), [](const WordView& a, const WordView& b) {
    return std::tie(a.name, a.value, a.kind, a.ignored) < std::tie(b.name, b.value, b.kind, b.ignored);
  });
  return v;
}

TIDList WeightedIds(std::initializer_list<std::pair<uint32_t, uint32_t>> id_weight) {
  TIDList l;
  for (auto [id, w] : id_weight) l.Add(MakeIdEntry(w, id));
  return l;
}

}  // namespace

TEST(QueryProxy, PreparesQuotedBlanksAndFieldGroups) {
  struct Case {
    const char* text;
    const char* prepared;
  } cases[] = {
      {"\"x y\" NAME:(a b)", "\"x^y\"  (NAME:a NAME:b ) "},
      {"NAME:(a OR b)", " (NAME:a OR NAME:b ) "},
      // Only whole operator items stay bare; D, R and T are words.
      {"F:(d r t and || !)", " (F:d F:r F:t and || ! ) "},
      // A group after an ordinary parenthesis is left as typed.
      {"(a b) NAME:(c d)", "(a b) NAME:(c d)"},
      {"x (a) NAME:(c)", " x (a) NAME:(c)"},
      {"x NAME:(a) SUBJ:(b c) y", "x  (NAME:a )   (SUBJ:b SUBJ:c )  y"},
      // An open group stays as typed, for the translator to reject.
      {"NAME:(a b", "NAME:(a b"},
      // Quoted parentheses do not close the group.
      {"NAME:(\"a)b\" c)", " (NAME:\"a)b\" NAME:c ) "},
      {"DATE:[2001 2002] x", "DATE:[2001^2002] x"},
  };
  for (const auto& c : cases) {
    std::string t = c.text;
    ProtectQuotedBlanks(t);
    EXPECT_EQ(ExpandFieldGroups(t), c.prepared) << c.text;
  }
}

TEST(QueryProxy, WordsFromTerms) {
  struct Case {
    const char* term;
    WordView word;
  } cases[] = {
      {"WORD", {"", "WORD", '=', 0}},
      {"NAME:X", {"NAME", "X", '=', 0}},
      {"NAME:", {"NAME", "", '=', 0}},
      {"\"BIG^DATA\"", {"", "BIG DATA", 'T', 0}},
      {"NAME:\"BIG^DATA\"", {"NAME", "BIG DATA", 'T', 0}},
      // A colon inside a phrase makes no field.
      {"\"A:B^C\"", {"", "A:B C", 'T', 0}},
      {"DATE:[2001^2002]", {"DATE", "2001 2002", 'R', 0}},
      {"[A^[B]^C]", {"", "A [B] C", 'R', 0}},
      {"DATE:[2001", {"DATE", "", 'R', 0}},
      {":ABC", {"", ":ABC", '=', 0}},
  };
  for (const auto& c : cases) {
    const QXQueryWord w(c.term);
    EXPECT_EQ((WordView{w.Name, w.Value, w.Kind, w.Ignored}), c.word) << c.term;
    EXPECT_EQ(w.IDs.Count(), 0);
    EXPECT_TRUE(w.Weights.empty());
  }
}

TEST(QueryProxy, ParseMakesNormalisedWords) {
  auto area = MakeProxyArea();
  struct Case {
    const char* query;
    std::vector<WordView> words;
  } cases[] = {
      {"walking the x", {{"", "WALKING", '=', 0}, {"", "", '=', 1}, {"", "", '=', 1}}},
      // The field's value is searched, however short, never the field name.
      {"NAME:x NAME: TXT:ab", {{"NAME", "", '=', 1}, {"NAME", "", '=', 1}, {"TXT", "AB", '=', 0}}},
      {"comput* NAME:walk*", {{"", "COMPUT*", '=', 0}, {"NAME", "WALK*", '=', 0}}},
      // A value the breaker cuts into several words is their phrase (a prefix
      // keeps its first word); "#a" is reduced to one character.
      {"foo.bar #a", {{"", "FOO BAR", 'T', 0}, {"", "", '=', 1}}},
      {"NAME:kobject.txt NAME:report.doc*", {{"NAME", "KOBJECT TXT", 'T', 0}, {"NAME", "REPORT*", '=', 0}}},
      {"e-mail", {{"", "E-MAIL", '=', 0}}},
      // Ranges and phrases keep their text.
      {"DATE:[2004.01.05-2004.03.31] SIZE:[10 20]",
       {{"DATE", "2004.01.05-2004.03.31", 'R', 0}, {"SIZE", "10 20", 'R', 0}}},
      {"\"big data\" NAME:(a bc)", {{"", "BIG DATA", 'T', 0}, {"NAME", "", '=', 1}, {"NAME", "BC", '=', 0}}},
      {"\"walking\"", {{"", "WALKING", 'T', 0}}},
      // An unbalanced quote makes the rest one phrase.
      {"a \"b c OR d", {{"", "B C OR D", 'T', 0}, {"", "", '=', 1}}},
      // Brackets inside an open quote are text: no range, the rest is the
      // phrase.
      {"aa bb\"c [1 2]", {{"", "AA", '=', 0}, {"", "BB\"C [1 2]", 'T', 0}}},
  };
  for (const auto& c : cases) {
    QXQueryProxy p("QueryProxy", area.get(), c.query);
    EXPECT_EQ(p.Status, QR_OK) << c.query;
    EXPECT_EQ(p.Title, c.query);
    EXPECT_EQ(Words(p), Sorted(c.words)) << c.query;
  }
}

TEST(QueryProxy, StatusOfAParse) {
  auto area = MakeProxyArea();
  QXQueryProxy p("QueryProxy");
  for (const char* bad : {"NOT (a", "(a", "a)", "a OR NOT b", "", "   ", "NOT a", "NAME:(a b"}) {
    EXPECT_EQ(p.ParseQuery(bad, area.get()), QR_BAD_QUERY) << bad;
    EXPECT_EQ(p.Count(), 0) << bad;
    p.Evaluate();  // does nothing
    EXPECT_EQ(p.Results.Count(), 0);
  }
  // A parse clears the previous query and the browser's sort choice.
  p.SortField = "NAME";
  p.SortFlag = 1;
  p.Truncated = 1;
  p.AddSubProxy(new QXQueryProxy("Expand"));
  EXPECT_EQ(p.ParseQuery("a b", nullptr), QR_OK);  // no breaker: words as typed
  EXPECT_EQ(p.Count(), 2);
  EXPECT_EQ(p.SubProxies.Count(), 0);
  EXPECT_TRUE(p.SortField.empty());
  EXPECT_EQ(p.SortFlag, 0);
  EXPECT_EQ(p.Truncated, 0);

  // The implicit operator is the proxy's.
  p.ImplicitOperator = "|";
  ASSERT_EQ(p.ParseQuery("aa bb", area.get()), QR_OK);
  EXPECT_EQ(p.Translator.IndexPlan, "0|1");

  // The simple language when the dictionary says so; no language at all for
  // another Flags value.
  auto simple = MakeProxyArea("[Dictionary]\nMinWordLen=2\nMaxWordLen=32\nFlags=1\n");
  QXQueryProxy s("QueryProxy", simple.get(), "(aa bb)");
  EXPECT_EQ(s.Status, QR_OK);
  auto none = MakeProxyArea("[Dictionary]\nMinWordLen=2\nMaxWordLen=32\nFlags=2\n");
  QXQueryProxy n("QueryProxy", none.get(), "aa bb");
  EXPECT_EQ(n.Status, QR_BAD_QUERY);
  EXPECT_EQ(n.Count(), 0);
}

TEST(QueryProxy, RangeSyntax) {
  struct Case {
    const char* value;
    const char* low;
    const char* high;
  } cases[] = {
      {"2001 2002", "2001", "2002"},     {"2001-2002", "2001", "2002"},
      {"2001 - 2002", "2001", "2002"},   {"2004.01.05-2004.03.31", "2004.01.05", "2004.03.31"},
      {" 2001  2002 ", "2001", "2002"},  {"-5 10", "-5", "10"},
      {"2001-", "2001", ""},             {"-2002", "", "2002"},
      {"- 2002", "", "2002"},            {"2001", "2001", "2001"},
      {"A B C", "A", "B C"},
  };
  for (const auto& c : cases) {
    std::string low, high;
    EXPECT_TRUE(SplitRangeValue(c.value, low, high)) << c.value;
    EXPECT_EQ(low, c.low) << c.value;
    EXPECT_EQ(high, c.high) << c.value;
  }
  std::string low, high;
  EXPECT_FALSE(SplitRangeValue("  ", low, high));
  // The range a query names reaches the search with these bounds.
  auto area = MakeProxyArea();
  QXQueryProxy p("QueryProxy", area.get(), "DATE:[2004.01.05 2004.03.31]");
  ASSERT_EQ(p.Count(), 1);
  ASSERT_TRUE(SplitRangeValue(p.Items(0)->Value, low, high));
  EXPECT_EQ(low, "2004.01.05");
  EXPECT_EQ(high, "2004.03.31");
}

TEST(QueryProxy, EvaluateSkipsIgnoredWords) {
  auto area = MakeProxyArea();
  QXQueryProxy p("QueryProxy", area.get(), "alpha the beta NOT gamma");
  ASSERT_EQ(p.Status, QR_OK);
  // Terms in plan order: ALPHA, THE (ignored), BETA, GAMMA.
  auto word = [&](const char* value) {
    for (QXQueryWord* w : p)
      if (w->Value == value) return w;
    return static_cast<QXQueryWord*>(nullptr);
  };
  ASSERT_TRUE(word("ALPHA") && word("BETA") && word("GAMMA"));
  word("ALPHA")->IDs = WeightedIds({{1, 10}, {2, 20}, {3, 30}, {4, 40}});
  word("BETA")->IDs = WeightedIds({{4, 1}, {3, 1}, {2, 1}});
  word("GAMMA")->IDs = WeightedIds({{3, 1}});
  p.Evaluate();
  std::vector<uint32_t> ids;
  for (uint32_t e : p.Results.Entries()) ids.push_back(e);
  EXPECT_EQ(ids, (std::vector<uint32_t>{MakeIdEntry(20, 2), MakeIdEntry(40, 4)}));
  EXPECT_EQ(p.Total, 2);
  for (const QXQueryWord* w : p) EXPECT_EQ(w->Evaluated, 1);
}

TEST(QueryProxy, RanksOnOneScale) {
  QXQueryProxy p("QueryProxy", nullptr, "aa OR bb");
  ASSERT_EQ(p.Count(), 2);
  // N = 100: A weighs 200*100/2 and 100*100/2, B 51*100/1; rescaled A gives
  // 255 and 127, B 130; document 1 then has 255 * 130 / 255 = 130.
  p.Items(0)->IDs = WeightedIds({{1, 200}, {2, 100}});
  p.Items(1)->IDs = WeightedIds({{1, 51}});
  p.Evaluate();
  p.RankResults(100);
  EXPECT_FLOAT_EQ(p.Items(0)->MaxWeight, 10000);
  EXPECT_EQ(p.Items(0)->IDs.GetWeight(0), 255u);
  EXPECT_EQ(p.Items(0)->IDs.GetWeight(1), 127u);
  EXPECT_EQ(p.Items(1)->IDs.GetWeight(0), 130u);
  ASSERT_EQ(p.Results.Count(), 2);
  EXPECT_EQ(p.Results.GetID(0), 1u);
  EXPECT_EQ(p.Results.GetWeight(0), 255u);
  EXPECT_EQ(p.Results.GetWeight(1), 249u);  // 127 / 130 * 255

  // One word: its best document gets 255, none gets 0.
  QXQueryProxy one("QueryProxy", nullptr, "aa");
  one.Items(0)->IDs = WeightedIds({{5, 3}, {6, 200}, {7, 0}});
  one.Evaluate();
  one.RankResults(1000);
  EXPECT_EQ(one.Results.GetWeight(1), 255u);
  EXPECT_EQ(one.Results.GetWeight(0), 3u);
  EXPECT_EQ(one.Results.GetWeight(2), 1u);

  // An empty zone or an empty result gives no division by zero.
  one.RankResults(0);
  for (int i = 0; i < one.Results.Count(); ++i) EXPECT_GE(one.Results.GetWeight(i), 1u);
  QXQueryProxy empty("QueryProxy", nullptr, "aa");
  empty.Evaluate();
  empty.RankResults(10);
  EXPECT_EQ(empty.Results.Count(), 0);
}

TEST(QueryProxy, RankingMatchesADirectComputation) {
  // Random lists of three words with repeated ids: each result's byte from
  // the formula, computed here without sorting or hashing.
  std::mt19937 rng(15);
  for (int round = 0; round < 20; ++round) {
    QXQueryProxy p("QueryProxy", nullptr, "aa OR bb OR cc");
    ASSERT_EQ(p.Count(), 3);
    for (QXQueryWord* w : p)
      for (int i = 0, n = 1 + static_cast<int>(rng() % 60); i < n; ++i)
        w->IDs.Add(MakeIdEntry(rng() % 256, 1 + rng() % 50));
    std::vector<std::vector<uint32_t>> before;
    for (const QXQueryWord* w : p) before.push_back(w->IDs.Entries());
    p.Evaluate();
    const uint32_t docs = 1 + rng() % 1000;
    p.RankResults(docs);

    float max = 0;
    std::vector<std::vector<float>> weights;
    for (const auto& e : before) {
      std::vector<float> wv;
      for (uint32_t x : e) wv.push_back(static_cast<float>((long double)(x >> 24) * docs / e.size()));
      for (float f : wv) max = std::max(max, f);
      weights.push_back(wv);
    }
    std::vector<float> f;
    for (uint32_t r : p.Results.Entries()) {
      float v = 0;
      for (size_t k = 0; k < before.size(); ++k) {
        for (size_t i = 0; i < before[k].size(); ++i) {
          if ((before[k][i] & kIdMask) != (r & kIdMask)) continue;
          uint32_t b = max > 0 ? static_cast<uint32_t>(weights[k][i] / (long double)max * 255) : 0;
          if (b == 0) b = 1;
          v = v == 0 ? b : static_cast<float>(v * (long double)b * (1.0L / 255.0L));
          break;  // the first entry of an id
        }
      }
      f.push_back(v);
    }
    const float d = *std::max_element(f.begin(), f.end());
    for (size_t i = 0; i < f.size(); ++i) {
      uint32_t b = static_cast<uint32_t>(f[i] / (long double)d * 255);
      if (b == 0) b = 1;
      EXPECT_EQ(p.Results.GetWeight(static_cast<int>(i)), b) << "round " << round << " result " << i;
    }
  }
}

TEST(QueryProxy, TruncateAndHitFields) {
  QXQueryProxy p("QueryProxy", nullptr, "NAME:aa OR TXT:bb");
  ASSERT_EQ(p.Count(), 2);
  p.Items(0)->IDs = WeightedIds({{1, 9}, {2, 9}, {0x1000002, 9}});
  p.Items(1)->IDs = WeightedIds({{2, 9}, {3, 9}});
  p.Evaluate();
  ASSERT_EQ(p.Total, 3);
  EXPECT_EQ(p.Truncate(3), 0);
  EXPECT_EQ(p.Truncate(5), 0);
  EXPECT_EQ(p.Results.Count(), 3);
  EXPECT_EQ(p.Truncate(2), 1);
  EXPECT_EQ(p.Results.Count(), 2);
  EXPECT_EQ(p.Total, 3);
  EXPECT_EQ(p.Truncate(-1), 1);
  EXPECT_EQ(p.Results.Count(), 0);

  auto* sub = new QXQueryProxy("Expand", nullptr, "SUBJ:aa");
  sub->Items(0)->IDs = WeightedIds({{3, 1}});
  p.AddSubProxy(sub);
  EXPECT_EQ(p.GetHitFields(2), ",NAME,TXT,");
  EXPECT_EQ(p.GetHitFields(3), "SUBJ,,TXT,");
  EXPECT_EQ(p.GetHitFields(1), ",NAME,");
  EXPECT_EQ(p.GetHitFields(9), ",");
}

TEST(QueryProxy, FwtoolQueryWords) {
  fwtest::TestEnv env;
  const std::string tool = fwtest::BuildDir() + "/fwtool";
  std::string out;
  ASSERT_EQ(fwtest::RunProgram({tool, "query", "words", "NAME:x \"big data\" DATE:[2001 2002] walk*"}, &out), 0);
  EXPECT_NE(out.find("kind== ignored=1 field=NAME value=\n"), std::string::npos) << out;
  EXPECT_NE(out.find("kind=T ignored=0 field= value=BIG DATA\n"), std::string::npos) << out;
  EXPECT_NE(out.find("kind=R ignored=0 field=DATE value=2001 2002\n"), std::string::npos) << out;
  EXPECT_NE(out.find("kind== ignored=0 field= value=WALK*\n"), std::string::npos) << out;
  EXPECT_EQ(fwtest::RunProgram({tool, "query", "words", "NOT (a"}, &out), 1);
  EXPECT_EQ(out, "status " + std::to_string(QR_BAD_QUERY) + "\n");
  ASSERT_EQ(fwtest::RunProgram({tool, "query", "words", "--or", "aa bb"}, &out), 0);
  EXPECT_NE(out.find("plan 0|1\n"), std::string::npos) << out;
}

// Inside double quotes everything is text: operators, parentheses, braces
// and square brackets become escapes that the translator passes over, and
// the word's value has them back; the escape byte itself turns back too.
TEST(QueryProxy, QuotedOperatorsAreText) {
  const std::string esc = "\x98";
  struct Case {
    std::string text, prepared;
  } cases[] = {
      {"\"a (b) | c\" (d)", "\"a " + esc + "1b" + esc + "2 " + esc + "7 c\" (d)"},
      {"\"[x] {y} !&\"", "\"" + esc + "3x" + esc + "4 " + esc + "5y" + esc + "6 " + esc + "8" + esc + "9\""},
      {"a|b \"open (", "a|b \"open " + esc + "1"},
      {"x" + esc + "y \"" + esc + "\"", "x" + esc + "0y \"" + esc + "0\""},
      {"NAME:(a b)", "NAME:(a b)"},
  };
  for (const auto& c : cases) {
    std::string t = c.text;
    ProtectQuotedOperators(t);
    EXPECT_EQ(t, c.prepared) << c.text;
  }
  auto area = MakeProxyArea();
  struct Parse {
    const char* query;
    std::vector<WordView> words;
  } parses[] = {
      {"\"value (if any) is stored\"", {{"", "VALUE (IF ANY) IS STORED", 'T', 0}}},
      {"\"modules = [ ext\"", {{"", "MODULES = [ EXT", 'T', 0}}},
      {"\"a|b !c && dd\" ee", {{"", "A|B !C && DD", 'T', 0}, {"", "EE", '=', 0}}},
      {"NAME:(\"xx (yy\" zz)", {{"NAME", "XX (YY", 'T', 0}, {"NAME", "ZZ", '=', 0}}},
      {"\"\x98 sign\"", {{"", "\x98 SIGN", 'T', 0}}},
  };
  for (const auto& c : parses) {
    QXQueryProxy p("QueryProxy", area.get(), c.query);
    EXPECT_EQ(p.Status, QR_OK) << c.query;
    EXPECT_EQ(Words(p), Sorted(c.words)) << c.query;
  }
}

// A word is cut as running text is: a one-letter piece is dropped where it
// ends the word too, a phrase of nothing else is ignored, and a phrase's
// candidates are its words ANDed, never read as operators.
TEST(QueryProxy, WordsAreCutAsRunningText) {
  auto area = MakeProxyArea("[Dictionary]\nMinWordLen=2\nMaxWordLen=32\nFlags=0\nWildChar=*\n");
  struct Case {
    const char* query;
    std::vector<WordView> words;
  } cases[] = {
      {"user's", {{"", "USER", '=', 0}}},
      {"GPL-2 v2.6", {{"", "GPL", '=', 0}, {"", "V2", '=', 0}}},
      {"\"user's\"", {{"", "USER", 'T', 0}}},
      {"a's", {{"", "", '=', 1}}},
      {"ab-cd-e", {{"", "AB CD", 'T', 0}}},
      {"\"a b\" \"the of\"", {{"", "", 'T', 1}, {"", "", 'T', 1}}},
      {"\"section 2\"", {{"", "SECTION 2", 'T', 0}}},
      // A prefix is the beginning of its first word, however short.
      {"x*", {{"", "X*", '=', 0}}},
  };
  for (const auto& c : cases) {
    QXQueryProxy p("QueryProxy", area.get(), c.query);
    EXPECT_EQ(p.Status, QR_OK) << c.query;
    EXPECT_EQ(Words(p), Sorted(c.words)) << c.query;
  }
  QXQueryProxy f("Fulltext");
  ASSERT_EQ(f.ParsePhraseWords("VALUE (IF ANY) IS NOT THE VALUE'S OR STORED 2", area.get()), QR_OK);
  EXPECT_EQ(Words(f), Sorted({{"", "VALUE", '=', 0},
                              {"", "IF", '=', 0},
                              {"", "ANY", '=', 0},
                              {"", "IS", '=', 0},
                              {"", "NOT", '=', 0},
                              {"", "", '=', 1},
                              {"", "OR", '=', 0},
                              {"", "STORED", '=', 0}}));
  EXPECT_EQ(f.Translator.IndexPlan, "0&1&2&3&4&5&6&7");
  // The words stand in the order a query of them gives its terms (the
  // candidates keep the first one's relevance bytes).
  QXQueryProxy q("QueryProxy", area.get(), "page cache kernel zone");
  ASSERT_EQ(f.ParsePhraseWords("PAGE CACHE KERNEL ZONE", area.get()), QR_OK);
  ASSERT_EQ(f.Count(), q.Count());
  for (int i = 0; i < q.Count(); ++i) EXPECT_EQ(f.Items(i)->Value, q.Items(i)->Value) << i;
}

// Where a query the language cannot take goes wrong: the token as typed
// and its offset. And for random queries: the proxy refuses exactly those
// in which the locator finds such a token.
TEST(QueryProxy, ASyntaxErrorNamesItsToken) {
  struct Case {
    const char* query;
    const char* token;
    size_t offset;
  } cases[] = {
      {"alpha AND (beta", "(", 10},
      {"alpha AND", "AND", 6},
      {"OR alpha", "OR", 0},
      {"alpha ()", "()", 6},
      {"alpha ( ) beta", "( )", 6},
      {"a OR NOT b", "NOT", 5},
      {"a NOT AND b", "AND", 6},
      {"a NOT | b", "|", 6},
      {"a & | b", "|", 4},
      {"a | & b", "&", 4},
      {"(a NOT)", ")", 6},
      {"a) b", ")", 1},
      {"((a) b", "(", 0},
      {"NOT a", "NOT", 0},
      {"!a", "!", 0},
      {"NOT NOT a", "NOT", 0},
      {"AND NOT (a)", "NOT", 4},  // an AND NOT that opens the query negates
      {"x OR (NOT y)", "NOT", 6},
      {"NOT (a b)", "NOT", 0},
      {"NAME:(a OR)", ")", 10},
      {"\"a (b\" AND", "AND", 7},
      {"\"a OR b\" |", "|", 9},
      {"a&&|b", "|", 3},
      {"DATE:[1 2] (", "(", 11},
  };
  auto area = MakeProxyArea();
  for (const auto& c : cases) {
    QXQueryProxy p("QueryProxy", area.get(), c.query);
    EXPECT_EQ(p.Status, QR_BAD_QUERY) << c.query;
    EXPECT_EQ(p.ErrorToken, c.token) << c.query;
    EXPECT_EQ(p.ErrorOffset, c.offset) << c.query;
  }
  // With the implicit OR a branch of excluded words alone is refused.
  QXQueryProxy alone("QueryProxy");
  alone.ImplicitOperator = "|";
  EXPECT_EQ(alone.ParseQuery("aa (NOT bb)", area.get()), QR_BAD_QUERY);
  EXPECT_EQ(alone.ErrorToken, "NOT");
  EXPECT_EQ(alone.ParseQuery("NOT aa bb", area.get()), QR_BAD_QUERY);
  EXPECT_EQ(alone.ErrorOffset, 0u);
  EXPECT_EQ(alone.ParseQuery("aa bb", area.get()), QR_OK);
  EXPECT_TRUE(alone.ErrorToken.empty());
  // Groups nested beyond what the reading recurses into: refused, and no
  // token is named (the stack stays whole).
  const std::string deep = std::string(5000, '(') + "aa" + std::string(5000, ')') + " OR";
  EXPECT_EQ(alone.ParseQuery(deep, area.get()), QR_BAD_QUERY);
  EXPECT_TRUE(alone.ErrorToken.empty());
  EXPECT_EQ(alone.ParseQuery(std::string(300, '(') + "aa", area.get()), QR_BAD_QUERY);
  EXPECT_TRUE(alone.ErrorToken.empty());

  const char* pieces[] = {"aa", "bb", "AND", "OR", "NOT", "&", "&&", "|", "||", "!", "(", ")", "\"x (y\"",
                          "\"p | q", "NAME:(", "[1 2]", "not", "\"", ""};
  std::mt19937 rng(75);
  int refused = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string q;
    for (int i = 0, n = 1 + static_cast<int>(rng() % 7); i < n; ++i) {
      if (i && rng() % 4) q += ' ';
      q += pieces[rng() % std::size(pieces)];
    }
    QXQueryProxy p("QueryProxy");
    p.ImplicitOperator = rng() % 2 ? "&" : "|";
    const int status = p.ParseQuery(q, area.get());
    std::string token;
    size_t offset = 0;
    const bool located = QLTranslator::LocateSyntaxError(q, 0, p.ImplicitOperator[0], token, offset);
    if (TrimText(q).empty()) continue;  // an empty query has no token to name
    EXPECT_EQ(status == QR_BAD_QUERY, located) << "[" << q << "] " << p.ImplicitOperator << " " << token;
    if (status == QR_BAD_QUERY) {
      ++refused;
      EXPECT_EQ(p.ErrorToken, token) << q;
      ASSERT_LE(offset + token.size(), q.size()) << q;
      EXPECT_EQ(q.substr(offset, token.size()), token) << q;
    }
  }
  EXPECT_GT(refused, 1000);
}
