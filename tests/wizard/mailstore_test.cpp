// The classic wizard over a mail store the user registered (fwtool mail
// add): the folders page shows the store, its statistics count the store's
// messages with the types the page ticks, and Create indexes them; and the
// places page lists a store registered while the program runs.
#include <QPushButton>
#include <QTreeWidget>

#include "DataSources/QXEMail/mapi/MailProfile.h"
#include "core/Qxfiles.h"
#include "search/Qxqueryproxy.h"
#include "dsui/Qxdirtreeview.h"
#include "wizard/PSZ.h"
#include "wizard/WCreate.h"
#include "wizard/WDir.h"
#include "wizard/WSelect.h"
#include "wizard/WType.h"
#include "wizard/Wstat.h"
#include "tests/mailstore/EnronPst.h"
#include "tests/wizard/WizardFixture.h"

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
  const std::string pst = fwtest::EnronPst();
  ASSERT_FALSE(pst.empty());
  ASSERT_EQ(mapi::profile::Add(pst), 1);
  wc_->Start(std::string(), &defaults_);
  wc_->SelectPage()->ZoneBox()->setEditText("Mail");
  wc_->SelectPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWDir");
  // The documents folder off, the store on, as a user clicks them.
  QXDirTree& tree = wc_->FoldersPage()->Tree()->Rules();
  QXDirNode* store = StoreNode();
  ASSERT_NE(store, nullptr) << "the folders page shows no mail store";
  ASSERT_TRUE(tree.Click(store));
  for (int i = wc_->Include.Count() - 1; i >= 0; --i)
    if (wc_->Include.Items(i)->Name == "QXFiles") wc_->Include.Delete(i);
  ASSERT_EQ(wc_->Include.Count(), 1);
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

}  // namespace
