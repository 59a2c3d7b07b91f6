// The classic wizard over a mail store the user registered (fwtool mail
// add): the folders page shows the store, its statistics count the store's
// messages with the types the page ticks, and Create indexes them; and the
// places page lists a store registered while the program runs.
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>

#include "DataSources/QXEMail/mapi/MailProfile.h"
#include "core/Qxfiles.h"
#include "platform/path.h"
#include "search/Qxdsconfig.h"
#include "search/Qxqueryproxy.h"
#include "dsui/Qxdirtreeview.h"
#include "dsui/Qxdslistview.h"
#include "dsui/Qxdsmanager.h"
#include "wizard/PSZ.h"
#include "wizard/WCreate.h"
#include "wizard/WDir.h"
#include "wizard/WProcess.h"
#include "wizard/WSelect.h"
#include "wizard/WType.h"
#include "wizard/Wstat.h"
#include "tests/mailstore/EnronPst.h"
#include "tests/wizard/WizardFixture.h"
#include "winbase/Qttext.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kStorePlace = "Microsoft Outlook\\Personal folders";

class WizardMailStore : public fwtest::WizardTest {
 protected:
  // The node of the (one) store in the folders page's tree, below the mail
  // stores' root.
  QXDirNode* StoreNode() {
    QXDirTree& tree = wc_->FoldersPage()->Tree()->Rules();
    std::vector<QXDirNode*> todo{tree.Top()};
    while (!todo.empty()) {
      QXDirNode* n = todo.back();
      todo.pop_back();
      if (!n) continue;
      // The first store below the mail stores' root.
      if (n->source == "QXOutlookMapi" && n->parent && n->parent->source == "QXOutlookMapi") return n;
      // Only the mail stores' root is opened.
      if (n != tree.Top() && n->source != "QXOutlookMapi") continue;
      if (n->source == "QXOutlookMapi" && n->children.empty()) tree.ExpandNode(n);
      for (auto& c : n->children) todo.push_back(c.get());
    }
    return nullptr;
  }

  // The enron store registered, a new zone "Mail" through the select page,
  // and on the folders page the documents folder off and the store on, as a
  // user clicks them.
  void OnlyTheStore() {
    const std::string pst = fwtest::EnronPst();
    ASSERT_FALSE(pst.empty());
    ASSERT_EQ(mapi::profile::Add(pst), 1);
    wc_->Start(std::string(), &defaults_);
    wc_->SelectPage()->ZoneBox()->setEditText("Mail");
    wc_->SelectPage()->NextButton()->click();
    ASSERT_EQ(Visible(), "FWDir");
    QXDirTree& tree = wc_->FoldersPage()->Tree()->Rules();
    QXDirNode* store = StoreNode();
    ASSERT_NE(store, nullptr) << "the folders page shows no mail store";
    ASSERT_TRUE(tree.Click(store));
    for (int i = wc_->Include.Count() - 1; i >= 0; --i)
      if (wc_->Include.Items(i)->Name == "QXFiles") wc_->Include.Delete(i);
    ASSERT_EQ(wc_->Include.Count(), 1);
  }
  int Found(const std::string& zone, const std::string& query) {
    QXDataBase* z = dm_->Zones->Find(zone);
    if (!z) return -1;
    QXSubjectArea* area = dm_->SubjectAreas->Find(z->SubjectAreaName);
    QXQueryProxy proxy("query", area);
    if (proxy.ParseQuery(query, area) != QR_OK) return -2;
    proxy.ZoneName = zone;
    if (dm_->RunSearch(&proxy, 1, nullptr) != 1) return 0;
    return proxy.Results.Count();
  }
};

TEST_F(WizardMailStore, ClassicWizardMakesAZoneOverARegisteredStore) {
  ASSERT_NO_FATAL_FAILURE(OnlyTheStore());
  EXPECT_EQ(wc_->Include.Items(0)->Title, kStorePlace);
  wc_->FoldersPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWType");
  wc_->TypesPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWstat") << (boxes_.boxes.empty() ? "" : boxes_.boxes[0].text);
  // The store's messages with the types the page ticked for it.
  EXPECT_GT(wc_->DocumentCount, 50);
  wc_->StatsPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWCreate") << (boxes_.boxes.empty() ? "" : boxes_.boxes[0].text);
  wc_->CreatePage()->CreateButton()->click();
  EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].text;
  ASSERT_NE(dm_->Zones->Find("Mail"), nullptr);
  EXPECT_GT(dm_->LastRun.Added, 50);
  // A word of the store's messages (the pension plan of the Enron mail).
  EXPECT_GT(Found("Mail", "enron"), 0);
}

// A zone of the store alone, through the classic wizard's pages: the types
// page ticks the store's messages and the types of their attachments (the
// container's Inside list, as the first zone's place file gives), so the
// zone holds the documents its statistics counted and finds an attachment
// by its name.
TEST_F(WizardMailStore, AStoreZoneReadsTheAttachments) {
  ASSERT_NO_FATAL_FAILURE(OnlyTheStore());
  wc_->FoldersPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWType");
  // Ticked: the store's two kinds of item and the attachments' types.
  QXDSListView* list = wc_->TypesPage()->Manager()->List();
  ASSERT_NE(list, nullptr);
  std::string ticked;
  for (const QXObject* t : list->GetChecked()) ticked += t->Title + "|";
  for (const char* type : {".MAPIMSG|", ".EMA|", ".TXT|", ".DOC|", ".XLS|", ".HTM|", ".RTF|", ".EML|"})
    EXPECT_NE(ticked.find(type), std::string::npos) << type << " not ticked: " << ticked;
  wc_->TypesPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWstat") << (boxes_.boxes.empty() ? "" : boxes_.boxes[0].text);
  wc_->StatsPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWCreate") << (boxes_.boxes.empty() ? "" : boxes_.boxes[0].text);
  wc_->CreatePage()->CreateButton()->click();
  EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].text;
  const QXDbStat* zone = dm_->GetZoneInfo("Mail");
  ASSERT_NE(zone, nullptr);
  // An attachment of a message, by its name.
  EXPECT_EQ(Found("Mail", "NAME:AreaHotels"), 1);
  const QXDataSources settings(zone->Path);
  EXPECT_NE(settings.GetInsideTypesText("QXMime").find(".DOC|"), std::string::npos)
      << settings.GetInsideTypesText("QXMime");
  // The statistics and the index agree: the zone holds the documents the
  // preview counted, with the size it promised (a message's record holds
  // less than the store listed for it).
  EXPECT_EQ(zone->DocsCount, wc_->DocumentCount);
  EXPECT_EQ(zone->DocsSize, wc_->DocumentBytes);

  // Changing the zone keeps its attachments.
  wc_->Start("Mail", &defaults_);
  wc_->SelectPage()->NextButton()->click();
  wc_->FoldersPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWType");
  wc_->TypesPage()->NextButton()->click();
  wc_->StatsPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWCreate") << (boxes_.boxes.empty() ? "" : boxes_.boxes[0].text);
  wc_->CreatePage()->CreateButton()->click();
  EXPECT_EQ(Found("Mail", "NAME:AreaHotels"), 1);
}

// The first zone over the store, made from the places file (its own
// Inside list, the store's two kinds of item as its types), changed
// through the classic wizard: the change keeps the attachment types.
TEST_F(WizardMailStore, ChangingAStoreZoneOfThePlacesFileKeepsTheAttachments) {
  const std::string pst = fwtest::EnronPst();
  ASSERT_FALSE(pst.empty());
  ASSERT_EQ(mapi::profile::Add(pst), 1);
  for (const char* f : {"VavovoDuvari.ini", "Outlook.ini"})
    fs::copy_file(plat::path::Join(fwtest::BuildDir(), f), plat::path::Join(AppPath, f));
  wc_->SimpleMode = true;
  wc_->Start(std::string(), &defaults_);
  ASSERT_EQ(Visible(), "FPSZ");
  TFPSZ* places = wc_->PlacesPage();
  for (int i = 0; i < places->PlaceList()->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = places->PlaceList()->topLevelItem(i);
    item->setCheckState(0, item->text(0) == QLookupText("FormPSZ_Outlook") ? Qt::Checked : Qt::Unchecked);
  }
  ASSERT_EQ(places->TickedPlaces(), (QXStrings{"Outlook"}));
  wc_->ProcessPage()->CloseDelaySteps = 0;
  places->NextButton()->click();
  ASSERT_TRUE(wc_->ProcessPage()->Ended()) << (boxes_.boxes.empty() ? "" : boxes_.boxes[0].text);
  wc_->ProcessPage()->CancelButton()->click();
  ASSERT_EQ(Found("Outlook", "NAME:AreaHotels"), 1);

  // As the facade opens Change.
  wc_->SimpleMode = false;
  wc_->Start("Outlook", &defaults_);
  // The wizard opens once the first run has wholly ended.
  ASSERT_TRUE(fwtest::WaitFor([&] { return Visible() == "FWSelect"; })) << Visible();
  wc_->SelectPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWDir");
  wc_->FoldersPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWType");
  wc_->TypesPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWstat");
  wc_->StatsPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWCreate") << (boxes_.boxes.empty() ? "" : boxes_.boxes[0].text);
  wc_->CreatePage()->CreateButton()->click();
  EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].text;
  EXPECT_EQ(Found("Outlook", "NAME:AreaHotels"), 1);
  const QXDataSources settings(dm_->GetZoneInfo("Outlook")->Path);
  EXPECT_NE(settings.GetInsideTypesText("QXMime").find(".DOC|"), std::string::npos)
      << settings.GetInsideTypesText("QXMime");
}

}  // namespace
