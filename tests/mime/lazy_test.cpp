// A message read lazily from its bytes (its lines found by offset, each part
// decoded on demand in pieces) gives exactly the leaves a whole read gives:
// long lines, every transfer encoding and multi-byte charsets whose
// characters span the pieces, nested multiparts and forwarded messages. The
// limits of a lazy read cut what lies beyond them and say so.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "charset/MimeChar.h"
#include "charset/MimeDecoders.h"
#include "DataSources/QXEMail/mime/MimeLines.h"
#include "DataSources/QXEMail/mime/MimeMess.h"
#include "tests/support/TestEnv.h"

using namespace mime;

namespace {

struct Leaf {
  std::string type, name, content;
  bool later;
  bool operator==(const Leaf&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Leaf& l) {
  return os << "{" << l.type << " " << l.name << " " << l.content.size() << " bytes}";
}

std::vector<Leaf> LeavesOf(const TMimeTree& tree) {
  std::vector<Leaf> out;
  for (const TMimeLeaf& l : tree.Leaves) {
    std::string content;
    TStringSink sink(content);
    EXPECT_TRUE(l.Part->DecodeTo(sink));
    out.push_back({l.Part->Primary + "/" + l.Part->Secondary, l.Part->FileName, content, l.LaterAlternative});
  }
  return out;
}

// Every part decoded at once, from the message's lines in a list.
std::vector<Leaf> WholeRead(const std::string& bytes) {
  TMimeMess m;
  SplitMessageLines(bytes, m.Lines);
  m.DecodeMessage();
  TMimeTree tree(m);
  return LeavesOf(tree);
}

std::vector<Leaf> LazyRead(const TMimeLines& lines, TMimeRead& read) {
  TMimeMess m;
  m.DecodeMessage(lines, &read);
  TMimeTree tree(m, &read);
  return LeavesOf(tree);
}

std::string Cp1251Text(size_t size) {
  // Cyrillic and Latin words (Windows-1251), lines of about 70 characters.
  static const char* const kWords[] = {"\xEF\xF0\xE8\xE2\xE5\xF2", "harvest", "\xE4\xEE\xEC", "field",
                                       "\xF0\xE5\xEA\xE0",         "river",   "\xE3\xEE\xF0\xEE\xE4"};
  std::string t;
  size_t k = 0, line = 0;
  while (t.size() < size) {
    const std::string w = kWords[k++ % 7];
    t += w;
    line += w.size() + 1;
    if (line > 70) {
      t += "\r\n";
      line = 0;
    } else {
      t += ' ';
    }
  }
  return t;
}

std::string Base64Lines(const std::string& data, size_t line = 76) {
  const std::string b = EncodeBase64(data);
  std::string out;
  for (size_t i = 0; i < b.size(); i += line) out += b.substr(i, line) + "\r\n";
  return out;
}

// A message whose parts are all larger than the pieces a lazy read decodes
// in, or hold lines longer than what the reader looks at of a line.
std::string LargeMessage() {
  const std::string text = Cp1251Text(700 << 10);
  std::string qp_line;  // one quoted-printable line of 2 MiB, escapes throughout
  while (qp_line.size() < (2u << 20)) qp_line += "=E0=F2 word=3D=\r\nnext ";
  std::string qp;
  for (char c : qp_line) qp += c == '\r' || c == '\n' ? std::string() : std::string(1, c);
  std::string utf8_line = CharsetConversion(Cp1251Text(3u << 20), CP1251, UTF_8);
  std::replace(utf8_line.begin(), utf8_line.end(), '\r', ' ');
  std::replace(utf8_line.begin(), utf8_line.end(), '\n', ' ');
  const std::string ucs2 = CharsetConversion(text, CP1251, UCS_2);
  const std::string utf7 = UCS2toUTF7(ucs2);
  std::string binary;
  for (size_t i = 0; i < (2u << 20); ++i) binary += static_cast<char>((i * 7919) >> 3);
  std::string inner =
      "From: Pavel <pavel@example.com>\r\nSubject: Forwarded\r\nContent-Type: multipart/alternative; "
      "boundary=\"in\"\r\n\r\n--in\r\nContent-Type: text/plain; charset=windows-1251\r\nContent-Transfer-Encoding: "
      "8bit\r\n\r\n" +
      text + "\r\n--in\r\nContent-Type: text/html\r\n\r\n<p>later</p>\r\n--in--\r\n";
  return "From: Olga <olga@example.com>\r\nSubject: Large\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"out\"\r\n\r\n"
         "--out\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         Base64Lines(CharsetConversion(text, CP1251, UTF_8)) +
         "--out\r\nContent-Type: text/plain; charset=windows-1251\r\nContent-Transfer-Encoding: "
         "quoted-printable\r\n\r\n" +
         qp + "\r\nshort last line\r\n" +
         "--out\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + utf8_line +
         "\r\n" +
         "--out\r\nContent-Type: text/plain; charset=ucs-2; name=\"wide.txt\"\r\nContent-Transfer-Encoding: "
         "base64\r\n\r\n" +
         Base64Lines(ucs2) + "--out\r\nContent-Type: text/plain; charset=utf-7\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
         utf7 + "\r\n" +
         "--out\r\nContent-Type: application/octet-stream; name=\"blob.bin\"\r\nContent-Transfer-Encoding: "
         "base64\r\n\r\n" +
         EncodeBase64(binary) + "\r\n" +  // one line of 2.7 MiB
         "--out\r\nContent-Type: message/rfc822\r\n\r\n" + inner +
         "--out\r\nContent-Type: message/rfc822\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(inner) +
         "--out--\r\n";
}

}  // namespace

TEST(MimeByteLines, SplitAsTheListIs) {
  // Every kind of break, also where the reads and the marks fall.
  std::mt19937 rng(7);
  std::string bytes;
  while (bytes.size() < (1u << 20) + 5000) {
    const unsigned r = rng() % 100;
    if (r < 4) bytes += "\r\n";
    else if (r < 6) bytes += '\n';
    else if (r < 8) bytes += '\r';
    else if (r < 9) bytes += "\n\r";
    else if (r < 10) bytes += std::string(rng() % 300000, 'x');  // a long line now and then
    else bytes += static_cast<char>('a' + r % 26);
  }
  // A line longer than the reader looks at.
  bytes += "\r\n" + std::string((3u << 20) / 2, 'y') + "\r\nend";
  for (size_t at : {size_t{256} << 10, size_t{512} << 10, size_t{64} << 10}) {
    bytes[at - 1] = '\r';  // a CR LF across two reads
    bytes[at] = '\n';
  }
  fwtest::TestEnv env(false);
  const std::string path = env.WriteFile("lines.txt", bytes);
  QXStrings want;
  SplitMessageLines(bytes, want);
  std::string error;
  std::vector<std::unique_ptr<TByteLines>> sources;
  sources.push_back(TByteLines::Keep(bytes));
  sources.push_back(TByteLines::OpenFile(path, &error));
  ASSERT_TRUE(sources.back()) << error;
  for (const auto& lines : sources) {
    ASSERT_EQ(lines->size(), want.size());
    auto view = [](const std::string& s) { return std::string_view(s).substr(0, kMaxLineView); };
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ((*lines)[i], view(want[i])) << i;
    for (size_t i = want.size(); i-- > 0;) ASSERT_EQ((*lines)[i], view(want[i])) << i;
    for (int k = 0; k < 2000; ++k) {
      const size_t i = rng() % want.size();
      ASSERT_EQ((*lines)[i], view(want[i])) << i;
    }
    // Whole lines in pieces, from anywhere.
    for (size_t first : {size_t{0}, want.size() / 3, want.size() - 1}) {
      std::vector<std::string> got(1);
      ASSERT_TRUE(lines->ForEach(first, want.size() - first, [&](std::string_view piece, bool end) {
        got.back() += piece;
        if (end) got.emplace_back();
        return true;
      }));
      got.pop_back();
      ASSERT_EQ(got, QXStrings(want.begin() + static_cast<std::ptrdiff_t>(first), want.end()));
    }
    EXPECT_FALSE(lines->ReadFailed());
  }
  EXPECT_FALSE(TByteLines::OpenFile(env.Path("missing.eml"), &error));
  EXPECT_EQ(error, "No such file or directory");
}

TEST(MimeLazyRead, GivesWhatAWholeReadGives) {
  std::vector<std::pair<std::string, std::string>> messages;
  for (const char* f : {"alternative.eml", "attachments.eml", "base64_utf8.eml", "cp1251_8bit.eml", "nested.eml",
                        "plain.eml", "prefix_inner.eml", "prefix_outer.eml", "qp_koi8.eml", "rfc822.eml"})
    messages.emplace_back(f, fwtest::TestEnv::ReadFile(fwtest::Fixture(std::string("mime/") + f)));
  for (const char* f : {"enclosed.eml", "nested.eml", "report.eml", "nosubject.eml"})
    messages.emplace_back(f, fwtest::TestEnv::ReadFile(fwtest::Fixture(std::string("email/") + f)));
  messages.emplace_back("large", LargeMessage());
  fwtest::TestEnv env(false);
  for (const auto& [name, bytes] : messages) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(bytes.empty());
    const std::vector<Leaf> whole = WholeRead(bytes);
    ASSERT_FALSE(whole.empty());
    TMimeRead read;
    EXPECT_EQ(LazyRead(*TByteLines::Keep(bytes), read), whole);
    EXPECT_EQ(read.Cut, "");
    std::string error;
    const auto file = TByteLines::OpenFile(env.WriteFile("m.eml", bytes), &error);
    ASSERT_TRUE(file) << error;
    TMimeRead from_file;
    EXPECT_EQ(LazyRead(*file, from_file), whole);
  }
  // The large message's parts really are the long ones.
  const std::vector<Leaf> large = WholeRead(LargeMessage());
  ASSERT_EQ(large.size(), 12u);
  EXPECT_GT(large[1].content.size(), 1u << 20);
  EXPECT_NE(large[2].content.find("<META CHARSET=\"windows-1251\" >"), std::string::npos);
  EXPECT_EQ(large[3].name, "wide.txt");
  EXPECT_EQ(large[0].content, large[4].content.substr(0, large[0].content.size()));
}

TEST(MimeLazyRead, LimitsCutWhatLiesBeyondAndSaySo) {
  std::string many = "Subject: Many\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
  for (int i = 0; i < 50; ++i) many += "--b\r\nContent-Type: text/plain\r\n\r\npart " + std::to_string(i) + "\r\n";
  many += "--b--\r\n";
  TMimeRead read;
  read.Limits.Parts = 20;
  const std::vector<Leaf> leaves = LazyRead(*TByteLines::Keep(many), read);
  ASSERT_EQ(leaves.size(), 20u);
  EXPECT_EQ(leaves[19].content, "part 19\r\n");
  EXPECT_EQ(read.Cut, "more than 20 parts");

  // A forwarded message in Base64 is decoded in memory to be read: within
  // the limit.
  const std::string inner = "Subject: Inner\r\n\r\n" + Cp1251Text(100000) + "\r\n";
  const std::string forwarded = "Subject: Outer\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                                "Content-Type: message/rfc822\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                                Base64Lines(inner) + "--b--\r\n";
  TMimeRead small;
  small.Limits.NestedBytes = 50000;
  const std::vector<Leaf> cut = LazyRead(*TByteLines::Keep(forwarded), small);
  ASSERT_EQ(cut.size(), 2u);  // the forwarded header, its text
  // As much as the limit let in.
  EXPECT_EQ(cut[1].content, WholeRead(inner.substr(0, 50000)).at(0).content);
  EXPECT_EQ(small.Cut, "transfer-encoded nested parts longer than 0 MiB");
}

TEST(MimeLazyRead, ATextConvertedInPiecesIsTheTextConvertedWhole) {
  // Random bytes, in each charset: the pieces are cut between characters,
  // so the converted text is the one the whole conversion gives.
  std::mt19937 rng(11);
  const char kRunBytes[] = "+-/AZaz09 \r\n";
  for (const TMimeChar cs : {UTF_8, UTF_7, UCS_2, UCS_4, KOI8_R}) {
    SCOPED_TRACE(MimeCharName(cs));
    std::string raw;
    while (raw.size() < (600u << 10) + 3) {
      const unsigned r = rng() % 4;
      raw += r == 0 ? static_cast<char>(0x80 + rng() % 64) : r == 1 ? kRunBytes[rng() % 12] : static_cast<char>(rng());
    }
    const std::string message = std::string("Subject: Bytes\r\nContent-Type: text/plain; charset=") + MimeCharName(cs) +
                                "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(raw);
    TMimeRead read;
    const std::vector<Leaf> leaves = LazyRead(*TByteLines::Keep(message), read);
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_TRUE(leaves[0].content == CharsetConversion(raw, cs, CP1251));
  }
}
