// TFAbout: the about box ("FAbout", not modal): the product's name, tag
// line, version and build, company and copyright, a home-page link (the
// installation value "HomePage", opened only as an http or https address), a
// contact link ("mailto:" + "ABOUT_Fmail"), and the button that shows the one
// TFSysInfo modally. The main window's schedule stays paused while the box is
// shown.
#pragma once

#include <QDialog>
#include <QLabel>
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "winbase/Linklabel.h"

class QFrame;
class QPushButton;
class TFSysInfo;

// What the about box needs of the main window: one pause of the schedule
// timer while the box is shown. The main window counts pauses (the wizard,
// the options dialog, its own tick ...) and runs the timer at a count of 0,
// so pauses nest and none of them can switch the timer on early.
class QXScheduleControl {
 public:
  virtual ~QXScheduleControl() = default;
  virtual void PauseSchedule() = 0;
  virtual void ResumeSchedule() = 0;
};

class TFAbout : public QDialog {
  Q_OBJECT

 public:
  // schedule (may be null, or given later) must outlive the box.
  explicit TFAbout(QXScheduleControl* schedule = nullptr, QWidget* parent = nullptr);
  ~TFAbout() override;

  // The schedule the box pauses; while the box is shown, the pause moves
  // to the new one.
  void SetScheduleControl(QXScheduleControl* schedule);

  // The report window, made on the first click of btSysInfo; null before.
  TFSysInfo* SysInfo() const { return sysinfo_.get(); }

  QLabel* NameLabel() const { return Label1; }
  QLabel* TagLineLabel() const { return Label2; }
  QLabel* VersionLabel() const { return Label3; }
  QLabel* BuildLabel() const { return lbBuild; }
  QLabel* CompanyLabel() const { return Label5; }
  QLabel* CopyrightLabel() const { return lbCopyRight; }
  TLinkLabel* HomePageLink() const { return lbHomePage; }
  TLinkLabel* MailLink() const { return Label7; }
  // The coloured bar under the tag line.
  QFrame* BarPanel() const { return Panel1; }
  // The logo and the four document pictures, top to bottom.
  std::array<QLabel*, 5> Pictures() const { return {Image2, Image3, Image4, Image5, Image6}; }
  QPushButton* SysInfoButton() const { return btSysInfo; }
  QPushButton* OkButton() const { return btOK; }

 public slots:
  void btOKClick();
  void btSysInfoClick();
  void lbHomePageClick();
  void Label7Click();

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void Pause(bool on);

  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* lbBuild;
  QLabel* Label5;
  QFrame* Panel1;
  QLabel* lbCopyRight;
  TLinkLabel* lbHomePage;
  TLinkLabel* Label7;
  QLabel* Image2;
  QLabel* Image3;
  QLabel* Image4;
  QLabel* Image5;
  QLabel* Image6;
  QPushButton* btSysInfo;
  QPushButton* btOK;

  QXScheduleControl* schedule_;
  bool paused_ = false;
  std::unique_ptr<TFSysInfo> sysinfo_;
};

// The program's about box, made at start-up after the main window.
extern TFAbout* FAbout;

// The installation's home-page address: the value "HomePage" of the
// program's key in HKEY_LOCAL_MACHINE.
std::string HomePageAddress();
// True for an http:// or https:// address (scheme without regard to case).
bool IsWebAddress(std::string_view address);
