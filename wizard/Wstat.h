// TFWstat: the zone wizard's statistics page ("FWstat", page 4): a preview
// counts the documents and bytes the zone would index, estimates the size
// of its index and checks the index folder, which a new zone may change here
// (the folder then becomes the default of new zones, "DBPath").
#pragma once

#include <cstdint>

#include "wizard/WizPage.h"

class QLineEdit;
class QScrollArea;
class QToolButton;
struct QXDbStat;

class TFWstat : public TFWizPage {
  Q_OBJECT

 public:
  explicit TFWstat(QXWizControl* wizard);

  // Previews the working copy when Changed is set (run by ShowPage after
  // showing the page). While another run still ends, the preview waits.
  void RunPreview();
  // Keeps the counts in the controller and shows them (see
  // StatsRefreshDue), with the estimate.
  void ShowStats(int64_t count, bool force, int64_t bytes);
  // Checks the folder box: the information line, or the refusal in it and
  // in a warning (false).
  bool CheckIndexFolder();
  // The data module's progress during the preview.
  void StatPageProgress(int code, QXDbStat* stat);
  // A preview runs, or waits to run.
  bool Previewing() const { return previewing_ || pending_; }

  QPushButton* NextButton() const { return bbNext; }
  QPushButton* BackButton() const { return bbBack; }
  QLineEdit* DirBox() const { return edDir; }
  QToolButton* DirButton() const { return edDirButton; }
  QLabel* FilesLabel() const { return lbFiles; }
  QLabel* SizeLabel() const { return lbSize; }
  QLabel* InfoLabel() const { return lbInfo; }

 public slots:
  void bbNextClick();
  void bbBackClick();
  void bbCancelClick();
  // The folder box lost the focus or a folder was picked in its dialog: a
  // folder that passes becomes AppDBPath, Folder and "DBPath".
  void edDirExit();
  void edDirAfterDialog() { edDirExit(); }
  void edDirButtonClick();

 protected:
  void FormShow() override;
  void EscapePressed() override { bbCancelClick(); }
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool previewing_ = false;
  bool pending_ = false;

  QLabel* Label3;
  QLabel* lbTrain;
  QLabel* Label4;
  QScrollArea* sbTypes;
  QLabel* lbTypes;
  QLabel* Label6;
  QLabel* Label2;
  QLabel* lbFiles;
  QLabel* Label5;
  QLabel* lbSize;
  QLabel* Label8;
  QLabel* lbFree;
  QLabel* Label1;
  QLineEdit* edDir;
  QToolButton* edDirButton;
  QLabel* lbInfo;
  QPushButton* bbBack;
  QPushButton* bbNext;
  QPushButton* bbCancel;
};
