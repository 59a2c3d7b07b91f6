// TFWDir: the zone wizard's folders page ("FWDir", page 3): the zone's
// include and exclude places as marks in the folder tree.
#pragma once

#include <memory>

#include "wizard/WizPage.h"

class QTreeView;
class QXDirTreeView;

class TFWDir : public TFWizPage {
  Q_OBJECT

 public:
  explicit TFWDir(QXWizControl* wizard);
  ~TFWDir() override;

  QXDirTreeView* Tree() const { return tree_.get(); }

  QPushButton* NextButton() const { return bbNext; }

 public slots:
  void bbNextClick();
  void bbBackClick();
  void bbCancelClick();

 protected:
  void FormShow() override;
  void EscapePressed() override { bbCancelClick(); }

 private:
  std::unique_ptr<QXDirTreeView> tree_;

  QLabel* Label1;
  QLabel* Label2;
  QTreeView* tvDir;
  QPushButton* bbBack;
  QPushButton* bbNext;
  QPushButton* bbCancel;
};
