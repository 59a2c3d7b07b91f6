// TFWSelect: the zone wizard's select page ("FWSelect", page 1): a new zone,
// a change of an existing one, or (while the zone list is the user's own) a
// new zone from predefined places; and the zone's name.
#pragma once

#include "wizard/WizPage.h"

class QComboBox;
class QGroupBox;
class QRadioButton;

class TFWSelect : public TFWizPage {
  Q_OBJECT

 public:
  explicit TFWSelect(QXWizControl* wizard);

  // The name box: the zone names; for a new zone an edit box holding the
  // default name (made unique), for an existing zone a list with its name
  // chosen.
  void FillZoneList();
  // The chosen item of rgArea (0 new, 1 change, 2 from predefined places).
  int AreaIndex() const;
  void SetAreaIndex(int index);

  QComboBox* ZoneBox() const { return cbTrains; }
  QRadioButton* NewButton() const { return rbNew; }
  QRadioButton* ChangeButton() const { return rbChange; }
  // Null unless the zone list is the user's own.
  QRadioButton* NewSimplyButton() const { return rbNewSimply; }
  QPushButton* NextButton() const { return bbNext; }

 public slots:
  void bbNextClick();
  void bbBackClick();
  void bbCancelClick();
  void rgAreaClick();
  void cbTrainsChange();

 protected:
  void FormShow() override;
  void EscapePressed() override { bbCancelClick(); }
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The zone hint of the name box, shown as its tip only while it is on.
  QString hint_;
  bool hint_on_ = false;

  QLabel* Label1;
  QLabel* Label2;
  QGroupBox* rgArea;
  QRadioButton* rbNew;
  QRadioButton* rbChange;
  QRadioButton* rbNewSimply;  // null unless the zone list is the user's own
  QLabel* lbTextName;
  QComboBox* cbTrains;
  QPushButton* bbBack;
  QPushButton* bbNext;
  QPushButton* bbCancel;
};
