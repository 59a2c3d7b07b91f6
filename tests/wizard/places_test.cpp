// The simple wizard's places over the fixture "VavovoDuvari.ini": which
// places fit (the mail stores only with a store, the mailbox store only with
// its folder), their paths (special folders, a plain path dropped, the
// stores' receive folders), the zone name from the ticked places in list
// order, the classic box, an empty list, and a place file's own places and
// data sources.
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>

#include "DataSources/QXEMail/mapi/Qxmapi.h"
#include "core/Qxfiles.h"
#include "core/Qxfiletypes.h"
#include "platform/path.h"
#include "search/Qxdsconfig.h"
#include "wizard/PSZ.h"
#include "wizard/Qxpszmanager.h"
#include "wizard/WProcess.h"
#include "wizard/WSelect.h"
#include "DataSources/QXEMail/mapi/FakeMailStore.h"
#include "tests/wizard/WizardFixture.h"
#include "winbase/Qttext.h"

namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

class PlacesWizard : public fwtest::WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    for (const char* f : {"VavovoDuvari.ini", "Files.ini", "A.ini"})
      fs::copy_file(fwtest::Fixture(std::string("wizard/") + f), plat::path::Join(AppPath, f));
    env_.WriteFile("home/.config/user-dirs.dirs",
                   "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n"
                   "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
  }
  // The mail stores: "Personal" with its receive folder, "Archive" without.
  void AddStores(fake::MailStore& provider) {
    fake::Store& personal = provider.AddStore("Personal");
    personal.root.AddFolder("Inbox", "F-INBOX");
    personal.receive = "F-INBOX";
    provider.AddStore("Archive");
  }
  Strings Listed(TFPSZ* page) const {
    Strings out;
    for (int i = 0; i < page->PlaceList()->topLevelItemCount(); ++i)
      out.push_back(FromQString(page->PlaceList()->topLevelItem(i)->text(0)));
    return out;
  }
  static Strings Paths(const QXSZPlace* p) {
    Strings out;
    for (const QXObject* e : p->Paths) out.push_back(e->Name);
    return out;
  }
  static Strings Places(const QXRecBlock& b) {
    Strings out;
    for (const QXRecString* r : b) out.push_back(r->Name + "|" + r->Title);
    return out;
  }
  void Tick(TFPSZ* page, const Strings& titles) {
    for (int i = 0; i < page->PlaceList()->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = page->PlaceList()->topLevelItem(i);
      const bool on = std::find(titles.begin(), titles.end(), FromQString(item->text(0))) != titles.end();
      item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }
  }
  TFPSZ* Open() {
    wc_->SimpleMode = true;
    wc_->Start(std::string(), &defaults_);
    EXPECT_EQ(Visible(), "FPSZ");
    return wc_->PlacesPage();
  }
};

// Without a mail provider the mail stores are no place of this computer;
// without its store folder neither is the mailbox store.
TEST_F(PlacesWizard, WithoutAProviderOnlyTheFolderPlacesAreListed) {
  TFPSZ* page = Open();
  EXPECT_EQ(Listed(page), (Strings{"Place A", "Place B", "Place with a place file", "Another source"}));
  for (int i = 0; i < page->PlaceList()->topLevelItemCount(); ++i)
    EXPECT_EQ(page->PlaceList()->topLevelItem(i)->checkState(0), Qt::Checked);
  EXPECT_EQ(page->PlaceList()->topLevelItem(0)->toolTip(0).toStdString(),
            "The documents folder and what is no special folder.");
  EXPECT_FALSE(page->Places().Find("Outlook")->Available);
  EXPECT_FALSE(page->Places().Find("OutlookExpress")->Available);
  EXPECT_EQ(page->Places().Count(), 6);
  EXPECT_EQ(page->Places().GetDescription("B"), "The music folder.");
  EXPECT_EQ(page->Places().GetDescription("Nothing"), "");
}

// "CSIDL_PERSONAL" is the XDG documents folder; a plain path and a special
// folder Linux has no folder for add nothing; a source the wizard does not
// know makes no paths.
TEST_F(PlacesWizard, PathsOfThePlaces) {
  TFPSZ* page = Open();
  EXPECT_EQ(Paths(page->Places().Find("A")), (Strings{docs_}));
  EXPECT_EQ(Paths(page->Places().Find("B")), (Strings{env_.Path("home/Music")}));
  EXPECT_EQ(page->Places().Find("A")->RawPaths.Items(1)->Name, "/plain/path, with a comma");
  EXPECT_TRUE(Paths(page->Places().Find("Other")).empty());
  // Icons: a location, a file type, an unknown class (the document icon).
  EXPECT_EQ(page->Places().Find("A")->GetIcon(), "folder,0");
  EXPECT_EQ(page->Places().Find("Files")->GetIcon(), Shell32IconLocation(1));
}

// Two stores: one place per store, its receive folder's path; a store that
// names none gives the bare "Microsoft Outlook\".
TEST_F(PlacesWizard, MailStoresOfAFakeProvider) {
  fake::MailStore provider;
  AddStores(provider);
  fake::Installed installed(&provider);
  TFPSZ* page = Open();
  const QXSZPlace* outlook = page->Places().Find("Outlook");
  ASSERT_TRUE(outlook->Available);
  EXPECT_EQ(Paths(outlook), (Strings{"Microsoft Outlook\\Personal\\Inbox", "Microsoft Outlook\\"}));
  EXPECT_EQ(Listed(page)[2], "Mail stores");
  // A session without an open store has no receive folder.
  QXMapi closed;
  EXPECT_EQ(closed.ReceiveFolderPath(), "");
  EXPECT_EQ(MailStorePlacePath(""), "Microsoft Outlook\\");
}

// A store registered while the program runs is offered at the next
// opening of the page, without a new start.
TEST_F(PlacesWizard, AStoreAddedLaterIsListedAtTheNextOpening) {
  TFPSZ* page = Open();
  EXPECT_FALSE(page->Places().Find("Outlook")->Available);
  page->CancelButton()->click();
  ASSERT_FALSE(wc_->Running);
  fake::MailStore provider;
  AddStores(provider);
  fake::Installed installed(&provider);
  page = Open();
  ASSERT_TRUE(page->Places().Find("Outlook")->Available);
  EXPECT_EQ(Listed(page)[2], "Mail stores");
}

// The mailbox store is offered when the folder its source reads exists.
TEST_F(PlacesWizard, MailboxStoreWithItsFolder) {
  const std::string store = env_.MakeDir("home/mailbox");
  RegWriteString(kHKCU, "Identities", "Default User ID", "{ID}");
  RegWriteString(kHKCU, "Identities\\{ID}\\Software\\Microsoft\\Outlook Express\\5.0", "Store Root", store);
  TFPSZ* page = Open();
  const QXSZPlace* oe = page->Places().Find("OutlookExpress");
  ASSERT_TRUE(oe->Available);
  EXPECT_EQ(Paths(oe), (Strings{"Outlook Express"}));
}

// Ticked B and A in a list ordered A, B: the name follows the list. Next
// goes to the process page; here the run is left to the process page's own
// tests, so the page is stopped as it shows.
TEST_F(PlacesWizard, NameFromTheTickedPlacesInListOrder) {
  TFPSZ* page = Open();
  QXPSZManager& places = page->Places();
  QXRecBlock include("DescInclude"), exclude("DescExclude");
  QXDataSources config{std::string()};
  std::string name;
  ApplyPlaces(places, {"A", "B"}, AppPath, include, exclude, config, name);
  EXPECT_EQ(name, "A+B");
  EXPECT_EQ(Places(include), (Strings{"QXFiles|" + docs_, "QXFiles|" + env_.Path("home/Music")}));
  // A's place file brings its types; B has none.
  EXPECT_EQ(config.GetSelectedTypesText(), ".HTM|");
  // A name already given stays.
  name = "Mine";
  ApplyPlaces(places, {"B"}, AppPath, include, exclude, config, name);
  EXPECT_EQ(name, "Mine");
  // The same folder through two places is one include place.
  name.clear();
  ApplyPlaces(places, {"A", "A"}, AppPath, include, exclude, config, name);
  EXPECT_EQ(include.Count(), 1);

  // Through the page: B and A ticked in that order, then Next (the process
  // page is stopped before it runs: the data module is kept busy).
  Tick(page, {"Place B"});
  Tick(page, {"Place B", "Place A"});
  EXPECT_EQ(page->TickedPlaces(), (QXStrings{"A", "B"}));
  QXDataModule::ZoneOperation busy(*dm_);
  page->NextButton()->click();
  EXPECT_EQ(Visible(), "FWProcess");
  EXPECT_EQ(wc_->Name, "A+B");
  EXPECT_EQ(Places(wc_->Include), (Strings{"QXFiles|" + docs_, "QXFiles|" + env_.Path("home/Music")}));
  wc_->ProcessPage()->findChild<QPushButton*>("bbCancel")->click();
  EXPECT_FALSE(wc_->Running);
}

// A place file's DescInclude and DescExclude replace the place's paths,
// and its data sources become the zone's.
TEST_F(PlacesWizard, DescIncludeFromAPlaceFile) {
  TFPSZ* page = Open();
  QXRecBlock include("DescInclude"), exclude("DescExclude");
  QXDataSources config{std::string()};
  std::string name;
  ApplyPlaces(page->Places(), {"Files"}, AppPath, include, exclude, config, name);
  EXPECT_EQ(Places(include), (Strings{"QXFiles|/from/the/place/file", "QXFiles|/second"}));
  EXPECT_EQ(Places(exclude), (Strings{"QXFiles|/from/the/place/file/old"}));
  EXPECT_EQ(config.GetSelectedTypesText(), ".TXT|.LOG|");
  EXPECT_EQ(config.MatchMasks("QXText", "~draft.txt"), 0);
  EXPECT_EQ(name, "Files");
  // The working copy through the page's Next (the process page is stopped
  // before it runs: the data module is kept busy).
  Tick(page, {"Place with a place file"});
  QXDataModule::ZoneOperation busy(*dm_);
  page->NextButton()->click();
  EXPECT_EQ(wc_->Name, "Files");
  EXPECT_EQ(Places(wc_->Include), (Strings{"QXFiles|/from/the/place/file", "QXFiles|/second"}));
  EXPECT_EQ(wc_->CollectSources().GetSelectedTypesText(), ".TXT|.LOG|");
  EXPECT_EQ(Visible(), "FWProcess");
  wc_->ProcessPage()->findChild<QPushButton*>("bbCancel")->click();
  EXPECT_FALSE(wc_->Running);
}

// The classic box unticks every place; Next with nothing ticked then goes
// to the select page with empty places. Without the box, nothing ticked is
// refused, an empty list too.
TEST_F(PlacesWizard, ClassicBoxAndNothingTicked) {
  TFPSZ* page = Open();
  page->ClassicWizardBox()->click();
  for (int i = 0; i < page->PlaceList()->topLevelItemCount(); ++i)
    EXPECT_EQ(page->PlaceList()->topLevelItem(i)->checkState(0), Qt::Unchecked);
  page->ClassicWizardBox()->click();
  EXPECT_EQ(page->TickedPlaces().size(), 4u);
  Tick(page, {});
  page->NextButton()->click();
  EXPECT_EQ(Boxes(), (Strings{Warning("FormPSZ_NOITEMS")}));
  EXPECT_EQ(Visible(), "FPSZ");

  boxes_.boxes.clear();
  page->ClassicWizardBox()->click();
  page->NextButton()->click();
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_FALSE(wc_->SimpleMode);
  EXPECT_EQ(Visible(), "FWSelect");
  EXPECT_EQ(wc_->Include.Count(), 0);
  EXPECT_EQ(wc_->Exclude.Count(), 0);
  EXPECT_TRUE(wc_->SelectPage()->NewButton()->isChecked());
  wc_->SelectPage()->bbCancelClick();
}

// The classic wizard reached from the places page holds the places the
// user ticked there and nothing else: the documents folder it was started
// with is no hidden extra place (the zone would hold those files twice).
TEST_F(PlacesWizard, ClassicWizardHoldsOnlyTheTickedPlaces) {
  struct Case {
    const char* what;
    Strings ticked;
    Strings places;
  } cases[] = {
      {"nothing ticked", {}, {}},
      {"one place that is not the documents folder", {"Place B"}, {"QXFiles|" + env_.Path("home/Music")}},
      {"the documents folder", {"Place A"}, {"QXFiles|" + docs_}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFPSZ* page = Open();
    page->ClassicWizardBox()->click();
    Tick(page, c.ticked);
    page->NextButton()->click();
    ASSERT_EQ(Visible(), "FWSelect");
    TFWSelect* select = wc_->SelectPage();
    select->ZoneBox()->setEditText("Papers");
    select->bbNextClick();
    EXPECT_EQ(Visible(), "FWDir");
    EXPECT_EQ(Places(wc_->Include), c.places);
    EXPECT_EQ(wc_->Exclude.Count(), 0);
    wc_->Switch(kWizFoldersPage, wc_->VisiblePage(), QXWizEvent::kCancel);
    EXPECT_FALSE(wc_->Running);
  }
}

// No places file: an empty list, and Next refuses (the process page would
// make a zone without a name and without places).
TEST_F(PlacesWizard, EmptyListRefusesNext) {
  fs::remove(plat::path::Join(AppPath, "VavovoDuvari.ini"));
  TFPSZ* page = Open();
  EXPECT_EQ(page->PlaceList()->topLevelItemCount(), 0);
  page->NextButton()->click();
  EXPECT_EQ(Boxes(), (Strings{Warning("FormPSZ_NOITEMS")}));
  EXPECT_EQ(Visible(), "FPSZ");
}

// A first start without user-dirs.dirs: the documents place is ~/Documents,
// the music place (no ~/Music) is no place here; none of them is the whole
// home folder.
TEST_F(PlacesWizard, UnsetUserFoldersAreTheirUsualFoldersOrNone) {
  fs::remove(env_.Path("home/.config/user-dirs.dirs"));
  TFPSZ* page = Open();
  EXPECT_EQ(Listed(page), (Strings{"Place A", "Place with a place file", "Another source"}));
  EXPECT_EQ(Paths(page->Places().Find("A")), (Strings{docs_}));
  EXPECT_FALSE(page->Places().Find("B")->Available);
  QXRecBlock include("DescInclude"), exclude("DescExclude");
  QXDataSources config{std::string()};
  std::string name;
  ApplyPlaces(page->Places(), {"A", "B"}, AppPath, include, exclude, config, name);
  EXPECT_EQ(Places(include), (Strings{"QXFiles|" + docs_}));
}

// Every shipped place file hands each type to the source the installation
// hands it to: a zone made from a place file reads its documents the way a
// zone the classic wizard makes does (a saved message is one document of
// the message converter, its parts those of the container source).
TEST_F(PlacesWizard, ShippedPlaceFilesAgreeWithTheInstallation) {
  QXDataSources installation("");
  for (const char* file : {"MyDocuments.ini", "Desktop.ini", "MyMusic.ini", "Outlook.ini", "OutlookExpress.ini"}) {
    SCOPED_TRACE(file);
    QXDataSources place(plat::path::Join(fwtest::BuildDir(), file));
    for (const QXDatasourceConfig* c : place) {
      const QXObjects* own = installation.GetTypes(c->Name);
      ASSERT_NE(own, nullptr) << c->Name << " is no source of the installation";
      // A source that lists no types of its own takes any type.
      for (const QXObject* t : c->Types) {
        if (own->Count() > 0) {
          EXPECT_GE(IndexOfNameValue(*own, t->Name, t->Title), 0) << c->Name << " " << t->Title;
        }
      }
      // A container reads inside its documents what the installation's
      // reads: the same Inside list.
      const QXObjects* inside = installation.GetInsideTypes(c->Name);
      for (const QXObject* t : c->Inside) {
        ASSERT_NE(inside, nullptr) << c->Name;
        EXPECT_GE(IndexOfNameValue(*inside, t->Name, t->Title), 0) << c->Name << " inside " << t->Title;
      }
      if (inside && place.GetSourceKind(c->Name) == kSourceContainer) {
        for (const QXObject* t : *inside) {
          EXPECT_GE(IndexOfNameValue(c->Inside, t->Name, t->Title), 0) << c->Name << " lacks inside " << t->Title;
        }
      }
    }
    for (const QXObject* t : place.BuildTypeCache()) {
      const QXObject* handler = installation.FindSourceForType(t->Title);
      const std::string own = place.FindSourceForType(t->Title)->Name;
      if (handler)
        EXPECT_EQ(own, handler->Name) << t->Title;
      else
        EXPECT_EQ(installation.GetTypes(own)->Count(), 0) << t->Title << " has no source in the installation";
    }
    // The types a zone of the place chooses are the ones its sources list.
    for (const QXObject* chosen : place.Selection) {
      const QXObject* handler = installation.FindSourceForType(chosen->Title);
      if (handler && place.GetSourceKind(chosen->Name) == kSourceConverter) {
        EXPECT_EQ(chosen->Name, handler->Name) << chosen->Title;
      }
    }
  }
}

}  // namespace
