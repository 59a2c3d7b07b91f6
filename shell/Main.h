// TFMain: the main window ("FMain"). For now a plain window with the
// program's caption: it makes the user-interface facade (which loads and
// saves the options) and follows the command line; the query box, the zone
// manager, the tray icon and the timers come later.
#pragma once

#include <memory>

#include "shell/Qxoptions.h"
#include "shell/Qxuiform.h"

class QXUInterface;

class TFMain : public QXUIForm {
  Q_OBJECT

 public:
  // Makes the facade (UInterface) and reads the first command-line
  // argument, compared in upper case: "/R" hands the second one to
  // RunCommand, ends the application and shows nothing; "/S" keeps the
  // window hidden; anything else shows it, minimized when the option bit 0x8
  // is set.
  explicit TFMain(QWidget* parent = nullptr);
  // Ends the facade (the options are saved, the history written).
  ~TFMain() override;

  void Notify(int code, QXDbStat* stat) override;
  QXOptions* Options() const;
  QXUInterface* Facade() const { return facade_.get(); }

  // Whether start-up shows this window (false for "/R" and "/S").
  bool ShowMainForm = true;
  // Names of all zones, as the facade gives them.
  QXStrings ZoneNames;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  std::unique_ptr<QXUInterface> facade_;
};

// The main window while it exists.
extern TFMain* FMain;
