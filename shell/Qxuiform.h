// QXUIForm: the base of the windows that follow the index engine's work (the
// main window and the results browser). The data module reports zone events
// to Notify; SaveBounds and RestoreBounds keep the window's place and size in
// the registry under its object name.
#pragma once

#include <QMainWindow>
#include <string>

#include "search/Qxdatamodule.h"

// Events of Notify besides the data module's kEvent... codes (1-8).
inline constexpr int kEventWizardOpened = 12;
inline constexpr int kEventWizardClosed = 13;

class QXUIForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit QXUIForm(QWidget* parent = nullptr);

  // A zone event: code 1-8 from the data module (kEventZoneCreated ...),
  // 12 and 13 from the zone wizard; stat is the event's statistics record or
  // null, valid during the call only.
  virtual void Notify(int code, QXDbStat* stat) = 0;
  // Notify as a data-module callback; calls after the window is gone do
  // nothing.
  QXDataModuleCallback NotifyCallback();

  // Stores "left,top,width,height" under key (in AppRootKey), value name the
  // object name; nothing while minimized or maximized.
  void SaveBounds(const std::string& key);
  // Restores them (the user's root, else the machine root): mode 1 place and
  // size (only when width and height are not 0), any other mode the place.
  void RestoreBounds(const std::string& key, int mode);
};

// The C library's decimal conversion of a text: leading blanks, an optional
// sign, digits; 0 without digits; clamped to int.
int DecimalPrefix(std::string_view text);
