// The document reader: pieces of the older layout (inside the main stream,
// 8-bit text through the text scan) and of the 97 layout (table stream,
// 8-bit and 16-bit pieces decoded), the plain span, damage of every checked
// field, streams found in the compound file, and the blanking of field
// instructions.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "DataSources/QXComDS4/QXMSWord.h"
#include "DataSources/QXComDS4/Qxworddoc.h"
#include "platform/cp1251.h"
#include "tests/word/WordBuilder.h"

namespace {

using namespace wordtest;

struct Result {
  QXWordStatus status;
  std::string text;
  std::string error;
};

Result Read(std::string stream, const std::string* table = nullptr) {
  TSDoc doc(std::move(stream));
  if (table) doc.SetTableStream(*table);
  Result r;
  r.status = doc.GetText(r.text);
  r.error = doc.Error();
  return r;
}

std::string W(const char* utf8) { return plat::Utf8ToCp1251(utf8); }

// An older-layout document saved in pieces. Its pieces, in piece-table
// order, are not in stream order; the last one is one character long.
//   piece 0: 16 chars at 0x300 "Bravo piece two!" (a CR follows in the stream)
//   piece 1: 16 chars at 0x200 "Alpha piece one," (cut: the stream goes on)
//   piece 2: 11 chars at 0x380 "Привет, мир" (Windows-1251)
//   piece 3:  1 char  at 0x3C0 "X" (a CR follows)
constexpr size_t kClxAt6 = 0x400;
std::string Complex6(const std::vector<uint32_t>& cps = {0, 16, 32, 43, 44},
                     const std::vector<uint32_t>& fcs = {0x300, 0x200, 0x380, 0x3C0},
                     const std::vector<std::string>& skipped = {std::string("\x05\x06", 2)}) {
  std::string s = Stream6(0x600);
  Put16(s, kFlags, kComplex);
  Place(s, 0x200, "Alpha piece one, and more");
  Place(s, 0x300, "Bravo piece two!\r");
  Place(s, 0x380, W("Привет, мир"));
  Place(s, 0x3C0, "X\r");
  Put32(s, kCcpText, cps.back());
  const std::string clx = Clx(PlcPcd(cps, fcs), skipped);
  Place(s, kClxAt6, clx);
  Put32(s, kFcClx6, kClxAt6);
  Put32(s, kLcbClx6, static_cast<uint32_t>(clx.size()));
  return s;
}

TEST(WordReader, OlderLayoutPiecesComeInPieceTableOrder) {
  const Result r = Read(Complex6());
  ASSERT_EQ(r.status, QXWordStatus::Ok) << r.error;
  // Each piece cut to its character count; a piece whose next stream byte is
  // a CR gets one; the one-character piece is too short for the text scan
  // and leaves only its CR.
  EXPECT_EQ(r.text, "Bravo piece two!\rAlpha piece one," + W("Привет, мир") + "\r");
}

TEST(WordReader, OlderLayoutFindsThePiecesAfterTheLastTextPosition) {
  // With 5 footnote characters the text ends at 16 + 5 + 1 = 22: the
  // descriptors follow that position, not the one at 21 before it.
  std::string s = Complex6({0, 16, 21, 22}, {0x300, 0x200, 0x380});
  Put32(s, kCcpText, 16);
  Put32(s, kCcpFtn, 5);
  const Result r = Read(s);
  ASSERT_EQ(r.status, QXWordStatus::Ok) << r.error;
  EXPECT_EQ(r.text, "Bravo piece two!\rAlpha");
}

TEST(WordReader, PlainDocumentIsItsSpan) {
  std::string s = Stream6(0x400);
  Place(s, 0x200, "Plain text of a document\x07 cell\x13 field\x14 result\x15");
  Put32(s, kFcMin, 0x200);
  Put32(s, kFcMac, 0x200 + 24);
  EXPECT_EQ(Read(s).text, "Plain text of a document");
  // The Word marks through the Word text table.
  Put32(s, kFcMac, 0x200 + 46);
  EXPECT_EQ(Read(s).text, "Plain text of a document\t cell\r field\t result\r");
  // A stream too short for the block's fields has no text.
  EXPECT_EQ(Read(std::string(TSDoc::kMinLength - 1, 'a')).text, "");
}

TEST(WordReader, PiecesOutsideTheStreamAddNothingOrAreCut) {
  // Piece 0 lies beyond the stream; piece 1 runs past its end.
  std::string s = Complex6({0, 16, 116}, {0x10000, 0x5F0});
  Place(s, 0x5F0, "Tail of stream!!");
  const Result r = Read(s);
  ASSERT_EQ(r.status, QXWordStatus::Ok) << r.error;
  EXPECT_EQ(r.text, "Tail of stream!!");
}

TEST(WordReader, DamagedOlderLayoutGivesNoText) {
  struct Case {
    const char* what;
    std::string stream;
  };
  std::vector<Case> cases;
  auto with = [](size_t at, uint32_t v, std::string s = Complex6()) {
    Put32(s, at, v);
    return s;
  };
  cases.push_back({"negative Clx offset", with(kFcClx6, 0xFFFFFFF0)});
  cases.push_back({"Clx offset 0", with(kFcClx6, 0)});
  {
    // A type-1 entry whose skip count of -3 would never move on.
    std::string s = Complex6();
    Put16(s, kClxAt6 + 1, 0xFFFD);
    cases.push_back({"skip count -3", s});
    Put16(s, kClxAt6 + 1, 0x8000);
    cases.push_back({"skip count -32768", s});
    Put16(s, kClxAt6 + 1, 0x7FFF);
    cases.push_back({"skip past the stream", s});
  }
  {
    std::string s = Complex6();
    s[kClxAt6 + 5] = 3;  // the entry after the skipped one is neither 1 nor 2
    cases.push_back({"no piece table entry", s});
  }
  const size_t lcb_at = kClxAt6 + 5 + 1;  // after the type-1 entry of 2 bytes
  cases.push_back({"negative piece table length", with(lcb_at, 0x80000000)});
  cases.push_back({"piece table past the stream", with(lcb_at, 0x10000)});
  cases.push_back({"empty piece table", with(lcb_at, 0)});
  cases.push_back({"negative piece offset", Complex6({0, 16, 32, 43, 44}, {0x300, 0x80000200, 0x380, 0x3C0})});
  cases.push_back({"character positions out of order", Complex6({0, 16, 10, 43, 44})});
  cases.push_back({"no position reaches the text's end", with(kCcpText, 0x7FFFFFFF)});
  cases.push_back({"negative character count", with(kCcpFtn, 0xFFFFFFFF)});
  // Four pieces over the same 0x200 bytes claim more than the stream holds.
  cases.push_back({"overlapping pieces", Complex6({0, 0x200, 0x400, 0x600, 0x800}, {0x100, 0x100, 0x100, 0x100})});
  {
    std::string s = Stream6(0x400);
    Put32(s, kFcMin, 0xFFFFFF00);
    Put32(s, kFcMac, 0x210);
    cases.push_back({"negative span start", s});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = Read(c.stream);
    EXPECT_EQ(r.status, QXWordStatus::Damaged);
    EXPECT_FALSE(r.error.empty());
  }
}

// A 97-layout document (fast-saved, so the complex flag is set) with three
// pieces in the table stream, listed out of stream order:
//   piece 0: 8-bit (Windows-1252) at 0x600
//   piece 1: 16-bit at 0x400
//   piece 2: 16-bit at 0x700, a surrogate pair and "ok"
const std::string kPiece8 = "caf\xE9 \x93quoted\x94 \x07" "cell\x13 PAGE \x14" "3\x15";
const std::string kPiece16 = Utf16("Отчёт № 5 — α\r");
const std::string kPieceSurrogates = Utf16Units({0xD83D, 0xDE00, 'o', 'k'});
constexpr size_t kClxAt97 = 0x40;

struct Doc97 {
  std::string stream, table;
};

Doc97 Complex97(std::vector<uint32_t> cps = {}, std::vector<uint32_t> fcs = {},
                const std::vector<std::string>& skipped = {std::string("\x01\x02\x03", 3)}) {
  const uint32_t n8 = static_cast<uint32_t>(kPiece8.size()), n16 = static_cast<uint32_t>(kPiece16.size() / 2);
  if (cps.empty()) cps = {0, n8, n8 + n16, n8 + n16 + 4};
  if (fcs.empty()) fcs = {Compressed(0x600), 0x400, 0x700};
  Doc97 d;
  d.stream = Stream97(0x800);
  Put16(d.stream, kFlags, kTable1 | kComplex);
  Place(d.stream, 0x400, kPiece16);
  Place(d.stream, 0x600, kPiece8);
  Place(d.stream, 0x700, kPieceSurrogates);
  d.table = std::string(kClxAt97, '\0') + Clx(PlcPcd(cps, fcs), skipped);
  Put32(d.stream, kFcClx97, kClxAt97);
  Put32(d.stream, kFcClx97 + 4, static_cast<uint32_t>(d.table.size() - kClxAt97));
  return d;
}

TEST(WordReader, Layout97PiecesAreDecodedInPieceTableOrder) {
  const Doc97 d = Complex97();
  const Result r = Read(d.stream, &d.table);
  ASSERT_EQ(r.status, QXWordStatus::Ok) << r.error;
  // 8-bit pieces are Windows-1252 (é is not in Windows-1251: the stand-in);
  // Word's marks and quotes go through the Word text table; a character
  // Windows-1251 lacks becomes the stand-in and the rest of its piece stays;
  // a surrogate pair is one character.
  EXPECT_EQ(r.text, "caf? \"quoted\" \tcell\r PAGE \t3\r" + W("Отчёт № 5 \xE2\x80\x94 ?\r") + "?ok");
}

TEST(WordReader, Layout97WithoutComplexFlagStillUsesThePieceTable) {
  Doc97 d = Complex97();
  Put16(d.stream, kFlags, kTable1);
  const Result r = Read(d.stream, &d.table);
  ASSERT_EQ(r.status, QXWordStatus::Ok) << r.error;
  EXPECT_EQ(r.text.substr(0, 4), "caf?");
}

TEST(WordReader, Layout97WithoutTableStreamReadsTheSpan) {
  // The text scan finds the 16-bit text; a character Windows-1251 lacks
  // becomes the stand-in and the rest of the run stays.
  std::string s = Stream97(0x800);
  Place(s, 0x400, Utf16("Hello span ά text\r"));
  Put32(s, kFcMin, 0x400);
  Put32(s, kFcMac, 0x400 + 36);
  Put32(s, kFcClx97, kClxAt97);
  Put32(s, kFcClx97 + 4, 20);
  const Result r = Read(s);
  ASSERT_EQ(r.status, QXWordStatus::Ok) << r.error;
  EXPECT_NE(r.text.find("Hello span ? text"), std::string::npos) << r.text;
}

TEST(WordReader, DamagedLayout97GivesNoText) {
  struct Case {
    const char* what;
    Doc97 doc;
  };
  std::vector<Case> cases;
  {
    Doc97 d = Complex97();
    Put16(d.table, kClxAt97 + 1, 0xFFFD);
    cases.push_back({"skip count -3", d});
  }
  {
    Doc97 d = Complex97();
    Put32(d.table, kClxAt97 + 6 + 1, 20);  // not 4 + 12n
    cases.push_back({"piece table holds no whole pieces", d});
  }
  cases.push_back({"negative piece offset", Complex97({}, {Compressed(0x600), 0x80000400, 0x700})});
  cases.push_back({"character positions out of order", Complex97({0, 40, 30, 50})});
  cases.push_back({"overlapping pieces", Complex97({0, 0x400, 0x800, 0xC00}, {0x0, 0x0, 0x0})});
  {
    Doc97 d = Complex97();
    Put32(d.stream, kFcClx97, 0x80000000);
    cases.push_back({"negative Clx offset", d});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = Read(c.doc.stream, &c.doc.table);
    EXPECT_EQ(r.status, QXWordStatus::Damaged);
    EXPECT_FALSE(r.error.empty());
  }
}

// Through a compound file: which streams are read, and a damaged chain.
Result ReadFile(const cfbtest::Built& built) {
  cfb::CompoundFile f;
  Result r{QXWordStatus::Damaged, "", ""};
  if (f.OpenBuffer(built.bytes) != cfb::Status::Ok) return r;
  r.status = ReadWordDocumentText(f, r.text, r.error);
  return r;
}

TEST(WordReader, StreamsOfTheCompoundFile) {
  const Doc97 d = Complex97();
  const std::string expected = Read(d.stream, &d.table).text;
  using cfbtest::Storage;
  using cfbtest::Stream;
  // The table named by the flags is the one read.
  Result r = ReadFile(cfbtest::Build(Storage("Root Entry", {Stream("WordDocument", d.stream), Stream("1Table", d.table),
                                                           Stream("0Table", "junk")})));
  EXPECT_EQ(r.status, QXWordStatus::Ok) << r.error;
  EXPECT_EQ(r.text, expected);
  // No main stream, or one too short: no text, no damage.
  for (const auto& root : {Storage("Root Entry", {Stream("Workbook", "xx")}),
                           Storage("Root Entry", {Stream("WordDocument", "short")}),
                           Storage("Root Entry", {Storage("WordDocument", {})})}) {
    r = ReadFile(cfbtest::Build(root));
    EXPECT_EQ(r.status, QXWordStatus::Ok);
    EXPECT_EQ(r.text, "");
  }
  // A loop in the main stream's sector chain.
  std::string big = d.stream;
  big.resize(5000, '\0');
  cfbtest::Built b = cfbtest::Build(Storage("Root Entry", {Stream("WordDocument", big), Stream("1Table", d.table)}));
  const uint32_t first = b.start.at("WordDocument");
  b.SetFat(first + 1, first);
  r = ReadFile(b);
  EXPECT_EQ(r.status, QXWordStatus::Damaged);
  EXPECT_NE(r.error.find("WordDocument"), std::string::npos) << r.error;
}

// BlankField as written: find the first occurrence from the start, blank,
// and search again from the start.
std::string BlankFieldFromStart(std::string text, const std::string& keyword) {
  for (size_t i; (i = text.find(keyword)) != std::string::npos;) {
    size_t end = text.size();
    for (size_t j = i + keyword.size() + 2; j < text.size(); ++j) {
      if (text[j] == ' ' || text[j] == '\r') {
        end = j + 1;
        break;
      }
    }
    for (size_t j = i; j < end; ++j) text[j] = ' ';
  }
  return text;
}

TEST(WordFieldCodes, BlankFieldCases) {
  struct Case {
    const char* keyword;
    std::string text, blanked;
  } cases[] = {
      {"PAGEREF", "see PAGEREF _Toc12 \\h here", "see " + std::string(15, ' ') + "\\h here"},
      {"PAGE", "Turn the PAGE over now", "Turn the " + std::string(10, ' ') + "now"},
      {"EMBED", "EMBED Pic\rNext", std::string(10, ' ') + "Next"},
      {"PAGE", "PAGE 1 PAGE 2 end", std::string(14, ' ') + "end"},
      {"TOC", "TOC", "   "},
      {"TOC", "xTOC\\o", "x" + std::string(5, ' ')},
      {"PAGE", "page Page", "page Page"},
      {"PAGE", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string t = c.text;
    QXMSWordImpl::BlankField(t, c.keyword);
    EXPECT_EQ(t, c.blanked);
  }
  std::string t = "\r GOTOBUTTON x y\r PAGEREF a b\r EMBED c d\r PAGE e f\r TOC g h\r";
  QXMSWordImpl::BlankFieldCodes(t);
  EXPECT_EQ(t, "\r" + std::string(14, ' ') + "y\r" + std::string(11, ' ') + "b\r" + std::string(9, ' ') + "d\r" +
                   std::string(8, ' ') + "f\r" + std::string(7, ' ') + "h\r");
}

TEST(WordFieldCodes, OnePassEqualsSearchingFromTheStart) {
  std::mt19937 rng(14);
  const char alphabet[] = {'P', 'A', 'G', 'E', 'R', 'F', ' ', '\r', 'x'};
  for (int round = 0; round < 3000; ++round) {
    std::string text(rng() % 40, ' ');
    for (char& c : text) c = alphabet[rng() % sizeof alphabet];
    for (const char* kw : {"PAGE", "PAGEREF"}) {
      std::string t = text;
      QXMSWordImpl::BlankField(t, kw);
      ASSERT_EQ(t, BlankFieldFromStart(text, kw)) << "text '" << text << "' keyword " << kw;
    }
  }
}

}  // namespace
