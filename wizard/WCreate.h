// TFWCreate: the zone wizard's create page ("FWCreate", page 6), the end of
// the classic wizard: it creates a new zone, stores its places and chosen
// types and indexes what the preview found (an existing zone: stores and
// indexes). TFWProcess (WProcess.h) is the simple wizard's twin. Both show
// the zone, its folder, the counts, the document being read and a gauge;
// the hide box closes the page while the run goes on.
#pragma once

#include "wizard/WizPage.h"

class QCheckBox;
class QFrame;
class QProgressBar;
struct QXDbStat;

// What the create and process pages share.
class TFWRunPage : public TFWizPage {
  Q_OBJECT

 public:
  TFWRunPage(QXWizControl* wizard, const char* object_name, int number, const char* caption_key);

  // The run; while another run still ends it waits for it.
  virtual void bbCreateClick() = 0;
  // The page's progress handler during its run.
  virtual void Progress(int code, QXDbStat* stat) = 0;
  // The run goes on (Back and Create are disabled meanwhile).
  bool RunGoing() const { return run_going_; }

  QPushButton* CreateButton() const { return bbCreate; }
  QPushButton* CancelButton() const { return bbCancel; }
  QProgressBar* Gauge() const { return CGauge1; }
  QLabel* FileLabel() const { return lbFile; }
  QLabel* FilesLabel() const { return lbFiles; }
  QLabel* InfoLabel() const { return Label4; }
  QCheckBox* HideBox() const { return cbHide; }

 public slots:
  void bbBackClick();
  // Stop (the process page's Close once its run has ended).
  virtual void bbCancelClick();
  void cbHideClick();

 protected:
  void FormShow() override;
  void EscapePressed() override { bbCancelClick(); }
  // Steps 1 and 2 of a run: busy cursor, Back and Create off, the stop
  // request cleared, the progress handler set, the gauge's maximum; false
  // (the run queued) while another run still ends.
  bool BeginRun();
  // The handler removed, the cursor back.
  void EndRun();
  // Shows the document being read.
  void ShowCurrentFile(const std::string& path);
  // The height the folder label is fitted to.
  int path_height_ = 30;
  bool run_going_ = false;
  bool pending_ = false;

  // The page's parts; the process page fills them too.
  QLabel* Label4;
  QLabel* Label6;
  QLabel* Label1;
  QLabel* lbDBName;
  QLabel* Label3;
  QLabel* lbPath;
  QLabel* Label2;
  QLabel* lbFiles;
  QLabel* Label5;
  QLabel* lbSize;
  QLabel* Label8;
  QLabel* lbIndexSize;
  QFrame* Bevel2;
  QProgressBar* CGauge1;
  QLabel* lbFile;
  QLabel* Label7;
  QCheckBox* cbHide;
  QPushButton* bbBack;
  QPushButton* bbCreate;
  QPushButton* bbCancel;
};

class TFWCreate : public TFWRunPage {
  Q_OBJECT

 public:
  explicit TFWCreate(QXWizControl* wizard);
  void bbCreateClick() override;
  void Progress(int code, QXDbStat* stat) override;
};
