// QXOutlookExpress4 loaded by ProgID through the data-source host: the store
// tree, message listings, extracted message files (shared by answers that
// name the same message, deleted with the last one), their conversion by
// QXEMail, the open command, and a damaged mailbox file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DataSources/QXOutlookExpress/QXOutlookExpress4Impl.h"
#include "core/Qxapp.h"
#include "core/Qxdatasource.h"
#include "core/Qxfiles.h"
#include "core/Qxreg.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "tests/oe/StoreFixture.h"
#include "tests/support/DataSets.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

using fwtest::SelectSet;

// Each row as "Name|Desc|Type|Data1|Data2" of the fields present.
std::vector<std::string> Rows(QXDataSet* set) {
  std::vector<std::string> rows;
  for (; !set->Eof(); set->Next()) {
    std::string row;
    for (const char* f : {"Name", "Desc", "Type", "Data1", "Data2"}) {
      if (f != std::string("Name")) row += "|";
      if (set->FieldByName(f)) row += set->FieldText(f);
      else row += "-";
    }
    rows.push_back(row);
  }
  return rows;
}

class OePluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = dbxtest::MakeStore(env_);
    src_ = std::make_unique<QXDataSource>("QXOutlookExpress", "Kernel");
    ASSERT_EQ(src_->Status, 1);
  }
  std::unique_ptr<QXDataSet> List(const std::string& name, const std::string& type, int32_t* status = nullptr) {
    auto set = SelectSet("tbDescs", {"*"}, {{"Name", name}, {"Type", type}});
    const int32_t r = src_->Execute(set.get());
    if (status) *status = r;
    return set;
  }
  std::string TempFolder() const { return plat::path::Join(plat::path::PrivateTempDir(), "OutlookExpress"); }

  fwtest::TestEnv env_;
  dbxtest::Store store_;
  std::unique_ptr<QXDataSource> src_;
};

}  // namespace

TEST_F(OePluginTest, RegisteredAndDiscoveredWithoutTouchingTheHostsValues) {
  plat::com::GUID g;
  ASSERT_EQ(plat::com::CLSIDFromProgID("QXOutlookExpress", g), plat::com::S_OK);
  EXPECT_EQ(plat::com::GuidToString(g), "{D6E94035-F7E4-4BDE-AF60-CE6D8F9CB074}");
  EXPECT_EQ(GetInprocServerFile("QXOutlookExpress"),
            fs::canonical(plat::path::Join(plat::path::PluginDir(), "QXOutlookExpress4.so")).string());

  AppName = "HostName";
  AppPath = "/host/path";
  QXDataSource src("QXOutlookExpress", "Kernel");
  ASSERT_EQ(src.Status, 1);
  EXPECT_EQ(src.Flags, DS_TREEVIEW | DS_PERSISTENT | DS_COMPLETE);
  EXPECT_NE(src.FindTable("tbDescs"), nullptr);
  EXPECT_NE(src.FindTable("tbDDExtraInfo"), nullptr);
  auto set = SelectSet("tbDescs", {"*"}, {{"Name", "Outlook Express"}, {"Type", ".EML|"}});
  EXPECT_EQ(src.Execute(set.get()), 1);
  // The plug-in set its own application values, not the host's.
  EXPECT_EQ(AppName, "HostName");
  EXPECT_EQ(AppPath, "/host/path");
}

// Each kernel of an index run makes objects of its own, on the thread that
// first calls it, while the other kernels' objects list and copy messages.
TEST_F(OePluginTest, ObjectsMadeAndCalledOnSeveralThreadsAtOnce) {
  constexpr int kThreads = 4, kRounds = 10;
  std::atomic<int> waiting{kThreads}, wrong{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k)
    threads.emplace_back([&] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        QXDataSource src("QXOutlookExpress", "Kernel");
        auto set = SelectSet("tbDescs", {"*"}, {{"Name", "Outlook Express\\Inbox"}, {"Type", ".EML|"}});
        if (src.Status != 1 || src.Execute(set.get()) != 1 || Rows(set.get()).size() != 3) wrong.fetch_add(1);
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// What the library sets up for the whole process (its log started afresh,
// its own application values) happens with its first object only: a later
// object, made while the first one runs, keeps the log the others wrote.
// (Set up again by every object, those values were written while other
// threads' objects read them.)
TEST_F(OePluginTest, ALaterObjectKeepsTheLogOfTheObjectsBefore) {
  const std::string log = plat::path::Join(plat::path::PrivateTempDir(), "QXOutlookExpress.log");
  const auto opens = [&] {
    const std::string text = fwtest::TestEnv::ReadFile(log);
    int n = 0;
    for (size_t at = 0; (at = text.find("-- Open --", at)) != std::string::npos; at += 10) ++n;
    return n;
  };
  // The fixture's object has opened (its line is there).
  const int first = opens();
  ASSERT_GE(first, 1);
  std::vector<std::unique_ptr<QXDataSource>> more;
  for (int i = 1; i <= 3; ++i) {
    more.push_back(std::make_unique<QXDataSource>("QXOutlookExpress", "Kernel"));
    ASSERT_EQ(more.back()->Status, 1);
    EXPECT_EQ(opens(), first + i) << "object " << i;
  }
  // The fixture's object still lists the store beside them, and logs on.
  EXPECT_EQ(Rows(List("Outlook Express\\Inbox", ".EML|").get()).size(), 3u);
  EXPECT_NE(fwtest::TestEnv::ReadFile(log).find("-- Open --"), std::string::npos);
}

TEST_F(OePluginTest, WalksTheStoreAsATree) {
  RegWriteString(kHKLM, "SOFTWARE\\Clients\\Mail\\Outlook Express\\Protocols\\mailto\\DefaultIcon", "",
                 "mail-message,0");
  const std::string eml0 = "Inbox\\0.EML|Inbox\\0.EML|.EML|3000|";
  const std::string eml1 = "Inbox\\1.EML|Inbox\\1.EML|.EML|8000|";
  const std::string eml2 = "Inbox\\2.EML|Inbox\\2.EML|.EML|10000|";
  const std::string sent = "Sent Items\\0.EML|Sent Items\\0.EML|.EML|10000|";
  struct Case {
    std::string name, type;
    std::vector<std::string> rows;
  } cases[] = {
      {"", "ROOT", {"-|Outlook Express|DIRECTORY|mail-message,0|-"}},
      {"Outlook Express", "DIRECTORY",
       {"Inbox|Inbox|DIRECTORY|3|-", "Sent Items|Sent Items|DIRECTORY|3|-", "Broken|Broken|DIRECTORY|3|-"}},
      {"Inbox", "DIRECTORY", {}},
      {"Outlook Express\\Inbox", ".EML|.EMA|",
       {eml0, "Inbox\\0.EMA|Inbox\\0.EMA|.EMA|0|", eml1, "Inbox\\1.EMA|Inbox\\1.EMA|.EMA|0|", eml2,
        "Inbox\\2.EMA|Inbox\\2.EMA|.EMA|0|"}},
      {"Outlook Express\\Nowhere", ".EML|", {}},
      {"Outlook Express", ".EML|", {eml0, eml1, eml2, sent, "Broken\\0.EML|Broken\\0.EML|.EML|10000|"}},
      {"Sent Items", ".EML|.TXT|", {sent}},  // a folder picked in the tree
  };
  for (const auto& c : cases) {
    int32_t status = 0;
    auto set = List(c.name, c.type, &status);
    EXPECT_EQ(status, 1) << c.name;
    EXPECT_EQ(Rows(set.get()), c.rows) << c.name << " " << c.type;
  }
  int32_t status = 1;
  List("", ".EML|", &status);
  EXPECT_NE(status, 1);
}

TEST_F(OePluginTest, ExtractedMessagesAreSharedAndDeletedWithTheLastAnswer) {
  const std::string path = TempFolder() + "/Inbox/1.EML";
  auto first = List("Inbox\\1.EML", "DESCREPTOR");
  EXPECT_EQ(Rows(first.get()), std::vector<std::string>{path + "|" + path + "|.EML|1000|"});
  EXPECT_EQ(fwtest::TestEnv::ReadFile(path), dbxtest::Copied(store_.inbox[1]));
  auto second = List("Inbox\\1.EML", "DESCREPTOR");
  EXPECT_EQ(second->FieldText("Desc"), path);
  auto twin = List("Inbox\\1.EMA", "DESCREPTOR");
  EXPECT_EQ(twin->FieldText("Desc"), TempFolder() + "/Inbox/1.EMA");
  EXPECT_EQ(twin->FieldText("Type"), ".EMA");

  first.reset();
  EXPECT_TRUE(fs::exists(path));  // the second answer still holds it
  List("Outlook Express\\Inbox", ".EML|").reset();  // a listing names no file
  EXPECT_TRUE(fs::exists(path));
  second.reset();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(TempFolder() + "/Inbox/1.EMA"));
  twin.reset();
  EXPECT_FALSE(fs::exists(TempFolder() + "/Inbox/1.EMA"));

  // No message, no file and no row; a number that is not one fails.
  struct Case {
    const char* name;
    int32_t status;
  } cases[] = {{"Inbox\\7.EML", 1}, {"Nowhere\\0.EML", 1}, {"Inbox\\x.EML", 0}, {"Inbox\\..\\0.EML", 1},
               {"Inbox\\0.EML.evil", 0}, {"Inbox.EML", 0}};
  for (const auto& c : cases) {
    int32_t status = -1;
    auto set = List(c.name, "DESCREPTOR", &status);
    EXPECT_EQ(status == 1, c.status == 1) << c.name;
    if (status == 1) {
      EXPECT_EQ(set->RowCount(), 0) << c.name;
    }
  }
  size_t left = 0;
  for (const auto& e : fs::recursive_directory_iterator(TempFolder()))
    if (e.is_regular_file()) ++left;
  EXPECT_EQ(left, 0u);
}

TEST_F(OePluginTest, EachExtractedMessageConvertsThroughTheMailConverter) {
  QXDataSource mail("QXEMail", "Kernel");
  ASSERT_EQ(mail.Status, 1);
  for (int n = 0; n < 3; ++n) {
    auto x = List("Inbox\\" + std::to_string(n) + ".EML", "DESCREPTOR");
    const std::string path = x->FieldText("Desc");
    ASSERT_FALSE(path.empty());
    auto doc = SelectSet("tbDoc", {"RData"}, {{"Desc", path}});
    ASSERT_EQ(mail.Execute(doc.get()), 1);
    EXPECT_EQ(doc->FieldText("SUBJ"), "Report " + std::to_string(n));
    EXPECT_EQ(doc->FieldText("FROM"), "Ivan Petrov <ivan@example.com>");
    EXPECT_EQ(doc->FieldText("FOLDER"), "/OutlookExpress/Inbox");
    EXPECT_NE(doc->FieldText("TXT").find("word" + std::to_string(n)), std::string::npos);
  }
}

TEST_F(OePluginTest, TheOpenCommandNamesAMessageFileThatStays) {
  setenv("FW_OE_TEST_PROGRAM", "/opt/mail", 1);
  RegWriteString(kHKLM, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msimn.exe", "",
                 "%FW_OE_TEST_PROGRAM%/bin/mail");
  const std::string chain = "QXOutlookExpress|Inbox\\2.EML|QXMime|" + TempFolder() + "/Inbox/2.EML//Report 2.TXT";
  auto info = SelectSet("tbDDExtraInfo", {"OpenCommand"}, {{"Desc", chain}});
  ASSERT_EQ(src_->Execute(info.get()), 1);
  const std::string path = info->FieldText("OpenCommand");
  info.reset();
  ASSERT_FALSE(path.empty());
  // In this process's own folder of copies.
  EXPECT_TRUE(plat::path::IsInside(path, plat::path::Join(plat::path::PrivateTempDir(),
                                                          TQXOutlookExpress4Impl::kOpenFolderPrefix +
                                                              std::to_string(getpid()))))
      << path;
  EXPECT_EQ(path.substr(path.size() - std::string("/OutlookExpress/Inbox/2.EML").size()),
            "/OutlookExpress/Inbox/2.EML");
  EXPECT_NE(path, TempFolder() + "/Inbox/2.EML");  // not a file an indexing answer deletes
  EXPECT_EQ(fwtest::TestEnv::ReadFile(path), dbxtest::Copied(store_.inbox[2]));

  // The other fields; the open command only when asked for by name.
  info = SelectSet("tbDDExtraInfo", {"*"}, {{"Desc", "QXOutlookExpress|Inbox\\0.EML|"}});
  ASSERT_EQ(src_->Execute(info.get()), 1);
  EXPECT_EQ(info->FieldText("Desc"), "QXOutlookExpress|Inbox\\0.EML");
  EXPECT_EQ(info->FieldText("ExploreApplication"), "/opt/mail/bin/mail");
  EXPECT_NE(info->FieldByName("ViewFolder"), nullptr);
  EXPECT_EQ(info->FieldByName("OpenCommand"), nullptr);
  for (const char* desc : {"QXMime|Inbox\\0.EML|", "QXOutlookExpress|Inbox\\0.EMA|", "QXOutlookExpress|Inbox\\9.EML|", ""}) {
    info = SelectSet("tbDDExtraInfo", {"OpenCommand"}, {{"Desc", desc}});
    src_->Execute(info.get());
    EXPECT_EQ(info->FieldText("OpenCommand"), "") << desc;
  }
}

// The copies a process made for opening go when it ends; those of a process
// that ended without removing them go when the next one starts; those of a
// process that still runs stay.
TEST_F(OePluginTest, CopiesForOpeningGoWithTheirProcess) {
  const std::string tmp = plat::path::PrivateTempDir();
  auto folder_of = [&](long pid) {
    return plat::path::Join(tmp, TQXOutlookExpress4Impl::kOpenFolderPrefix + std::to_string(pid));
  };
  auto write = [](const std::string& folder, const std::string& text) {
    EXPECT_EQ(plat::fileio::MakeDirs(folder, 0700), plat::fileio::IoStatus::Ok);
    EXPECT_EQ(plat::fileio::WriteFileAtomic(folder + "/2.EML", text), plat::fileio::IoStatus::Ok);
    return folder + "/2.EML";
  };
  write(folder_of(4194305) + "/x", "old");  // above any process id
  const std::string running = write(folder_of(getpid()) + "/y", "mine");
  std::string out, err;
  ASSERT_EQ(fwtest::RunProgram({fwtest::BuildDir() + "/fwtool", "sql", "Kernel",
                                "SELECT OpenCommand FROM ?.tbDDExtraInfo WHERE Desc=?", "QXOutlookExpress",
                                "QXOutlookExpress|Inbox\\2.EML|"},
                               &out, "", &err),
            0)
      << err;
  const size_t at = out.find("OpenCommand=");
  ASSERT_NE(at, std::string::npos) << out;
  const std::string path = out.substr(at + 12, out.find('\n', at) - at - 12);
  EXPECT_TRUE(plat::path::IsInside(path, tmp)) << path;
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(plat::path::Parent(plat::path::Parent(plat::path::Parent(plat::path::Parent(path))))));
  EXPECT_FALSE(fs::exists(folder_of(4194305)));
  EXPECT_EQ(fwtest::TestEnv::ReadFile(running), "mine");
}

TEST_F(OePluginTest, ADamagedMailboxEndsWithAnErrorInTheLog) {
  auto list = List("Outlook Express\\Broken", ".EML|");
  EXPECT_EQ(list->RowCount(), 1);
  // The copy keeps the text up to where the chain returns to its start.
  auto x = List("Broken\\0.EML", "DESCREPTOR");
  const std::string path = x->FieldText("Desc");
  ASSERT_FALSE(path.empty());
  const std::string copied = fwtest::TestEnv::ReadFile(path);
  const std::string whole = dbxtest::Copied(store_.broken);
  EXPECT_EQ(copied, whole.substr(0, whole.size() - 2));
  const std::string log = fwtest::TestEnv::ReadFile(plat::path::Join(plat::path::PrivateTempDir(), "QXOutlookExpress.log"));
  EXPECT_NE(log.find("-- Open --"), std::string::npos);
  EXPECT_NE(log.find("- Fail reported at 00001000 (the chain returns to this block)"), std::string::npos);
}
