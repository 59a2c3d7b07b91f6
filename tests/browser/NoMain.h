// A main form that ignores the engine's notifications: the owner of browser
// windows that tests make without the main window.
#pragma once

#include "shell/Qxuiform.h"

namespace fwtest {

class NoMain : public QXUIForm {
 public:
  void Notify(int, QXDbStat*) override {}
};

}  // namespace fwtest
