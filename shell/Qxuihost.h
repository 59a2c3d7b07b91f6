// The program's host of the engine's message interface (platform/ui.h):
// message boxes and questions as Qt message boxes, and pending events run
// when a long loop pumps. Installed on the GUI thread by the program.
#pragma once

#include "platform/ui.h"

class QtUiHost : public plat::ui::Host {
 public:
  // Installs itself; the destructor puts the previous host back.
  QtUiHost();
  ~QtUiHost() override;
  QtUiHost(const QtUiHost&) = delete;
  QtUiHost& operator=(const QtUiHost&) = delete;

  int MessageBox(const std::string& text, const std::string& caption, int buttons, int icon) override;
  void ProcessMessages() override;

 private:
  plat::ui::Host* previous_;
};
