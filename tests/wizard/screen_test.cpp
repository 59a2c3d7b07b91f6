// The wizard's pages keep to a 1,024 x 768 screen whatever the names and
// paths they show: a zone name of 200 letters, an index folder and a
// document whose paths run to 400 characters and more, each with a name
// longer than a page is wide. Every page of the classic wizard, the create
// page while it indexes, and the simple wizard's end page are measured as
// they are shown.
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>

#include "platform/path.h"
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

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

class WizardOnASmallScreen : public fwtest::WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    // The index folder: two folders of 200 letters each below the zones'.
    AppDBPath = env_.MakeDir("zones/" + std::string(200, 'i') + "/" + std::string(200, 'j'));
    ASSERT_GE(AppDBPath.size(), 400u);
    // A document two long names below the documents folder.
    long_document_ = "home/Documents/" + std::string(200, 'd') + "/" + std::string(240, 'e') + ".txt";
    env_.WriteFile(long_document_, "A quince in a long folder.");
    env_.WriteFile("home/Documents/short.txt", "A medlar.");
    wc_->VolumeQuery = [](const std::string&) {
      plat::volume::VolumeInfo v;
      v.found = true;
      v.mount_point = "/" + std::string(300, 'm');
      v.sizes_known = true;
      v.free = v.total = 1ull << 40;
      return v;
    };
  }

  // The page as shown: no wider or taller than the screen, and its last
  // button (Cancel, Stop or Close: the right end of its button row) whole
  // inside it.
  static void ExpectFits(QWidget* page, const std::string& when) {
    ASSERT_NE(page, nullptr) << when;
    QCoreApplication::processEvents();
    page->layout()->activate();
    const QRect frame = page->frameGeometry();
    EXPECT_LE(frame.width(), kScreenWidth) << when;
    EXPECT_LE(frame.height(), kScreenHeight) << when;
    int right = -1;
    QPushButton* last = nullptr;
    for (QPushButton* b : page->findChildren<QPushButton*>())
      if (b->isVisible() && b->mapTo(page, QPoint(b->width(), 0)).x() > right) {
        right = b->mapTo(page, QPoint(b->width(), 0)).x();
        last = b;
      }
    ASSERT_NE(last, nullptr) << when << ": no button shown";
    const QRect button(last->mapTo(page, QPoint(0, 0)), last->size());
    EXPECT_TRUE(page->rect().contains(button)) << when << ": " << last->objectName().toStdString() << " at "
                                               << button.x() << "," << button.y() << " of a page "
                                               << page->width() << " x " << page->height();
  }

  std::string long_document_;
};

TEST_F(WizardOnASmallScreen, EndPageWithAFourHundredCharacterPath) {
  for (const char* f : {"VavovoDuvari.ini", "MyDocuments.ini"})
    fs::copy_file(plat::path::Join(fwtest::BuildDir(), f), plat::path::Join(AppPath, f));
  wc_->SimpleMode = true;
  wc_->Start(std::string(), &defaults_);
  ASSERT_EQ(Visible(), "FPSZ");
  TFPSZ* places = wc_->PlacesPage();
  for (int i = 0; i < places->PlaceList()->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = places->PlaceList()->topLevelItem(i);
    item->setCheckState(0, item->text(0) == "My documents" ? Qt::Checked : Qt::Unchecked);
  }
  ExpectFits(places, "places page");
  TFWProcess* process = wc_->ProcessPage();
  process->CloseDelaySteps = 0;
  // The page as each document is read, the long one among them.
  int widest = 0;
  dm_->OnNotify = [&](int code, QXDbStat*) {
    if (code != kEventRunProgress || !process->isVisible()) return;
    process->layout()->activate();
    widest = std::max(widest, process->frameGeometry().width());
  };
  places->NextButton()->click();
  ASSERT_TRUE(process->Ended()) << (boxes_.boxes.empty() ? "" : boxes_.boxes[0].text);
  EXPECT_GT(widest, 0);
  EXPECT_LE(widest, kScreenWidth) << "the process page while it read the documents";
  ExpectFits(process, "end page");
  EXPECT_EQ(process->CancelButton()->text(), QLookupText("WIZCREATE_Bclose"));
  // The index folder is shown shortened, the whole of it in the tip.
  auto* path = process->findChild<QLabel*>("lbPath");
  ASSERT_NE(path, nullptr);
  EXPECT_LT(path->text().size(), 200);
  EXPECT_EQ(path->toolTip(), PathToQString(AppDBPath));
  process->CancelButton()->click();
  EXPECT_FALSE(wc_->Running);
}

TEST_F(WizardOnASmallScreen, EveryClassicPageWithALongNameAndLongPaths) {
  const std::string name(200, 'Z');
  wc_->Start(std::string(), &defaults_);
  ASSERT_EQ(Visible(), "FWSelect");
  wc_->SelectPage()->ZoneBox()->setEditText(ToQString(name));
  ExpectFits(wc_->SelectPage(), "select page, a new zone");
  wc_->SelectPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWDir");
  ExpectFits(wc_->FoldersPage(), "folders page");
  wc_->FoldersPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWType");
  ExpectFits(wc_->TypesPage(), "types page");
  wc_->TypesPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWstat") << (boxes_.boxes.empty() ? "" : boxes_.boxes[0].text);
  ASSERT_EQ(wc_->DocumentCount, 2);
  ExpectFits(wc_->StatsPage(), "statistics page");
  wc_->StatsPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWCreate") << (boxes_.boxes.empty() ? "" : boxes_.boxes[0].text);
  TFWCreate* create = wc_->CreatePage();
  ExpectFits(create, "create page");
  int widest = 0;
  dm_->OnNotify = [&](int code, QXDbStat*) {
    if (code != kEventRunProgress || !create->isVisible()) return;
    create->layout()->activate();
    widest = std::max(widest, create->frameGeometry().width());
  };
  create->CreateButton()->click();
  EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].text;
  ASSERT_NE(dm_->Zones->Find(name), nullptr);
  EXPECT_GT(widest, 0);
  EXPECT_LE(widest, kScreenWidth) << "the create page while it read the documents";

  // Changing the zone: its long name in the select page's list.
  wc_->Start(name, &defaults_);
  ASSERT_EQ(Visible(), "FWSelect");
  ExpectFits(wc_->SelectPage(), "select page, a zone to change");
  wc_->SelectPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWDir");
  wc_->FoldersPage()->NextButton()->click();
  wc_->TypesPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWstat");
  ExpectFits(wc_->StatsPage(), "statistics page, a zone to change");
  wc_->StatsPage()->NextButton()->click();
  ASSERT_EQ(Visible(), "FWCreate");
  ExpectFits(wc_->CreatePage(), "create page, a zone to change");
  wc_->CreatePage()->CancelButton()->click();
  EXPECT_FALSE(wc_->Running);
}

}  // namespace
