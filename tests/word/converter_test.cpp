// "QXMSWord" through the data-source host: documents written by a
// word processor give the text an independent reader (catdoc) finds, the
// fields come in their order, and the files that give no record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Qxdatasource.h"
#include "platform/cp1251.h"
#include "platform/path.h"
#include "tests/support/DataSets.h"
#include "tests/support/TestEnv.h"
#include "tests/word/WordBuilder.h"

namespace {

using namespace wordtest;

using Record = fwtest::DocRecord;
Record Convert(const std::string& path) { return fwtest::ConvertDocument("QXMSWord", path); }

// Runs of blanks, tabs and line ends as one blank, none at either end.
std::string Squeeze(const std::string& text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      blank = !out.empty();
    } else {
      if (blank) out.push_back(' ');
      blank = false;
      out.push_back(c);
    }
  }
  return out;
}

std::string CompoundFile(const std::vector<cfbtest::Node>& streams) {
  return cfbtest::Build(cfbtest::Storage("Root Entry", streams)).bytes;
}

class WordConverterTest : public ::testing::Test {
 protected:
  fwtest::TestEnv env_;
};

TEST_F(WordConverterTest, TextEqualsAnIndependentReader) {
  for (const char* name : {"latin.doc", "cyrillic.doc", "table.doc"}) {
    SCOPED_TRACE(name);
    const std::string path = fwtest::Fixture(std::string("office/") + name);
    const Record r = Convert(path);
    ASSERT_EQ(r.status, 1);
    const std::string reference = plat::Utf8ToCp1251(fwtest::TestEnv::ReadFile(path + ".txt"));
    ASSERT_FALSE(Squeeze(reference).empty());
    EXPECT_EQ(Squeeze(r.Field("TXT")), Squeeze(reference));
  }
}

TEST_F(WordConverterTest, FieldsInTheirOrderAndTheAnswerIsComplete) {
  const std::string path = fwtest::Fixture("office/latin.doc");
  const Record r = Convert(path);
  ASSERT_EQ(r.status, 1);
  EXPECT_EQ(r.names, (std::vector<std::string>{"NAME", "FOLDER", "DATE", "TIME", "SIZE", "DATETIME", "TXT"}));
  EXPECT_EQ(r.Field("NAME"), "latin.doc");
  EXPECT_EQ(r.Field("FOLDER"), plat::path::Parent(path));
  EXPECT_EQ(r.Field("SIZE"), "9728");
  EXPECT_EQ(r.Field("DATETIME"), r.Field("DATE") + " " + r.Field("TIME"));
  EXPECT_TRUE(r.flags & DS_COMPLETE);
}

TEST_F(WordConverterTest, FieldInstructionsAreBlanked) {
  // A 97-layout document of one 8-bit piece holding a page-reference field.
  const std::string text = "See page \x13 PAGEREF _Toc12 \\h \x14" "7\x15 for details.\r";
  std::string stream = Stream97(0x600);
  Place(stream, 0x400, text);
  const uint32_t n = static_cast<uint32_t>(text.size());
  const std::string table = std::string(4, '\0') + Clx(PlcPcd({0, n}, {Compressed(0x400)}));
  Put32(stream, kFcClx97, 4);
  Put32(stream, kFcClx97 + 4, static_cast<uint32_t>(table.size() - 4));
  const std::string path = env_.WriteFile(
      "docs/fields.doc", CompoundFile({cfbtest::Stream("WordDocument", stream), cfbtest::Stream("1Table", table)}));
  const Record r = Convert(path);
  ASSERT_EQ(r.status, 1);
  EXPECT_EQ(r.Field("TXT"), "See page \r" + std::string(16, ' ') + "\\h \t7\r for details.\r");
}

TEST_F(WordConverterTest, WhichFilesGiveARecord) {
  // A compound file without a main document stream: a record, empty text.
  const std::string no_stream = env_.WriteFile("docs/book.doc", CompoundFile({cfbtest::Stream("Workbook", "x")}));
  Record r = Convert(no_stream);
  ASSERT_EQ(r.status, 1);
  EXPECT_EQ(r.Field("TXT"), "");

  // No compound file, or no file: no record.
  for (const std::string& path : {env_.WriteFile("docs/plain.doc", "{\\rtf1 Not a compound file at all}"),
                                  env_.Path("docs/missing.doc")}) {
    SCOPED_TRACE(path);
    r = Convert(path);
    EXPECT_NE(r.status, 1);
    EXPECT_TRUE(r.names.empty());
  }
}

TEST_F(WordConverterTest, DamagedPieceTableGivesNoRecordAndALogLine) {
  // A complex part whose first entry skips -3 bytes: the walk would never
  // move on.
  std::string stream = Stream97(0x600);
  std::string table = std::string(4, '\0') + Clx(PlcPcd({0, 4}, {0x400}), {"ab"});
  Put16(table, 5, 0xFFFD);
  Put32(stream, kFcClx97, 4);
  Put32(stream, kFcClx97 + 4, static_cast<uint32_t>(table.size() - 4));
  const std::string path = env_.WriteFile(
      "docs/damaged.doc", CompoundFile({cfbtest::Stream("WordDocument", stream), cfbtest::Stream("1Table", table)}));
  testing::internal::CaptureStderr();
  const Record r = Convert(path);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(r.status, 1);
  EXPECT_TRUE(r.names.empty());
  EXPECT_NE(log.find("QXMSWord: " + path + ": damaged document"), std::string::npos) << log;
}

}  // namespace
