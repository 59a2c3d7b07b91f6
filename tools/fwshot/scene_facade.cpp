// Scenes of the user-interface facade's own questions: the confirmation
// before a zone is deleted, asked by the facade itself over a real zone.
#include "core/Qxreg.h"
#include "search/Qxdatamodule.h"
#include "shell/Main.h"
#include "shell/Qxuinterface.h"
#include "tools/fwshot/fwshot.h"
#include "winbase/Confirm.h"
#include "winbase/Qxmsgbox.h"

namespace {

// Takes the facade's question into a confirmation form of its own and
// answers Cancel, so the zone stays.
class CaptureQuestion : public QXMessageSink {
 public:
  void Message(Kind, QWidget*, const std::string&) override {}
  bool Confirm(QWidget*, const std::string& text) override {
    delete form;
    form = new TFConfirm();
    form->Prepare(nullptr, text);
    return false;
  }
  TFConfirm* form = nullptr;
};

QWidget* DeleteZoneConfirmScene(FwShotEnv& env) {
  CaptureQuestion capture;
  QXMessageSink* previous = SetMessageSink(&capture);
  {
    TFMain main;
    const std::string zone = env.Sample("Reports", "Отчёты");
    QXOptions* options = UInterface->Options();
    UInterface->DataModule()->CreateBase(zone, "", "", options->CurrentDataServer, options->CurrentSA);
    UInterface->DeleteZone(zone, false);
  }
  SetMessageSink(previous);
  return capture.form;
}

}  // namespace

FWSHOT_SCENE("DeleteZoneConfirm", "the question before a zone is deleted (zone Reports / Отчёты)",
             DeleteZoneConfirmScene);
