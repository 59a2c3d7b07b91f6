// Rules of the main window that need no window: the schedule timer's pause
// counter, the verify timer's growing interval, the tray hint, the text of
// an index run's end, and when the zone boxes are refilled. No Qt.
#pragma once

#include <string>

#include "core/Qxtext.h"

// Whether the schedule timer runs: from Start (the end of the main window's
// creation) until Close (the window closes), while no one holds it paused.
// Every Pause is matched by one Resume; Resume never takes the count below
// 0, so a Resume without its Pause changes nothing, and a close while paused
// stops it for good.
class QXScheduleSwitch {
 public:
  void Start() { started_ = true; }
  void Close() { closed_ = true; }
  void Pause() { ++pauses_; }
  void Resume() {
    if (pauses_ > 0) --pauses_;
  }
  bool Running() const { return started_ && !closed_ && pauses_ == 0; }
  int Pauses() const { return pauses_; }
  bool Closed() const { return closed_; }

 private:
  bool started_ = false;
  bool closed_ = false;
  int pauses_ = 0;
};

// The verify timer's interval after a tick: doubled while below three hours
// (1, 2, 4 ... seconds; it settles at 16,384 s).
int NextVerifyInterval(int ms);

// The tray icon's hint: caption, " - " and the state text; while something
// runs (state not 0) also a blank and the zone of the status bar; while a
// zone is indexed (state 2) also a blank and position * 100 / maximum
// followed by "%" (0 for a maximum of 0), or, when done_text is given (a
// run whose total is not known), done_text in place of the share.
std::string TrayHintText(const std::string& caption, const std::string& state_text, int state, const std::string& zone,
                         int position, int maximum, const std::string& done_text = std::string());

// How an index run ended, as the main window and the wizard say it.
struct QXRunEnd {
  std::string Zone;
  int Added = 0, Changed = 0, Deleted = 0, Failed = 0;
  int NotRead = 0;  // folders and document parts that could not be read
  bool Stopped = false;
};
// The counts, joined by ", " ("MAIN_RunAdded" ... "MAIN_RunNotRead"):
// every one (whole), or only those that are not 0, "MAIN_RunNothing" when
// all are.
std::string RunCountsText(const QXRunEnd& r, bool whole);
// The zone and the counts: "MAIN_RunDone", or "MAIN_RunStopped" for a run
// the user stopped.
std::string RunEndText(const QXRunEnd& r, bool whole);

// Whether a zone box must be refilled: its items are not the names (in the
// order the box shows them).
bool ZoneItemsDiffer(const QXStrings& items, const QXStrings& names);
// The names as a zone box lists them: sorted in the display order of the
// code page.
QXStrings SortedZoneNames(const QXStrings& names);
