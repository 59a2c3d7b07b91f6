// What one result shows, decided once: each kind of result a zone holds
// (a plain file, an attachment inside a message file, a message of a mail
// store, a document of an external zone, a document of the file-names-only
// source), read as every display reads it (ReadResult), and the same values
// in the search report's entry for it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Qxdatabase.h"
#include "core/Qxkernel.h"
#include "core/Qxxml.h"
#include "search/Qxdatamodule.h"
#include "search/Qxholders.h"
#include "search/Qxqueryproxy.h"
#include "search/Qxresults.h"
#include "search/report/Qxreport.h"
#include "tests/support/TestEnv.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kZone = "Kinds";

class ResultKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    dm_ = std::make_unique<QXDataModule>(DefaultKernelConfig());
    TheDataModule = dm_.get();
    ASSERT_TRUE(dm_->CreateBase(kZone, env_.MakeDir("zones"), "", "QXDataServer46", "Documents"));
    docs_ = env_.MakeDir("docs");
  }
  void TearDown() override {
    TheDataModule = nullptr;
    dm_.reset();
  }

  // A document of the zone with these fields, as a converter stores it.
  uint32_t Put(const Fields& fields) {
    const QXConnectionHolder zc(*TheKernel, TheKernel->Connect(kZone));
    EXPECT_NE(zc.get(), 0);
    std::string dd;
    for (const auto& [name, value] : fields)
      if (name == "DD") dd = value;
    TheKernel->ExecSQL(zc.get(), "INSERT Storage.tbStorage RData VALUES( DD:? )", QXStrings{dd});
    const int id = TheKernel->GetConnectionResult(zc.get());
    EXPECT_GT(id, 0);
    for (const auto& [name, value] : fields) {
      if (name == "DD") continue;
      TheKernel->ExecSQL(zc.get(), "INSERT Storage.tbStorage IDD,RData VALUES( ?," + name + ":? )",
                         QXStrings{std::to_string(id), value});
      EXPECT_EQ(TheKernel->GetConnectionStatus(zc.get()), 1) << name;
    }
    return static_cast<uint32_t>(id);
  }

  fwtest::TestEnv env_;
  std::unique_ptr<QXDataModule> dm_;
  std::string docs_;
};

TEST_F(ResultKinds, TitleFolderLinkAndRelevanceOfEveryKind) {
  const std::string box = docs_ + "/box.eml";
  const struct {
    const char* kind;
    bool external;
    Fields fields;
    uint32_t relevance;
    // What every display shows.
    std::string title, folder, link;
    int percent;
  } rows[] = {
      // Titled by the first sentence of its text; shown in the folder
      // that holds it, whatever its converter stored as FOLDER.
      {"plain file",
       false,
       {{"DD", "QXText|" + docs_ + "/plan.txt|"}, {"NAME", "plan.txt"}, {"FOLDER", "docs"},
        {"TXT", "The budget plan for spring."}},
       255,
       "The budget plan for spring",
       docs_,
       docs_ + "/plan.txt",
       100},
      // Shows and links the message file it lies in, not the folder it was
      // extracted into; titled by the message's subject.
      {"attachment in a message file",
       false,
       {{"DD", "QXMime|" + box + "//att.doc|"}, {"NAME", "att.doc"}, {"FOLDER", "/run/user/QXMime_a1"},
        {"SUBJ", "Figures for May"}, {"TXT", "The attached figures."}},
       128,
       "Figures for May",
       box,
       box,
       50},
      // No file: its stored folder, no link; titled by its subject.
      {"mail-store message",
       false,
       {{"DD", "QXOutlookMapi|Microsoft Outlook\\Personal\\Inbox\\0_41424344.MAPIMSG|"}, {"NAME", "Quarterly"},
        {"FOLDER", "Personal/Inbox"}, {"SUBJ", "Quarterly figures"}, {"TXT", "Dear all, the figures."}},
       200,
       "Quarterly figures",
       "Personal/Inbox",
       "",
       78},
      // Titled by the first line its server gave, never its subject.
      {"external zone",
       true,
       {{"DD", "QXText|" + docs_ + "/web.txt|"}, {"NAME", "web.txt"}, {"SUBJ", "ignored"},
        {"TXT", "Spring offers\r\nThe text the server found."}},
       0,
       "Spring offers",
       docs_,
       docs_ + "/web.txt",
       1},
      // Known by its name alone: no text, titled by its name.
      {"file-names-only source",
       false,
       {{"DD", "QXFileNames|" + docs_ + "/x.bin|"}, {"NAME", "x.bin"}, {"FOLDER", "docs"}},
       1,
       "x.bin",
       docs_,
       docs_ + "/x.bin",
       1},
  };
  QXQueryProxy proxy("QueryProxy", nullptr, "figures");
  QXReportContext context;
  context.DataModule = dm_.get();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.kind);
    dm_->Zones->Find(kZone)->Flags = r.external ? kZoneExternal : 0;
    const uint32_t id = Put(r.fields);
    const QXResultView v = ReadResult(*dm_, kZone, id, r.relevance);
    ASSERT_TRUE(v.Loaded);
    EXPECT_EQ(v.Title, r.title);
    EXPECT_EQ(v.Folder, r.folder);
    EXPECT_EQ(v.LinkTarget, r.link);
    EXPECT_EQ(v.RelevancePercent, r.percent);
    // The report's entry says the same.
    QXXmlNode doc("Document");
    FillReportDocument(context, doc, 1, v, proxy);
    EXPECT_EQ(doc.GetPathValue("HEADER"), r.title);
    EXPECT_EQ(doc.GetPathValue("FILEFOLDER"), r.folder);
    EXPECT_EQ(doc.GetPathValue("FILELINK"), r.link.empty() ? std::string() : ReportFileLink(r.link));
    EXPECT_EQ(doc.GetPathValue("RELEVANCY"), std::to_string(r.percent));
  }
  // A record that is not there is not loaded.
  EXPECT_FALSE(ReadResult(*dm_, kZone, 999999, 200).Loaded);
}

}  // namespace
