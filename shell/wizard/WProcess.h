// TFWProcess: the simple wizard's process page ("FWProcess", page 8): as soon
// as it is shown it creates the zone (its name made unique), gives it the
// chosen places' data sources and walks and indexes it in one pass, with a
// gauge that fills as documents come without knowing their total.
#pragma once

#include "shell/wizard/WCreate.h"

class TFWProcess : public TFWRunPage {
  Q_OBJECT

 public:
  explicit TFWProcess(QXWizControl* wizard);
  void bbCreateClick() override;
  void Progress(int code, QXDbStat* stat) override;
  // The pause after the run before the page closes, in steps of 100 ms
  // (10 by default).
  int CloseDelaySteps = 10;
};
