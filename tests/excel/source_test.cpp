// The workbook text (QXExcelToTxt) byte for byte, and the converter
// "QXExcel" of the plug-in QXExcel4 through the data-source host: its
// registration, the record's fields in their order, and the files that give
// no record or an empty text.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "DataSources/QXExcel/reader/QXExcelToTxt.h"
#include "DataSources/QXExcel/reader/XLSText.h"
#include "core/Qxdatasource.h"
#include "core/Qxkernel.h"
#include "platform/com.h"
#include "search/Qxcommands.h"
#include "search/Qxdatamodule.h"
#include "tests/excel/BiffWriter.h"
#include "tests/support/DataSets.h"
#include "tests/support/TestEnv.h"

using namespace xlstest;

namespace {

// Expected text of both two-sheet fixtures: each sheet opens with "\r\n\r\n[Sheet : name]\r\n",
// each new row with "\r\n", and each cell is followed by " ; ", so the row of Name and Amount
// gives "\r\nName ; Amount ; ". The host record's TXT field and the locale check compare against
// this same string.
const std::string kExampleText =
    "\r\n\r\n[Sheet : Data]\r\n"
    "\r\nName ; Amount ; "
    "\r\nRent ; 1200 ; "
    "\r\n\r\n[Sheet : Notes]\r\n"
    "\r\npaid ; TRUE ; ";

// The BIFF8 and the BIFF5 fixture must give identical bytes, so the stream version changes nothing
// in the text.
TEST(QXExcelToTxt, TheTwoSheetExampleByteForByte) {
  for (const char* f : {"excel/example97.xls", "excel/example95.xls"}) {
    QXExcelToTxt c;
    EXPECT_EQ(c.Convert(fwtest::Fixture(f)), kExampleText) << f;
  }
}

TEST(QXExcelToTxt, TextOfValuesRowsAndSheets) {
  Book b;
  b.formats = {{164, "yyyy.mm.dd h:mm:ss"}};
  b.xf_formats = {0, 14, 164};
  // Every case replaces only the sheets of one Book whose formats stay shared: XF 1 is built-in
  // 14, XF 2 is format 164. Date cells come out as yyyy.mm.dd text. For example, 38053.37850694444
  // under XF 2 has a fraction of 32703 seconds, which prints as 9:05:03. Serial 0.5 lands on day
  // zero, 1899.12.30. The value 1e300 under a date XF falls back to number text. In the second
  // case "y" shares row 3 with "x", so no row break comes after the B header.
  const struct {
    const char* what;
    std::vector<Book::Sheet> sheets;
    std::string text;
  } cases[] = {
      {"one sheet", {{"Sheet1", b.Label(0, 0, "Name") + Book::Number(0, 1, 5)}},
       "\r\n\r\n[Sheet : Sheet1]\r\n\r\nName ; 5 ; "},
      {"the row is not reset at a new sheet",
       {{"A", b.Label(3, 0, "x")}, {"B", b.Label(3, 0, "y") + b.Label(4, 0, "z")}},
       "\r\n\r\n[Sheet : A]\r\n\r\nx ; \r\n\r\n[Sheet : B]\r\ny ; \r\nz ; "},
      {"a zero byte does not cut the text",
       {{std::string("N\0me", 4), b.Label(0, 0, std::string("a\0b", 3)) + b.Label(1, 0, "after")}},
       "\r\n\r\n[Sheet : N me]\r\n\r\na b ; \r\nafter ; "},
      {"dates and times",
       {{"D", Book::Number(0, 0, 38053, 1) + Book::Number(0, 1, 38053.37850694444, 2) + Book::Number(0, 2, 0.5, 2) +
                  Book::Number(1, 0, 1e300, 1)}},
       "\r\n\r\n[Sheet : D]\r\n\r\n2004.03.07 ; 2004.03.07 9:05:03 ; 1899.12.30 12:00:00 ; \r\n1E300 ; "},
      {"booleans, errors and formula results",
       {{"F", Book::BoolErr(0, 0, 0, false) + Book::BoolErr(0, 1, 42, true) +
                  Book::Formula(0, 2, Book::Special(0, 0), B(0x1E) + W(1)) + b.String("text") +
                  Book::Formula(0, 3, F(0.1 + 0.2), B(0x1E) + W(1)) + Rec(0x0201, W(0) + W(4) + W(0))}},
       "\r\n\r\n[Sheet : F]\r\n\r\nFALSE ; #N/A ; text ; 0.3 ; "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    b.sheets = c.sheets;
    QXExcelToTxt conv;
    EXPECT_EQ(conv.ConvertImage(b.File(), c.what), c.text);
  }
}

// XLSFloatToText keeps at most 15 significant digits, which is why 0.1 + 0.2 above prints "0.3".
// Values from 1E15 upward use exponent form, so 999999999999999.9 rounds up to "1E15". Negative
// zero loses its sign.
TEST(QXExcelToTxt, NumberTexts) {
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {0, "0"}, {-0.0, "0"}, {1200, "1200"}, {-42, "-42"}, {1250.5, "1250.5"}, {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"}, {2.0 / 3, "0.666666666666667"}, {123456789012345, "123456789012345"},
      {1e15, "1E15"}, {1e20, "1E20"}, {-1.5e20, "-1.5E20"}, {0.00001, "0.00001"}, {1.5e-7, "1.5E-7"},
      {0.000012345, "0.000012345"}, {999999999999999.9, "1E15"}, {1e-300, "1E-300"},
  };
  for (const auto& c : cases) EXPECT_EQ(xls::XLSFloatToText(c.v), c.text) << c.v;
}

// A missing file or a file that is not a workbook gives an empty text rather than a failure.
TEST(QXExcelToTxt, DamagedAndForeignFiles) {
  fwtest::TestEnv env;
  QXExcelToTxt c;
  EXPECT_EQ(c.Convert(env.WriteFile("plain.xls", "just text")), "");
  EXPECT_EQ(c.Convert(env.Path("missing.xls")), "");
  // Damage after the first row keeps the text up to it.
  Book b;
  // The two-byte NUMBER record is too short. The converter keeps "kept" and stops there, so "lost"
  // never appears.
  b.sheets.push_back({"S", b.Label(0, 0, "kept") + Rec(0x0203, W(1)) + b.Label(2, 0, "lost")});
  EXPECT_EQ(c.ConvertImage(b.File(), "damaged"), "\r\n\r\n[Sheet : S]\r\n\r\nkept ; ");
  // Cells of a few bytes that each name one long shared string: the text
  // stops at its limit instead of growing with every cell.
  Book big;
  // The SST counts 9000 uses of one 8000-character string, and 9000 cells each name it, which
  // would make roughly 72 million bytes. The bounds show the text stops within one cell of
  // kMaxText: 8000 characters plus " ; " and "\r\n" is 8005, which is under the 8100 margin.
  big.sst_raw = Rec(0x00FC, D(9000) + D(1) + W(8000) + B(0) + std::string(8000, 'x'));
  std::string cells;
  for (int row = 0; row < 9000; ++row) cells += Book::LabelSst(row, 0, 0);
  big.sheets.push_back({"S", cells});
  const std::string text = c.ConvertImage(big.File(), "big");
  EXPECT_LE(text.size(), QXExcelToTxt::kMaxText);
  EXPECT_GT(text.size(), QXExcelToTxt::kMaxText - 8100);
  // Whatever the locale says about numbers.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "ru_RU.UTF-8")) {
    EXPECT_EQ(c.Convert(fwtest::Fixture("excel/example97.xls")), kExampleText);
    EXPECT_EQ(xls::XLSFloatToText(1250.5), "1250.5");
    std::setlocale(LC_ALL, "C");
  }
}

using Record = fwtest::DocRecord;
// Runs the converter registered as "QXExcel" through the host helper and returns the record it
// produced.
Record Convert(const std::string& path) { return fwtest::ConvertDocument("QXExcel", path); }

TEST(QXExcelSource, RegisteredUnderItsProgIdAndClass) {
  fwtest::TestEnv env;
  plat::com::GUID clsid;
  ASSERT_EQ(plat::com::CLSIDFromProgID("QXExcel", clsid), plat::com::S_OK);
  EXPECT_EQ(plat::com::GuidToString(clsid), "{F83D86BE-1B23-4186-B835-50F4A53DFC2B}");
}

TEST(QXExcelSource, RecordOfAWorkbookThroughTheHost) {
  fwtest::TestEnv env;
  const std::string path =
      env.WriteFile("books/example.xls", fwtest::TestEnv::ReadFile(fwtest::Fixture("excel/example97.xls")));
  // Status 1 means a record was produced. A missing file gives 0, as the test below shows.
  const Record r = Convert(path);
  ASSERT_EQ(r.status, 1);
  // The field names must come in this exact order, seven in all.
  EXPECT_EQ(r.names, (std::vector<std::string>{"NAME", "FOLDER", "DATE", "TIME", "SIZE", "DATETIME", "TXT"}));
  EXPECT_EQ(r.Field("NAME"), "example.xls");
  EXPECT_EQ(r.Field("FOLDER"), env.Path("books"));
  EXPECT_EQ(r.Field("SIZE"), std::to_string(fwtest::TestEnv::ReadFile(path).size()));
  // DATETIME must equal DATE and TIME joined by one space.
  EXPECT_EQ(r.Field("DATETIME"), r.Field("DATE") + " " + r.Field("TIME"));
  EXPECT_EQ(r.Field("TXT"), kExampleText);

  // Every worksheet, the hidden one too.
  const Record mixed = Convert(fwtest::Fixture("excel/mixed97.xls"));
  ASSERT_EQ(mixed.status, 1);
  const std::string txt = mixed.Field("TXT");
  // Each part must appear somewhere in TXT, including the hidden sheet's row; their order is not
  // checked.
  for (const char* part : {"[Sheet : Values]", "[Sheet : Hidden]\r\n\r\nsecret ; 7 ; ", "[Sheet : Last]",
                           "\r\nDates ; 2004.03.07 ; 2004.03.07 9:05:03 ; 1899.12.30 12:30:00 ; ",
                           "\r\nNumbers ; 42 ; -7.25 ; 0.1 ; 1E20 ; 1.5E-7 ; 123456789012.5 ; "})
    EXPECT_NE(txt.find(part), std::string::npos) << part;
}

// A missing file gives no record at all. A non-workbook still gets all seven fields with an empty
// TXT, and SIZE is 14, the length of "not a workbook".
TEST(QXExcelSource, FilesWithoutARecordOrWithoutText) {
  fwtest::TestEnv env;
  const Record missing = Convert(env.Path("missing.xls"));
  EXPECT_EQ(missing.status, 0);
  EXPECT_TRUE(missing.names.empty());
  const Record text = Convert(env.WriteFile("notes.xls", "not a workbook"));
  ASSERT_EQ(text.status, 1);
  EXPECT_EQ(text.names.size(), 7u);
  EXPECT_EQ(text.Field("TXT"), "");
  EXPECT_EQ(text.Field("SIZE"), "14");
}

// The installation's data-source configuration routes .XLS files to
// "QXExcel": a zone over a folder of workbooks finds their words.
TEST(QXExcelSource, AZoneOverAFolderOfWorkbooksFindsTheirWords) {
  fwtest::TestEnv env;
  {
    // A throwaway base created and then dropped tests whether the record store and the index
    // server are available. The module lives in its own scope, so it is destroyed before fwtool
    // runs.
    QXDataModule dm(DefaultKernelConfig());
    if (!dm.CreateBase("Probe", env.MakeDir("probe"), "", "QXDataServer46", DefaultZoneSubjectArea()))
      GTEST_SKIP() << "the record store or the word index server is not built";
    dm.DropBase("Probe");
  }
  const std::string books = env.MakeDir("books");
  for (const char* f : {"excel/example97.xls", "office/book97.xls"})
    env.WriteFile(std::string("books/") + (f + 6), fwtest::TestEnv::ReadFile(fwtest::Fixture(f)));
  env.WriteFile("books/notes.xls", "not a workbook");
  const std::string fwtool = fwtest::BuildDir() + "/fwtool";
  std::string out, err;
  ASSERT_EQ(fwtest::RunProgram({fwtool, "zone", "create", "Books", "--place", books}, &out, "", &err), 0) << err;
  ASSERT_EQ(fwtest::RunProgram({fwtool, "zone", "index", "Books"}, &out, "", &err), 0) << err;
  // The non-workbook file counts among the three added, in line with the host giving it a record.
  EXPECT_EQ(out.rfind("added 3, changed 0, deleted 0, failed 0", 0), 0u) << out;
  const struct {
    const char* query;
    const char* file;
  } cases[] = {{"Rent", "example97.xls"}, {"Анна", "book97.xls"}, {"Region", "book97.xls"}};
  for (const auto& c : cases) {
    ASSERT_EQ(fwtest::RunProgram({fwtool, "search", "Books", c.query}, &out, "", &err), 0) << err;
    EXPECT_NE(out.find("total 1\n"), std::string::npos) << c.query << "\n" << out;
    EXPECT_NE(out.find(c.file), std::string::npos) << c.query << "\n" << out;
  }
}

}  // namespace
