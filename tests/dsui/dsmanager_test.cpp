// The data-source manager: a zone's chosen types checked, saving to the
// settings and to a zone, copying the selection, the properties dialog from
// the list's popup menu, and the user's registry left as it was by Cancel and
// by OK while saving to the settings is off.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <functional>

#include "dsui/DSProperties.h"
#include "dsui/Qxdslistview.h"
#include "dsui/Qxdsmanager.h"
#include "tests/dsui/DsSettings.h"
#include "tests/support/QtTestSupport.h"

namespace {

using fwtest::Entries;
using Strings = std::vector<std::string>;

class DSManager : public fwtest::DsSettings {
 protected:
  // A zone folder whose database.ini chose these types; its QXHtml excludes
  // "~*".
  std::string MakeZone(const Strings& types) {
    const std::string folder = env_.MakeDir("zones/Z");
    QXDataSources settings("");
    settings.Find("QXHtml")->MasksExclude.Add("~*", "");
    for (const std::string& t : types) settings.Selection.AddCopy(*settings.FindSourceForType(t));
    EXPECT_EQ(settings.SaveSelectionToZone(folder), 1);
    return folder;
  }
  // Selects the row of source name's first entry.
  void Select(QXDSManager& m, const std::string& name) {
    QXDSList& rules = m.List()->Rules();
    for (int i = 0; i < rules.RowCount(); ++i)
      if (rules.Entry(i)->Name == name) {
        view_.setCurrentIndex(view_.model()->index(i, 0));
        return;
      }
    ADD_FAILURE() << name << " not listed";
  }
  // Opens the dialog for the selected source; fn acts on it and closes it.
  void Properties(QXDSManager& m, bool info, const std::function<void(TFDSProperties&)>& fn) {
    fwtest::WhenShown("FDSProperties", [&](QWidget* w) { fn(*static_cast<TFDSProperties*>(w)); });
    m.ShowProperties(info);
  }

  QTreeView view_;
  fwtest::RecordingMessages boxes_;
};

TEST_F(DSManager, CheckZoneTypesMakesItModifiedAndChecked) {
  const std::string folder = MakeZone({".TXT", ".HTM"});
  QXDSManager m(folder, &view_);
  m.SetViewMode(0);
  EXPECT_FALSE(m.IsModified());
  EXPECT_FALSE(m.HasChecked());
  m.CheckZoneTypes(folder);
  EXPECT_TRUE(m.IsModified());
  EXPECT_TRUE(m.HasChecked());
  EXPECT_EQ(Entries(m.List()->GetChecked()), (Strings{"QXText|.TXT", "QXHtml|.HTM"}));
  EXPECT_EQ(Entries(m.GetSelection()), (Strings{"QXText|.TXT", "QXHtml|.HTM"}));
  // The zone's per-source lists lie over the settings'.
  EXPECT_EQ(m.Configuration().MatchMasks("QXHtml", "~a.htm"), 0);
  // Without a list nothing is modified or checked.
  QXDSManager bare(folder);
  bare.CheckZoneTypes(folder);
  EXPECT_FALSE(bare.IsModified());
  EXPECT_FALSE(bare.HasChecked());
}

// Save: the settings for an empty source; a zone's chosen types (the
// selection) with a list; the whole configuration without one.
TEST_F(DSManager, SavesToTheSettingsAndToAZone) {
  {
    QXDSManager m("");
    m.Configuration().Find("QXText")->MasksExclude.Add("OLD*", "");
    EXPECT_EQ(m.Save(), 1);
    QXDataSources again("");
    EXPECT_EQ(again.MatchMasks("QXText", "old.txt"), 0);
  }
  const std::string folder = env_.MakeDir("zones/Y");
  {
    QXDSManager m(folder, &view_);
    m.SetViewMode(0);
    QXObjects chosen("Chosen");
    chosen.Add("QXText", ".TXT");
    m.SetSelection(chosen);
    Select(m, "QXHtml");
    m.List()->Rules().Click(view_.currentIndex().row(), true);
    QXDataSources target("");
    m.CopySelectionTo(target);
    EXPECT_EQ(m.Save(), 1);
    QXDataSources zone(folder);
    EXPECT_EQ(zone.GetSelectedTypesText(), ".TXT|.HTM|");
  }
  {
    const std::string whole = env_.MakeDir("zones/W");
    QXDSManager m(whole);
    EXPECT_EQ(m.Save(), 1);
    QXDataSources zone(whole);
    EXPECT_EQ(zone.Count(), m.Configuration().Count());
  }
}

// CopySelectionTo adds the checked types whose Title the selection lacks,
// then copies the configuration; without a zone source it does nothing.
TEST_F(DSManager, CopySelectionToAddsOnlyNewTitles) {
  const std::string folder = MakeZone({".TXT"});
  QXDSManager m(folder, &view_);
  m.SetViewMode(0);
  m.CheckZoneTypes(folder);
  Select(m, "QXHtml");
  ASSERT_TRUE(m.List()->Rules().Click(view_.currentIndex().row(), true));
  QXDataSources target("");
  m.CopySelectionTo(target);
  EXPECT_EQ(Entries(m.GetSelection()), (Strings{"QXText|.TXT", "QXHtml|.HTM"}));
  EXPECT_EQ(Entries(target.Selection), (Strings{"QXText|.TXT", "QXHtml|.HTM"}));
  m.CopySelectionTo(target);  // nothing new
  EXPECT_EQ(m.GetSelection().Count(), 2);

  QTreeView other;
  QXDSManager settings("", &other);
  settings.SetViewMode(0);
  QXDataSources untouched("");
  const int before = untouched.Count();
  settings.CopySelectionTo(untouched);
  EXPECT_EQ(untouched.Count(), before);
  EXPECT_EQ(untouched.Selection.Count(), 0);
}

// Cancel, and OK while saving to the settings is off, leave the user's
// registry file byte for byte; OK with saving on writes it. Cancel takes a
// type added meanwhile out of the manager's configuration again, so no later
// OK saves it.
TEST_F(DSManager, CancelAndOkWithoutSavingLeaveTheRegistry) {
  QXDSManager m("", &view_);
  m.SetViewMode(1);
  Select(m, "QXText");
  const std::string before = UserRegistry();

  Properties(m, false, [](TFDSProperties& d) {
    d.ExtBox()->setText("md");
    d.AddButton()->click();
    d.CancelButton()->click();
  });
  EXPECT_EQ(UserRegistry(), before);
  EXPECT_LT(IndexOfNameValue(*m.Configuration().GetTypes("QXText"), "QXText", ".MD"), 0);
  EXPECT_FALSE(m.IsModified());

  m.SaveToSettings = false;
  Select(m, "QXText");
  Properties(m, false, [](TFDSProperties& d) {
    d.Pages()->setCurrentIndex(kPageMasks);
    d.ExcludeMasks()->setPlainText("OLD*");
    d.OkButton()->click();
  });
  EXPECT_EQ(UserRegistry(), before);
  EXPECT_TRUE(m.IsModified());
  EXPECT_EQ(m.Configuration().MatchMasks("QXText", "old.txt"), 0);

  m.SaveToSettings = true;
  Select(m, "QXText");
  Properties(m, false, [](TFDSProperties& d) { d.OkButton()->click(); });
  EXPECT_NE(UserRegistry(), before);
  QXDataSources again("");
  EXPECT_EQ(again.MatchMasks("QXText", "old.txt"), 0);
  EXPECT_LT(IndexOfNameValue(*again.GetTypes("QXText"), "QXText", ".MD"), 0);
}

// The list's popup menu: its first action opens the dialog for information,
// its second for editing; a type added there refills the list and keeps its
// marks; without a selection nothing opens.
TEST_F(DSManager, PopupMenuOpensTheDialog) {
  QAction info("Info", &view_), props("Properties", &view_);
  view_.addAction(&info);
  view_.addAction(&props);
  const std::string folder = MakeZone({".TXT"});
  QXDSManager m(folder, &view_);
  m.SetViewMode(0);
  m.CheckZoneTypes(folder);
  Select(m, "QXText");
  int page = -1;
  fwtest::WhenShown("FDSProperties", [&](QWidget* w) {
    auto* d = static_cast<TFDSProperties*>(w);
    page = d->Pages()->currentIndex();
    d->CancelButton()->click();
  });
  info.trigger();
  EXPECT_EQ(page, kPageInformation);
  Properties(m, false, [&](TFDSProperties& d) {
    page = d.Pages()->currentIndex();
    d.ExtBox()->setText("md");
    d.AddButton()->click();
    d.OkButton()->click();
  });
  EXPECT_EQ(page, kPageAssociations);
  bool listed = false;
  for (int i = 0; i < m.List()->Rules().RowCount(); ++i)
    listed = listed || m.List()->Rules().Entry(i)->Title == ".MD";
  EXPECT_TRUE(listed);
  EXPECT_EQ(Entries(m.List()->GetChecked()), (Strings{"QXText|.TXT"}));

  view_.clearSelection();
  m.ShowProperties(true);  // no selection: nothing opens (a dialog would wait here)
  EXPECT_EQ(fwtest::FindWindow("FDSProperties"), nullptr);
}

}  // namespace
