// A plain-text file far larger than a document's text may be: only its
// first 64 MiB are read and indexed (one line on stderr says so), and the
// run's memory stays near that bound instead of the file's size; the cut
// keeps whole letters, so the text is read in the character set it is in. A
// large message keeps its headers, the first 64 MiB of its text and every
// attachment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "DataSources/QXComDS4/Qxconvert.h"
#include "DataSources/QXComDS4/Qxhtml.h"
#include "DataSources/QXComDS4/Qxtextscan.h"
#include "platform/cp1251.h"
#include "tests/support/TestEnv.h"

namespace {

int Fwtool(const std::vector<std::string>& args, std::string* out, std::string* err) {
  std::vector<std::string> argv{fwtest::BuildDir() + "/fwtool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return fwtest::RunProgram(argv, out, "", err);
}

constexpr size_t kCut = static_cast<size_t>(QXDocFile::kMaxDocumentText);

// n bytes of the pattern over and over.
std::string Repeated(const std::string& pattern, size_t n) {
  std::string out = pattern;
  out.reserve(n + out.size());
  while (out.size() < n) out.append(out, 0, std::min(out.size(), n - out.size()));
  out.resize(n);
  return out;
}

}  // namespace

// Where the 64 MiB cut of a text falls inside a letter, the letter is left
// out: the bytes kept are what a shorter file would be, and the text is read
// in the character set of the whole. The counts of the cut for each kind of
// text at the limit itself.
TEST(BigText, TheCutKeepsWholeLettersOfTheTextsCharacterSet) {
  std::string utf8 = Repeated("a", kCut + 16);
  std::string invalid = "\xD0 " + utf8.substr(2);  // no UTF-8 before the cut
  std::string bom = "\xEF\xBB\xBF\xD0 " + utf8.substr(5);
  // U+041F, little- and big-endian, after their byte-order marks.
  std::string le = "\xFF\xFE" + Repeated(std::string("\x1F\x04", 2), kCut + 14);
  std::string be = "\xFE\xFF" + Repeated(std::string("\x04\x1F", 2), kCut + 14);
  const struct {
    const char* what;
    std::string& text;
    std::string before, after;  // the bytes up to the cut, and from it on
    size_t limit;
    size_t kept;
  } cases[] = {
      {"UTF-8, on a letter's boundary", utf8, "x \xD0\xBF", " y", kCut, kCut},
      {"UTF-8, inside a two-byte letter", utf8, "x \xD0", "\xBF y", kCut, kCut - 1},
      {"UTF-8, after a three-byte letter's first byte", utf8, "x \xE2", "\x82\xAC y", kCut, kCut - 1},
      {"UTF-8, after a three-byte letter's second byte", utf8, "x \xE2\x82", "\xAC y", kCut, kCut - 2},
      {"UTF-8, after a four-byte letter's third byte", utf8, "x \xF0\x9F\x98", "\x80 y", kCut, kCut - 3},
      {"UTF-8 byte-order mark, a byte that is no UTF-8 before", bom, "x \xD0", "\xBF y", kCut, kCut - 1},
      // A single-byte text whose bytes at the cut look like a letter cut.
      {"no UTF-8 before the cut", invalid, "x \xD0", "\xBF y", kCut, kCut},
      {"UTF-8, a stray continuation byte at the cut", utf8, "x ", "\xBF y", kCut, kCut},
      {"UTF-16 LE, on a character's boundary", le, "", "", kCut, kCut},
      {"UTF-16 LE, an odd limit", le, "", "", kCut - 1, kCut - 2},
      {"UTF-16 LE, a surrogate pair through the cut", le, std::string("\x3D\xD8", 2), std::string("\x00\xDE", 2), kCut,
       kCut - 2},
      {"UTF-16 LE, a surrogate pair before the cut", le, std::string("\x3D\xD8\x00\xDE", 4),
       std::string("\x1F\x04", 2), kCut, kCut},
      {"UTF-16 BE, a surrogate pair through the cut", be, std::string("\xD8\x3D", 2), std::string("\xDE\x00", 2), kCut,
       kCut - 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The bytes around the cut are the case's (whole units of UTF-16), and
    // are put back after it.
    const size_t from = c.limit - c.before.size();
    const std::string kept = c.text.substr(from, c.before.size() + c.after.size());
    c.text.replace(from, c.before.size(), c.before);
    c.text.replace(c.limit, c.after.size(), c.after);
    EXPECT_EQ(TextCutLength(std::string_view(c.text).substr(0, c.limit + kTextCutLookahead), c.limit), c.kept);
    c.text.replace(from, kept.size(), kept);
  }
}

// The plain-text and HTML converters read a text longer than 64 MiB in the
// character set of the whole: a cut inside a UTF-8 letter no longer turns
// every Cyrillic word into another code page's letters.
TEST(BigText, AUtf8TextCutInsideALetterKeepsItsWords) {
  fwtest::TestEnv env;
  const std::string w = plat::Utf8ToCp1251("пример");
  // Every letter starts at an even offset: blanks put around the cut from
  // an even offset on keep the text before them whole.
  const std::string utf8 = Repeated("пример  ", kCut + 64);
  const std::string cp1251 = Repeated(w + "  ", kCut + 64);
  const std::string html = "<html><body><p> " + utf8.substr(0, kCut + 48);
  const struct {
    const char* what;
    bool page;  // read as HTML
    const std::string& base;
    std::string before, after;  // the bytes up to the cut, and from it on
    std::string tail;           // how the converted text ends, blanks left out
  } cases[] = {
      {"on a letter's boundary", false, utf8, "x \xD0\xBF", " y", plat::Utf8ToCp1251("x п")},
      {"inside a two-byte letter", false, utf8, "x \xD0", "\xBF y", "x"},
      {"after a three-byte letter's first byte", false, utf8, "x \xE2", "\x80\x94 y", "x"},
      {"Windows-1251 text", false, cp1251, "x \xD0", "\xB8 y", "x \xD0"},
      {"HTML, inside a two-byte letter", true, html, "x \xD0", "\xBF y", "x"},
  };
  std::string path;
  const std::string* written = nullptr;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (written != &c.base) {
      path = env.WriteFile(std::string("docs/big") + (c.page ? ".html" : ".txt"), c.base);
      written = &c.base;
    }
    // Blanks from 16 bytes before the cut to 16 after, the case's bytes at it.
    std::string around(32, ' ');
    around.replace(16 - c.before.size(), c.before.size(), c.before);
    around.replace(16, c.after.size(), c.after);
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, around.data(), around.size(), static_cast<off_t>(kCut - 16)), 32);
    close(fd);
    QXDocFile file;
    ASSERT_TRUE(file.Open(path));
    std::string bytes;
    ASSERT_TRUE(file.ReadText(bytes, "test", path));
    std::string txt;
    if (c.page) {
      QXHtmlConverter page = QXHtmlConverter::FromText(bytes);
      bytes = std::string();
      page.Convert();
      txt = std::move(page.Text);
    } else {
      txt = DecodePlainText(bytes);
    }
    // Its words, not another code page's letters.
    EXPECT_LT(txt.find(w), 4u) << txt.substr(0, 40);
    while (!txt.empty() && static_cast<unsigned char>(txt.back()) <= ' ') txt.pop_back();
    ASSERT_GE(txt.size(), c.tail.size());
    EXPECT_EQ(txt.substr(txt.size() - c.tail.size()), c.tail);
  }
}

TEST(BigText, OnlyTheFirst64MiBAreReadAndIndexed) {
  fwtest::TestEnv env;
  const std::string docs = env.MakeDir("docs");
  // 200 MiB, sparse: a word at the start, another at 150 MiB.
  const std::string path = docs + "/big.txt";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string head = "zebrafinch at the start\n", tail = "\nquokkaword far behind\n";
  ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), 150ll << 20), static_cast<ssize_t>(tail.size()));
  ASSERT_EQ(ftruncate(fd, 200ll << 20), 0);
  close(fd);
  env.WriteFile("docs/small.txt", "zebrafinch in a small file\n");

  std::string out, err;
  ASSERT_EQ(Fwtool({"zone", "create", "Big", "--place", docs}, &out, &err), 0) << err;
  ASSERT_EQ(Fwtool({"zone", "index", "Big"}, &out, &err), 0) << err;
  EXPECT_NE(err.find("big.txt: longer than 64 MiB; the rest is not indexed"), std::string::npos) << err;
  EXPECT_NE(out.find("added 2,"), std::string::npos) << out;
  struct rusage ru {};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &ru), 0);
  const long peak_mib = ru.ru_maxrss / 1024;
  std::fprintf(stderr, "peak resident memory of the index run: %ld MiB\n", peak_mib);
  // The bound, its decoded copy and the stored record; never the file (the
  // address sanitizer's shadow and quarantine add to it in that build).
  if (!fwtest::UnderAddressSanitizer()) {
    EXPECT_LT(peak_mib, 160);
  }

  ASSERT_EQ(Fwtool({"search", "Big", "zebrafinch"}, &out, &err), 0) << err;
  EXPECT_NE(out.find("total 2\n"), std::string::npos) << out;
  ASSERT_EQ(Fwtool({"search", "Big", "quokkaword"}, &out, &err), 0) << err;
  EXPECT_NE(out.find("total 0\n"), std::string::npos) << out;
}

TEST(BigText, ALargeMessageKeepsItsHeadersItsFirst64MiBOfTextAndEveryAttachment) {
  fwtest::TestEnv env;
  const std::string docs = env.MakeDir("docs");
  // 70 MiB, sparse: headers, a text body of about 68 MiB (words at its
  // start and on both sides of 64 MiB, zero bytes between), then an
  // attachment.
  const std::string path = docs + "/large.eml";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string head =
      "From: Ivan <ivan@example.com>\r\nTo: anna@example.com\r\nSubject: pelicanharvest\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\n"
      "zebrafinch in the first text\r\n";
  // The body's text starts right after the part's blank line.
  const off_t body = static_cast<off_t>(head.rfind("zebrafinch"));
  const std::string before = "\r\nwordbeforecut\r\n", after = "\r\nwordaftercut\r\n";
  const std::string tail =
      "\r\n--B\r\nContent-Type: text/plain; name=\"notes.txt\"\r\n\r\nquokkaword in the attachment\r\n--B--\r\n";
  const off_t cut = body + (64ll << 20);
  auto put = [&](const std::string& s, off_t at) {
    ASSERT_EQ(pwrite(fd, s.data(), s.size(), at), static_cast<ssize_t>(s.size()));
  };
  put(head, 0);
  put(before, cut - 4096);
  put(after, cut + 4096);
  put(tail, 70ll << 20);
  close(fd);

  std::string out, err;
  ASSERT_EQ(Fwtool({"zone", "create", "Mail", "--place", docs}, &out, &err), 0) << err;
  ASSERT_EQ(Fwtool({"zone", "index", "Mail"}, &out, &err), 0) << err;
  EXPECT_NE(err.find("large.eml: its text is longer than 64 MiB; the rest is not indexed"), std::string::npos) << err;
  EXPECT_EQ(err.find("could not be read"), std::string::npos) << err;
  EXPECT_NE(out.find("added 2,"), std::string::npos) << out;  // the message and its attachment
  struct {
    const char* query;
    const char* total;
  } cases[] = {
      {"SUBJ:pelicanharvest", "total 1\n"}, {"FROM:ivan", "total 1\n"},     {"zebrafinch", "total 1\n"},
      {"wordbeforecut", "total 1\n"},       {"wordaftercut", "total 0\n"}, {"quokkaword", "total 1\n"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Fwtool({"search", "Mail", c.query}, &out, &err), 0) << err;
    EXPECT_NE(out.find(c.total), std::string::npos) << c.query << ": " << out;
  }
}

TEST(BigText, AMessageOver512MiBIsIndexedAsItsHeadersAndFirst64MiB) {
  fwtest::TestEnv env;
  const std::string docs = env.MakeDir("docs");
  // 513 MiB, sparse: headers and a first text at the start, a word at
  // 100 MiB.
  const std::string path = docs + "/huge.eml";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string head =
      "From: Ivan <ivan@example.com>\r\nTo: anna@example.com\r\nSubject: pelicanharvest\r\n"
      "Content-Type: text/plain\r\n\r\nzebrafinch in the first text\r\n";
  const std::string far = "\r\nquokkaword far behind\r\n";
  ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  ASSERT_EQ(pwrite(fd, far.data(), far.size(), 100ll << 20), static_cast<ssize_t>(far.size()));
  ASSERT_EQ(ftruncate(fd, 513ll << 20), 0);
  close(fd);

  std::string out, err;
  ASSERT_EQ(Fwtool({"zone", "create", "Mail", "--place", docs}, &out, &err), 0) << err;
  ASSERT_EQ(Fwtool({"zone", "index", "Mail"}, &out, &err), 0) << err;
  EXPECT_NE(err.find("huge.eml: its text is longer than 64 MiB; the rest is not indexed"), std::string::npos) << err;
  // Read as a message, not refused as a folder that could not be read.
  EXPECT_EQ(err.find("could not be read"), std::string::npos) << err;
  EXPECT_NE(out.find("added 1,"), std::string::npos) << out;
  for (const char* word : {"zebrafinch", "SUBJ:pelicanharvest", "FROM:ivan"}) {
    ASSERT_EQ(Fwtool({"search", "Mail", word}, &out, &err), 0) << err;
    EXPECT_NE(out.find("total 1\n"), std::string::npos) << word << out;
  }
  ASSERT_EQ(Fwtool({"search", "Mail", "quokkaword"}, &out, &err), 0) << err;
  EXPECT_NE(out.find("total 0\n"), std::string::npos) << out;
}
