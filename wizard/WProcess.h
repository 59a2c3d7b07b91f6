// TFWProcess: the simple wizard's process page ("FWProcess", page 8): as soon
// as it is shown it creates the zone (its name made unique), gives it the
// chosen places' data sources and walks and indexes it in one pass, with a
// gauge that counts the documents done (their total is not known: the bar
// stays empty until the run's end fills it). A run that ends on the page (not stopped, the
// page not hidden) leaves it open on what the run did and what to do next,
// until Close.
#pragma once

#include "wizard/WCreate.h"

class TFWProcess : public TFWRunPage {
  Q_OBJECT

 public:
  explicit TFWProcess(QXWizControl* wizard);
  void bbCreateClick() override;
  void Progress(int code, QXDbStat* stat) override;
  void bbCancelClick() override;
  // The page shows the end of its run (Close ends the wizard).
  bool Ended() const { return ended_; }
  // The end of the run on the page: the zone, what the run did (the data
  // module's last run) and what to do next; Stop becomes Close.
  void ShowEnd(const std::string& zone);
  // The pause after a run that does not end on the page, before it closes,
  // in steps of 100 ms (10 by default).
  int CloseDelaySteps = 10;

 protected:
  void FormShow() override;
  void EscapePressed() override;

 private:
  void SetGaugeText(int64_t documents);
  bool ended_ = false;
};
