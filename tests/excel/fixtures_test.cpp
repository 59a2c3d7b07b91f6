// Workbooks written by LibreOffice and Gnumeric (BIFF5 and BIFF8, "Book",
// "Workbook" and both streams, code pages 1251 and 1252) give every cell
// value that python3-xlrd read from them (the committed *.xls.txt dumps), its
// texts mapped to Windows-1251; and fwtool xls cells prints them.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "DataSources/QXExcel/reader/XLSRead.h"
#include "DataSources/QXExcel/reader/XLSText.h"
#include "platform/cp1251.h"
#include "tests/support/TestEnv.h"

namespace {

using Key = std::tuple<int, int, int>;  // sheet, row, column
// One expected or delivered cell: kind is text, number, date or bool. Texts, error texts and
// TRUE/FALSE compare by text; numbers and dates compare by number.
struct Cell {
  std::string kind;  // text, number, date, bool
  std::string text;
  double number = 0;
};

// Parses a double from the start of s with from_chars, which ignores the locale. If no number can
// be read there, the test fails and 0 is returned.
double ParseDouble(const std::string& s) {
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  EXPECT_EQ(r.ec, std::errc()) << s;
  return v;
}

// "B12" to row 11, column 1.
std::pair<int, int> CellName(const std::string& name) {
  // Letters count in base 26 with A as 1 and no zero digit, so "AA3" gives 1*26+1 = 27, which is
  // column 26 and row 2; only upper-case letters are taken.
  int col = 0;
  size_t i = 0;
  while (i < name.size() && name[i] >= 'A' && name[i] <= 'Z') col = col * 26 + (name[i++] - 'A' + 1);
  return {std::atoi(name.c_str() + i) - 1, col - 1};
}

// Sheet names in order, and cells keyed by sheet index, row and column. Both the dump and the
// reader's output are turned into this form to be compared.
struct Reference {
  std::vector<std::string> sheets;
  std::map<Key, Cell> cells;
};

Reference ReadReference(const std::string& path) {
  Reference ref;
  std::istringstream in(fwtest::TestEnv::ReadFile(path));
  std::string line;
  std::getline(in, line);  // version line
  while (std::getline(in, line)) {
    // A "sheet <number> <name>" line starts the next sheet; the name is everything after the
    // second space, mapped to Windows-1251 like the reader's names.
    if (line.rfind("sheet ", 0) == 0) {
      const size_t sp = line.find(' ', 6);
      ref.sheets.push_back(plat::Utf8ToCp1251(line.substr(sp + 1)));
      continue;
    }
    // Every other line is cell name, kind and value separated by tabs; the value runs to the end
    // of the line.
    const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    const auto [row, col] = CellName(line.substr(0, t1));
    const std::string kind = line.substr(t1 + 1, t2 - t1 - 1), value = line.substr(t2 + 1);
    Cell c;
    if (kind == "text") {
      if (value.empty()) continue;  // an empty formula text is not delivered
      c = {"text", plat::Utf8ToCp1251(value)};
    } else if (kind == "error") {
      // Error values keep the dump's text unmapped and count as text.
      c = {"text", value};
    } else if (kind == "bool") {
      c = {"bool", value == "1" ? "TRUE" : "FALSE"};
    } else {
      c.kind = kind;
      // Numbers and dates keep only what comes before the first space.
      c.number = ParseDouble(value.substr(0, value.find(' ')));
    }
    // Cells take the index of the latest sheet line; a repeated cell name overwrites the earlier
    // value.
    ref.cells[{static_cast<int>(ref.sheets.size()) - 1, row, col}] = c;
  }
  return ref;
}

Reference ReadWorkbook(const std::string& path) {
  Reference got;
  TXLSRead r;
  r.FileName = path;
  r.OnSheet = [&](const std::string& name, int index, bool& read_it) {
    EXPECT_EQ(index, static_cast<int>(got.sheets.size()));
    got.sheets.push_back(name);
    read_it = true;
  };
  // Callbacks pass column before row; the key is rebuilt as sheet, row, column from the sheet
  // index the reader holds at the call.
  const auto put = [&](int col, int row, Cell c) {
    const Key k{r.SheetIndex(), row, col};
    EXPECT_EQ(got.cells.count(k), 0u) << "cell delivered twice";
    got.cells[k] = std::move(c);
  };
  r.OnStringCell = [&](int col, int row, int, const std::string& v, bool) { put(col, row, {"text", v}); };
  r.OnBoolCell = [&](int col, int row, int, bool v, bool) { put(col, row, {"bool", v ? "TRUE" : "FALSE"}); };
  r.OnNumberCell = [&](int col, int row, int, double v, bool) { put(col, row, {"number", "", v}); };
  // The date-time goes into the number field and is compared as a number with xlrd's value.
  r.OnDateTimeCell = [&](int col, int row, int, QXDateTime v, bool) { put(col, row, {"date", "", v}); };
  EXPECT_TRUE(r.Read()) << r.Error();
  EXPECT_EQ(r.Error(), "");
  return got;
}

class FixtureTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FixtureTest, CellsAreThoseXlrdReads) {
  const std::string path = fwtest::Fixture(GetParam());
  const Reference want = ReadReference(path + ".txt");
  const Reference got = ReadWorkbook(path);
  EXPECT_EQ(got.sheets, want.sheets);
  // Guards against a dump with no cells, which would let the loop pass without checking anything.
  ASSERT_FALSE(want.cells.empty());
  for (const auto& [key, w] : want.cells) {
    const auto [sheet, row, col] = key;
    SCOPED_TRACE(testing::Message() << "sheet " << sheet << " row " << row << " col " << col);
    const auto it = got.cells.find(key);
    ASSERT_NE(it, got.cells.end());
    EXPECT_EQ(it->second.kind, w.kind);
    if (w.kind == "number" || w.kind == "date") EXPECT_EQ(it->second.number, w.number);
    else EXPECT_EQ(it->second.text, w.text);
  }
  // With the lookups above, equal sizes mean no cell was delivered that the dump lacks.
  EXPECT_EQ(got.cells.size(), want.cells.size());
}

INSTANTIATE_TEST_SUITE_P(Workbooks, FixtureTest,
                         ::testing::Values("office/book97.xls", "office/book95.xls", "office/bookdual.xls",
                                           "excel/example97.xls", "excel/example95.xls", "excel/mixed97.xls",
                                           "excel/mixedgn97.xls", "excel/mixed95.xls"));

TEST(FwtoolXls, CellsPrintsSheetRowColumnKindAndValue) {
  fwtest::TestEnv env;
  std::string out, err;
  ASSERT_EQ(fwtest::RunProgram({fwtest::BuildDir() + "/fwtool", "xls", "cells", fwtest::Fixture("office/book97.xls")},
                               &out, "", &err),
            0)
      << err;
  // Each line holds sheet index, row, column, kind and value separated by tabs. Dates print as
  // year.month.day, and the whole output is expected in Windows-1251.
  const std::string want = plat::Utf8ToCp1251(
      "sheet 0 Sales\n"
      "0\t0\t0\ttext\tRegion\n0\t0\t1\ttext\tAmount\n0\t0\t2\ttext\tDate\n"
      "0\t1\t0\ttext\tNorth\n0\t1\t1\tnumber\t1250.5\n0\t1\t2\tdate\t2004.03.07\n"
      "0\t2\t0\ttext\tSouth\n0\t2\t1\tnumber\t-42\n0\t2\t2\tdate\t1999.12.31\n"
      "0\t3\t0\ttext\tTotal\n0\t3\t1\tnumber\t1208.5\n"
      "sheet 1 Люди\n"
      "1\t0\t0\ttext\tИмя\n1\t0\t1\ttext\tВозраст\n1\t1\t0\ttext\tАнна\n1\t1\t1\tnumber\t31\n"
      "sheet 2 Notes\n"
      "2\t0\t0\ttext\tPlain note text\n");
  EXPECT_EQ(out, want);

  // A file that is not a workbook makes the tool exit with 1 and say so on the error stream.
  EXPECT_EQ(fwtest::RunProgram({fwtest::BuildDir() + "/fwtool", "xls", "cells", env.WriteFile("x.xls", "plain text")},
                               &out, "", &err),
            1);
  EXPECT_NE(err.find("File is not a Excel file"), std::string::npos) << err;
  EXPECT_EQ(fwtest::RunProgram({fwtest::BuildDir() + "/fwtool", "xls", "list", "x"}, &out, "", &err), 2);
}

}  // namespace
