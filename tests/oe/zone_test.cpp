// A zone over the mailbox store, end to end with the installed plug-ins and
// the installation's data-source lists: the store's messages are copied out
// by QXOutlookExpress, each converted into one message document (headers and
// body) and its attachments listed by QXMime, stored and found by their
// words and subjects; an update finds nothing changed, and no message file is
// left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Qxapp.h"
#include "core/Qxchain.h"
#include "core/Qxdefaults.h"
#include "core/Qxkernel.h"
#include "core/Qxreg.h"
#include "platform/path.h"
#include "search/Qxdatamodule.h"
#include "search/Qxholders.h"
#include "tests/oe/StoreFixture.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ZoneChains.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSource = "QXOutlookExpress";

class OeZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppVendor = std::string(kDefaultVendor);
    AppName = std::string(kDefaultProductName);
    AppVersion = std::string(kDefaultVersion);
    AppDBPath.clear();
    store_ = dbxtest::MakeStore(env_);
    dm_ = std::make_unique<QXDataModule>(DefaultKernelConfig());
    TheDataModule = dm_.get();
    if (!dm_->CreateBase("Mail", env_.MakeDir("zones/Mail"), "", "QXDataServer46", DefaultZoneSubjectArea()))
      GTEST_SKIP() << "the record store or the word index server is not built";
    QXRecBlock include("DescInclude"), exclude("DescExclude");
    include.AddDefinition(0, 0, 0, kSource, "Outlook Express");
    ASSERT_TRUE(dm_->SetZoneDescriptors("Mail", include, exclude, ""));
    // The zone takes the store's default types, each under the source that
    // handles it, as a new zone does.
    QXDataSources settings{std::string()};
    settings.Selection.Clear();
    const QXObjects* defaults = settings.GetDefaultTypes(kSource);
    ASSERT_NE(defaults, nullptr);
    for (const QXObject* t : *defaults) {
      const QXObject* handler = settings.FindSourceForType(t->Title);
      ASSERT_NE(handler, nullptr) << t->Title;
      settings.Selection.Add(handler->Name, t->Title)->Flags = handler->Flags;
    }
    ASSERT_TRUE(settings.SaveSelectionToZone(dm_->GetZoneInfo("Mail")->Path));
  }
  void TearDown() override { TheDataModule = nullptr; }

  std::vector<std::string> ActiveChains() { return fwtest::ActiveChains(*dm_, "Mail"); }
  int Found(const std::string& word, const std::string& field = "TXT") {
    const QXConnectionHolder zc(*TheKernel, TheKernel->Connect("Mail"));
    const QXSetHolder ids(*dm_, dm_->KernelCommand(kKindFindWord, zc.get(), field + ":" + word).Set);
    return ids ? ids->RowCount() : -1;
  }
  size_t FilesLeft() const {
    const std::string folder = plat::path::Join(plat::path::PrivateTempDir(), "OutlookExpress");
    size_t n = 0;
    if (fs::exists(folder))
      for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) ++n;
    return n;
  }

  fwtest::TestEnv env_;
  dbxtest::Store store_;
  std::unique_ptr<QXDataModule> dm_;
};

}  // namespace

TEST_F(OeZoneTest, IndexesTheStoresMessagesAndFindsThemAgain) {
  // The installation lists: the store is a places source that copies its
  // messages out; a message is a document of QXEMail and a container type.
  EXPECT_EQ(dm_->DataSources->GetSourceKind(kSource), 2);
  EXPECT_EQ(dm_->DataSources->Find(kSource)->Flags & 1, 1);

  ASSERT_TRUE(dm_->UpdateZone("Mail"));
  EXPECT_EQ(dm_->LastRun.Added, 5);  // one per message: three, one sent and the broken one
  EXPECT_EQ(dm_->LastRun.Failed, 0);
  const auto chains = ActiveChains();
  ASSERT_EQ(chains.size(), 5u);
  EXPECT_EQ(chains[1], MakeChainHop(kSource, "Inbox\\0.EML"));
  for (int n = 0; n < 3; ++n) EXPECT_EQ(Found("WORD" + std::to_string(n)), 1) << n;
  EXPECT_EQ(Found("REPORT", "SUBJ"), 3);  // the messages' own headers
  EXPECT_EQ(Found("ALPHA"), 3);
  EXPECT_EQ(Found("THANKS"), 1);
  EXPECT_EQ(FilesLeft(), 0u);

  // The chains lead through the same message files again: nothing changed.
  ASSERT_TRUE(dm_->UpdateZone("Mail"));
  EXPECT_EQ(dm_->LastRun.Added, 0);
  EXPECT_EQ(dm_->LastRun.Deleted, 0);
  EXPECT_EQ(dm_->LastRun.Changed, 0);
  EXPECT_EQ(ActiveChains(), chains);

  // A stored chain fetches its document again.
  {
    const QXConnectionHolder kc(*TheKernel, TheKernel->Connect("Kernel"));
    const QXSetHolder doc(*dm_, dm_->GetFile(kc.get(), chains[2], nullptr));
    ASSERT_TRUE(doc);
    EXPECT_NE(doc->FieldText("TXT").find("word1"), std::string::npos);
  }
  EXPECT_EQ(FilesLeft(), 0u);
}

TEST_F(OeZoneTest, AMessageThatCannotBeCopiedOutResolvesToNoFile) {
  ASSERT_TRUE(dm_->UpdateZone("Mail"));
  const std::string body = MakeChainHop(kSource, "Inbox\\0.EML");
  int id = 0;
  for (const auto& [doc_id, chain] : fwtest::ActiveDocuments(*dm_, "Mail"))
    if (chain == body) id = static_cast<int>(doc_id);
  ASSERT_NE(id, 0);

  std::string path;
  QXSetListHolder sets;
  ASSERT_EQ(dm_->GetDocumentFile("Mail", id, path, sets.list()), 1);
  EXPECT_TRUE(plat::path::IsInside(path, plat::path::PrivateTempDir())) << path;
  sets.reset();
  // Without its store the message cannot be copied out: no file, rather
  // than a path that names no file of the document.
  fs::remove_all(store_.folder);
  path.clear();
  EXPECT_EQ(dm_->GetDocumentFile("Mail", id, path, sets.list()), 0) << path;
}
