// Formula tokens back to formula text, as FORMULA and SHRFMLA records of
// BIFF8 and BIFF5 workbooks deliver them: operators, constants, functions
// of fixed and variable argument count, names, references of every form,
// array constants, and the tokens whose decoding fails the record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DataSources/QXExcel/reader/XLSFunctions.h"
#include "DataSources/QXExcel/reader/XLSRead.h"
#include "tests/excel/BiffWriter.h"

using namespace xlstest;

namespace {

// A workbook with the name "Total", the external name "MYFUNC" and the sheets
// Sheet1 and Sheet2; Sheet1 holds the given records.
std::string Workbook(bool biff8, const std::string& records) {
  // NAME comes before EXTERNNAME in the globals, so name index 1 is Total and external name index
  // 1 is MYFUNC, as the cases use them. Sheet2 is empty and serves only as a target of 3D
  // references.
  Book b;
  b.biff8 = biff8;
  b.globals = b.Name("Total") + b.ExternName("MYFUNC");
  b.sheets = {{"Sheet1", records}, {"Sheet2", ""}};
  return b.File();
}

// The formula texts delivered, and the failure of the read.
std::vector<std::string> Formulas(const std::string& file, std::string* error = nullptr) {
  TXLSRead r;
  std::vector<std::string> got;
  // Only a formula at A1 is delivered bare; any other cell is prefixed with its own reference,
  // e.g. "C11:".
  r.OnFormulaCell = [&](int col, int row, const std::string& f) {
    got.push_back(col == 0 && row == 0 ? f : TXLSRead::ColRowToRefStr(col, row, false, false) + ":" + f);
  };
  // ReadImage reads the file from memory. It still answers true when a formula fails, so failures
  // show only in Error().
  EXPECT_TRUE(r.ReadImage(file));
  if (error) *error = r.Error();
  return got;
}

// Builds a BIFF8 reference from row and column words. Bit 0x4000 of the column word marks a
// relative column and 0x8000 a relative row: Ref8(0, 0) gives column word 0xC000, decoded as A1,
// and Ref8(1, 1, true, true) gives $B$2.
std::string Ref8(int row, int col, bool abs_col = false, bool abs_row = false) {
  return W(row) + W(col | (abs_col ? 0 : 0x4000) | (abs_row ? 0 : 0x8000));
}
// Tokens for a 16-bit integer, an 8-byte number, and an attribute with its flag byte and 16-bit
// value.
std::string Int(int v) { return B(0x1E) + W(v); }
std::string Num(double v) { return B(0x1F) + F(v); }
std::string Attr(int flags, int value) { return B(0x19) + B(flags) + W(value); }

// For array constants the data holds the column count less one as a byte and the row count less
// one as a word. Each value follows with a type byte: 1 for a number, 2 for a string with length,
// flag and characters. Type 4 gives the marker text.
struct Case {
  const char* text;
  std::string tokens;
  std::string data = "";  // what follows the tokens (array constants)
};

TEST(Formula, Biff8TokensToText) {
  // Tokens are postfix: the first case pushes A1, $B$2 and 3, then 0x05 multiplies and 0x03 adds.
  // Unknown tokens and operators short of operands give marker text instead of failing the record,
  // and no tokens at all give [ERROR].
  const Case cases[] = {
      {"A1+$B$2*3", B(0x24) + Ref8(0, 0) + B(0x24) + Ref8(1, 1, true, true) + Int(3) + B(0x05) + B(0x03)},
      {"SUM(A1:A10)", B(0x25) + W(0) + W(9) + W(0xC000) + W(0xC000) + Attr(0x10, 0)},
      {"IF(A1>0,1,NA())", B(0x44) + Ref8(0, 0) + Int(0) + B(0x0D) + Attr(0x02, 8) + Int(1) + Attr(0x08, 5) +
                              B(0x41) + W(10) + Attr(0x08, 3) + B(0x42) + B(3) + W(1)},
      {"MYFUNC(A1)", B(0x39) + W(0) + W(1) + W(0) + B(0x44) + Ref8(0, 0) + B(0x42) + B(2) + W(255)},
      {"50%", Num(50) + B(0x14)},
      {"Sheet2!B3", B(0x3A) + W(1) + Ref8(2, 1)},
      {"Sheet2!#REF!", B(0x3C) + W(1) + Ref8(2, 1)},
      {"Sheet1!$A$1:B2", B(0x3B) + W(0) + W(0) + W(1) + W(0) + W(0xC001)},
      {"<??? Ref3d>!A1", B(0x5A) + W(9) + Ref8(0, 0)},
      {"Unknown ptg[7F]", Int(1) + B(0x7F) + Int(2)},
      {"Unknown ptg[29]", B(0x29) + W(0)},
      {"\"abc\"&\"\xC6\xE6\"", B(0x17) + B(3) + B(0) + "abc" + B(0x17) + B(2) + B(1) + Wide(u"Жж") + B(0x08)},
      {"#DIV/0!=FALSE", B(0x1C) + B(7) + B(0x1D) + B(0) + B(0x0B)},
      {"1-2*3/4^5&6<7<=8=9>=10>11<>12",
       Int(1) + Int(2) + Int(3) + B(0x05) + Int(4) + Int(5) + B(0x07) + B(0x06) + B(0x04) + Int(6) + B(0x08) +
           Int(7) + B(0x09) + Int(8) + B(0x0A) + Int(9) + B(0x0B) + Int(10) + B(0x0C) + Int(11) + B(0x0D) + Int(12) +
           B(0x0E)},
      {"<Val missing>", Int(1) + B(0x03)},
      {"-(2)", Int(2) + B(0x15) + B(0x12) + B(0x13)},
      {"<Val missing>", B(0x14)},
      {"?<400>?(1)", Int(1) + B(0x21) + W(400)},
      {"9(\"x\")", Int(9) + B(0x17) + B(1) + B(0) + "x" + B(0x22) + B(2) + W(500)},
      {"Total", B(0x23) + W(1) + W(0)},
      {"SUM(,1)", B(0x16) + Int(1) + B(0x22) + B(2) + W(4)},
      {"MID(\"abc\",2,1)", B(0x17) + B(3) + B(0) + "abc" + Int(2) + Int(1) + B(0x41) + W(31)},
      {"CHOOSE(1,5,6)", Int(1) + B(0x19) + B(0x04) + W(1) + W(4) + W(8) + Int(5) + Attr(0x08, 6) + Int(6) +
                            Attr(0x08, 3) + B(0x42) + B(3) + W(100)},
      {"PI()*1.5", B(0x21) + W(19) + Num(1.5) + B(0x05)},
      {"{1,2;\"a\",4}", B(0x60) + std::string(7, '\0'),
       B(1) + W(1) + B(1) + F(1) + B(1) + F(2) + B(2) + W(1) + B(0) + "a" + B(1) + F(4)},
      {"{Bad element ID#4 in array}", B(0x20) + std::string(7, '\0'), B(0) + W(0) + B(4) + std::string(8, '\0')},
      {"[ERROR]", ""},
      {"1", Int(1) + B(0x00) + Int(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    // The record's own token length bounds the tokens; data follows.
    const std::string rec = Rec(0x0006, W(0) + W(0) + W(0) + F(0) + W(0) + D(0) +
                                            W(static_cast<unsigned>(c.tokens.size())) + c.tokens + c.data);
    // Each case is a FORMULA record at A1 with a cached 0. Its error must stay empty, so every
    // case here decodes without failing the record.
    EXPECT_EQ(Formulas(Workbook(true, rec), &error), std::vector<std::string>{c.text});
    EXPECT_EQ(error, "");
  }
}

TEST(Formula, SharedFormulasAreExpandedForEveryCellTheyCover) {
  // One row up in the same column, and a relative area, for C11 and C12.
  const std::string tokens = B(0x2C) + W(0xFFFF) + W(0xC000) + B(0x2D) + W(0) + W(1) + W(0xC0FF) + W(0xC000) + B(0x03);
  // The shared formula covers rows 10 to 11 of column 2, that is C11:C12. For C11 the relative
  // reference gives C10, and the area, rows +0 to +1 and columns -1 to 0, gives B11:C12. For C12
  // both shift down one row.
  const std::string shr = Rec(0x04BC, W(10) + W(11) + B(2) + B(2) + B(0) + B(2) + W(static_cast<unsigned>(tokens.size())) + tokens);
  // Only C11 has a FORMULA record, yet both covered cells are delivered, and that record adds no
  // text of its own.
  const std::string first = Book::Formula(10, 2, F(0), B(0x01) + W(10) + W(2));  // refers to the shared formula
  std::string error;
  EXPECT_EQ(Formulas(Workbook(true, first + shr), &error), (std::vector<std::string>{"C11:C10+B11:C12", "C12:C11+B12:C13"}));
  EXPECT_EQ(error, "");
  // Wrapping at the sheet's edges, as the spreadsheet program does.
  const std::string up = B(0x2C) + W(0xFFFF) + W(0xC0FF);
  // A shared formula over A1 alone, with no FORMULA record. One row up and one column left from A1
  // wraps to the last row and column.
  const std::string edge = Rec(0x04BC, W(0) + W(0) + B(0) + B(0) + B(0) + B(1) + W(5) + up);
  EXPECT_EQ(Formulas(Workbook(true, edge)), std::vector<std::string>{"IV65536"});
}

TEST(Formula, Biff5TokensToText) {
  // In BIFF5 the relative flags sit in the row word and the column is one byte. 3D references
  // carry eight bytes before their sheet numbers, and strings have no flag byte.
  const Case cases[] = {
      {"A1+$B$2", B(0x24) + W(0xC000) + B(0) + B(0x24) + W(1) + B(1) + B(0x03)},
      {"Sheet1:Sheet2!B3", B(0x3A) + W(0xFFFF) + std::string(8, '\0') + W(0) + W(1) + W(0xC002) + B(1)},
      {"[EXTERN ???]:Sheet2!B3", B(0x3A) + W(1) + std::string(8, '\0') + W(1) + W(1) + W(0xC002) + B(1)},
      {"[DELETED]!#REF!", B(0x3C) + W(0xFFFF) + std::string(8, '\0') + W(0xFFFF) + W(0) + W(0xC002) + B(1)},
      {"Sheet2!A1:B2", B(0x3B) + W(0xFFFF) + std::string(8, '\0') + W(1) + W(1) + W(0xC000) + W(0xC001) + B(0) + B(1)},
      {"\"abc\"", B(0x17) + B(3) + "abc"},
      {"Total", B(0x23) + W(1) + std::string(12, '\0')},
      {"MYFUNC", B(0x39) + std::string(10, '\0') + W(1) + std::string(12, '\0')},
      {"A1:B2", B(0x25) + W(0xC000) + W(0xC001) + B(0) + B(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_EQ(Formulas(Workbook(false, Book::Formula(0, 0, F(0), c.tokens)), &error), std::vector<std::string>{c.text});
    EXPECT_EQ(error, "");
  }
}

TEST(Formula, TokensThatFailTheRecord) {
  const struct {
    const char* what;
    std::string tokens;
  } cases[] = {
      {"function without its argument", B(0x21) + W(24)},
      {"variable function without its arguments", Int(1) + B(0x22) + B(3) + W(4)},
      {"parentheses on nothing", B(0x15)},
      {"sum on nothing", Attr(0x10, 0)},
      {"name not listed", B(0x23) + W(5) + W(0)},
      {"external name not listed", B(0x39) + W(0) + W(7) + W(0)},
      {"reference cut off", B(0x24) + W(0)},
      {"number cut off", B(0x1F) + W(0)},
      {"string cut off", B(0x17) + B(9) + B(1) + "ab"},
      {"jump table cut off", B(0x19) + B(0x04) + W(200)},
      {"array without its values", B(0x20) + std::string(7, '\0')},
      // Every parenthesis token copies the text so far: the text is bounded.
      {"text too long", B(0x17) + B(200) + B(0) + std::string(200, 'a') + std::string(4100, '\x15')},
  };
  // Each failing formula at A1 is followed by a valid one at A2. Neither is delivered, so the
  // failure also stops the later cell, and Error() must say why.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    const std::string later = Book::Formula(1, 0, F(0), Int(5));
    EXPECT_TRUE(Formulas(Workbook(true, Book::Formula(0, 0, F(0), c.tokens) + later), &error).empty());
    EXPECT_FALSE(error.empty());
    if (std::string(c.what) == "text too long") {
      EXPECT_NE(error.find("Formula text too long"), std::string::npos) << error;
    }
  }
}

TEST(Formula, CellNamesAndTheFunctionTable) {
  // Column letters count in base 26 without zero, so 701 is ZZ and 702 is AAA; each $ marks an
  // absolute column or row.
  EXPECT_EQ(TXLSRead::ColRowToRefStr(0, 0, false, false), "A1");
  EXPECT_EQ(TXLSRead::ColRowToRefStr(25, 9, true, false), "$Z10");
  EXPECT_EQ(TXLSRead::ColRowToRefStr(26, 0, false, true), "AA$1");
  EXPECT_EQ(TXLSRead::ColRowToRefStr(255, 65535, true, true), "$IV$65536");
  EXPECT_EQ(TXLSRead::ColRowToRefStr(701, 0, false, false), "ZZ1");
  EXPECT_EQ(TXLSRead::ColRowToRefStr(702, 0, false, false), "AAA1");
  // The function table is indexed by function number, and index 255 is named by its own number.
  EXPECT_STREQ(ExcelFunctions[0].Name, "COUNT");
  EXPECT_STREQ(ExcelFunctions[255].Name, "255");
  EXPECT_STREQ(ExcelFunctions[356].Name, "SAVE.DIALOG");
  for (int i = 0; i < kExcelFunctionCount; ++i) EXPECT_LE(ExcelFunctions[i].MinArgs, ExcelFunctions[i].MaxArgs) << i;
  EXPECT_EQ(ExcelFunctions[4].MaxArgs, 30);   // SUM
  EXPECT_EQ(ExcelFunctions[10].MinArgs, 0);   // NA
  EXPECT_EQ(ExcelFunctions[222].MinArgs, 5);  // VDB
}

}  // namespace
