// "QXText" and "QXFileNames" through the data-source host: the common fields
// in their order and forms, the text of DOS, Windows and UTF-8 files, the
// files that give no record, and fwtool convert.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/Qxdatasource.h"
#include "platform/cp1251.h"
#include "platform/path.h"
#include "tests/support/DataSets.h"
#include "tests/support/Iconv.h"
#include "tests/support/TestEnv.h"

namespace {

// Converts UTF-8 text into the named character set through the test's iconv helper; the DOS case
// asserts the CP866 result is non-empty before relying on it.
std::string ToCodePage(const std::string& utf8, const char* charset) { return fwtest::Iconv(utf8, "UTF-8", charset); }

using Record = fwtest::DocRecord;
// Runs the data source named by progid on one path; tests read the record's status, its field
// names in order, and single fields by name.
Record Convert(const std::string& progid, const std::string& path) { return fwtest::ConvertDocument(progid, path); }

// Sets both access and modification time. The time is local, and tm_isdst = -1 lets mktime choose
// daylight saving, so DATE and TIME read back the wall-clock values given here in any season.
void SetTime(const std::string& path, int year, int month, int day, int hour, int minute, int second) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  const struct timeval tv[2] = {{mktime(&tm), 0}, {mktime(&tm), 0}};
  ASSERT_EQ(utimes(path.c_str(), tv), 0);
}

// Cyrillic text with ё and Ё and CRLF line ends; the code-page test expects its DOS, UTF-8 and
// Windows-1251 forms to yield the same Windows-1251 bytes.
const std::string kRussian =
    "Съешь же ещё этих мягких французских булок, да выпей чаю.\r\nЁлка, ёжик и щётка.\r\n";

class ConverterTest : public ::testing::Test {
 protected:
  fwtest::TestEnv env_;
};

// Both converters give the same six common fields in the same order; QXText adds TXT only after
// them.
TEST_F(ConverterTest, CommonFieldsInTheirOrderAndForms) {
  const std::string path = env_.WriteFile("docs/report.txt", "0123456789");
  SetTime(path, 2004, 3, 7, 9, 5, 3);
  const std::vector<std::string> common = {"NAME", "FOLDER", "DATE", "TIME", "DATETIME", "SIZE"};
  struct Case {
    const char* progid;
    std::vector<std::string> names;
  } cases[] = {
      {"QXFileNames", common},
      {"QXText", {"NAME", "FOLDER", "DATE", "TIME", "DATETIME", "SIZE", "TXT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.progid);
    const Record r = Convert(c.progid, path);
    ASSERT_EQ(r.status, 1);
    EXPECT_EQ(r.names, c.names);
    EXPECT_EQ(r.Field("NAME"), "report.txt");
    EXPECT_EQ(r.Field("FOLDER"), env_.Path("docs"));  // no trailing separator
    EXPECT_EQ(r.Field("DATE"), "2004.03.07");
    // The hour has no leading zero while minutes and seconds do: 9:05:03 stays "9:05:03", not
    // "09:05:03".
    EXPECT_EQ(r.Field("TIME"), "9:05:03");
    EXPECT_EQ(r.Field("DATETIME"), "2004.03.07 9:05:03");
    EXPECT_EQ(r.Field("SIZE"), "10");
  }
  EXPECT_EQ(Convert("QXText", path).Field("TXT"), "0123456789");
}

// Each case writes the same path anew, so only the current case's bytes are converted.
TEST_F(ConverterTest, TextOfEachCodePageBecomesWindows1251) {
  const std::string cp1251 = plat::Utf8ToCp1251(kRussian);
  const std::string cp866 = ToCodePage(kRussian, "CP866");
  ASSERT_FALSE(cp866.empty());
  struct Case {
    const char* what;
    std::string bytes;
    std::string txt;
  } cases[] = {
      {"DOS", cp866, cp1251},
      {"UTF-8", kRussian, cp1251},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + kRussian, cp1251},
      {"Windows-1251", cp1251, cp1251},
      {"UTF-8 outside Windows-1251", "Tokyo 東京", "Tokyo ??"},
      {"cut at the first zero byte", std::string("abc\0def", 7), "abc"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = env_.WriteFile("t/file.txt", c.bytes);
    const Record r = Convert("QXText", path);
    ASSERT_EQ(r.status, 1);
    EXPECT_EQ(r.Field("TXT"), c.txt);
    // SIZE counts the file's bytes, not the converted text: the zero-byte case keeps TXT "abc" but
    // SIZE 7.
    EXPECT_EQ(r.Field("SIZE"), std::to_string(c.bytes.size()));
  }
}

// NAME and FOLDER are shown in Windows-1251, with '?' for what it cannot hold, including a lone
// byte that is not UTF-8 such as 0xE9.
TEST_F(ConverterTest, NamesAreShownInWindows1251AndFilesOpenByTheirBytes) {
  struct Case {
    std::string name;  // the OS's bytes
    std::string shown;
  } cases[] = {
      {"Отчёт.txt", plat::Utf8ToCp1251("Отчёт.txt")},
      {"中文 notes.txt", "?? notes.txt"},
      {"caf\xE9.txt", "caf?.txt"},  // not UTF-8 at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const std::string path = env_.WriteFile("Папка/" + c.name, "text");
    for (const char* progid : {"QXText", "QXFileNames"}) {
      const Record r = Convert(progid, path);
      ASSERT_EQ(r.status, 1) << progid;
      EXPECT_EQ(r.Field("NAME"), c.shown);
      EXPECT_EQ(r.Field("FOLDER"), plat::Utf8ToCp1251(env_.Path("Папка")));
    }
    // The file is still opened by its OS bytes, so its text is read even where the shown name lost
    // letters.
    EXPECT_EQ(Convert("QXText", path).Field("TXT"), "text");
  }
}

TEST_F(ConverterTest, FilesThatGiveNoRecord) {
  const std::string fifo = env_.Path("pipe.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // opening it must not wait for a writer
  const std::string target = env_.WriteFile("real.txt", "linked text");
  const std::string link = env_.Path("link.txt");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const std::string dangling = env_.Path("dangling.txt");
  ASSERT_EQ(symlink("nowhere", dangling.c_str()), 0);
  struct Case {
    std::string path;
    int status;
  } cases[] = {
      {env_.Path("missing.txt"), 0},
      {env_.MakeDir("folder.txt"), 0},
      {fifo, 0},
      {dangling, 0},
      {"/dev/null", 0},
      {"", QR_WORD_NOT_FOUND},  // refused before the converter runs
      {link, 1},                // a link to a file is that file
  };
  // Missing files, folders, FIFOs, dangling links and devices give status 0. An empty path gives
  // QR_WORD_NOT_FOUND. A link to a regular file gives 1.
  for (const auto& c : cases) {
    for (const char* progid : {"QXText", "QXFileNames"}) {
      SCOPED_TRACE(c.path + " " + progid);
      const Record r = Convert(progid, c.path);
      EXPECT_EQ(r.status, c.status);
      // A record has field names exactly when its status is 1.
      EXPECT_EQ(r.names.empty(), c.status != 1);
    }
  }
  EXPECT_EQ(Convert("QXText", link).Field("TXT"), "linked text");
  // A followed link yields the target's text but keeps its own name.
  EXPECT_EQ(Convert("QXText", link).Field("NAME"), "link.txt");
}

// 5,000,000,000 bytes exceeds the 4,294,967,295 a 32-bit size can hold; truncate makes the file
// sparse, so no disk space is used.
TEST_F(ConverterTest, LargeFileSizeIs64Bit) {
  const std::string big = env_.WriteFile("big.log", "");
  ASSERT_EQ(truncate(big.c_str(), 5000000000LL), 0);
  EXPECT_EQ(Convert("QXFileNames", big).Field("SIZE"), "5000000000");
}

TEST_F(ConverterTest, FwtoolConvertPrintsTheRecordInFormB) {
  const std::string path = env_.WriteFile("a b.txt", plat::Utf8ToCp1251("Привет") + "\r\nline two");
  SetTime(path, 2010, 12, 31, 23, 59, 58);
  std::string out, err;
  ASSERT_EQ(fwtest::RunProgram({plat::path::Join(fwtest::BuildDir(), "fwtool"), "convert", "QXText", path}, &out, "",
                               &err),
            0)
      << err;
  // Form B writes one "NAME:value" line per field, ending in CRLF, and wraps TXT in [[ ]]. SIZE is
  // 6 Windows-1251 bytes plus 2 for CRLF plus 8 for "line two", which is 16.
  EXPECT_EQ(out, "NAME:a b.txt\r\nFOLDER:" + env_.Root() +
                     "\r\nDATE:2010.12.31\r\nTIME:23:59:58\r\nDATETIME:2010.12.31 23:59:58\r\nSIZE:" +
                     std::to_string(6 + 2 + 8) + "\r\nTXT:[[" + plat::Utf8ToCp1251("Привет") +
                     "\r\nline two]]\r\n");
  // A missing file makes fwtool convert exit with a non-zero status.
  EXPECT_NE(fwtest::RunProgram({plat::path::Join(fwtest::BuildDir(), "fwtool"), "convert", "QXText",
                                env_.Path("missing")},
                               &out, "", &err),
            0);
  ASSERT_EQ(fwtest::RunProgram(
                {plat::path::Join(fwtest::BuildDir(), "fwtool"), "descs", "QXFiles", ".TXT|", env_.Root()}, &out,
                "", &err),
            0)
      << err;
  // The descs row is tab-separated: the listed folder, the file's path, its type and its size of
  // 16; the fields after the size are not checked.
  EXPECT_NE(out.find(env_.Root() + "\t" + path + "\t.TXT\t16\t"), std::string::npos) << out;
}

}  // namespace
