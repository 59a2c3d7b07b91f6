// The status table: every status has a text in both language files, and no
// two statuses share one.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "core/Qxstatus.h"
#include "tests/support/TestEnv.h"

namespace {

// Key -> text of a language file (CR LF lines, "KEY=text", ";" comments).
std::map<std::string, std::string> LanguageTexts(const std::string& language) {
  const std::string data = fwtest::TestEnv::ReadFile(fwtest::SourceDir() + "/Language/" + language + ".lng");
  std::map<std::string, std::string> texts;
  size_t at = 0;
  while (at < data.size()) {
    size_t end = data.find("\r\n", at);
    if (end == std::string::npos) end = data.size();
    const std::string line = data.substr(at, end - at);
    at = end + 2;
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == ';' || eq == std::string::npos) continue;
    texts[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return texts;
}

TEST(StatusTable, EveryStatusHasItsOwnTextInBothLanguages) {
  for (const char* language : {"English", "Russian"}) {
    SCOPED_TRACE(language);
    const std::map<std::string, std::string> texts = LanguageTexts(language);
    ASSERT_FALSE(texts.empty());
    std::set<std::string> keys;
    for (const QXStatusText& s : kStatusTexts) {
      const auto found = texts.find(s.Key);
      ASSERT_NE(found, texts.end()) << s.Key << " (status " << s.Status << ")";
      EXPECT_FALSE(found->second.empty()) << s.Key;
      EXPECT_TRUE(keys.insert(s.Key).second) << s.Key << " names two statuses";
    }
  }
}

}  // namespace

namespace {

TEST(StatusTable, ZoneStatusesHaveWordsForFwtoolAndTheWindowsTellTheRollback) {
  // fwtool prints words, never "status N", for what a zone answers.
  for (int s = kStatusZoneLocked; s <= kStatusZoneLast; ++s) {
    const QXStatusText* row = FindStatusText(s);
    ASSERT_NE(row, nullptr) << s;
    EXPECT_NE(row->Words, nullptr) << s;
  }
  // The windows add where a failed write left the update.
  for (const char* language : {"English", "Russian"}) {
    const std::map<std::string, std::string> texts = LanguageTexts(language);
    for (const char* key : {"MSG_ZONE_ROLLED_BACK", "MSG_ZONE_NOT_ROLLED_BACK", "MSG_ZONE_COMMIT_POINT_FAILED",
                            "MSG_ZONE_COMMITTED"}) {
      const auto found = texts.find(key);
      EXPECT_TRUE(found != texts.end() && !found->second.empty()) << language << " " << key;
    }
  }
}

}  // namespace
