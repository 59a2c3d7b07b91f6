// Fernix: the desktop program. Its forms, in the order they are made; the
// main window comes first and becomes the main form. They are destroyed in
// the reverse order, the main window last.
//
// Still to come in this list: the options dialog, made right after the main
// window and handed to it (FMain->SetOptionsForm), and the zone wizard, whose
// controller the facade makes (MainServices().FacadeParts.MakeWizard, set
// before the main window is made).
#include "browser/AddFavorite.h"
#include "browser/Browser4.h"
#include "browser/Browserpanels.h"
#include "browser/Favorite.h"
#include "shell/About.h"
#include "shell/ActionProcess.h"
#include "shell/Main.h"
#include "shell/Startup.h"

int main(int argc, char** argv) {
  return RunFernix(argc, argv, [](QXForms& forms) {
    forms.Create(FMain);
    forms.Create(FBrowser);
    forms.Create(FAbout);
    FAbout->SetScheduleControl(FMain);
    forms.Create(FAddFavorite);
    forms.Create(FFavorite);
    ConnectBrowserPanels(FBrowser);
    forms.Create(FActionProcess);
  });
}
