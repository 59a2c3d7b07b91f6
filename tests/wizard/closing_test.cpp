// Ending the program (Exit, a log-out's SIGTERM) while a wizard page runs a
// dialog of its own: the dialog closes first and returns to its page, then
// the main window ends as Exit does, with the query history and the bounds
// saved.
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <functional>

#include "core/Qxreg.h"
#include "shell/Qxuinterface.h"
#include "wizard/Qxwizcontrol.h"
#include "wizard/WDir.h"
#include "wizard/WSelect.h"
#include "wizard/WType.h"
#include "wizard/Wstat.h"
#include "tests/shell/MainWindowKit.h"
#include "winbase/Qxoptions.h"

namespace {

class ClosingWithAPageDialog : public mainkit::MainFixture {
 protected:
  // The main window with the real zone wizard.
  TFMain& MakeWithWizard() {
    UseServices();
    MainServices().FacadeParts.MakeWizard = MakeZoneWizard;
    main_ = std::make_unique<TFMain>();
    BrowserWindow = &browser;
    BrowserForm = &browser;
    return *main_;
  }
};

// Each case opens a page's own dialog; while it runs, the close is asked
// for (as the SIGTERM of a log-out asks).
TEST_F(ClosingWithAPageDialog, TheDialogClosesFirstAndTheProgramEndsAsExitDoes) {
  env_.WriteFile("home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
  env_.MakeDir("home/Documents");
  env_.WriteFile("home/Documents/a.txt", "An apple.");
  struct Case {
    const char* what;
    std::function<void(QXWizControl*)> open;  // runs the dialog; returns when it is closed
  } cases[] = {
      {"the types page's properties dialog",
       [](QXWizControl* wc) {
         TFWType* page = wc->TypesPage();
         page->SourceList()->setCurrentIndex(page->SourceList()->model()->index(0, 0));
         page->PropertiesAction()->trigger();
       }},
      {"the statistics page's folder chooser",
       [](QXWizControl* wc) {
         wc->TypesPage()->NextButton()->click();
         ASSERT_NE(wc->StatsPage(), nullptr);
         wc->StatsPage()->DirButton()->click();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    terminated = 0;
    TFMain& w = MakeWithWizard();
    w.show();
    UInterface->AddToHistory("zebra herd");
    auto* wc = dynamic_cast<QXWizControl*>(UInterface->Wizard());
    ASSERT_NE(wc, nullptr);
    QXRecBlock defaults("DescInclude");
    defaults.AddDefinition(0, 0, 0, "QXFiles", env_.Path("home/Documents"));
    wc->SimpleMode = false;
    wc->Start(std::string(), &defaults);
    ASSERT_NE(wc->SelectPage(), nullptr);
    wc->SelectPage()->ZoneBox()->setEditText("Docs");
    wc->SelectPage()->NextButton()->click();
    ASSERT_TRUE(wc->FoldersPage() && wc->FoldersPage()->isVisible());
    wc->FoldersPage()->NextButton()->click();
    ASSERT_TRUE(wc->TypesPage() && wc->TypesPage()->isVisible());

    // The close comes once the dialog runs.
    // The timer lives in this pass only: nothing of it outlasts the locals
    // it reads, whether or not a dialog came.
    QString dialog;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* m = QApplication::activeModalWidget();
      if (!m) return;
      poll.stop();
      dialog = m->metaObject()->className();
      w.RequestClose();
    });
    poll.start();
    c.open(wc);
    poll.stop();
    // The page got its dialog's answer while everything it works with
    // still existed.
    EXPECT_FALSE(dialog.isEmpty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_NE(w.Facade(), nullptr);
    EXPECT_EQ(terminated, 0) << "the close waits for the dialog's loop";
    ASSERT_TRUE(fwtest::WaitFor([&] { return terminated > 0; }, 5000));
    EXPECT_EQ(terminated, 1);
    EXPECT_FALSE(w.isVisible());
    // The pages' owner goes with the window, after the program's loop.
    EXPECT_NE(wc->TypesPage(), nullptr);
    QXStrings history;
    RegReadList(kHKCU, HistoryKey(), history);
    EXPECT_NE(std::find(history.begin(), history.end(), "zebra herd"), history.end());
    EXPECT_NE(RegReadString(AppRootKey, QXOptions::CommonKey(), "FMain"), "") << "the bounds";
    Drop();
    EXPECT_EQ(UInterface, nullptr);
  }
}

}  // namespace
