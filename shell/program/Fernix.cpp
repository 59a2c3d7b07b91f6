// Fernix: the desktop program. Its forms, in the order they are made; the
// main window comes first and becomes the main form.
#include "browser/Browser4.h"
#include "shell/ActionProcess.h"
#include "shell/Main.h"
#include "shell/Startup.h"

int main(int argc, char** argv) {
  return RunFernix(argc, argv, [](QXForms& forms) {
    forms.Create(FMain);
    forms.Create(FBrowser);
    forms.Create(FActionProcess);
  });
}
