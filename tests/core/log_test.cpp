/*
 * Checks QXLog, which appends one line per Write to a file and can prefix a date and time. Clear
 * removes the file. With an empty path or a missing folder, writes are dropped without error. Two
 * threads writing one file must never split each other's lines.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <thread>
#include <vector>

#include "core/Qxlog.h"
#include "tests/support/TestEnv.h"

TEST(Log, LinesWithAndWithoutTimeStamp) {
  fwtest::TestEnv env(false);
  const std::string path = env.Path("a.log");
  QXLog plain(path, 0);
  plain.Write("first");
  QXLog stamped(path, QXLog::kTimeStamped);
  stamped.Write("second");
  plain.Write("");
  const std::string text = fwtest::TestEnv::ReadFile(path);
  // Both objects append to the same file. The stamp is "YYYY.MM.DD H:MM:SS", possibly with a
  // one-digit hour, followed by two blanks. An empty Write still adds a bare newline.
  EXPECT_TRUE(std::regex_match(text, std::regex("first\n[0-9]{4}\\.[0-9]{2}\\.[0-9]{2} [0-9]{1,2}:[0-9]{2}:[0-9]{2}  second\n\n")))
      << text;
  EXPECT_TRUE(std::regex_match(LogDateTimeText(), std::regex("[0-9]{4}\\.[0-9]{2}\\.[0-9]{2} [0-9]{1,2}:[0-9]{2}:[0-9]{2}")));

  plain.Clear();
  struct stat st;
  EXPECT_NE(stat(path.c_str(), &st), 0);
  plain.Clear();  // nothing left to delete
}

TEST(Log, LostLinesAreSilent) {
  fwtest::TestEnv env(false);
  // The log must not create the missing folders; "no" must still be absent afterwards.
  QXLog none("", 1);
  none.Write("x");
  none.Clear();
  QXLog missing(env.Path("no/such/folder/x.log"), 0);
  missing.Write("x");
  struct stat st;
  EXPECT_NE(stat(env.Path("no").c_str(), &st), 0);
}

// Two threads each write 200 lines of 3000 characters; the file must hold exactly 400 lines, each
// wholly a's or wholly b's.
TEST(Log, WritersInterleaveWholeLines) {
  fwtest::TestEnv env(false);
  const std::string path = env.Path("shared.log");
  const std::string a(3000, 'a'), b(3000, 'b');
  std::vector<std::thread> threads;
  for (const std::string* text : {&a, &b})
    threads.emplace_back([&path, text] {
      QXLog log(path, 0);
      for (int i = 0; i < 200; ++i) log.Write(*text);
    });
  for (auto& t : threads) t.join();
  const std::string all = fwtest::TestEnv::ReadFile(path);
  size_t lines = 0, pos = 0;
  while (pos < all.size()) {
    const size_t e = all.find('\n', pos);
    ASSERT_NE(e, std::string::npos);
    const std::string line = all.substr(pos, e - pos);
    EXPECT_TRUE(line == a || line == b);
    ++lines;
    pos = e + 1;
  }
  EXPECT_EQ(lines, 400u);
}
