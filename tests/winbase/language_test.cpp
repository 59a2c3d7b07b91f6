// Language texts: the lookup of a key (variant first), the cleaning of a
// text, the selected language over English, the charset, and what happens
// when a file is missing.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/Qxapp.h"
#include "platform/cp1251.h"
#include "tests/support/TestEnv.h"
#include "winbase/Qxlanguage.h"
#include "winbase/Qxoptions.h"

namespace {

class Language : public ::testing::Test {
 protected:
  // SetUp points AppPath at a private program folder and sets the variant suffix "TR" before
  // ResetLanguage, so the first load in each test reads only this test's files. It saves the old
  // path first so TearDown can put it back.
  void SetUp() override {
    saved_path_ = AppPath;
    AppPath = env_.ProgramDir();
    AppTextSuffix = "TR";
    ResetLanguage();
  }
  // ResetLanguage runs before the path is restored, so no list loaded from this test's folder
  // outlives it.
  void TearDown() override {
    ResetLanguage();
    AppPath = saved_path_;
  }
  // A language file from lines joined by CR LF.
  void Write(const std::string& file, const std::string& lines) { env_.WriteFile("program/Language/" + file, lines); }
  // A lookup after Select reads the file that LanguageFileFor finds for the name. The Language
  // folder is matched ignoring case.
  void Select(const std::string& name) { LanguageFilePath = LanguageFileFor(name); }

  fwtest::TestEnv env_{false};
  std::string saved_path_;
};

// With suffix "TR", "K_TR" is the variant of "K". A variant with text wins over the plain key. An
// empty variant such as "Other_TR=" falls through to the plain key.
TEST_F(Language, VariantKeyWinsUnlessEmpty) {
  Write("English.lng", "MAIN_Fcaption_TR=A\r\nMAIN_Fcaption=B\r\nOther_TR=\r\nOther=C\r\n");
  Select("English");
  EXPECT_EQ(LookupText("MAIN_Fcaption"), "A");
  EXPECT_EQ(LookupText("Other"), "C");
  QXLanguageList list;
  // LookupTextInList returns the stored value uncleaned: the trailing quote stays, although
  // LookupText would strip it (see the "Hello\"" case below).
  list.AddText("K_TR=\r\nK=raw \"v\"\r\n");
  EXPECT_EQ(LookupTextInList(list, "K"), "raw \"v\"");
}

// Cleaning trims spaces, tabs and control bytes, drops one quote at each end, and turns a
// backslash-n pair into a newline. For example, "\t x \x01" gives "x", and a lone "\"" gives "".
TEST_F(Language, TextsAreCleaned) {
  struct Case {
    const char* value;
    const char* text;
  } cases[] = {
      {"  \"Hello\"  ", "Hello"}, {"   ", ""},         {"\"", ""},          {"one\\ntwo", "one\ntwo"},
      {"Hello\"", "Hello"},       {"\"Hi", "Hi"},     {"\t x \x01", "x"},   {"\"\"", ""},
  };
  std::string file;
  // Keys K0 to K7, one per line, each ended by CR LF.
  for (size_t i = 0; i < std::size(cases); ++i) file += "K" + std::to_string(i) + "=" + cases[i].value + "\r\n";
  Write("English.lng", file);
  Select("English");
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(LookupText("K" + std::to_string(i)), cases[i].text) << "value [" << cases[i].value << "]";
}

// Key names match ignoring case but are not trimmed, so "spaced " only matches with its space. A
// lone CR or a lone LF also ends a line. A line without "=" makes no key. Of two "key" lines the
// first wins.
TEST_F(Language, NamesCompareIgnoringCaseButUntrimmed) {
  Write("English.lng", "key=lower\r\nspaced =no\r\nlone cr=yes\rlone lf=too\nno equals sign\r\nkey=second\r\n");
  Select("English");
  EXPECT_EQ(LookupText("KEY"), "lower");
  EXPECT_EQ(LookupText("spaced"), "");
  EXPECT_EQ(LookupText("spaced "), "no");
  EXPECT_EQ(LookupText("LONE CR"), "yes");
  EXPECT_EQ(LookupText("lone lf"), "too");
  EXPECT_EQ(LookupText("no equals sign"), "");
}

// The count of 3 shows that both files' entries stay in the list: German's "Both" plus English's
// two lines. The German line is found first. The upper-case ".LNG" extension is found too.
TEST_F(Language, SelectedLanguageComesFirstEnglishFillsGaps) {
  Write("English.lng", "Both=english\r\nOnlyEnglish=gap filled\r\n");
  Write("German.LNG", "Both=deutsch\r\n");
  Select("German");
  EXPECT_EQ(LookupText("Both"), "deutsch");
  EXPECT_EQ(LookupText("OnlyEnglish"), "gap filled");
  EXPECT_EQ(LanguageTexts().Count(), 3u);
}

// With English selected, the second LoadLanguage leaves two entries, not four: English is not
// added twice.
TEST_F(Language, EnglishIsLoadedOnce) {
  Write("English.lng", "A=1\r\nB=2\r\n");
  Select("English");
  LoadLanguage();
  EXPECT_EQ(LanguageTexts().Count(), 2u);
}

// The Charset value is compared ignoring case. RUSSIAN_CHARSET gives 204, while an unknown name or
// an empty value gives 1.
TEST_F(Language, CharsetNamedInAnyCase) {
  for (const char* value : {"RUSSIAN_CHARSET", "russian_charset"}) {
    // Each pass resets first, so the rewritten file is read again.
    ResetLanguage();
    Write("English.lng", std::string("Charset=") + value + "\r\n");
    Select("English");
    LoadLanguage();
    EXPECT_EQ(LanguageCharset, 204) << value;
  }
  for (const char* value : {"KOI8_CHARSET", ""}) {
    ResetLanguage();
    Write("English.lng", std::string("Charset=") + value + "\r\n");
    Select("English");
    LoadLanguage();
    EXPECT_EQ(LanguageCharset, 1) << value;
  }
}

// The expected text is the fixture's MAIN_Fcaption value converted to UTF-8 by iconv. LookupText
// returns the file's CP1251 bytes, which are converted here only for the comparison.
TEST_F(Language, RussianTextsAreTheFileBytes) {
  Write("English.lng", "MAIN_Fcaption=English caption\r\n");
  std::filesystem::copy_file(fwtest::Fixture("shell/Russian.lng"), env_.Path("program/Language/Russian.lng"));
  Select("Russian");
  std::string utf8;
  ASSERT_EQ(fwtest::RunProgram({"/usr/bin/iconv", "-f", "CP1251", "-t", "UTF-8", fwtest::Fixture("shell/Russian.lng")},
                               &utf8),
            0);
  const std::string prefix = "MAIN_Fcaption=";
  const size_t at = utf8.find(prefix);
  ASSERT_NE(at, std::string::npos);
  // The length runs from the end of the prefix up to the CR LF that ends that line.
  const std::string expected = utf8.substr(at + prefix.size(), utf8.find("\r\n", at) - at - prefix.size());
  EXPECT_EQ(plat::Cp1251ToUtf8(LookupText("MAIN_Fcaption")), expected);
  EXPECT_EQ(LanguageCharset, 204);
}

// Russian.lng does not exist, so the English value is served.
TEST_F(Language, MissingSelectedLanguageFallsBackToEnglish) {
  Write("English.lng", "MAIN_Fcaption=Fernwhistle\r\n");
  Select("Russian");
  EXPECT_EQ(LookupText("MAIN_Fcaption"), "Fernwhistle");
}

// With neither the selected file nor English present, lookups return "" and throw nothing.
TEST_F(Language, WithoutAnyFileTextsAreEmpty) {
  Select("Russian");
  EXPECT_NO_THROW(EXPECT_EQ(LookupText("MAIN_Fcaption"), ""));
  ResetLanguage();
  EXPECT_NO_THROW(EXPECT_EQ(LookupText("MAIN_Fcaption"), ""));  // before any path, no English either
}

// A load before Select reads English but keeps nothing. The rewritten English is seen at once, and
// a later Select still takes effect.
TEST_F(Language, LookupsBeforeThePathReadEnglishAndFixNothing) {
  Write("English.lng", "Key=english\r\n");
  Write("Russian.lng", "Key=russian\r\n");
  LoadLanguage();  // too early: must not leave an empty list behind
  EXPECT_EQ(LookupText("Key"), "english");
  Write("English.lng", "Key=english, read again\r\n");
  EXPECT_EQ(LookupText("Key"), "english, read again");
  Select("Russian");
  EXPECT_EQ(LookupText("Key"), "russian");
}

// LanguageFileFor returns the file name as it is on disk, whatever the case of the name asked for.
// ListLanguages gives names without the extension.
TEST_F(Language, LanguageFilesAreFoundIgnoringCase) {
  Write("English.lng", "");
  Write("German.LNG", "");
  Write("Russian.lng", "");
  EXPECT_EQ(std::filesystem::path(LanguageFileFor("german")).filename(), "German.LNG");
  EXPECT_EQ(std::filesystem::path(LanguageFileFor("Russian")).filename(), "Russian.lng");
  EXPECT_EQ(ListLanguages(), (std::vector<std::string>{"English", "German", "Russian"}));
}

}  // namespace

namespace {

// The browser's sort choice is stored as the text of the language it was
// chosen in: after a change of language "unsorted" and "relevance" stay
// chosen, named in the new language; a field's title and an empty choice
// are kept as they are.
TEST_F(Language, StoredSortChoiceFollowsAChangeOfLanguage) {
  Write("English.lng", "SORT_None=Unsorted\r\nSORT_Relevancy=Relevance\r\n");
  // The quotes around "Nesort" are removed by cleaning.
  Write("Russian.lng", "SORT_None=\"Nesort\"\r\nSORT_Relevancy=Po relevantnosti\r\n");
  Select("Russian");
  struct Case {
    const char* stored;
    bool order_az;
    const char* choice;
    bool az;
  } cases[] = {
      {"Relevance", false, "Po relevantnosti", false},
      {"Unsorted", true, "Nesort", true},
      {"Po relevantnosti", true, "Po relevantnosti", true},
      {"Date", false, "Date", false},
      {"", false, "Po relevantnosti", true},
  };
  // An English name ("Relevance", "Unsorted") is shown in the current language with its order
  // kept. A Russian name and a field title ("Date") stay as stored. An empty choice becomes
  // relevance with OrderAZ true.
  for (const Case& c : cases) {
    const BrowserSortChoice got = EffectiveSortChoice(c.stored, c.order_az);
    EXPECT_EQ(got.Choice, c.choice) << "stored [" << c.stored << "]";
    EXPECT_EQ(got.OrderAZ, c.az) << "stored [" << c.stored << "]";
  }
}

}  // namespace
