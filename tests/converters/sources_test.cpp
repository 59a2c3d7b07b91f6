// QXHtml, QXRTF and QXUniconv loaded by ProgID from the built plug-in: the
// record each answers, files they cannot open, QXUniconv's Fetch, and no
// temporary file left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Qxdatasource.h"
#include "platform/path.h"
#include "tests/support/TestEnv.h"

using namespace plat::com;

namespace {

std::unique_ptr<QXDataSet> DocSelect(const std::string& path) {
  auto s = std::make_unique<QXDataSet>("Kernel");
  s->Command = CMD_SELECT;
  s->Table = "tbDoc";
  s->Params->AddField("RData", "");
  s->Where->AddField("Desc", path);
  return s;
}

std::vector<std::string> FieldNames(const QXRecBlock& b) {
  std::vector<std::string> out;
  for (int i = 0; i < b.Count(); ++i) out.push_back(b.Items(i)->Name);
  return out;
}

std::vector<std::string> TempEntries() {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(plat::path::PrivateTempDir()))
    out.push_back(e.path().filename().string());
  return out;
}

const std::vector<std::string> kHtmlOrder = {"NAME", "FOLDER", "DATE", "TIME", "DATETIME", "SIZE", "TXT"};
const std::vector<std::string> kSizeFirstOrder = {"NAME", "FOLDER", "DATE", "TIME", "SIZE", "DATETIME", "TXT"};

TEST(ConverterSources, RecordsOfTheThreeConverters) {
  fwtest::TestEnv env;
  const std::string before_temp = [] {
    std::string s;
    for (const auto& e : TempEntries()) s += e + "|";
    return s;
  }();
  struct Case {
    const char* progid;
    int flags;
    std::string file, data;
    std::vector<std::string> order;
    std::string txt;
  } const cases[] = {
      {"QXHtml", DS_PERSISTENT, "page.html", "<title>Hi</title><p>one<br>two",
       kHtmlOrder, "Hi\n\n one\n two\n\n"},
      {"QXHtml", DS_PERSISTENT, "notitle.htm", "<b>bold</b> words here", kHtmlOrder, "\n bold words here\n\n"},
      {"QXHtml", DS_PERSISTENT, "empty.html", "", kHtmlOrder, "\n"},
      {"QXRTF", DS_PERSISTENT, "doc.rtf", "{\\rtf1\\ansi one\\par two\\par}", kSizeFirstOrder, "one\r\ntwo\r\n"},
      {"QXRTF", DS_PERSISTENT, "empty.rtf", "", kSizeFirstOrder, ""},
      {"QXRTF", DS_PERSISTENT, "zero.rtf", std::string("{\\rtf1 a\\'00b}"), kSizeFirstOrder, "ab\r\n"},
      {"QXUniconv", DS_TEMPORY, "data.bin", std::string("\x07\x07readable words\x07\x07zzzzzz\x07", 25),
       kSizeFirstOrder, "readable words "},
      {"QXUniconv", DS_TEMPORY, "empty.bin", "", kSizeFirstOrder, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.progid) + " " + c.file);
    QXDataSource src(c.progid, "Kernel");
    ASSERT_EQ(src.Status, 1);
    ASSERT_TRUE(src.Discovered);
    EXPECT_EQ(src.Flags & ~DS_COMPLETE, c.flags);
    const std::string path = env.WriteFile(c.file, c.data);
    auto set = DocSelect(path);
    ASSERT_EQ(src.Execute(set.get()), 1);
    ASSERT_NE(set->RData, nullptr);
    EXPECT_EQ(FieldNames(*set->RData), c.order);
    EXPECT_EQ(set->FieldText("NAME"), c.file);
    EXPECT_EQ(set->FieldText("SIZE"), std::to_string(c.data.size()));
    EXPECT_EQ(set->FieldText("TXT"), c.txt);

    // A file that cannot be opened gives no record (a failure status: 0, or
    // the host's own for a source it connects per call).
    auto missing = DocSelect(env.Path("missing-" + c.file));
    const int r = src.Execute(missing.get());
    EXPECT_TRUE(r == 0 || r == QR_EXECUTE_FAILED) << r;
    EXPECT_EQ(missing->RData, nullptr);
  }
  std::string after_temp;
  for (const auto& e : TempEntries()) after_temp += e + "|";
  EXPECT_EQ(after_temp, before_temp);  // the extractor works in memory
}

TEST(ConverterSources, UniconvFetchLeavesTheSetAlone) {
  fwtest::TestEnv env;
  GUID clsid;
  ASSERT_EQ(CLSIDFromProgID("QXUniconv", clsid), S_OK);
  void* p = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IQXDataSource, &p), S_OK);
  auto* src = static_cast<IQXDataSource*>(p);
  QXDataSet set("Kernel");
  set.Flags = 12345;
  EXPECT_EQ(src->Fetch(&set, 0), 1);
  EXPECT_EQ(set.Flags, 12345);
  EXPECT_EQ(src->Fetch(nullptr, 3), 1);
  EXPECT_EQ(src->Connect(""), 1);
  EXPECT_EQ(src->GetFlags(), DS_TEMPORY | DS_COMPLETE);
  src->Release();
}

}  // namespace

namespace {

// A text file just over the limit of what a converter reads of a text.
std::string OverTheLimit() {
  std::string text;
  text.reserve((65u << 20) + 64);
  while (text.size() < (65u << 20)) text += "pelican harbour walrus\n";
  return text;
}

}  // namespace

// A text over 64 MiB is read to that limit, and the line on stderr that
// says so names the document as the host calls it: a copy that a message
// container gave out by its message and part (the request's Shown), a file
// read where it lies by its path.
TEST(ConverterSources, TheLineOfATextCutAtItsLimitNamesTheDocumentAsTheHostCallsIt) {
  fwtest::TestEnv env;
  const std::string path = env.WriteFile("copy/part1.txt", OverTheLimit());
  QXDataSource src("QXText", "Kernel");
  ASSERT_EQ(src.Status, 1);
  for (const std::string& shown : {std::string(), std::string("/docs/harvest.eml//part1.txt")}) {
    SCOPED_TRACE(shown);
    auto set = DocSelect(path);
    if (!shown.empty()) set->Where->AddField("Shown", shown);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(src.Execute(set.get()), 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "QXText: " + (shown.empty() ? path : shown) + ": longer than 64 MiB; the rest is not indexed\n");
    EXPECT_EQ(set->FieldText("TXT").size(), size_t{64} << 20);
  }
}
