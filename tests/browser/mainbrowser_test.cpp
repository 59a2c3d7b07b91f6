// The main window and the real results browser together: a query typed in
// the main window shows the browser with its results, the zone list reaches
// the browser's zone box, and an update started in the zone manager drives
// the browser's gauge through the forwarded index events.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <memory>

#include "browser/Browser4.h"
#include "search/Qxdsconfig.h"
#include "tests/shell/MainWindowKit.h"
#include "winbase/Qttext.h"
#include "winbase/Qxcontrols.h"

namespace {

class MainWindow : public mainkit::MainFixture {
 protected:
  // A zone "Texts" over three text files, two of them with "apple".
  void MakeTextZone() {
    const std::string docs = env_.MakeDir("docs");
    env_.WriteFile("docs/a.txt", "The apple is red.\n");
    env_.WriteFile("docs/b.txt", "A pear and an apple.\n");
    env_.WriteFile("docs/c.txt", "Only a pear.\n");
    ASSERT_TRUE(CreateZone("Texts"));
    QXDataModule& dm = *UInterface->DataModule();
    QXRecBlock include("DescInclude"), exclude("DescExclude");
    include.AddDefinition(0, 0, 0, "QXFiles", docs);
    ASSERT_EQ(dm.SetZoneDescriptors("Texts", include, exclude, ""), 1);
    QXDataSources settings{std::string()};
    settings.Selection.Clear();
    const QXObject* text = settings.FindSourceForType(".TXT");
    ASSERT_NE(text, nullptr);
    settings.Selection.Add(text->Name, ".TXT")->Flags = text->Flags;
    ASSERT_TRUE(settings.SaveSelectionToZone(dm.GetZoneInfo("Texts")->Path));
  }
};

TEST_F(MainWindow, QueryShowsTheBrowserWithItsResults) {
  TFMain& w = Make();
  auto results = std::make_unique<TFBrowser>();
  ASSERT_EQ(BrowserWindow, results.get());
  ASSERT_NO_FATAL_FAILURE(MakeTextZone());
  w.show();
  fwtest::Pump(20);
  // The zone list went to the browser with the main window's show.
  EXPECT_GE(results->ZoneBox()->findText("Texts"), 0);

  // An update from the zone manager: the index run's events reach the
  // browser's gauge.
  SelectComboItem(w.ZoneBox(), "Texts");
  w.cbTrainsChange();
  int gauge_max = -1;
  bool gauge_shown = false;
  QObject::connect(results->RunGauge(), &QProgressBar::valueChanged, results.get(), [&] {
    gauge_max = results->RunGauge()->maximum();
    gauge_shown = gauge_shown || results->RunGauge()->isVisibleTo(results.get());
  });
  w.ToolButtonUpdateClick();
  EXPECT_EQ(UInterface->DataModule()->LastRun.Added, 3);
  EXPECT_EQ(gauge_max, 3);
  EXPECT_TRUE(gauge_shown);
  EXPECT_FALSE(results->RunGauge()->isVisibleTo(results.get())) << "hidden at the run's end";

  // The query from the main window: the browser comes up and searches.
  EXPECT_FALSE(results->isVisible());
  w.QueryBox()->setEditText("apple");
  SelectComboItem(w.WhereBox(), "Texts");
  w.bbFindClick();
  ASSERT_TRUE(fwtest::WaitFor([&] { return results->isVisible() && !results->Frames().empty(); }, 5000));
  EXPECT_EQ(results->QueryBox()->currentText(), "apple");
  EXPECT_EQ(results->ZoneBox()->currentText(), "Texts");
  EXPECT_EQ(results->Proxy().Total, 2);
  EXPECT_EQ(results->Frames().size(), 2u);
  // The query went into the shared history, which both windows show.
  EXPECT_EQ(w.QueryBox()->itemText(0), "apple");
  EXPECT_GE(results->QueryBox()->findText("apple"), 0);

  // The browser's end leaves the main window's searches with no receiver.
  results.reset();
  EXPECT_EQ(BrowserWindow, nullptr);
  EXPECT_EQ(BrowserForm, nullptr);
  w.bbFindClick();
  fwtest::Pump(20);
}

}  // namespace
