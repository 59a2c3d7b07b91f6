#include "shell/Main.h"

#include <QCloseEvent>
#include <QCoreApplication>

#include "shell/Qttext.h"
#include "shell/Qxlanguage.h"
#include "shell/Qxtranslate.h"
#include "shell/Qxuinterface.h"
#include "shell/Startup.h"

TFMain* FMain = nullptr;

TFMain::TFMain(QWidget* parent) : QXUIForm(parent) {
  setObjectName("FMain");
  const QStringList args = QCoreApplication::arguments();
  const QString cmd = args.size() > 1 ? args[1].toUpper() : QString();
  facade_ = std::make_unique<QXUInterface>(this, 1);
  UInterface = facade_.get();
  UInterface->GetZoneNames(ZoneNames);
  if (cmd == "/R") {
    // The facade is built (a first run stores the settings); the program
    // ends without a window.
    ShowMainForm = false;
    UInterface->RunCommand(args.size() > 2 ? QStringToPath(args[2]) : std::string());
    TerminateApplication();
    return;
  }
  if (cmd == "/S") ShowMainForm = false;
  else if (Options()->IsStartMinimized()) setWindowState(Qt::WindowMinimized);
  ApplyFontCharset(this);
  setWindowTitle(QLookupText("MAIN_Fcaption"));
  resize(420, 300);
}

TFMain::~TFMain() {
  if (UInterface == facade_.get()) UInterface = nullptr;
  facade_.reset();
}

QXOptions* TFMain::Options() const { return facade_->Options(); }

void TFMain::Notify(int, QXDbStat*) {}

void TFMain::closeEvent(QCloseEvent* e) {
  Options()->SaveOptions();
  QXUIForm::closeEvent(e);
}
