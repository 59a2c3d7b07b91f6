// Fernix: the desktop program. Its forms, in the order they are made; the
// main window comes first and becomes the main form. They are destroyed in
// the reverse order, the main window last.
// The zone wizard's controller is made by the facade through the maker set
// before the main window; the options dialog is shown by the main window and
// by the browser (on its results page), always through the main window, which
// pauses its schedule meanwhile and applies the options afterwards.
#include "browser/AddFavorite.h"
#include "browser/Browser4.h"
#include "browser/Browserpanels.h"
#include "browser/Favorite.h"
#include "shell/About.h"
#include "shell/ActionProcess.h"
#include "shell/Main.h"
#include "shell/Options.h"
#include "shell/Startup.h"
#include "wizard/Qxwizcontrol.h"

int main(int argc, char** argv) {
  return RunFernix(argc, argv, [](QXForms& forms) {
    MainServices().FacadeParts.MakeWizard = MakeZoneWizard;
    forms.Create(FMain);
    forms.Create(FOptions);
    FMain->SetOptionsForm(FOptions);
    TFBrowser::SetMainWindowLeft(FMain->x());
    forms.Create(FBrowser);
    FBrowser->ShowOptions = [](const std::string& page) {
      if (!FOptions || !FMain) return;
      FOptions->SelectPage(page);
      FMain->lbOptionsClick();
    };
    forms.Create(FAbout);
    FAbout->SetScheduleControl(FMain);
    forms.Create(FAddFavorite);
    forms.Create(FFavorite);
    ConnectBrowserPanels(FBrowser);
    forms.Create(FActionProcess);
  });
}
