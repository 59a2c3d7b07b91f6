// A plain-text file far larger than a document's text may be: only its
// first 64 MiB are read and indexed (one line on stderr says so), and the
// run's memory stays near that bound instead of the file's size. A large
// message keeps its headers, the first 64 MiB of its text and every
// attachment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "tests/support/TestEnv.h"

namespace {

int Fwtool(const std::vector<std::string>& args, std::string* out, std::string* err) {
  std::vector<std::string> argv{fwtest::BuildDir() + "/fwtool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return fwtest::RunProgram(argv, out, "", err);
}

}  // namespace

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
