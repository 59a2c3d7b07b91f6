// The wizard's runs over a slow places source (a built-in stand-in that
// lists 200 documents in 20 folders): Back during a preview and then Next
// never nests a second preview in the first; the hide box closes the create
// page while its run goes on; a zone that cannot be created is reported and
// nothing is made; Next by Enter after the index folder changed puts the
// chosen types into the new zone's own folder. And end to end, with the
// real plug-ins: the classic and the simple wizard each make a zone over
// three text files that finds a word of each; the first zone's run counts
// its documents on the gauge and logs every document it could not read.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/Qxdatasource.h"
#include "core/Qxfiles.h"
#include "core/Recflags.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "search/Qxdsconfig.h"
#include "search/Qxqueryproxy.h"
#include "search/Qxtexts.h"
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
#include "tests/wizard/WizardFixture.h"
#include "winbase/Qttext.h"

namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 10;

// "QXSlow": the root "/slow" with kFolders folders of kFilesPerFolder text
// documents that exist only in its listings; every listing takes a little
// while.
class SlowSource final : public IQXDataSource {
 public:
  plat::com::HRESULT QueryInterface(const plat::com::GUID&, void**) override { return plat::com::E_NOINTERFACE; }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  int32_t Disconnect() override { return 1; }
  int32_t Fetch(QXDataSet*, int32_t) override { return 1; }
  int32_t Connect(const char*) override { return 1; }
  int32_t GetFlags() override { return DS_TREEVIEW; }
  int32_t ReleaseData(QXDataSet* set) override {
    delete set->RData;
    set->RData = nullptr;
    return 1;
  }
  int32_t Execute(QXDataSet* set) override {
    set->Flags |= DS_COMPLETE;
    set->RData = new QXRecBlock();
    if (set->Command == CMD_INFO) {
      set->FieldCount = 2;
      if (set->Name.empty()) set->RData->AddFieldInfo("tbDescs", CMD_INFO | CMD_SELECT);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const QXRecString* n = set->Where->Find("Name");
    const QXRecString* t = set->Where->Find("Type");
    const std::string name = n ? n->Value : std::string(), type = t ? t->Value : std::string();
    auto row = [&](const std::string& desc, const std::string& kind) {
      set->RData->AddField("Name", plat::path::FileName(desc));
      set->RData->AddField("Desc", desc);
      set->RData->AddField("Type", kind);
      set->RData->AddField("Data1", kind == "DIRECTORY" ? "3" : "100");
      set->RData->AddField("Data2", "5f5e1000");
    };
    if (type == "ROOT" && name.empty()) {
      row("/slow", "DIRECTORY");
    } else if (name == "/slow") {
      for (int i = 0; i < kFolders; ++i) row("/slow/d" + std::to_string(i), "DIRECTORY");
    } else if (name.rfind("/slow/d", 0) == 0 && type != "DIRECTORY") {
      for (int i = 0; i < kFilesPerFolder; ++i) row(name + "/f" + std::to_string(i) + ".txt", ".TXT");
    }
    set->FieldCount = 5;
    return 1;
  }
};

class WizRuns : public fwtest::WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    RegisterBuiltinSource("QXSlow", [] { return static_cast<IQXDataSource*>(new SlowSource()); },
                          [](IQXDataSource* o) { delete static_cast<SlowSource*>(o); });
    // The slow source is a places source whose default type is text.
    QXStrings sources;
    RegReadList(kHKCU, AppRegistryPath() + "\\DataSources", sources);
    sources.push_back("QXSlow,2,Slow places");
    RegWriteList(kHKCU, AppRegistryPath() + "\\DataSources", sources);
    RegWriteList(kHKCU, AppRegistryPath() + "\\DataSources\\QXSlow", {});
    RegWriteList(kHKCU, AppRegistryPath() + "\\DataSources\\QXSlow\\Default", {"QXSlow,2,.TXT"});
    dm_->ReloadDataSources();
    defaults_.Clear();
    defaults_.AddDefinition(0, 0, 0, "QXSlow", "/slow");
    // Plenty of room wherever the index goes.
    wc_->VolumeQuery = [](const std::string&) {
      plat::volume::VolumeInfo v;
      v.found = true;
      v.mount_point = "/";
      v.sizes_known = true;
      v.free = v.total = 1ull << 40;
      return v;
    };
  }
  // Start for a new zone, on through the select, folders and types pages;
  // the types page's Next previews.
  void ToStatistics() {
    wc_->Start(std::string(), &defaults_);
    wc_->SelectPage()->ZoneBox()->setEditText("Slow");
    wc_->SelectPage()->bbNextClick();
    wc_->FoldersPage()->bbNextClick();
    ASSERT_EQ(Visible(), "FWType");
    wc_->TypesPage()->bbNextClick();
  }
  // The events the data module sent, with the preview's nesting depth.
  void Watch(std::function<void(int code, QXDbStat* stat)> also = nullptr) {
    dm_->OnNotify = [this, also](int code, QXDbStat* stat) {
      events_.push_back(code);
      if (code == kEventPreviewStart) max_depth_ = std::max(max_depth_, ++depth_);
      if (code == kEventPreviewEnd) --depth_;
      if (also) also(code, stat);
    };
  }
  int Count(int code) const { return static_cast<int>(std::count(events_.begin(), events_.end(), code)); }

  int depth_ = 0, max_depth_ = 0;
};

// Back during a preview, then Next at once: the second preview waits until
// the first has returned, and runs to its end.
TEST_F(WizRuns, BackDuringAPreviewThenNextRunsOnePreviewAtATime) {
  int progress = 0;
  Watch([&](int code, QXDbStat*) {
    if (code != kEventPreviewProgress || ++progress != 30) return;
    // The user presses Back, then Next on the types page, while the
    // preview pumps events.
    QTimer::singleShot(0, [this] { wc_->StatsPage()->BackButton()->click(); });
    QTimer::singleShot(0, [this] { wc_->TypesPage()->NextButton()->click(); });
  });
  ToStatistics();
  TFWstat* stats = wc_->StatsPage();
  ASSERT_TRUE(fwtest::WaitFor([&] { return Count(kEventPreviewEnd) == 2 && !stats->Previewing(); }, 20000));
  EXPECT_EQ(max_depth_, 1);
  EXPECT_EQ(Count(kEventPreviewStart), 2);
  EXPECT_EQ(Visible(), "FWstat");
  EXPECT_EQ(wc_->DocumentCount, kFolders * kFilesPerFolder);
  EXPECT_FALSE(wc_->Changed);
  EXPECT_TRUE(stats->NextButton()->isEnabled());
  EXPECT_FALSE(StopRequested.load());
  EXPECT_EQ(stats->FilesLabel()->text().toInt(), kFolders * kFilesPerFolder);
}

// The hide box during the creation: the page closes at once, the run goes
// on to its end, and the wizard closes.
TEST_F(WizRuns, HideBoxDuringCreationClosesThePageAndTheRunEnds) {
  Watch();
  ToStatistics();
  ASSERT_EQ(wc_->DocumentCount, kFolders * kFilesPerFolder);
  wc_->StatsPage()->bbNextClick();
  ASSERT_EQ(Visible(), "FWCreate");
  TFWCreate* create = wc_->CreatePage();
  int done = 0;
  bool visible_later = true;
  Watch([&](int code, QXDbStat*) {
    if (code != kEventRunProgress) return;
    ++done;
    if (done == 10) QTimer::singleShot(0, [create] { create->HideBox()->click(); });
    if (done == 50) visible_later = create->isVisible();
  });
  create->CreateButton()->click();
  EXPECT_FALSE(visible_later);
  EXPECT_EQ(done, kFolders * kFilesPerFolder);
  EXPECT_EQ(Count(kEventRunEnd), 1);
  EXPECT_FALSE(create->isVisible());
  EXPECT_FALSE(wc_->Running);
  EXPECT_EQ(events_.back(), kEventWizardClosed);
  EXPECT_NE(dm_->Zones->Find("Slow"), nullptr);
}

// A subject area that does not exist: no zone, and a warning before the
// wizard closes.
TEST_F(WizRuns, UnknownSubjectAreaWarnsAndMakesNoZone) {
  Watch();
  wc_->SubjectArea = "NoSuchArea";
  ToStatistics();
  wc_->StatsPage()->bbNextClick();
  ASSERT_EQ(Visible(), "FWCreate");
  wc_->CreatePage()->CreateButton()->click();
  EXPECT_EQ(Boxes(), (Strings{Warning("MSG_FWCREATE_FAILED")}));
  EXPECT_EQ(dm_->Zones->Find("Slow"), nullptr);
  EXPECT_EQ(Count(kEventZoneCreated), 0);
  EXPECT_EQ(Count(kEventRunStart), 0);
  EXPECT_FALSE(wc_->Running);
  EXPECT_EQ(Visible(), "");

  // The simple wizard's process page alike.
  boxes_.boxes.clear();
  wc_->SimpleMode = true;
  wc_->Start(std::string(), &defaults_);
  wc_->PlacesPage()->hide();
  wc_->Name = "Slow";
  wc_->Include.AddDefinition(0, 0, 0, "QXSlow", "/slow");
  wc_->ProcessPage()->CloseDelaySteps = 0;
  wc_->ShowPage(kWizProcessPage);
  EXPECT_EQ(Boxes(), (Strings{Warning("MSG_FWCREATE_FAILED")}));
  EXPECT_EQ(dm_->Zones->Find("Slow"), nullptr);
  EXPECT_EQ(Count(kEventRunStart), 0);
  EXPECT_FALSE(wc_->Running);
  EXPECT_EQ(Visible(), "");
}

// Enter in the folder box presses Next before the box is left: the zone is
// made in the typed folder, and its chosen types go with it there, not to
// the default folder.
TEST_F(WizRuns, NextByEnterAfterAFolderChangeKeepsTheTypesWithTheZone) {
  Watch();
  ToStatistics();
  TFWstat* stats = wc_->StatsPage();
  const std::string other = env_.MakeDir("other");
  stats->DirBox()->setFocus();
  stats->DirBox()->setText(PathToQString(other));
  QTest::keyClick(stats->DirBox(), Qt::Key_Return);
  ASSERT_EQ(Visible(), "FWCreate");
  EXPECT_EQ(wc_->Folder, other);
  EXPECT_NE(AppDBPath, other);
  wc_->CreatePage()->CreateButton()->click();
  const QXDbStat* info = dm_->GetZoneInfo("Slow");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Path, plat::path::Join(other, "Slow"));
  const QXDataSources zone(info->Path);
  EXPECT_EQ(zone.GetSelectedTypesText(), ".TXT|");
  EXPECT_FALSE(fs::exists(plat::path::Join(AppDBPath, "Slow")));
}

// ---------------------------------------------------------------------------
// End to end, with the real file-system source, converters and word index.

class WizardEndToEnd : public fwtest::WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    const std::pair<const char*, const char*> files[] = {
        {"a.txt", "The apple tree grows."}, {"b.txt", "A banana split."}, {"c.txt", "Cherry blossoms."}};
    for (const auto& [name, text] : files) env_.WriteFile("home/Documents/" + std::string(name), text);
  }
  // Documents of the zone that hold the word.
  int Found(const std::string& zone, const std::string& word) {
    QXDataBase* z = dm_->Zones->Find(zone);
    if (!z) return -1;
    QXSubjectArea* area = dm_->SubjectAreas->Find(z->SubjectAreaName);
    QXQueryProxy proxy("query", area);
    if (proxy.ParseQuery(word, area) != QR_OK) return -2;
    proxy.ZoneName = zone;
    if (dm_->RunSearch(&proxy, 1, nullptr) != 1) return 0;
    return proxy.Results.Count();
  }
};

TEST_F(WizardEndToEnd, ClassicWizardMakesAZoneThatFindsEachFile) {
  wc_->Start(std::string(), &defaults_);
  TFWSelect* select = wc_->SelectPage();
  select->ZoneBox()->setEditText("Texts");
  select->NextButton()->click();
  ASSERT_EQ(Visible(), "FWDir");
  wc_->FoldersPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWType");
  wc_->TypesPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWstat");
  EXPECT_EQ(wc_->DocumentCount, 3);
  wc_->StatsPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWCreate") << (boxes_.boxes.empty() ? "" : boxes_.boxes[0].text);
  wc_->CreatePage()->CreateButton()->click();
  EXPECT_FALSE(wc_->Running);
  EXPECT_TRUE(boxes_.boxes.empty());
  for (const char* word : {"apple", "banana", "cherry"}) EXPECT_EQ(Found("Texts", word), 1) << word;
  EXPECT_EQ(Found("Texts", "durian"), 0);
}

// Changing the zone: the select page's zone, its own places and types
// loaded, the new document indexed into the same zone.
TEST_F(WizardEndToEnd, ChangingAZoneIndexesItsNewDocument) {
  wc_->Start(std::string(), &defaults_);
  wc_->SelectPage()->ZoneBox()->setEditText("Texts");
  wc_->SelectPage()->NextButton()->click();
  wc_->FoldersPage()->NextButton()->click();
  wc_->TypesPage()->NextButton()->click();
  wc_->StatsPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWCreate");
  wc_->CreatePage()->CreateButton()->click();
  ASSERT_EQ(Found("Texts", "durian"), 0);
  const std::string folder = dm_->GetZoneInfo("Texts")->Path;

  env_.WriteFile("home/Documents/d.txt", "Durian smells.");
  wc_->Start("Texts", &defaults_);
  TFWSelect* select = wc_->SelectPage();
  ASSERT_EQ(select->ZoneBox()->currentText(), "Texts");
  select->NextButton()->click();
  ASSERT_EQ(Visible(), "FWDir");
  EXPECT_FALSE(wc_->IsNew);
  EXPECT_EQ(wc_->Folder, folder);
  ASSERT_EQ(wc_->Include.Count(), 1);
  EXPECT_EQ(wc_->Include.Items(0)->Title, docs_);
  wc_->FoldersPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWType");
  // The zone's own types are ticked.
  EXPECT_NE(wc_->CollectSources().GetSelectedTypesText().find(".TXT|"), std::string::npos);
  wc_->TypesPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWstat");
  EXPECT_FALSE(wc_->StatsPage()->DirBox()->isEnabled());
  wc_->StatsPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWCreate") << (boxes_.boxes.empty() ? "" : boxes_.boxes[0].text);
  wc_->CreatePage()->CreateButton()->click();
  EXPECT_FALSE(wc_->Running);
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_EQ(dm_->Zones->Count(), 1);
  for (const char* word : {"apple", "durian"}) EXPECT_EQ(Found("Texts", word), 1) << word;
  const QXDataSources zone(folder);
  EXPECT_NE(zone.GetSelectedTypesText().find(".TXT|"), std::string::npos);
}

// A zone dropped while the wizard changes it (by another process: the
// program itself refuses): Create says so, and nothing is made.
TEST_F(WizardEndToEnd, CreateForAZoneThatIsGoneSaysSo) {
  wc_->Start(std::string(), &defaults_);
  wc_->SelectPage()->ZoneBox()->setEditText("Texts");
  wc_->SelectPage()->NextButton()->click();
  wc_->FoldersPage()->NextButton()->click();
  wc_->TypesPage()->NextButton()->click();
  wc_->StatsPage()->NextButton()->click();
  wc_->CreatePage()->CreateButton()->click();
  ASSERT_NE(dm_->Zones->Find("Texts"), nullptr);
  wc_->Start("Texts", &defaults_);
  wc_->SelectPage()->NextButton()->click();
  wc_->FoldersPage()->NextButton()->click();
  wc_->TypesPage()->NextButton()->click();
  wc_->StatsPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWCreate");
  ASSERT_EQ(dm_->DropBase("Texts"), 1);
  wc_->CreatePage()->CreateButton()->click();
  EXPECT_FALSE(wc_->Running);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"warning:" + FormatText(Text("MSG_FWCREATE_GONE"), {"Texts"})}));
  EXPECT_EQ(dm_->Zones->Find("Texts"), nullptr);
}

// The node of the folder tree whose path is path, searched through what the
// tree has loaded.
QXDirNode* FindPlaceNode(QXDirTree& tree, const std::string& path, QXDirNode* from = nullptr) {
  if (!from) from = tree.Top();
  if (!from) return nullptr;
  for (auto& c : from->children) {
    if (tree.GetNodePath(c.get()) == path) return c.get();
    if (QXDirNode* n = FindPlaceNode(tree, path, c.get())) return n;
  }
  return nullptr;
}

// Changing a zone can shrink it: a folder the zone holds is unticked, and
// the next update drops its documents.
TEST_F(WizardEndToEnd, ChangingAZoneUnticksAFolderItHolds) {
  env_.WriteFile("home/Other/o.txt", "Elderberry jam.");
  const std::string other = env_.Path("home/Other");
  wc_->Start(std::string(), &defaults_);
  wc_->SelectPage()->ZoneBox()->setEditText("Texts");
  wc_->SelectPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWDir");
  wc_->Include.AddDefinition(0, 0, 0, "QXFiles", other);
  wc_->FoldersPage()->NextButton()->click();
  wc_->TypesPage()->NextButton()->click();
  wc_->StatsPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWCreate");
  wc_->CreatePage()->CreateButton()->click();
  ASSERT_EQ(Found("Texts", "elderberry"), 1);

  wc_->Start("Texts", &defaults_);
  wc_->SelectPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWDir");
  ASSERT_FALSE(wc_->IsNew);
  ASSERT_EQ(wc_->Include.Count(), 2);
  QXDirTree& tree = wc_->FoldersPage()->Tree()->Rules();
  QXDirNode* node = FindPlaceNode(tree, other);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->state, kNodeOn);
  ASSERT_TRUE(tree.Click(node));
  EXPECT_EQ(node->state, kNodeOff);
  ASSERT_EQ(wc_->Include.Count(), 1);
  EXPECT_EQ(wc_->Include.Items(0)->Title, docs_);
  wc_->FoldersPage()->NextButton()->click();
  wc_->TypesPage()->NextButton()->click();
  wc_->StatsPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWCreate") << (boxes_.boxes.empty() ? "" : boxes_.boxes[0].text);
  wc_->CreatePage()->CreateButton()->click();
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_EQ(Found("Texts", "elderberry"), 0);
  EXPECT_EQ(Found("Texts", "apple"), 1);
}

// Change opens the folders page on the zone's own places (the first one
// selected and in sight), and Space on it unticks it, as a user does with
// the keyboard: the update then drops its documents.
TEST_F(WizardEndToEnd, ChangeOpensOnTheZonesPlacesAndSpaceUnticksOne) {
  env_.WriteFile("home/Other/o.txt", "Elderberry jam.");
  const std::string other = env_.Path("home/Other");
  wc_->Start(std::string(), &defaults_);
  wc_->SelectPage()->ZoneBox()->setEditText("Texts");
  wc_->SelectPage()->NextButton()->click();
  wc_->Include.AddDefinition(0, 0, 0, "QXFiles", other);
  wc_->FoldersPage()->NextButton()->click();
  wc_->TypesPage()->NextButton()->click();
  wc_->StatsPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWCreate");
  wc_->CreatePage()->CreateButton()->click();
  ASSERT_EQ(Found("Texts", "apple"), 1);

  wc_->Start("Texts", &defaults_);
  wc_->SelectPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWDir");
  ASSERT_EQ(wc_->Include.Count(), 2);
  QXDirTreeView* binding = wc_->FoldersPage()->Tree();
  QTreeView* view = binding->View();
  QXDirNode* first = binding->Rules().FirstPlace();
  ASSERT_NE(first, nullptr);
  const std::string path = binding->Rules().GetNodePath(first);
  EXPECT_TRUE(path == docs_ || path == OtherPlaceForm("QXFiles", docs_)) << path;
  EXPECT_EQ(first->state, kNodeOn);
  const QModelIndex index = binding->Model()->IndexOf(first);
  EXPECT_EQ(view->currentIndex(), index);
  EXPECT_TRUE(view->viewport()->rect().contains(view->visualRect(index))) << "the zone's first place is out of sight";
  QTest::keyClick(view, Qt::Key_Space);
  EXPECT_EQ(first->state, kNodeOff);
  ASSERT_EQ(wc_->Include.Count(), 1);
  EXPECT_EQ(wc_->Include.Items(0)->Title, other);
  wc_->FoldersPage()->NextButton()->click();
  wc_->TypesPage()->NextButton()->click();
  wc_->StatsPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWCreate") << (boxes_.boxes.empty() ? "" : boxes_.boxes[0].text);
  wc_->CreatePage()->CreateButton()->click();
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_EQ(Found("Texts", "apple"), 0);
  EXPECT_EQ(Found("Texts", "elderberry"), 1);
}

TEST_F(WizardEndToEnd, SimpleWizardMakesAZoneThatFindsEachFile) {
  // The installation's places file and the documents place's file.
  for (const char* f : {"VavovoDuvari.ini", "MyDocuments.ini"})
    fs::copy_file(plat::path::Join(fwtest::BuildDir(), f), plat::path::Join(AppPath, f));
  // A saved message: one document found by its subject, not a part of it.
  env_.WriteFile("home/Documents/msg.eml",
                 "From: Ann <ann@example.org>\r\nSubject: Quarterly zebra count\r\nMIME-Version: 1.0\r\n"
                 "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                 "--b1\r\nContent-Type: text/plain\r\n\r\nThe herd grew.\r\n"
                 "--b1\r\nContent-Type: text/plain; name=\"tally.txt\"\r\n"
                 "Content-Disposition: attachment; filename=\"tally.txt\"\r\n\r\nA xylophone counts.\r\n"
                 "--b1--\r\n");
  wc_->SimpleMode = true;
  wc_->Start(std::string(), &defaults_);
  ASSERT_EQ(Visible(), "FPSZ");
  TFPSZ* places = wc_->PlacesPage();
  for (int i = 0; i < places->PlaceList()->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = places->PlaceList()->topLevelItem(i);
    item->setCheckState(0, item->text(0) == "My documents" ? Qt::Checked : Qt::Unchecked);
  }
  ASSERT_EQ(places->TickedPlaces(), (QXStrings{"MyDocuments"}));
  TFWProcess* process = wc_->ProcessPage();
  process->CloseDelaySteps = 0;
  places->NextButton()->click();
  EXPECT_TRUE(boxes_.boxes.empty());
  // The wizard ends on the page: what the run did and what to do next.
  ASSERT_TRUE(wc_->Running);
  ASSERT_EQ(Visible(), "FWProcess");
  ASSERT_TRUE(process->Ended());
  EXPECT_EQ(process->windowTitle(), QLookupText("WIZCREATE_FcaptionDone"));
  const std::string said = FromQString(process->InfoLabel()->text());
  EXPECT_EQ(said.substr(0, said.find('\n')), "The search zone \"MyDocuments\" is ready: " +
                                                  std::to_string(dm_->LastRun.Added) + " added.");
  EXPECT_GE(dm_->LastRun.Added, 5) << "three texts, the message and its attachment";
  EXPECT_NE(said.find(LookupText("WIZCREATE_Next")), std::string::npos);
  EXPECT_EQ(process->Gauge()->text().toStdString(), std::to_string(dm_->GetZoneInfo("MyDocuments")->DocsCount) + " documents");
  EXPECT_FALSE(process->HideBox()->isVisible());
  EXPECT_TRUE(process->CancelButton()->isDefault());
  EXPECT_EQ(process->CancelButton()->text(), QLookupText("WIZCREATE_Bclose"));
  process->CancelButton()->click();
  EXPECT_FALSE(wc_->Running);
  EXPECT_FALSE(StopRequested.load());
  EXPECT_EQ(Visible(), "");
  ASSERT_NE(dm_->Zones->Find("MyDocuments"), nullptr);
  for (const char* word : {"apple", "banana", "cherry"}) EXPECT_EQ(Found("MyDocuments", word), 1) << word;
  EXPECT_EQ(Found("MyDocuments", "SUBJ:zebra"), 1);
  EXPECT_EQ(Found("MyDocuments", "herd"), 1);
  // A word only the message's attachment holds.
  EXPECT_EQ(Found("MyDocuments", "xylophone"), 1);
  // The zone's own configuration is the place file's.
  QXDataSources zone(dm_->GetZoneInfo("MyDocuments")->Path);
  EXPECT_NE(zone.GetSelectedTypesText().find(".TXT|"), std::string::npos);
  ASSERT_NE(zone.FindSourceForType(".EML"), nullptr);
  EXPECT_EQ(zone.FindSourceForType(".EML")->Name, "QXEMail");
}


// The first zone's run (the simple wizard's process page), its documents
// stored in batches while it walks as a larger run's are: the gauge never
// shows a larger share of the run than is done (it counts the documents,
// their total is not known) and is full at the end; the zone's log names
// every document that could not be read in the block of that run, not only
// those of its last batch.
TEST_F(WizardEndToEnd, FirstZonesGaugeCountsAndItsLogNamesWhatFailed) {
  for (const char* f : {"VavovoDuvari.ini", "MyDocuments.ini"})
    fs::copy_file(plat::path::Join(fwtest::BuildDir(), f), plat::path::Join(AppPath, f));
  constexpr int kTexts = 60;
  for (int i = 0; i < kTexts; ++i)
    env_.WriteFile("home/Documents/t" + std::to_string(100 + i) + ".txt", "walnut " + std::to_string(i));
  // Not Word documents: the converter fails them. Their names put them
  // before, among and after the texts.
  const Strings broken = {"a-broken.doc", "t130-broken.doc", "z-broken.doc"};
  for (const std::string& b : broken) env_.WriteFile("home/Documents/" + b, "not a Word document");
  // The fixture's three texts, the new ones and the broken ones.
  const int total = 3 + kTexts + static_cast<int>(broken.size());
  // Every document a batch of its own.
  dm_->BatchBytes = 1;

  wc_->SimpleMode = true;
  wc_->Start(std::string(), &defaults_);
  ASSERT_EQ(Visible(), "FPSZ");
  TFPSZ* places = wc_->PlacesPage();
  for (int i = 0; i < places->PlaceList()->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = places->PlaceList()->topLevelItem(i);
    item->setCheckState(0, item->text(0) == "My documents" ? Qt::Checked : Qt::Unchecked);
  }
  TFWProcess* process = wc_->ProcessPage();
  process->CloseDelaySteps = 0;
  // The gauge as the page left it after each document (the page's handler
  // runs before the main window's).
  struct Seen {
    int done;
    double share;
    std::string text;
  };
  std::vector<Seen> seen;
  dm_->OnNotify = [&](int code, QXDbStat* stat) {
    if (code != kEventRunProgress || !stat || stat->Processed == 0) return;
    const QProgressBar* g = process->Gauge();
    const int span = g->maximum() - g->minimum();
    seen.push_back({stat->Processed, span > 0 ? static_cast<double>(g->value() - g->minimum()) / span : 0.0,
                    g->text().toStdString()});
  };
  places->NextButton()->click();
  dm_->OnNotify = nullptr;
  ASSERT_TRUE(process->Ended());
  EXPECT_EQ(dm_->LastRun.Added, total - 3);
  EXPECT_EQ(dm_->LastRun.Failed, 3);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().done, total);
  for (const Seen& s : seen) {
    EXPECT_LE(s.share, static_cast<double>(s.done) / total) << "after " << s.done << " of " << total;
    EXPECT_EQ(s.text, std::to_string(s.done) + " documents");
  }
  EXPECT_EQ(process->Gauge()->value(), process->Gauge()->maximum());

  // The log's block of this run (the zone's first).
  const std::string log = fwtest::TestEnv::ReadFile(dm_->GetZoneInfo("MyDocuments")->Path + "/database.log");
  const size_t block = log.rfind(">>> Process Search Zone Started");
  ASSERT_NE(block, std::string::npos) << log;
  for (const std::string& b : broken)
    EXPECT_NE(log.find("[-] QXMSWord|" + docs_ + "/" + b + "|", block), std::string::npos) << b << "\n" << log;
}

}  // namespace
