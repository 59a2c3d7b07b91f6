// TFShedule: the schedule editor of one zone ("FShedule"), a modal dialog.
// The user-interface facade makes it on first use through QXUIParts (the
// main window hands it the maker) and calls Edit for each zone; the form is
// reused, and every showing reloads all controls from the given text, so
// nothing of another zone carries over. What the texts mean and how they are
// read and written is in Qxschedule.h.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "shell/Qxschedule.h"
#include "shell/Qxuiparts.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

class TFShedule : public QDialog, public QXScheduleEditor {
  Q_OBJECT

 public:
  explicit TFShedule(QWidget* parent = nullptr);

  // Shows the form modally for zone_name with schedule; OK writes the edited
  // text into schedule and answers true.
  bool Edit(const std::string& zone_name, std::string& schedule) override;

  // The form's two texts: the zone (input) and the schedule (input, and the
  // output after OK). Windows-1251.
  std::string ZoneName;
  std::string Schedule;

  // Handlers.
  void FormShow();
  void cbTypeChange();
  void cbUpdateClick();
  void rbEveryClick();
  void cbFreqChange();
  void bbOkClick();
  void bbCancelClick();
  // The controls as a choice, and back (FormShow uses it).
  QXScheduleChoice Choice() const;
  void ShowChoice(const QXScheduleChoice& choice);

  // The language keys of the form's texts.
  static std::vector<std::string> TextKeys();

  QLabel* ZoneNameLabel() const { return lbSearchZoneName; }
  QCheckBox* UpdateBox() const { return cbUpdate; }
  QRadioButton* EveryButton() const { return rbEvery; }
  QRadioButton* AdvancedButton() const { return rbAdvanced; }
  QFrame* SimplePanel() const { return pSimple; }
  QSpinBox* NumBox() const { return edNum; }
  QComboBox* TypeBox() const { return cbType; }
  QFrame* AdvancedPanel() const { return pAdvanced; }
  QComboBox* FreqBox() const { return cbFreq; }
  QFrame* HourPanel() const { return pHour; }
  QSpinBox* HourBox() const { return edHour; }
  QFrame* WeeklyPanel() const { return gbWeekly; }
  // The weekday boxes, 0 Sunday ... 6 Saturday.
  QCheckBox* DayBox(int day) const { return CheckBox[day]; }
  QFrame* MonthlyPanel() const { return gbMonthly; }
  QComboBox* NumOfWeekBox() const { return cbNumOfWeek; }
  QComboBox* DayOfWeekBox() const { return cbDayOfWeek; }
  QPushButton* OkButton() const { return bbOk; }
  QPushButton* CancelButton() const { return bbCancel; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  // The builders, in the order the constructor calls them: the parts of
  // the head, of the two panels, the texts, the layout, the handlers.
  void BuildHead();
  void BuildSimplePanel();
  void BuildAdvancedPanel();
  void SetTexts();
  void LayOut();
  void ConnectHandlers();

  QLabel* lbSearchZone;
  QLabel* lbSearchZoneName;
  QLabel* lbText;
  QCheckBox* cbUpdate;
  QRadioButton* rbEvery;
  QRadioButton* rbAdvanced;
  QFrame* pSimple;
  QLabel* lbSimple;
  QSpinBox* edNum;
  QComboBox* cbType;
  QFrame* pAdvanced;
  QLabel* lbAdvanced;
  QComboBox* cbFreq;
  QFrame* pHour;
  QLabel* lbStartAt;
  QSpinBox* edHour;
  QLabel* lbStartAtH;
  QFrame* gbWeekly;
  QCheckBox* CheckBox[7];
  QFrame* gbMonthly;
  QComboBox* cbNumOfWeek;
  QComboBox* cbDayOfWeek;
  QLabel* lbOfEveryMonth;
  QPushButton* bbOk;
  QPushButton* bbCancel;
};

// The maker the main window hands the facade (QXUIParts::MakeScheduleEditor).
std::unique_ptr<QXScheduleEditor> MakeScheduleEditor();
