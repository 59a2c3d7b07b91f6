// The workbook reader on workbooks built here record by record: the stream
// it chooses, plain BIFF2 to BIFF4 files, which sheets it reads and how it
// names them, cell values with their date formats, shared strings across
// CONTINUE records, cached formula results, and damaged records, each of
// which fails alone without a read outside its record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DataSources/QXExcel/reader/XLSRead.h"
#include "DataSources/QXExcel/reader/XLSText.h"
#include "tests/excel/BiffWriter.h"
#include "tests/support/TestEnv.h"

using namespace xlstest;

namespace {

// Every event as one line.
struct Events {
  std::vector<std::string> log;
  bool all_sheets = true;

  static std::string At(int row, int col) { return std::to_string(row) + "," + std::to_string(col) + ":"; }
  void Attach(TXLSRead& r, bool sheets = true) {
    if (sheets)
      r.OnSheet = [this](const std::string& name, int index, bool& read_it) {
        log.push_back("[" + name + "]" + std::to_string(index));
        if (all_sheets) read_it = true;
      };
    r.OnStringCell = [this](int col, int row, int, const std::string& v, bool f) {
      log.push_back("S" + At(row, col) + v + (f ? "=" : ""));
    };
    r.OnNumberCell = [this](int col, int row, int, double v, bool f) {
      log.push_back("N" + At(row, col) + xls::XLSFloatToText(v) + (f ? "=" : ""));
    };
    r.OnDateTimeCell = [this](int col, int row, int, QXDateTime v, bool f) {
      log.push_back("D" + At(row, col) + xls::XLSFloatToText(v) + (f ? "=" : ""));
    };
    r.OnBoolCell = [this](int col, int row, int, bool v, bool f) {
      log.push_back("B" + At(row, col) + (v ? "TRUE" : "FALSE") + (f ? "=" : ""));
    };
  }
  void AttachAll(TXLSRead& r) {
    Attach(r);
    r.OnBlankCell = [this](int col, int row, int xf) { log.push_back("blank" + At(row, col) + std::to_string(xf)); };
    r.OnRichCell = [this](int col, int row, int, const std::string& v, PRecREFormatArray runs) {
      std::string s = "R" + At(row, col) + v + "|";
      for (int i = 1; i <= runs[0].Second; ++i)
        s += std::to_string(runs[i].First) + "/" + std::to_string(runs[i].Second) + " ";
      log.push_back(s);
    };
    r.OnFormulaCell = [this](int col, int row, const std::string& f) { log.push_back("F" + At(row, col) + f); };
    r.OnRow = [this](int row, int c1, int c2, int xf, int h) {
      log.push_back("row " + std::to_string(row) + " " + std::to_string(c1) + "-" + std::to_string(c2) + " " +
                    std::to_string(xf) + " " + std::to_string(h));
    };
    r.OnCol = [this](int c1, int c2, int xf, int w) {
      log.push_back("col " + std::to_string(c1) + "-" + std::to_string(c2) + " " + std::to_string(xf) + " " +
                    std::to_string(w));
    };
  }
};

using Log = std::vector<std::string>;

// Reads image with the given handlers; the answer of Read in *ok.
Log ReadLog(const std::string& image, bool sheets = true, bool all_sheets = true, std::string* error = nullptr,
            TXLSErrorLevel level = xelMessage, bool all_events = false) {
  TXLSRead r;
  r.ErrorLevel = level;
  Events e;
  e.all_sheets = all_sheets;
  if (all_events) e.AttachAll(r);
  else e.Attach(r, sheets);
  const bool ok = r.ReadImage(image);
  if (error) *error = ok ? r.Error() : "open: " + r.Error();
  return e.log;
}

Book OneSheet(const std::string& records) {
  Book b;
  b.sheets.push_back({"Sheet1", records});
  return b;
}

TEST(XLSRead, FilesThatAreNoWorkbookFailToOpen) {
  fwtest::TestEnv env;
  const std::string no_streams = Book::Compound({{"WordDocument", "x"}, {"book", "lower case is another name"}});
  const struct {
    const char* what;
    std::string file;  // path to read (empty: FileName left as given in name)
    std::string error;
  } cases[] = {
      {"no name", "", "Filename is missing"},
      {"blanks only", "   ", "Filename is missing"},
      {"missing", env.Path("none.xls"), "No such file or directory"},
      {"folder", env.MakeDir("dir.xls"), "Not a regular file"},
      {"empty", env.WriteFile("empty.xls", ""), "File is not a Excel file"},
      {"text", env.WriteFile("text.xls", "Name;Amount\r\nRent;1200\r\n"), "File is not a Excel file"},
      {"BOF of another version", env.WriteFile("v6.xls", Rec(0x0609, W(0) + W(0x10))), "File is not a Excel file"},
      {"compound file without the streams", env.WriteFile("nostream.xls", no_streams), "File is not a Excel Workbook"},
      {"damaged compound file", env.WriteFile("bad.xls", no_streams.substr(0, 600)), "damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TXLSRead r;
    Events e;
    e.Attach(r);
    int progress = -1;
    r.OnProgress = [&](int v) { progress = v; };
    r.FileName = c.file;
    EXPECT_FALSE(r.Read());
    EXPECT_NE(r.Error().find(c.error), std::string::npos) << r.Error();
    EXPECT_TRUE(e.log.empty());
    EXPECT_EQ(progress, -1);
  }
}

TEST(XLSRead, WorkbookStreamWinsOverBookStream) {
  Book b8 = OneSheet(Book().Label(0, 0, "workbook"));
  Book b5;
  b5.biff8 = false;
  b5.sheets.push_back({"Old", b5.Label(0, 0, "book")});
  EXPECT_EQ(ReadLog(Book::Compound({{"Book", b5.Stream()}, {"Workbook", b8.Stream()}})),
            (Log{"[Sheet1]0", "S0,0:workbook"}));
  EXPECT_EQ(ReadLog(Book::Compound({{"Book", b5.Stream()}})), (Log{"[Old]0", "S0,0:book"}));
  EXPECT_EQ(ReadLog(b8.File()), (Log{"[Sheet1]0", "S0,0:workbook"}));
}

TEST(XLSRead, PlainBiff2To4Files) {
  const std::string attr(3, '\0');
  // BIFF2: INTEGER, NUMBER, LABEL and a formula with a cached number.
  const std::string biff2 = Rec(0x0009, W(2) + W(0x10)) + Rec(0x0002, W(0) + W(1) + attr + W(42)) +
                            Rec(0x0003, W(1) + W(0) + attr + F(2.5)) + Rec(0x0004, W(2) + W(0) + attr + B(4) + "text") +
                            Rec(0x0006, W(3) + W(0) + attr + F(7) + B(0) + B(3) + B(0x1E) + W(7)) + Rec(0x000A, "");
  EXPECT_EQ(ReadLog(biff2), (Log{"N0,1:42", "N1,0:2.5", "S2,0:text", "N3,0:7="}));
  {
    TXLSRead r;
    Events e;
    e.AttachAll(r);
    int xf_seen = 0;
    r.OnNumberCell = [&](int, int, int xf, double, bool) { xf_seen = xf; };
    ASSERT_TRUE(r.ReadImage(biff2));
    EXPECT_EQ(xf_seen, -1);
    EXPECT_EQ(r.FileVersion(), Excel21);
    EXPECT_EQ(e.log, (Log{"S2,0:text", "F3,0:7"}));
  }
  // BIFF3 and BIFF4: formula records of their own, function numbers of one
  // and of two bytes; a date format does not matter without an XF list.
  const std::string biff3 =
      Rec(0x0209, W(0) + W(0x10) + W(0)) + Rec(0x0206, W(0) + W(0) + W(0) + F(5) + W(0) + W(5) + B(0x1E) + W(5) + B(0x21) + B(24)) +
      Rec(0x000A, "");
  const std::string biff4 = Rec(0x0409, W(0) + W(0x10) + W(0)) + Rec(0x041E, W(5) + B(8) + "d-mmm-yy") +
                            Rec(0x0203, W(0) + W(0) + W(0) + F(38053)) +
                            Rec(0x0406, W(1) + W(0) + W(0) + F(5) + W(0) + W(6) + B(0x1E) + W(5) + B(0x21) + W(24)) +
                            Rec(0x000A, "");
  for (const auto& [image, version] : {std::pair{biff3, Excel30}, std::pair{biff4, Excel40}}) {
    TXLSRead r;
    Events e;
    e.AttachAll(r);
    ASSERT_TRUE(r.ReadImage(image));
    EXPECT_EQ(r.FileVersion(), version);
    EXPECT_EQ(r.Error(), "");
    if (version == Excel30) EXPECT_EQ(e.log, (Log{"F0,0:ABS(5)", "N0,0:5="}));
    else EXPECT_EQ(e.log, (Log{"N0,0:38053", "F1,0:ABS(5)", "N1,0:5="}));  // no OnSheet
  }
}

// Patches the BOF offset of sheet i in the sheet list of a stream.
std::string WithSheetOffset(std::string s, int i, uint32_t offset) {
  size_t at = 0;
  for (int seen = 0; at + 4 <= s.size();) {
    const unsigned id = static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
    const size_t len = static_cast<unsigned char>(s[at + 2]) | static_cast<unsigned char>(s[at + 3]) << 8;
    if (id == 0x0085 && seen++ == i) {
      s.replace(at + 4, 4, D(offset));
      break;
    }
    at += 4 + len;
  }
  return s;
}

TEST(XLSRead, SheetsAreReadAsAskedAndNamedByTheirPlace) {
  Book b;
  for (const char* name : {"One", "Two", "Three"}) b.sheets.push_back({name, b.Label(0, 0, name)});
  const std::string file = b.File();
  EXPECT_EQ(ReadLog(file, false), (Log{"S0,0:One"}));  // without OnSheet the first sheet only
  EXPECT_EQ(ReadLog(file), (Log{"[One]0", "S0,0:One", "[Two]1", "S0,0:Two", "[Three]2", "S0,0:Three"}));
  EXPECT_EQ(ReadLog(file, true, false), (Log{"[One]0", "S0,0:One", "[Two]1", "[Three]2"}));

  // Chart sheets before, between and after worksheets keep their own names.
  Book c;
  const std::string chart = Rec(0x1033, "") + Rec(0x0204, "not a cell of ours") + Rec(0x1034, "");
  c.sheets = {{"Chart1", chart, 0x0020}, {"Data", c.Label(0, 0, "d")}, {"Chart2", chart, 0x0020},
              {"More", c.Label(1, 0, "m")}, {"Chart3", chart, 0x0020}};
  EXPECT_EQ(ReadLog(c.File()), (Log{"[Data]1", "S0,0:d", "[More]3", "S1,0:m"}));
  EXPECT_EQ(ReadLog(c.File(), false), (Log{"S0,0:d"}));
  EXPECT_EQ(ReadLog(c.File(), true, false), (Log{"[Data]1", "S0,0:d", "[More]3"}));

  // A sheet list that points back to the start is not followed back: the
  // reader goes on forward and ends.
  const std::string loop = WithSheetOffset(WithSheetOffset(b.Stream(), 1, 0), 2, 0);
  EXPECT_EQ(ReadLog(Book::Compound({{"Workbook", loop}}), true, false), (Log{"[One]0", "S0,0:One", "[Two]1", "[Three]2"}));
  const std::string beyond = WithSheetOffset(b.Stream(), 2, 0x7FFFFFFF);
  EXPECT_EQ(ReadLog(Book::Compound({{"Workbook", beyond}}), true, false), (Log{"[One]0", "S0,0:One", "[Two]1"}));
}

TEST(XLSRead, NumbersAndDatesByTheirCellFormats) {
  Book b;
  b.formats = {{164, "yyyy-mm-dd"}, {165, "0.00"}, {14, "0"}};
  b.xf_formats = {0, 14, 49, 164, 165, 22, 58, 15};
  std::string cells;
  for (int xf = 1; xf < 8; ++xf) cells += Book::Number(0, xf, 38053.5, xf);
  cells += Book::Rk(1, 0, 0x3FF00000) + Book::Rk(1, 1, 0x3FF00001) + Book::Rk(1, 2, (100u << 2) | 2) +
           Book::Rk(1, 3, (100u << 2) | 3) + Book::Rk(1, 4, static_cast<uint32_t>(-5 << 2) | 2, 3) +
           Rec(0x00BD, W(2) + W(0) + W(0) + D(0x3FF00000) + W(3) + D((7u << 2) | 2) + W(1));  // MULRK
  cells += Book::BoolErr(3, 0, 1, false) + Book::BoolErr(3, 1, 0, false) + Book::BoolErr(3, 2, 7, true) +
           Book::BoolErr(3, 3, 99, true);
  cells += Rec(0x0022, W(1));  // the 1904 date system changes no value
  cells += Book::Number(4, 0, 1.5, 3);
  b.sheets.push_back({"S", cells});
  std::string error;
  EXPECT_EQ(ReadLog(b.File(), true, true, &error),
            (Log{"[S]0", "N0,1:38053.5",  // format 14 has its own FORMAT record ("0") here
                 "N0,2:38053.5",          // 49: text
                 "D0,3:38053.5",          // the first FORMAT record, a date mask
                 "N0,4:38053.5", "D0,5:38053.5",
                 "N0,6:38053.5",  // a built-in number of 50 and above without a mask of its own
                 "D0,7:38053.5",  // 15 d-mmm-yy
                 "N1,0:1", "N1,1:0.01", "N1,2:100", "N1,3:1", "D1,4:-5", "N2,0:1", "D2,1:7", "B3,0:TRUE",
                 "B3,1:FALSE", "S3,2:#DIV/0!", "S3,3:#???", "D4,0:1.5"}));
  EXPECT_EQ(error, "");

  // A cell format beyond the list fails that record.
  b.sheets[0].records = Book::Number(0, 0, 1, 8) + Book::Number(1, 0, 2, 0);
  EXPECT_EQ(ReadLog(b.File(), true, true, &error), (Log{"[S]0"}));
  EXPECT_EQ(error, "Cell format 8 not listed");
  EXPECT_EQ(ReadLog(b.File(), true, true, &error, xelIgnore), (Log{"[S]0", "N1,0:2"}));
}

TEST(XLSRead, RkValues) {
  const struct {
    uint32_t rk;
    double v;
  } cases[] = {
      {0x3FF00000, 1.0}, {0x3FF00001, 0.01}, {(100u << 2) | 2, 100}, {(100u << 2) | 3, 1.0},
      {0xFFFFFFFE, -1}, {0xC0000000 | 0, -2.0}, {(12345u << 2) | 3, 123.45}, {0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TXLSRead::DecodeRK(c.rk), c.v) << std::hex << c.rk;
}

// An SST record with its CONTINUE records; pieces are the record bodies.
std::string Sst(const std::vector<std::string>& pieces) {
  std::string out = Rec(0x00FC, pieces[0]);
  for (size_t i = 1; i < pieces.size(); ++i) out += Rec(0x003C, pieces[i]);
  return out;
}

TEST(XLSRead, SharedStringsAcrossContinueRecords) {
  // 10,000 characters: 8-bit, then 16-bit, then 8-bit again.
  const std::string a(8000, 'a'), b(1000, 'b');
  const std::u16string zh(1000, u'\u0416');  // Ж, 0xC6 in Windows-1251
  const std::string long_piece = D(3) + D(3) + W(10000) + B(0) + a;
  // "hello" with two formatting runs and 6 bytes of extension data: the runs
  // and the extension data are cut by record boundaries.
  const std::string runs = W(0) + W(1) + W(3) + W(2);
  const std::string rich = W(5) + B(0x0C) + W(2) + D(6) + "hello" + runs.substr(0, 5);
  const std::string next = W(4) + B(0) + "next";
  Book bk;
  bk.sst_raw = Sst({long_piece, B(1) + Wide(zh), B(0) + b + rich, runs.substr(5) + "ext", "xyz" + next});
  bk.sheets.push_back({"S", Book::LabelSst(0, 0, 0) + Book::LabelSst(1, 0, 1) + Book::LabelSst(2, 0, 2)});
  const std::string whole = a + std::string(1000, '\xC6') + b;
  EXPECT_EQ(ReadLog(bk.File()), (Log{"[S]0", "S0,0:" + whole, "S1,0:hello", "S2,0:next"}));
  std::string error;
  EXPECT_EQ(ReadLog(bk.File(), true, true, &error, xelMessage, true),
            (Log{"[S]0", "S0,0:" + whole, "R1,0:hello|0/1 3/2 ", "S2,0:next"}));
  EXPECT_EQ(error, "");
}

TEST(XLSRead, StringsOfTheWorkbookBecomeWindows1251) {
  Book bk;
  bk.sst_raw = Sst({D(2) + D(2) + W(4) + B(0) + "\xF4\xAB\xE9z" + W(4) + B(1) + Wide(u"\u0416\u4E2D\U0001F600")});
  bk.sheets.push_back({"\xF4t\xE9", Book::LabelSst(0, 0, 0) + Book::LabelSst(0, 1, 1) + bk.Label(0, 2, "\xE9t\xE9")});
  // ISO-8859-1 "ô«éz": Windows-1251 has "«" only; a surrogate pair is one
  // character.
  EXPECT_EQ(ReadLog(bk.File()), (Log{"[?t?]0", "S0,0:?\xAB?z", "S0,1:\xC6??", "S0,2:?t?"}));
  TXLSRead r;
  r.SetCodepage(-5);
  EXPECT_EQ(r.Codepage(), 0);
  r.SetCodepage(1252);
  std::vector<std::string> got;
  r.OnSheet = [&](const std::string& n, int, bool&) { got.push_back(n); };
  r.OnStringCell = [&](int, int, int, const std::string& v, bool) { got.push_back(v); };
  ASSERT_TRUE(r.ReadImage(bk.File()));
  // Sheet names and shared strings follow the code page set; other cell
  // texts stay in the system's.
  EXPECT_EQ(got, (std::vector<std::string>{"\xF4t\xE9", "\xF4\xAB\xE9z", "???", "?t?"}));

  // Before BIFF8 the 8-bit texts are in the workbook's code page.
  Book b5;
  b5.biff8 = false;
  b5.globals = Rec(0x0042, W(1252));
  b5.sheets.push_back({"caf\xE9", b5.Label(0, 0, "cr\xE8me \x80")});
  EXPECT_EQ(ReadLog(b5.File()), (Log{"[caf?]0", "S0,0:cr?me \x88"}));  // the euro sign is 0x88 in Windows-1251
  b5.globals = Rec(0x0042, W(1251));
  EXPECT_EQ(ReadLog(b5.File()), (Log{"[caf\xE9]0", "S0,0:cr\xE8me \x80"}));
}

TEST(XLSRead, CachedFormulaResults) {
  Book b;
  b.xf_formats = {0, 14};
  const std::string num_tokens = B(0x1E) + W(1);
  b.sheets.push_back({"S", Book::Formula(0, 0, Book::Special(1, 1), num_tokens) +
                               Book::Formula(0, 1, Book::Special(2, 7), num_tokens) +
                               Book::Formula(0, 2, Book::Special(0, 0), num_tokens) + b.String("abc") +
                               // the first cell of a shared formula: SHRFMLA before its STRING
                               Book::Formula(1, 0, Book::Special(0, 0), B(0x01) + W(1) + W(0)) +
                               Rec(0x04BC, W(1) + W(2) + B(0) + B(0) + B(0) + B(2) + W(3) + B(0x1E) + W(1)) +
                               b.String("shared") +
                               // a text result without its STRING: nothing, the next record is read
                               Book::Formula(2, 0, Book::Special(0, 0), num_tokens) + b.Label(2, 1, "label") +
                               Book::Formula(3, 0, Book::Special(3, 0), num_tokens) +
                               Book::Formula(3, 1, F(38053), num_tokens, 1) + Book::Formula(3, 2, F(2.5), num_tokens) +
                               b.String("orphan")});
  EXPECT_EQ(ReadLog(b.File()), (Log{"[S]0", "B0,0:TRUE=", "S0,1:#DIV/0!=", "S0,2:abc=", "S1,0:shared=",
                                    "S2,1:label", "D3,1:38053=", "N3,2:2.5="}));
}

TEST(XLSRead, EncryptedWorkbookStopsWithItsMessage) {
  Book b = OneSheet(Book().Label(0, 0, "before"));
  b.globals = Rec(0x002F, std::string(54, '\x11'));
  b.sheets[0].records += Book().Label(1, 0, "after");
  std::vector<int> progress;
  TXLSRead r;
  Events e;
  e.Attach(r);
  r.OnProgress = [&](int v) { progress.push_back(v); };
  ASSERT_TRUE(r.ReadImage(b.File()));
  EXPECT_EQ(r.Error(), "Can not read, file is encrypted");
  EXPECT_GT(r.ErrorOffset(), 0u);
  EXPECT_TRUE(e.log.empty());
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
}

TEST(XLSRead, DamagedRecordsFailAloneInsideTheirRecord) {
  const Book b;
  const std::string attr(3, '\0');
  const struct {
    const char* what;
    std::string record;
  } cases[] = {
      {"INTEGER", Rec(0x0002, W(0) + W(0) + attr)},
      {"NUMBER2", Rec(0x0003, W(0) + W(0) + attr + D(0))},
      {"LABEL2", Rec(0x0004, W(0) + W(0) + attr)},
      {"NAME", Rec(0x0018, W(0) + B(0) + B(50) + std::string(8, '\0'))},
      {"EXTERNNAME", Rec(0x0023, W(0) + D(0))},
      {"FORMAT", Rec(0x041E, W(164) + B(1))},
      {"BOUNDSHEET", Rec(0x0085, D(0) + B(0) + B(0) + B(9))},
      {"LABEL", Rec(0x0204, W(0) + W(0) + W(0) + B(10))},
      {"STRING", Book::Formula(0, 0, Book::Special(0, 0), B(0x1E) + W(1)) + Rec(0x0207, B(9))},
      {"FORMULA", Rec(0x0006, W(0) + W(0) + W(0) + F(1))},
      {"FORMULA tokens", Rec(0x0006, W(0) + W(0) + W(0) + F(1) + W(0) + D(0) + W(9) + B(0x1E))},
      {"FORMULA3", Rec(0x0206, W(0) + W(0) + W(0) + F(1))},
      {"FORMAT too long", Rec(0x041E, W(164) + W(300) + B(0) + std::string(300, '0'))},
      {"XF", Rec(0x00E0, W(0))},
      {"LABELSST", Rec(0x00FD, W(0) + W(0) + W(0))},
      {"LABELSST index", Book::LabelSst(0, 0, 5)},
      {"RSTRING", Rec(0x00D6, W(0) + W(0) + W(0) + W(3) + B(0) + "abc" + B(4) + "ab")},
      {"NUMBER", Rec(0x0203, W(0) + W(0) + W(0) + W(0))},
      {"RK", Rec(0x027E, W(0) + W(0) + W(0))},
      {"MULRK", Rec(0x00BD, W(0) + W(0))},
      {"MULBLANK", Rec(0x00BE, W(0) + W(0))},
      {"BLANK", Rec(0x0201, W(0) + W(0))},
      {"BOOLERR", Rec(0x0205, W(0) + W(0) + W(0))},
      {"ROW", Rec(0x0208, W(0) + W(0) + W(0))},
      {"COLINFO", Rec(0x007D, W(0) + W(0))},
      {"SHRFMLA", Rec(0x04BC, W(0) + W(0) + B(0) + B(0) + B(0) + B(0) + W(9) + B(0x1E))},
      {"SHRFMLA range", Rec(0x04BC, W(0) + W(0xFFFF) + B(0) + B(0xFF) + B(0) + B(0) + W(3) + B(0x1E) + W(1))},
      {"BOF", Rec(0x0809, W(0x0600))},
      {"formula tokens", Book::Formula(0, 0, F(1), B(0x21) + W(24))},  // ABS without an argument
      {"SST", Rec(0x00FC, D(1))},
      {"SST strings missing", Rec(0x00FC, D(3) + D(3) + W(1) + B(0) + "a")},
      {"SST option", Rec(0x00FC, D(1) + D(1) + W(1) + B(0x02) + "a")},
      {"SST continuation", Rec(0x00FC, D(1) + D(1) + W(4) + B(0) + "ab") + Rec(0x003C, B(5) + "cd")},
      {"SST run count", Rec(0x00FC, D(1) + D(1) + W(1) + B(0x08) + B(1))},
  };
  const std::string before = b.Label(0, 5, "before"), after = b.Label(9, 0, "after");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string stream = OneSheet(before + c.record + after).Stream();
    const std::string file = Book::Compound({{"Workbook", stream}});
    std::string error;
    const Log stops = ReadLog(file, true, true, &error, xelMessage, true);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.rfind("open: ", 0), std::string::npos) << error;
    ASSERT_GE(stops.size(), 2u);
    EXPECT_EQ(stops[1], "S0,5:before");
    EXPECT_NE(stops.back(), "S9,0:after");
    const Log goes_on = ReadLog(file, true, true, &error, xelIgnore, true);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(goes_on.back(), "S9,0:after");
  }
}

// A text whose length goes beyond its record is cut at the record's end, as
// writers cut texts too long for a record (Gnumeric's BIFF5 cells).
TEST(XLSRead, TextLengthsAreCutToTheirRecord) {
  Book b;
  b.sst = {"shared"};
  b.sheets.push_back({"Sheet", b.Label(0, 0, "") + Rec(0x0204, W(0) + W(1) + W(0) + W(10) + B(1) + Wide(u"\u0416z")) +
                                   Rec(0x0204, W(0) + W(2) + W(0) + W(10) + B(0) + "abc") + Book::LabelSst(0, 3, 0)});
  b.globals = Rec(0x0085, D(0) + B(0) + B(0) + B(9) + B(1) + Wide(u"No")) + b.Name("x");
  std::string error;
  EXPECT_EQ(ReadLog(b.File(), false, true, &error), (Log{"S0,0:", "S0,1:\xC6z", "S0,2:abc", "S0,3:shared"}));
  EXPECT_EQ(error, "");
  Book b5;
  b5.biff8 = false;
  b5.sheets.push_back({"Sheet", Rec(0x0204, W(0) + W(0) + W(0) + W(5000) + std::string(2000, 'x'))});
  EXPECT_EQ(ReadLog(b5.File(), false), (Log{"S0,0:" + std::string(2000, 'x')}));
}

TEST(XLSRead, RecordsItSkipsOrReadsWhole) {
  Book b;
  const std::string big = b.Label(0, 0, std::string(9000, 'x'));  // longer than any BIFF8 record
  const std::string drawing = Rec(0x00EC, "ab") + Rec(0x003C, "cd") + Rec(0x003C, "ef");
  b.sheets.push_back({"S", big + drawing + b.Label(1, 0, "after") + Rec(0x0201, W(2) + W(3) + W(0)) +
                               Rec(0x00BE, W(3) + W(1) + W(0) + W(5) + W(2)) + Rec(0x007D, W(1) + W(2) + W(300) + W(0)) +
                               Rec(0x0208, W(4) + W(0) + W(3) + W(0x8000) + W(0) + W(0) + W(0x80) + W(0xF00F))});
  TXLSRead r;
  Events e;
  e.AttachAll(r);
  std::vector<unsigned> unhandled, records;
  r.OnUnhandled = [&](uint16_t id, int, const uint8_t*) { unhandled.push_back(id); };
  r.OnRecord = [&](uint16_t id, int, const uint8_t*) { records.push_back(id); };
  std::vector<int> progress;
  r.OnProgress = [&](int v) { progress.push_back(v); };
  ASSERT_TRUE(r.ReadImage(b.File() + std::string(3, '\0')));
  EXPECT_EQ(r.Error(), "");
  EXPECT_EQ(e.log, (Log{"[S]0", "S1,0:after", "blank2,3:0", "blank3,1:0", "blank3,2:5", "col 1-2 0 300",
                        "row 4 0-2 15 -1"}));
  EXPECT_TRUE(unhandled.empty());
  for (unsigned id : records) EXPECT_NE(id, 0x003Cu);
  ASSERT_FALSE(progress.empty());
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1], progress[i]);
  EXPECT_EQ(progress.back(), 100);

  // A record cut off by the end of the stream ends the read.
  const std::string stream = b.Stream();
  std::string error;
  EXPECT_EQ(ReadLog(Book::Compound({{"Workbook", stream.substr(0, stream.size() - 7)}}), true, true, &error,
                    xelIgnore),
            (Log{"[S]0", "S1,0:after"}));
  EXPECT_EQ(error, "Record 0208 cut off at the end of the data");
}

TEST(XLSRead, AReadCanBeRepeatedAndIsNotReentered) {
  Book b = OneSheet(Book().Label(0, 0, "x"));
  const std::string file = b.File();
  TXLSRead r;
  int cells = 0, nested = -1;
  r.OnStringCell = [&](int, int, int, const std::string&, bool) {
    ++cells;
    nested = r.ReadImage(file) ? 1 : 0;
  };
  EXPECT_TRUE(r.ReadImage(file));
  EXPECT_TRUE(r.ReadImage(file));
  EXPECT_EQ(cells, 2);
  EXPECT_EQ(nested, 0);
}

// Every byte of a workbook stream set to 0xFF in turn, and the stream cut at
// every length: each read ends, with or without a failure.
TEST(XLSRead, DamageAnywhereEndsTheRead) {
  Book b;
  b.formats = {{164, "d/m/yy"}};
  b.xf_formats = {0, 164};
  b.sst = {"one", "two"};
  b.sheets = {{"A", Book::LabelSst(0, 0, 1) + Book::Number(0, 1, 2, 1) +
                        Book::Formula(1, 0, Book::Special(0, 0), B(0x1E) + W(1) + B(0x19) + B(0x10) + W(0)) +
                        b.String("s")},
              {"B", b.Label(0, 0, "x")}};
  const std::string stream = b.Stream();
  auto read = [](const std::string& s, TXLSErrorLevel level) {
    TXLSRead r;
    Events e;
    e.AttachAll(r);
    r.ErrorLevel = level;
    r.ReadImage(Book::Compound({{"Workbook", s}}));
    return e.log;
  };
  const Log whole = read(stream, xelMessage);
  ASSERT_GE(whole.size(), 4u);
  size_t most_damaged = 0;
  for (size_t i = 0; i < stream.size(); ++i) {
    std::string damaged = stream;
    damaged[i] = '\xFF';
    const TXLSErrorLevel level = i % 2 ? xelIgnore : xelMessage;
    // A cut stream ends the read where it ends: what was read is the start
    // of the whole read.
    const Log cut = read(stream.substr(0, i), level);
    ASSERT_LE(cut.size(), whole.size()) << i;
    EXPECT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin())) << i;
    most_damaged = std::max(most_damaged, read(damaged, level).size());
  }
  // A damaged byte may change what a record says or end the read, but the
  // read never makes up more than the workbook holds.
  EXPECT_LE(most_damaged, whole.size());
}

}  // namespace
