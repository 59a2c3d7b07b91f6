// Edits of one message file in a zone, each followed by an update: a part
// whose content changes is indexed again even when its size stays (its
// sign holds a hash of its decoded bytes), and a message that cannot be read
// is named in the run's list of failed documents and in the zone's log,
// with the reason.
#include <gtest/gtest.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "charset/MimeDecoders.h"
#include "core/Qxchain.h"
#include "core/Qxkernel.h"
#include "core/Qxsubject.h"
#include "search/Qxdatamodule.h"
#include "search/Qxholders.h"
#include "search/Qxqueryproxy.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ZoneChains.h"

namespace {

using Found = std::vector<std::string>;

class MessageEditsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    docs_ = env_.MakeDir("docs");
    dm_ = std::make_unique<QXDataModule>(DefaultKernelConfig());
    TheDataModule = dm_.get();
    ASSERT_TRUE(dm_->CreateBase("Mail", env_.MakeDir("zones"), "", "QXDataServer46", "Documents"));
    QXRecBlock include("DescInclude"), exclude("DescExclude");
    include.AddDefinition(0, 0, 0, "QXFiles", docs_);
    ASSERT_TRUE(dm_->SetZoneDescriptors("Mail", include, exclude, ""));
    // The types a new zone starts with, each under the source that handles it.
    QXDataSources settings{std::string()};
    settings.Selection.Clear();
    for (const QXObject* t : *settings.GetDefaultTypes("QXFiles")) {
      const QXObject* h = settings.FindSourceForType(t->Title);
      ASSERT_NE(h, nullptr) << t->Title;
      settings.Selection.Add(h->Name, t->Title)->Flags = h->Flags;
    }
    ASSERT_TRUE(settings.SaveSelectionToZone(dm_->GetZoneInfo("Mail")->Path));
  }
  void TearDown() override {
    TheDataModule = nullptr;
    dm_.reset();
  }

  // The message with a body and one Base64 text attachment; each write
  // gets a modification time of its own (file times are kept in steps of
  // two seconds).
  void WriteMessage(const std::string& body, const std::string& name, const std::string& attachment) {
    const std::string text =
        "From: Olga <olga@example.com>\r\nSubject: Field notes\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\n" +
        body + "\r\n--B\r\nContent-Type: text/plain; name=\"" + name +
        "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + mime::EncodeBase64(attachment) + "\r\n--B--\r\n";
    const std::string path = env_.WriteFile("docs/m.eml", text);
    static time_t when = 1700000000;
    when += 10;
    struct utimbuf t = {when, when};
    ASSERT_EQ(utime(path.c_str(), &t), 0);
  }

  // What a query finds: each result's first hop path below the documents
  // folder (with "//part" for a part of the message), sorted.
  Found Find(const std::string& query) {
    QXQueryProxy proxy("QueryProxy", dm_->SubjectAreas->Find("Documents"), query);
    proxy.ZoneName = "Mail";
    const int r = proxy.Status == QR_OK ? dm_->RunSearch(&proxy, 0, nullptr) : proxy.Status;
    if (r != 1) return {"status " + std::to_string(r)};
    Found found;
    const QXConnectionHolder zc(*TheKernel, TheKernel->Connect("Mail"));
    for (uint32_t e : proxy.Results.Entries()) {
      std::string chain = fwtest::FirstValue(*dm_, zc.get(), kKindDocumentChain, e & kIdMask);
      std::string source, path;
      CutChainHop(chain, source, path);
      found.push_back(path.substr(docs_.size() + 1));
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  fwtest::TestEnv env_;
  std::string docs_;
  std::unique_ptr<QXDataModule> dm_;
};

}  // namespace

TEST_F(MessageEditsTest, EveryEditOfAPartIsIndexedWhateverItsSize) {
  WriteMessage("bodyalpha of the season", "ledger.txt", "attachalpha in the notes");
  ASSERT_TRUE(dm_->UpdateZone("Mail"));
  ASSERT_EQ(dm_->LastRun.Added, 2);

  struct Step {
    const char* edit;
    std::string body, name, attachment;
    int changed, added, deleted;
    std::vector<std::pair<std::string, Found>> finds;
  } steps[] = {
      {"body of the same size",
       "bodybravo of the season", "ledger.txt", "attachalpha in the notes", 1, 0, 0,
       {{"bodybravo", {"m.eml"}}, {"bodyalpha", {}}, {"attachalpha", {"m.eml//ledger.txt"}}}},
      {"attachment of the same size",
       "bodybravo of the season", "ledger.txt", "attachbravo in the notes", 2, 0, 0,
       {{"attachbravo", {"m.eml//ledger.txt"}}, {"attachalpha", {}}, {"bodybravo", {"m.eml"}}}},
      {"attachment made longer",
       "bodybravo of the season", "ledger.txt", "attachcharlie in the longer notes", 2, 0, 0,
       {{"attachcharlie", {"m.eml//ledger.txt"}}, {"attachbravo", {}}, {"longer", {"m.eml//ledger.txt"}}}},
      {"attachment renamed",
       "bodybravo of the season", "memo.txt", "attachcharlie in the longer notes", 1, 1, 1,
       {{"attachcharlie", {"m.eml//memo.txt"}}, {"NAME:memo*", {"m.eml//memo.txt"}}, {"NAME:ledger*", {}}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.edit);
    WriteMessage(s.body, s.name, s.attachment);
    ASSERT_TRUE(dm_->UpdateZone("Mail"));
    EXPECT_EQ(dm_->LastRun.Failed, 0);
    EXPECT_EQ(dm_->LastRun.Changed, s.changed);
    EXPECT_EQ(dm_->LastRun.Added, s.added);
    EXPECT_EQ(dm_->LastRun.Deleted, s.deleted);
    // The message and its one attachment, never a copy left behind.
    EXPECT_EQ(fwtest::ActiveChains(*dm_, "Mail").size(), 2u);
    for (const auto& [query, found] : s.finds) EXPECT_EQ(Find(query), found) << query;
  }
  // Nothing changed: nothing is indexed again.
  ASSERT_TRUE(dm_->UpdateZone("Mail"));
  EXPECT_EQ(dm_->LastRun.Changed + dm_->LastRun.Added + dm_->LastRun.Deleted, 0);
}

TEST_F(MessageEditsTest, AMessageThatCannotBeReadIsNamedWithTheReason) {
  WriteMessage("bodyalpha of the season", "ledger.txt", "attachalpha in the notes");
  // The walk lists the message and its attachment; then the file goes
  // before they are read.
  QXDataBase* zone = dm_->Zones->Find("Mail");
  QXDataSources config(zone->Folder);
  QXRecBlock include("DescInclude"), exclude("DescExclude");
  include.AppendCopies(zone->DescInclude);
  exclude.AppendCopies(zone->DescExclude);
  ASSERT_EQ(dm_->Preview(kModeUpdate, "Mail", &include, &exclude, &config), 1);
  ASSERT_EQ(dm_->PreviewList.size(), 2u);
  ASSERT_EQ(std::remove((docs_ + "/m.eml").c_str()), 0);
  dm_->IndexZone(kModeUpdate, "Mail", &include, &exclude, &config);
  EXPECT_EQ(dm_->LastRun.Failed, 2);
  std::vector<std::string> failed = dm_->FailedDocuments;
  std::sort(failed.begin(), failed.end());
  Found expected = {docs_ + "/m.eml: the message cannot be read: No such file or directory",
                    docs_ + "/m.eml//ledger.txt: the message cannot be read: the message file is gone or not a "
                            "regular file"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(failed, expected);
  const std::string log = fwtest::TestEnv::ReadFile(zone->Folder + "/database.log");
  EXPECT_NE(log.find("[-] " + MakeChainHop("QXEMail", docs_ + "/m.eml") +
                     ": the message cannot be read: No such file or directory"),
            std::string::npos)
      << log;
}
