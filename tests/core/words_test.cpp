// The word breaker: cutting, reduction, query words and sentence bounds, with
// small in-memory dictionaries and with the dictionary shipped in data/.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Qxwords.h"
#include "core/Recflags.h"
#include "platform/cp1251.h"
#include "platform/path.h"
#include "tests/support/TestEnv.h"

using namespace std::string_literals;

namespace {

// Texts in the tests are UTF-8; the engine works on Windows-1251.
std::string W(std::string_view utf8) { return plat::Utf8ToCp1251(utf8); }

// Builds the dictionary texts in memory; the section header is prepended so each test passes only
// its key lines.
QXDictionaryTexts Dict(const std::string& settings, const std::string& stop = "", const std::string& exceptions = "",
                       const std::string& endings = "") {
  QXDictionaryTexts t;
  t.DictIni = "[Dictionary]\n" + settings;
  t.StopWords = stop;
  t.Exceptions = exceptions;
  t.Endings = endings;
  return t;
}

// A token's text next to NextWord's return value; the two can differ when the text is cut to
// MaxWordLen.
struct Cut {
  std::string word;
  int length;
};

// Feeds the input through SetBuffer and collects words until NextWord returns 0. The guard caps
// the loop so a breaker that never ends fails the test instead of hanging it.
std::vector<Cut> Cuts(QXWordsAdapter& words, const std::string& input, int mode = 0) {
  std::vector<Cut> r;
  words.SetBuffer(input.data(), static_cast<int>(input.size()));
  for (int guard = 0; guard < 10000; ++guard) {
    const int n = words.NextWord(mode);
    if (n == 0) break;
    r.push_back({std::string(words.Word()), n});
  }
  return r;
}

std::vector<std::string> Texts(const std::vector<Cut>& cuts) {
  std::vector<std::string> r;
  for (const Cut& c : cuts) r.push_back(c.word);
  return r;
}

std::string DataDictionary() { return plat::path::Join(fwtest::SourceDir(), "data/Dictionary"); }

struct BreakCase {
  const char* name;
  std::string settings;
  std::string input;  // UTF-8
  std::vector<std::string> words;  // UTF-8
};

TEST(WordBreaker, CutsTextsAsSpecified) {
  const std::string m1 = "MinWordLen=1\nMaxWordLen=32\n";
  const std::string m3 = "MinWordLen=3\nMaxWordLen=32\n";
  // Lists the Cyrillic letters outside the core alphabet as symbols; the "yo" rows show they are
  // no word characters without this.
  const std::string cyr = "AllowSymbols=" + W("ЁёЎўІіЇїЄєҐґ") + "\n";
  // m1 keeps one-character tokens, m3 drops those under three. The rows fix where points, commas,
  // at signs and allowed delimiters stay inside a token. Between digits a point or comma can keep
  // a number whole ("2004.05.03", "3,14"), while "1,5", "12.5kg" and "12:30" split. A zero byte
  // ends a token, and with no settings nothing is cut.
  const std::vector<BreakCase> cases = {
      {"last short token is kept", m3, "Hello, world! ab", {"Hello", "world", "ab"}},
      {"short tokens inside are dropped", m3, "a bc def gh ijk", {"def", "ijk"}},
      {"mail address", m3, "mail john@example.com. end", {"mail", "john@example.com", "end"}},
      {"leading at", m3, "@home", {"home"}},
      {"double at", m1, "a@@b", {"a@", "b"}},
      {"date is one token", m1, "2004.05.03", {"2004.05.03"}},
      {"decimal comma", m1, "3,14", {"3,14"}},
      {"comma at the end", m1, "1,5", {"1", "5"}},
      {"unit after number", m1, "12.5kg", {"12", "5kg"}},
      {"clock time", m1, "12:30", {"12", "30"}},
      {"allowed delimiter inside", m1 + "AllowDelimiters=-\n", "e-mail", {"e-mail"}},
      {"allowed delimiter first", m1 + "AllowDelimiters=-\n", "-abc", {"abc"}},
      {"allowed delimiter last", m1 + "AllowDelimiters=-\n", "abc-", {"abc"}},
      {"date range", m1 + "AllowDelimiters=-\n", "2004.01.05-2004.03.31", {"2004.01.05-2004.03.31"}},
      {"zero byte ends a long token", m3, "abcd\0ef gh"s, {"abcd", "gh"}},
      {"zero byte drops a short one", m3, "ab\0cdef gh"s, {"cdef", "gh"}},
      {"symbol only inside its list", m1 + "AllowSymbols=+\n", "C++ and C#", {"C++", "and", "C"}},
      {"cyrillic words", m3, "Привет, мир! Как дела?", {"Привет", "мир", "Как", "дела"}},
      {"cyrillic mixed with latin", m3, "файл report2004.doc", {"файл", "report2004", "doc"}},
      {"yo without symbols", m3, "ёлка", {"лка"}},
      {"yo and Ukrainian letters as symbols", m3 + cyr, "ёлка Їжак Ґанок", {"ёлка", "Їжак", "Ґанок"}},
      {"no settings: no words", "", "Hello world", {}},
  };
  for (const BreakCase& c : cases) {
    // Each row gets a fresh breaker; expected words go through the same UTF-8 to Windows-1251
    // conversion as the input.
    QXWordsAdapter words("", Dict(c.settings));
    std::vector<std::string> expected;
    for (const std::string& w : c.words) expected.push_back(W(w));
    EXPECT_EQ(Texts(Cuts(words, W(c.input))), expected) << c.name;
  }
}

// A query's word or phrase is an input of its own: NextTextWord drops a
// token shorter than MinWordLen also where it ends the input, as running
// text drops it everywhere but at a text's very end.
TEST(WordBreaker, TextWordsDropAShortPieceAtTheEndToo) {
  struct Case {
    std::string settings, input;
    std::vector<std::string> words, text_words;
  } cases[] = {
      {"MinWordLen=2\n", "user's", {"user", "s"}, {"user"}},
      {"MinWordLen=2\n", "GPL-2", {"GPL", "2"}, {"GPL"}},
      {"MinWordLen=2\n", "v2.6", {"v2", "6"}, {"v2"}},
      {"MinWordLen=2\n", "section 2 of it", {"section", "of", "it"}, {"section", "of", "it"}},
      {"MinWordLen=2\n", "a's", {"s"}, {}},
      {"MinWordLen=3\n", "Hello, world! ab", {"Hello", "world", "ab"}, {"Hello", "world"}},
      {"MinWordLen=1\n", "vitamin c", {"vitamin", "c"}, {"vitamin", "c"}},
  };
  for (const Case& c : cases) {
    // Each row compares plain cutting with NextTextWord over the same input. Only a short piece at
    // the very end differs, as "Hello, world! ab" shows with MinWordLen 3.
    QXWordsAdapter words("", Dict(c.settings + "MaxWordLen=32\n"));
    EXPECT_EQ(Texts(Cuts(words, c.input)), c.words) << c.input;
    std::vector<std::string> got;
    words.SetBuffer(c.input.data(), static_cast<int>(c.input.size()));
    while (words.NextTextWord(0) > 0) got.emplace_back(words.Word());
    EXPECT_EQ(got, c.text_words) << c.input;
    // Once the input is used up, NextTextWord keeps returning 0.
    EXPECT_EQ(words.NextTextWord(0), 0) << c.input;
  }
  // The whole value stays one word without parsing, however short.
  QXWordsAdapter words("", Dict("MinWordLen=3\nMaxWordLen=32\n"));
  words.SetBuffer("ab", 2);
  // With RF_NOTPARSE the whole two-byte value comes back although MinWordLen is 3.
  EXPECT_EQ(words.NextTextWord(RF_NOTPARSE), 2);
  EXPECT_EQ(words.Word(), "ab");
}

TEST(WordBreaker, LengthsAndTheWordBuffer) {
  // MaxWordLen 4 is below the first token's length, so the buffer holds a cut text while the
  // return value and LastLength keep the full length.
  QXWordsAdapter words("", Dict("MinWordLen=3\nMaxWordLen=4\n"));
  const std::string text = "Hello, world! ab";
  words.SetBuffer(text.data(), static_cast<int>(text.size()));
  // The text is cut to MaxWordLen; the length is the token's.
  EXPECT_EQ(words.NextWord(0), 5);
  EXPECT_EQ(words.Word(), "Hell");
  EXPECT_EQ(words.LastLength, 5);
  // "Hello" occupies positions 0 to 4 and the comma 5, so reading resumes at 6.
  EXPECT_EQ(words.Pos, 6);  // behind the comma that ended it
  EXPECT_EQ(words.NextWord(0), 5);
  // "ab" is shorter than MinWordLen 3 but ends the text, so it is returned.
  EXPECT_EQ(words.NextWord(0), 2);
  EXPECT_EQ(words.Word(), "ab");
  EXPECT_EQ(words.LastLength, 2);
  EXPECT_EQ(words.Pos, words.InputLength);
  EXPECT_EQ(words.NextWord(0), 0);
}

TEST(WordBreaker, LongTokens) {
  QXWordsAdapter words("", Dict("MinWordLen=1\nMaxWordLen=300\n"));
  // A 300-character token is kept, a 299-character one is dropped.
  auto cuts = Cuts(words, std::string(300, 'a') + " b");
  ASSERT_EQ(cuts.size(), 2u);
  EXPECT_EQ(cuts[0].length, 300);
  EXPECT_EQ(cuts[0].word, std::string(300, 'a'));
  EXPECT_EQ(cuts[1].word, "b");
  EXPECT_EQ(Texts(Cuts(words, std::string(299, 'a') + " b")), std::vector<std::string>{"b"});
  // A longer run is cut at 300 and goes on as the next token.
  cuts = Cuts(words, std::string(305, 'a'));
  ASSERT_EQ(cuts.size(), 2u);
  EXPECT_EQ(cuts[0].length, 300);
  EXPECT_EQ(cuts[1].length, 5);
}

TEST(WordBreaker, MaxWordLenOutsideTheBufferIsClamped) {
  // Values above 300, zero, negatives including the int minimum, and text that is no number all
  // end up as 300.
  for (const char* value : {"1000", "301", "0", "-5", "-2147483648", "junk"}) {
    QXWordsAdapter words("", Dict("MinWordLen=1\nMaxWordLen="s + value + "\n"));
    EXPECT_EQ(words.MaxWordLen, 300) << value;
    // 400 characters give a 300-character token, the remaining 100, then "yz".
    const auto cuts = Cuts(words, std::string(400, 'x') + " yz");
    ASSERT_EQ(cuts.size(), 3u) << value;
    EXPECT_EQ(cuts[0].word.size(), 300u) << value;
    EXPECT_EQ(cuts[1].word, std::string(100, 'x')) << value;
    bool wildcard = true;
    // NormalizeWord cuts the long word to 298 characters and reports no wildcard.
    EXPECT_EQ(words.NormalizeWord(std::string(400, 'q'), wildcard), std::string(298, 'Q')) << value;
    EXPECT_FALSE(wildcard);
  }
  // In range it stays, and a word breaker whose limit a caller set out of
  // range still keeps to its buffer.
  QXWordsAdapter words("", Dict("MinWordLen=1\nMaxWordLen=1\n"));
  EXPECT_EQ(words.MaxWordLen, 1);
  EXPECT_EQ(Texts(Cuts(words, "abc de")), (std::vector<std::string>{"a", "d"}));
  // Setting the field directly, whether far above the limit or negative, still leaves tokens at
  // 300 characters.
  words.MaxWordLen = 100000;
  EXPECT_EQ(Cuts(words, std::string(350, 'z'))[0].word.size(), 300u);
  words.MaxWordLen = -7;
  EXPECT_EQ(Cuts(words, std::string(350, 'z'))[0].word.size(), 300u);
}

TEST(WordBreaker, WholeValueWithoutParsing) {
  QXWordsAdapter words("", Dict("MinWordLen=3\nMaxWordLen=8\n"));
  // The whole value, blanks included, is one word: MaxWordLen 8 does not cut it and MinWordLen
  // does not drop it.
  auto cuts = Cuts(words, "2004.03.07 9:05:03 x", RF_NOTPARSE);
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_EQ(cuts[0].word, "2004.03.07 9:05:03 x");  // not cut to MaxWordLen
  EXPECT_EQ(cuts[0].length, 20);
  const std::string big(500, 'k');
  // A 500-byte value still reports length 500, but the buffer holds only its first 300 bytes.
  cuts = Cuts(words, big, RF_NOTPARSE | RF_INDEX);
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_EQ(cuts[0].length, 500);
  EXPECT_EQ(cuts[0].word, big.substr(0, 300));
  EXPECT_TRUE(Cuts(words, "", RF_NOTPARSE).empty());
  // Once the input has been read, the first 300 bytes come from its start.
  words.SetBuffer("abc def", 7);
  EXPECT_EQ(words.NextWord(0), 3);
  EXPECT_EQ(words.NextWord(RF_NOTPARSE), 7);
  EXPECT_EQ(words.Word(), "abc def");
  EXPECT_EQ(words.NextWord(RF_NOTPARSE), 0);
}

TEST(WordBreaker, QueryWords) {
  // Flags 1 switches on the query number rules used in the rows below.
  const std::string q = "MinWordLen=1\nMaxWordLen=32\nFlags=1\n";
  // Parentheses stay inside a number but end a word. A second open parenthesis ends the token, and
  // the buffer is balanced ("1(2" becomes "(1(2)"). A listed minus starts a number.
  const std::vector<BreakCase> cases = {
      {"number with parentheses", q, "12(5) x", {"12(5)", "x"}},
      {"parenthesis after a word ends it", q, "abc(d)", {"abc", "d"}},
      {"second open parenthesis ends the token", q, "1(2(3", {"(1(2)", "3"}},
      {"minus sign as symbol starts a number", q + "AllowSymbols=-\n", "-3.55 -3.5", {"-3.55", "-3", "5"}},
      {"plain words", q, "Hello, world!", {"Hello", "world"}},
  };
  for (const BreakCase& c : cases) {
    QXWordsAdapter words("", Dict(c.settings));
    EXPECT_EQ(Texts(Cuts(words, c.input)), c.words) << c.name;
  }
  // An open parenthesis is closed in the buffer; the length stays the token's.
  QXWordsAdapter words("", Dict(q));
  words.SetBuffer("12(5", 4);
  EXPECT_EQ(words.NextWord(0), 4);
  EXPECT_EQ(words.Word(), "(12(5)");
  // LastLength counts the 6 characters in the buffer, while NextWord returns the 4 read from the
  // input.
  EXPECT_EQ(words.LastLength, 6);
  // Without Flags 1 the number rules of the index side apply.
  QXWordsAdapter plain("", Dict("MinWordLen=1\nMaxWordLen=32\nAllowSymbols=-\n"));
  // Here the minus and parentheses split the text, and "-3" keeps its sign only as a listed
  // symbol.
  EXPECT_EQ(Texts(Cuts(plain, "-3.55 12(5)")), (std::vector<std::string>{"-3", "55", "12", "5"}));
}

TEST(WordBreaker, CharacterClasses) {
  // CharClass answers 0 for word characters, 1 for allowed delimiters and 2 for separators.
  QXWordsAdapter words("", Dict("AllowDelimiters=-+a\nAllowSymbols=+_\xB8\n"));
  struct {
    unsigned char c;
    int cls;
  } rows[] = {{'A', 0}, {'z', 0}, {'0', 0}, {0xC0, 0}, {0xFF, 0}, {'a', 0},  // letters stay letters
              {'-', 1}, {'+', 1},                                            // delimiters before symbols
              {'_', 0}, {0xB8, 0}, {0xA8, 2}, {' ', 2}, {0, 2}, {'@', 2}, {'.', 2}, {0x7F, 2}, {0xBF, 2}};
  for (const auto& r : rows) EXPECT_EQ(words.CharClass(r.c), r.cls) << int(r.c);
  // Both counts are 3: they count every listed character, including those whose class ended up
  // different.
  EXPECT_EQ(words.DelimCount, 3);
  EXPECT_EQ(words.SymbolCount, 3);
}

TEST(WordBreaker, ReduceWord) {
  QXWordsAdapter words("", Dict("MinWordLen=2\nMaxWordLen=32\n", "the\nThe\r\nTHE\n" + W("и\n"), "NEWS\r\n",
                                "ING\nS\nES\n" + W("и\nами\n")));
  // The stop list holds "the" in three cases plus one Cyrillic word; upper-casing merges the
  // three, so the count is 2.
  EXPECT_EQ(words.StopWords.Count(), 2);  // upper-casing merges duplicates
  // Words come back upper-cased. Stop words become empty and the exception "NEWS" keeps its
  // ending. "BOXES" loses "ES" rather than "S". "ITS" and "SING" keep their form, while longer
  // stems lose the ending.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"WALKING", "WALK"}, {"walking", "WALK"}, {"RUNS", "RUN"},   {"ITS", "ITS"},   {"ABCS", "ABC"},
      {"BOXES", "BOX"},    {"NEWS", "NEWS"},    {"news", "NEWS"},  {"the", ""},      {"И", ""},
      {"книги", "КНИГ"},   {"книгами", "КНИГ"}, {"ёлки", "ЁЛК"},   {"", ""},         {"SING", "SING"},
  };
  for (const auto& [word, form] : rows) EXPECT_EQ(words.ReduceWord(W(word)), W(form)) << word;
}

TEST(WordBreaker, NormalizeWord) {
  // WildChar is '*' and MaxWordLen 8. A trailing '*' is removed and sets the flag. A word longer
  // than 8 is cut to 6 and becomes a wildcard. A word of exactly 8 stays whole. Results below
  // MinWordLen, a leading '*' or a leading '-' give empty text, and "ab*cd*" keeps only "AB".
  QXWordsAdapter words("", Dict("MinWordLen=2\nMaxWordLen=8\nWildChar=*\n", "THE\n", "", "ING\nS\n"));
  struct Row {
    std::string word, form;
    bool wildcard;
  };
  const std::vector<Row> rows = {
      {"comp*", "COMP", true},       {"walking", "WALK", false},  {"abcdefghij", "ABCDEF", true},
      {"abcdefgh", "ABCDEFGH", false}, {"a", "", false},          {"-ab", "", false},
      {"the", "", false},            {"*ab", "", false},          {"ab*cd*", "AB", true},
  };
  for (const Row& r : rows) {
    // The flag is preset to the opposite of the expectation, so every row proves NormalizeWord
    // writes it either way.
    bool wildcard = !r.wildcard;
    EXPECT_EQ(words.NormalizeWord(r.word, wildcard), r.form) << r.word;
    EXPECT_EQ(wildcard, r.wildcard) << r.word;
  }
  // Without a wild character a long word is cut and reduced.
  QXWordsAdapter plain("", Dict("MinWordLen=2\nMaxWordLen=8\n", "", "", "S\n"));
  bool wildcard = true;
  EXPECT_EQ(plain.NormalizeWord("abcdefghijklmn", wildcard), "ABCDEF");
  EXPECT_FALSE(wildcard);
  EXPECT_EQ(plain.NormalizeWord("abcdes", wildcard), "ABCDE");
}

TEST(WordBreaker, FindSentenceBounds) {
  QXWordsAdapter words("", Dict("MinWordLen=1\n"));
  struct Row {
    std::string text;
    int start;
    bool stopAtFirst;
    int count;
    int result, first, end;
  };
  // Each row fixes the return value and both bounds for a start position. A start of 0 is raised
  // to 1, an empty text gives 0, 0 and 1, and the count limits how far the search looks.
  const std::vector<Row> rows = {
      {"Ab. Cd", 1, true, 100, 1, 1, 5},
      {"Ab. Cd", 1, false, 100, 1, 1, 5},
      {"Ab. Cd", 3, true, 100, 5, 5, 6},              // the last character is never examined
      {"Aa. Bb. Cc. Dd", 1, false, 100, 1, 1, 9},     // stops once the window passes 6 characters
      {"Aa. Bb. Cc. Dd", 1, true, 100, 1, 1, 13},
      {"Aa. Bb. Cc. Dd", 1, true, 5, 1, 1, 5},        // the count limits the window
      {"x a.b c", 2, true, 100, 3, 3, 6},             // "a.b" is no sentence end
      {"Go! Now; then", 1, true, 100, 1, 1, 10},
      {"", 1, true, 10, 0, 0, 1},
      {"abc", 0, true, 10, 1, 1, 3},                  // a start before the text is the first position
  };
  for (const Row& r : rows) {
    int first = -1, end = -1;
    EXPECT_EQ(words.FindSentenceBounds(r.text, r.start, r.stopAtFirst, r.count, first, end), r.result) << r.text;
    EXPECT_EQ(first, r.first) << r.text << " from " << r.start;
    EXPECT_EQ(end, r.end) << r.text << " from " << r.start;
  }
}

TEST(WordBreaker, ReadsTheDictionaryFolder) {
  fwtest::TestEnv env(false);
  // The settings file uses CRLF line ends. No exceptions file is written, so that list stays
  // empty.
  env.WriteFile("d/Dict.ini", "[Dictionary]\r\nMinWordLen=2\r\nMaxWordLen=10\r\nWildChar=?\r\n");
  env.WriteFile("d/wrdstop.wrd", "a\r\nan\r\n");
  env.WriteFile("d/wrdend.wrd", "s\n");
  QXWordsAdapter words(env.Path("d"));
  EXPECT_EQ(words.DictPath, env.Path("d"));
  EXPECT_EQ(words.MinWordLen, 2);
  EXPECT_EQ(words.MaxWordLen, 10);
  EXPECT_EQ(words.WildChar, "?");
  EXPECT_EQ(words.StopWords.Count(), 2);
  EXPECT_EQ(words.Exceptions.Count(), 0);
  // The endings file removes "S" from "Cats", and "an" from the stop file reduces to empty.
  EXPECT_EQ(words.ReduceWord("Cats"), "CAT");
  EXPECT_EQ(words.ReduceWord("an"), "");
  // A missing folder gives no settings and no words.
  QXWordsAdapter none(env.Path("missing"));
  EXPECT_EQ(none.MinWordLen, 0);
  EXPECT_TRUE(Cuts(none, "some words").empty());
}

TEST(WordBreaker, ShippedDictionary) {
  QXWordsAdapter words(DataDictionary());
  EXPECT_EQ(words.MinWordLen, 2);
  EXPECT_EQ(words.MaxWordLen, 32);
  EXPECT_EQ(words.Flags, 0);
  EXPECT_EQ(words.WildChar, "*");
  EXPECT_GT(words.StopWords.Count(), 100);
  EXPECT_GT(words.Exceptions.Count(), 10);
  EXPECT_GT(words.Endings.Count(), 20);
  // Every Cyrillic letter is a word character.
  for (int c = 0x80; c < 0x100; ++c) {
    const char32_t u = plat::ToUnicode(static_cast<unsigned char>(c));
    if (u >= 0x400 && u <= 0x4FF) {
      EXPECT_EQ(words.CharClass(static_cast<unsigned char>(c)), 0) << std::hex << c;
    }
  }
  EXPECT_EQ(Texts(Cuts(words, W("Ёлка и ёлочка, Київ"))), (std::vector<std::string>{W("Ёлка"), W("ёлочка"), W("Київ")}));
  // "-" separates words; numbers keep their inner points and commas.
  EXPECT_EQ(Texts(Cuts(words, "http-backend budget-2024.txt 2004.01.05-2004.03.31 -40 3,14")),
            (std::vector<std::string>{"http", "backend", "budget", "2024", "txt", "2004.01.05", "2004.03.31", "40",
                                      "3,14"}));
  // The rows fix reductions of the shipped dictionary: singular and plural forms share a stem,
  // "news" is an exception, and dates pass unchanged.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"the", ""},           {"и", ""},              {"companies", "COMPAN"}, {"company", "COMPAN"},
      {"walking", "WALK"},   {"news", "NEWS"},       {"classes", "CLASS"},    {"class", "CLASS"},
      {"ёлки", "ЁЛК"},       {"ёлка", "ЁЛК"},        {"здания", "ЗДАН"},      {"зданиями", "ЗДАН"},
      {"метро", "МЕТРО"},    {"новыми", "НОВ"},      {"новая", "НОВ"},        {"2004.05.03", "2004.05.03"},
  };
  for (const auto& [word, form] : rows) EXPECT_EQ(words.ReduceWord(W(word)), W(form)) << word;
  bool wildcard = false;
  EXPECT_EQ(words.NormalizeWord("comput*", wildcard), "COMPUT");
  EXPECT_TRUE(wildcard);
}

TEST(WordBreaker, FwtoolWords) {
  fwtest::TestEnv env(false);
  env.WriteFile("d/Dict.ini", "[Dictionary]\nMinWordLen=3\nMaxWordLen=32\n");
  const std::string tool = fwtest::BuildDir() + "/fwtool";
  std::string out;
  // fwtool reads text from standard input and prints one word per line; "ab" ends the input, so it
  // is kept.
  ASSERT_EQ(fwtest::RunProgram({tool, "words", env.Path("d")}, &out, "Hello, world! ab"), 0);
  EXPECT_EQ(out, "Hello\nworld\nab\n");
  ASSERT_EQ(fwtest::RunProgram({tool, "words", DataDictionary(), "--reduce"}, &out, W("The walking ёлки")), 0);
  EXPECT_EQ(out, W("WALK\nЁЛК\n"));
  // Under --query each word prints with its wildcard flag, and stop words are omitted. The 40 x's
  // are cut to 30, two below MaxWordLen 32, and marked as a wildcard, just as 8 gave 6 and 300
  // gave 298 above.
  ASSERT_EQ(fwtest::RunProgram({tool, "words", DataDictionary(), "--query"}, &out,
                               "comp* the walking " + std::string(40, 'x')),
            0);
  EXPECT_EQ(out, "COMP 1\nWALK 0\n" + std::string(30, 'X') + " 1\n");
  // A missing dictionary argument and an unknown option each exit with status 2.
  EXPECT_EQ(fwtest::RunProgram({tool, "words"}, &out), 2);
  EXPECT_EQ(fwtest::RunProgram({tool, "words", env.Path("d"), "--bogus"}, &out), 2);
}

}  // namespace
