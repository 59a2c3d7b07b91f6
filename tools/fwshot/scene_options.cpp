// Scenes of the options dialog, one per page, over fwshot's private settings
// (a first start: the installation defaults) with a facade for the store
// and the subject area's sort fields.
#include <QComboBox>
#include <QObject>

#include "core/Qxapp.h"
#include "shell/Options.h"
#include "shell/Qxuinterface.h"
#include "tools/fwshot/fwshot.h"
#include "winbase/Qxlanguage.h"

namespace {

// Ends the facade when the scene's window goes.
class FacadeHolder : public QObject {
 public:
  FacadeHolder(QXUInterface* ui, QObject* parent) : QObject(parent), ui_(ui) {}
  ~FacadeHolder() override {
    if (UInterface == ui_) UInterface = nullptr;
    delete ui_;
  }

 private:
  QXUInterface* ui_;
};

QWidget* OptionsScene(FwShotEnv& env, const char* node) {
  auto* ui = new QXUInterface(nullptr, 1);
  UInterface = ui;
  AppDBPath = env.Path("zones");
  auto* dialog = new TFOptions();
  new FacadeHolder(ui, dialog);
  dialog->FormShow();
  dialog->SelectPage(LookupText(node));
  return dialog;
}

QWidget* GeneralScene(FwShotEnv& env) { return OptionsScene(env, "OPTIONS_TN_General"); }
QWidget* EngineScene(FwShotEnv& env) { return OptionsScene(env, "OPTIONS_TN_Engine"); }
QWidget* BrowserScene(FwShotEnv& env) {
  QWidget* w = OptionsScene(env, "OPTIONS_TN_Browser");
  // The header line's item, so the sample label shows.
  static_cast<TFOptions*>(w)->FontsBox()->setCurrentIndex(1);
  return w;
}
QWidget* PluginsScene(FwShotEnv& env) { return OptionsScene(env, "OPTIONS_TN_Plugins"); }

}  // namespace

FWSHOT_SCENE("FOptions.General", "the options dialog's General page (installation defaults)", GeneralScene);
FWSHOT_SCENE("FOptions.Engine", "the options dialog's Index Engine page", EngineScene);
FWSHOT_SCENE("FOptions.Browser", "the options dialog's Results Browser page, the header font item chosen",
             BrowserScene);
FWSHOT_SCENE("FOptions.Plugins", "the options dialog's Plug-Ins page: the registered data sources", PluginsScene);
