// Message files in a zone, end to end with the installed plug-ins and the
// installation's data-source lists: each message is one document (found by
// its subject, sender, date and every body part, those of nested multiparts
// and forwarded messages among them, by their words and their phrases), and
// each attachment, wherever it sits in the message, one document inside it,
// found by its words and its name.
#include <gtest/gtest.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Qxchain.h"
#include "core/Qxdatabase.h"
#include "core/Qxkernel.h"
#include "core/Qxsubject.h"
#include "platform/cp1251.h"
#include "platform/path.h"
#include "search/Qxdatamodule.h"
#include "search/Qxholders.h"
#include "search/Qxphrasefilter.h"
#include "search/Qxqueryproxy.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ZoneChains.h"

namespace fs = std::filesystem;

namespace {

// A message of four unnamed body parts, each a text of the message's
// record: plain text, an empty one, plain text again and HTML. The first
// ends with "lion", the third begins with "tiger".
std::string FieldNotes() { return fwtest::TestEnv::ReadFile(fwtest::Fixture("email/fieldnotes.eml")); }

class MailZoneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = new fwtest::TestEnv();
    docs_ = env_->MakeDir("docs");
    for (const char* f : {"nested.eml", "report.eml", "enclosed.eml"})
      fs::copy_file(fwtest::Fixture("email/") + f, docs_ + "/" + f);
    env_->WriteFile("docs/note.txt", "a plain note about zebras");
    env_->WriteFile("docs/parts.eml", FieldNotes());
    dm_ = std::make_unique<QXDataModule>(DefaultKernelConfig());
    TheDataModule = dm_.get();
    ASSERT_TRUE(dm_->CreateBase("Mail", env_->MakeDir("zones"), "", "QXDataServer46", "Documents"));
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
    ASSERT_TRUE(dm_->UpdateZone("Mail"));
  }
  static void TearDownTestSuite() {
    TheDataModule = nullptr;
    dm_.reset();
    delete env_;
  }

  // What a query finds: the path of each result's first hop, with the part
  // after "//" for a part of a message; sorted.
  static std::vector<std::string> Find(const std::string& query) {
    return fwtest::FoundFirstHops(*dm_, "Mail", query, docs_);
  }

  static fwtest::TestEnv* env_;
  static std::string docs_;
  static std::unique_ptr<QXDataModule> dm_;
};

fwtest::TestEnv* MailZoneTest::env_ = nullptr;
std::string MailZoneTest::docs_;
std::unique_ptr<QXDataModule> MailZoneTest::dm_;

using Found = std::vector<std::string>;

}  // namespace

TEST_F(MailZoneTest, AMessageIsOneDocumentAndEachAttachmentOneInsideIt) {
  EXPECT_EQ(dm_->LastRun.Failed, 0);
  const std::string n = docs_ + "/nested.eml";
  const std::string r = docs_ + "/report.eml";
  const std::string e = docs_ + "/enclosed.eml";
  std::vector<std::string> expected = {
      // A message file attached as a file is a message of its own, and the
      // parts of the file its container gives out are reached through it
      // whatever path that file has ("//deep.txt").
      MakeChainHop("QXEMail", e),
      MakeChainHop("QXMime", e + "//inner.eml"),
      AppendChainHop(MakeChainHop("QXMime", e + "//inner.eml"), "QXMime", "//deep.txt"),
      MakeChainHop("QXEMail", n),
      MakeChainHop("QXEMail", r),
      MakeChainHop("QXEMail", docs_ + "/parts.eml"),
      MakeChainHop("QXMime", n + "//figures.csv"),
      MakeChainHop("QXMime", n + "//plan.txt"),
      MakeChainHop("QXMime", n + "//report.doc"),
      MakeChainHop("QXMime", n + "//smeta.txt"),
      MakeChainHop("QXText", docs_ + "/note.txt"),
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(fwtest::ActiveChains(*dm_, "Mail"), expected);

  struct Case {
    const char* query;
    Found found;
  } cases[] = {
      // The message by its headers and each of its body parts: the first
      // one, a nested multipart's text, and a forwarded message's header
      // and Base64 body.
      {"SUBJ:budget", {"nested.eml"}},
      {"FROM:olga", {"nested.eml"}},
      {"TO:anna@example.com", {"enclosed.eml", "enclosed.eml//inner.eml", "nested.eml", "report.eml"}},
      {"numbers", {"nested.eml"}},
      {"zebras", {"nested.eml", "note.txt"}},
      {"pavel", {"nested.eml"}},
      {"xylophone", {"nested.eml"}},
      // A Date without seconds keeps its day (the attachments take the
      // message's date).
      {"DATE:[2024.03.05 2024.03.05]",
       {"nested.eml", "nested.eml//figures.csv", "nested.eml//plan.txt", "nested.eml//report.doc",
        "nested.eml//smeta.txt"}},
      {"DATE:[2024.03.04 2024.03.04]", {}},
      // Each attachment by a word of its own: the Word document of the
      // nested multipart, Windows-1251 text without a charset, a text
      // attachment named in Content-Disposition, a forwarded message's.
      {"quick", {"nested.eml//report.doc"}},
      {"\xEA\xF0\xEE\xE2\xEB\xE8", {"nested.eml//smeta.txt"}},  // кровли
      {"walrus", {"nested.eml//figures.csv"}},
      {"NAME:figures*", {"nested.eml//figures.csv"}},
      {"hangar", {"nested.eml//plan.txt"}},
      // Base64 is never indexed as words.
      {"AAAAAAAAAAAAAAAAAAAAAAAA", {}},
      // Both body parts of a message without attachments, in its record.
      {"bold", {"report.eml"}},
      // An attachment's folder is its message file, as its result shows
      // it, never the folder its copy was converted in.
      {"FOLDER:nested",
       {"nested.eml//figures.csv", "nested.eml//plan.txt", "nested.eml//report.doc", "nested.eml//smeta.txt"}},
      {"FOLDER:fernwhistle*", {}},
      {"SUBJ:inner", {"enclosed.eml//inner.eml"}},
      {"quokka", {"enclosed.eml//inner.eml"}},
      {"numbat", {"enclosed.eml//inner.eml"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Find(c.query), c.found) << c.query;

  // An update with nothing changed stores nothing again.
  ASSERT_TRUE(dm_->UpdateZone("Mail"));
  EXPECT_EQ(dm_->LastRun.Added, 0);
  EXPECT_EQ(dm_->LastRun.Changed, 0);
  EXPECT_EQ(dm_->LastRun.Deleted, 0);
  EXPECT_EQ(fwtest::ActiveChains(*dm_, "Mail"), expected);
}

TEST_F(MailZoneTest, AnAttachmentResolvesToAFileOfItsOwnName) {
  QXQueryProxy proxy("QueryProxy", dm_->SubjectAreas->Find("Documents"), "walrus");
  proxy.ZoneName = "Mail";
  ASSERT_EQ(dm_->RunSearch(&proxy, 0, nullptr), 1);
  ASSERT_EQ(proxy.Results.Count(), 1);
  std::string path;
  QXSetListHolder sets;
  ASSERT_EQ(dm_->GetDocumentFile("Mail", static_cast<int>(proxy.Results.Entries()[0] & kIdMask), path, sets.list()),
            1);
  EXPECT_EQ(plat::path::FileName(path), "figures.csv");
  EXPECT_NE(fwtest::TestEnv::ReadFile(path).find("walrus"), std::string::npos);
  sets.reset();
  EXPECT_FALSE(fs::exists(path));
}

// A phrase is looked for in every body part of a message, each alone (the
// word index took words from each): with the phrase filters, which tell of
// a document's first text, and without them.
TEST_F(MailZoneTest, APhraseIsFoundInEveryBodyPartEachAlone) {
  const std::string folder = dm_->Zones->Find("Mail")->Folder;
  ASSERT_TRUE(phrasefilter::Reader(folder).IsOpen());
  struct Case {
    const char* query;
    Found found;
  } cases[] = {
      {"\"weather notes\"", {"parts.eml"}},
      {"\"okapi giraffe\"", {"parts.eml"}},  // the third text, after an empty one
      {"\"violet orchid\"", {"parts.eml"}},  // the HTML part, the last
      {"\"violet orchid\" \"weather notes\"", {"parts.eml"}},
      {"okapi NOT \"okapi giraffe\"", {}},
      {"\"giraffe okapi\"", {}},
      // The end of one text and the start of the next are no phrase.
      {"\"lion tiger\"", {}},
  };
  for (const char* reading : {"with phrase filters", "without"}) {
    SCOPED_TRACE(reading);
    for (const auto& c : cases) EXPECT_EQ(Find(c.query), c.found) << c.query;
    for (const char* f : {phrasefilter::kDataFile, phrasefilter::kIndexFile}) fs::remove(plat::path::Join(folder, f));
  }
  EXPECT_GT(phrasefilter::Build(folder, dm_->SubjectAreas->Find("Documents")), 0);
}
