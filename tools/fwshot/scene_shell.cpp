// Scenes of the shell's own forms: the main window, the message boxes and the
// progress box.
#include <QLabel>
#include <QProgressBar>

#include "shell/ActionProcess.h"
#include "shell/Main.h"
#include "tools/fwshot/fwshot.h"
#include "winbase/Confirm.h"
#include "winbase/Qttext.h"
#include "winbase/Warning.h"

namespace {

// The main window straight from its constructor, with no hook backend, services or zones set up.
QWidget* MainScene(FwShotEnv&) { return new TFMain(); }

QWidget* WarningScene(FwShotEnv& env) {
  auto* f = new TFWarning();
  // A null owner gives the box no parent window, as the scene's description says.
  f->Prepare(TFWarning::kWarning, nullptr,
             env.Sample("The zone \"Documents\" is being updated. Wait until the update has ended, then try again.",
                        "Зона «Документы» сейчас обновляется. Дождитесь окончания обновления и повторите попытку."));
  return f;
}

QWidget* InformationScene(FwShotEnv& env) {
  auto* f = new TFWarning();
  f->Prepare(TFWarning::kInformation, nullptr,
             env.Sample("The new language takes effect when the program is started again.",
                        "Новый язык будет применён при следующем запуске программы."));
  return f;
}

QWidget* ConfirmScene(FwShotEnv& env) {
  auto* f = new TFConfirm();
  // The question box takes just an owner, here none, and its text.
  f->Prepare(nullptr, env.Sample("Delete the search zone Documents ?", "Удалить зону поиска Документы ?"));
  return f;
}

QWidget* ActionProcessScene(FwShotEnv& env) {
  auto* f = new TFActionProcess();
  f->TextLabel()->setText(ToQString(env.Sample("Building the report: page 3 of 8", "Построение отчёта: страница 3 из 8")));
  // The box is shown first. Then the gauge is set to 40 and the animator is stepped three times
  // and suspended, so it stays on its third frame.
  f->show();
  f->Gauge()->setValue(40);
  for (int i = 0; i < 3; ++i) f->Animator()->Step();
  f->Animator()->Suspend();
  return f;
}

}  // namespace

FWSHOT_SCENE("FMain", "main window, empty (first start)", MainScene);
FWSHOT_SCENE("FWarning", "warning box without an owner", WarningScene);
FWSHOT_SCENE("FInformation", "information box without an owner", InformationScene);
FWSHOT_SCENE("FConfirm", "OK / Cancel question without an owner", ConfirmScene);
FWSHOT_SCENE("FActionProcess", "progress box at 40 %, picture on frame 3", ActionProcessScene);
