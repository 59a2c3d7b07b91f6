// The mailbox store reader on built mailbox files: message order and sizes,
// copies, damaged files (loops, broken blocks, entries beyond the file and
// the recovery scan), and finding the store through the registry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "DataSources/QXOutlookExpress/reader/Qxoe.h"
#include "core/Qxreg.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "tests/oe/DbxBuilder.h"
#include "tests/support/TestEnv.h"

using dbxtest::DbxBuilder;

namespace {

class OeReaderTest : public ::testing::Test {
 protected:
  std::string Save(const DbxBuilder& b, const std::string& name = "box.dbx") {
    const std::string path = env_.Path(name);
    env_.WriteFile(name, b.Bytes());
    return path;
  }
  // Indexes a file and collects the reader's fault lines.
  QXOEFolder& Index(const std::string& path) {
    folder_ = std::make_unique<QXOEFolder>("Inbox", path);
    folder_->Diagnostics = [this](const std::string& line) { lines_.push_back(line); };
    folder_->Index();
    return *folder_;
  }
  std::string Extract(int n, bool* ok = nullptr) {
    const std::string out = env_.Path("out.eml");
    unlink(out.c_str());
    const bool r = folder_->ExtractMessage(n, out);
    if (ok) *ok = r;
    return plat::fileio::FileExists(out) ? fwtest::TestEnv::ReadFile(out) : std::string("<none>");
  }
  std::vector<uint32_t> Sizes() const {
    std::vector<uint32_t> s;
    for (int i = 0; i < folder_->Sizes.Count(); ++i) s.push_back(folder_->Sizes.GetID(i));
    return s;
  }
  bool Reported(const std::string& start) const {
    for (const auto& l : lines_)
      if (l.rfind(start, 0) == 0) return true;
    return false;
  }

  fwtest::TestEnv env_;
  std::unique_ptr<QXOEFolder> folder_;
  std::vector<std::string> lines_;
};

}  // namespace

TEST_F(OeReaderTest, ListsMessagesInTableOrderWithEstimatedSizes) {
  // Root table: message A, then a child table holding B; then C. The
  // further tables of a header come before its entries.
  DbxBuilder b;
  b.Root(0x100);
  b.MessageRecord(0x300, 9000);
  b.MessageRecord(0x340, 12000);
  b.MessageRecord(0x380, 20000);
  b.MessageRecord(0x3C0, 6000);
  b.MessageRecord(0x400, 7000);
  b.Table(0x200, {{0x340, 0}});
  b.Table(0x240, {{0x3C0, 0}});
  b.Table(0x280, {{0x400, 0}});
  b.Table(0x100, {{0x300, 0x200}, {0x380, 0}}, /*next08=*/0x280, /*next0C=*/0x240);
  const std::string texts[] = {"a", "b", "c", "d", "e"};
  uint32_t i = 0;
  for (uint32_t pos : {9000u, 12000u, 20000u, 6000u, 7000u}) b.Chain({pos}, texts[i++]);
  Index(Save(b));
  EXPECT_EQ(folder_->LastStatus, QXDbxReader::kOk);
  EXPECT_EQ(folder_->Messages, (QXStrings{"6000", "7000", "9000", "12000", "20000"}));
  EXPECT_EQ(Sizes(), (std::vector<uint32_t>{1000, 2000, 3000, 8000, 10000}));
}

TEST_F(OeReaderTest, SizeEstimatesStayPositiveAndWithin24Bits) {
  struct Case {
    QXStrings messages;
    std::vector<uint32_t> sizes;
  } cases[] = {
      {{"9000", "12000", "20000"}, {3000, 8000, 10000}},
      {{"20000", "9000", "9000"}, {1000, 1000, 10000}},  // out of order, equal
      {{"0", "500"}, {1000, 10000}},
      {{"100", "x7"}, {1000, 10000}},
      {{"1", "4294967295"}, {0xFFFFFF, 10000}},
      {{}, {10000}},
  };
  for (const auto& c : cases) {
    TIDList sizes;
    QXOEFolder::EstimateSizes(c.messages, sizes);
    std::vector<uint32_t> got;
    for (int i = 0; i < sizes.Count(); ++i) got.push_back(sizes.GetEntry(i));
    EXPECT_EQ(got, c.sizes) << c.messages.size();
  }
}

TEST_F(OeReaderTest, RecordsWithTheTextPositionAfterTheirEntries) {
  DbxBuilder b;
  b.Root(0x100);
  b.TrailingTextRecord(0x300, 0x800);
  b.Table(0x100, {{0x300, 0}});
  b.Chain({0x800}, "x");
  Index(Save(b));
  EXPECT_EQ(folder_->Messages, (QXStrings{"2048"}));
}

TEST_F(OeReaderTest, ARootOfZeroMeansTheDefaultPosition) {
  DbxBuilder b(QXOEFolder::kDefaultRoot + 0x200);
  b.Root(0);
  b.MessageRecord(QXOEFolder::kDefaultRoot + 0x80, 0x1000);
  b.Table(QXOEFolder::kDefaultRoot, {{QXOEFolder::kDefaultRoot + 0x80, 0}});
  b.Chain({0x1000}, "x");
  Index(Save(b));
  EXPECT_EQ(folder_->Messages, (QXStrings{"4096"}));
}

TEST_F(OeReaderTest, CopiesMessagesWithCrLfLines) {
  const std::string text = dbxtest::Message("Report", "line one\r\nline two");  // body ends with CR LF
  struct Case {
    std::string text;
    std::vector<uint32_t> blocks;
  } cases[] = {
      {text, {0x1000}},
      {text, {0x1000, 0x2000, 0x3000}},       // CR LF split across blocks
      {"bare\nline feeds\nno end", {0x1000}},  // the last line is kept too
  };
  for (const auto& c : cases) {
    DbxBuilder b;
    b.Root(0x100);
    b.MessageRecord(0x300, c.blocks[0]);
    b.Table(0x100, {{0x300, 0}});
    b.Chain(c.blocks, c.text);
    Index(Save(b));
    ASSERT_EQ(folder_->Messages.size(), 1u);
    bool ok = false;
    EXPECT_EQ(Extract(0, &ok), dbxtest::Copied(c.text));
    EXPECT_TRUE(ok);
  }
  bool ok = true;
  EXPECT_EQ(Extract(1, &ok), "<none>");  // no such message
  EXPECT_FALSE(ok);
}

TEST_F(OeReaderTest, DamagedFilesEndWithWhatCanBeRead) {
  const std::string text = "first line\r\nsecond line\r\n";
  struct Case {
    const char* name;
    void (*damage)(DbxBuilder&);
    QXStrings messages;
    bool copied;             // the copy of message 0 read its whole chain
    std::string copy;        // the copy's text
    const char* report;      // a fault line starts so
  } cases[] = {
      {"chain returns to its first block",
       [](DbxBuilder& b) { b.Put32(0x1000 + 16 + 12 + 12, 0x1000); },
       {"4096"}, false, "first line\r\nsecond line\r\n", "- Fail reported at 00001000"},
      {"block that does not point to itself",
       [](DbxBuilder& b) { b.Put32(0x1000 + 16 + 12, 0x999); },
       {"4096"}, false, "first line\r\n", "- Fail reported at 0000101c (00000999)"},
      {"block longer than the file",
       [](DbxBuilder& b) { b.Put32(0x1000 + 8, 0x7FFFFFF0); },
       {"4096"}, false, "", "- Fail reported at 00001000 (length 7ffffff0)"},
      {"table that contains itself",
       [](DbxBuilder& b) { b.Put32(0x100 + 24 + 4, 0x100); },
       {"4096"}, true, "", nullptr},
      {"record reached through two tables",
       [](DbxBuilder& b) {
         b.Table(0x200, {{0x300, 0}});
         b.Put32(0x100 + 24 + 4, 0x200);
       },
       {"4096"}, true, "", nullptr},
      {"record that does not point to itself",
       [](DbxBuilder& b) { b.Put32(0x300, 0x301); },
       {}, false, "<none>", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DbxBuilder b;
    b.Root(0x100);
    b.MessageRecord(0x300, 0x1000);
    b.Table(0x100, {{0x300, 0}});
    b.Chain({0x1000, 0x1000 + 16 + 12}, text);
    c.damage(b);
    lines_.clear();
    Index(Save(b));
    EXPECT_EQ(folder_->Messages, c.messages);
    bool ok = false;
    const std::string copy = Extract(0, &ok);
    EXPECT_EQ(ok, c.copied);
    EXPECT_EQ(copy, c.copied ? dbxtest::Copied(text) : c.copy);
    EXPECT_TRUE(!c.report || Reported(c.report)) << c.report;
  }
}

TEST_F(OeReaderTest, EntriesBeyondTheFileStartTheRecoveryScan) {
  // The root table is lost: its one entry points beyond the file. The scan
  // starts from the value at 124 (A, pointing to itself, then C) and tries
  // every position holding itself that is followed by a value A + C + 8.
  DbxBuilder b;
  b.Root(0x100);
  b.Table(0x100, {{0x7FFFFF00, 0x7FFFFF00}});
  const uint32_t a = 0x180, c = 0x20, target = a + c + 8;
  b.Put32(124, a);
  b.Put32(a, a);
  b.Put32(a + 4, c);
  b.MessageRecord(0x400, 0x1000);
  b.MessageRecord(0x440, 0x1100);
  b.Table(0x300, {{0x400, 0}});
  b.Table(0x500, {{0x440, 0}});
  b.Put32(0x360, target);  // after the table at 0x300
  b.Put32(0x580, target);  // after the table at 0x500
  b.Chain({0x1000}, "one");
  b.Chain({0x1100}, "two");
  Index(Save(b));
  EXPECT_EQ(folder_->LastStatus, QXDbxReader::kRecovered);
  EXPECT_EQ(folder_->Messages, (QXStrings{"4096", "4352"}));
  EXPECT_TRUE(Reported("  Searching for 000001a8"));
  EXPECT_TRUE(Reported("Trying possible table at 00000300"));
}

TEST_F(OeReaderTest, DeeplyNestedTablesEndWithoutExhaustingTheStack) {
  // Every table's only entry names the next table as its child.
  const uint32_t n = QXOEFolder::kMaxTableDepth + 100;
  DbxBuilder b(0x100 + 48 * n + 0x100);
  b.Root(0x100);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t pos = 0x100 + 48 * i;
    b.Table(pos, {{0, i + 1 < n ? pos + 48 : 0}});
  }
  Index(Save(b));
  EXPECT_TRUE(folder_->Messages.empty());
  EXPECT_TRUE(Reported("  Tables nested too deep"));
}

TEST_F(OeReaderTest, OverlappingDamageIsCutOffByTheWorkAllowance) {
  // Every position holds itself, so each value starts a table whose entries
  // run to the end of the file: far more work than the file's size.
  const uint32_t size = 256 * 1024;
  DbxBuilder b(size);
  for (uint32_t p = 0x40; p < size; p += 4) b.Put32(p, p);
  b.Root(0x40);
  Index(Save(b));
  EXPECT_TRUE(Reported("  Reading stopped"));
}

TEST_F(OeReaderTest, FilesThatCannotBeReadGiveNoMessages) {
  const std::string fifo = env_.Path("fifo.dbx");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {env_.Path("missing.dbx"), env_.MakeDir("folder.dbx"), fifo}) {
    Index(path);
    EXPECT_EQ(folder_->LastStatus, QXDbxReader::kCannotOpen) << path;
    EXPECT_TRUE(folder_->Messages.empty());
    EXPECT_EQ(Sizes(), std::vector<uint32_t>{10000});
  }
  Index(Save(DbxBuilder(20)));  // too short for a root position
  EXPECT_TRUE(folder_->Messages.empty());
}

TEST_F(OeReaderTest, FindsTheStoreOfTheDefaultIdentity) {
  const std::string store = env_.MakeDir("store");
  setenv("FW_OE_TEST_STORE", store.c_str(), 1);
  dbxtest::FolderList({{"Inbox", "Inbox.dbx"},
                       {"Notes", "Notes.txt"},       // not a mailbox file
                       {"Escape", "../Outside.dbx"},  // not in the store folder
                       {"a/b", "ab.DBX"},
                       {"a_b", "a_b.dbx"},
                       {"\xC2\xF5\xEE\xE4\xFF\xF9\xE8\xE5", "in.dbx"},  // Windows-1251
                       {"Pipe|Name", "pipe.dbx"}})
      .Save(store + "/Folders.dbx");
  RegWriteString(kHKCU, "Identities", "Default User ID", "{ID-1}");
  RegWriteString(kHKCU, "Identities\\{ID-1}\\Software\\Microsoft\\Outlook Express\\5.0", "Store Root",
                 "%FW_OE_TEST_STORE%");
  QXOE oe("Outlook Express");
  EXPECT_EQ(oe.Folder, store);
  std::vector<std::string> got;
  for (const QXOEFolder* f : oe) got.push_back(f->Name + " > " + f->Path + " > " + f->Component);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "Inbox > " + store + "/Inbox.dbx > Inbox",
                     "a/b > " + store + "/ab.DBX > a_b",
                     "a_b > " + store + "/a_b.dbx > a_b (2)",
                     "\xC2\xF5\xEE\xE4\xFF\xF9\xE8\xE5 > " + store + "/in.dbx > Входящие",
                     "Pipe|Name > " + store + "/pipe.dbx > Pipe_Name",
                 }));
  EXPECT_EQ(oe.FindFolder("a_b")->Path, store + "/a_b.dbx");
  EXPECT_EQ(oe.FindFolder("inbox"), nullptr);

  // Without an identity, or with a store folder that is not absolute, there
  // is no store, and nothing is read from the current folder.
  for (const char* root : {"", "store", "C:\\Mail"}) {
    RegWriteString(kHKCU, "Identities\\{ID-1}\\Software\\Microsoft\\Outlook Express\\5.0", "Store Root", root);
    EXPECT_EQ(QXOE("x").Count(), 0) << root;
  }
  RegWriteString(kHKCU, "Identities", "Default User ID", "");
  EXPECT_EQ(QXOE::StoreFolderFromRegistry(), "");
}
