// QXUInterface: the user-interface facade, the one object between the
// program's windows and the index engine. It builds the data module, the
// options, the zone wizard's controller and the query history, selects the
// language file, and gives the windows what they need in their own terms:
// zone names, hints and flags, process-state texts, sorting of result lists,
// and the zone commands (new, edit, schedule, update, rebuild, delete, stop)
// with the one test that decides whether such a command may run now.
//
// The main window makes it first thing and keeps it in UInterface. GUI
// thread only. Where the data module does not exist (before construction
// ended, after destruction began) every operation answers as its comment
// says and does nothing else.
#pragma once

#include <QStringList>
#include <memory>
#include <string>

#include "core/Qxdatabase.h"
#include "core/Qxidlist.h"
#include "core/Qxobject.h"
#include "core/Qxtext.h"
#include "core/Recs.h"
#include "search/Qxdatamodule.h"
#include "shell/Qxuiparts.h"
#include "winbase/Qxoptions.h"

class QXSubjectArea;
class QXUIForm;

class QXUInterface;
// The one facade: set by the main window that made it, null outside its
// life.
extern QXUInterface* UInterface;
// The zone wizard's controller the facade made; null outside its life.
extern QXZoneWizard* WizControl;
// When the facade was made (the schedule test of "once after each start"
// reads it).
extern QXDateTime ProgramStartTime;

// The diagnostic switches of a command line (arguments after the program):
// "/DEBUG_FAILED_FILES" sets DebugFailedFiles, "/DEBUG_DESCLIST" sets
// DebugDescList, each written with "/" and in any case; both are cleared
// first.
void ApplyDebugSwitches(const QStringList& arguments);

class QXUInterface : public QXObject {
 public:
  // Process states of the data module and their text keys.
  static constexpr const char* kStateKeys[] = {"PRC_NOTHING", "PRC_PREVIEW", "PRC_INDEX", "PRC_UPDATE",
                                               "PRC_QUERY",   "PRC_BUSY",    "PRC_EXTEND"};
  // main_window: owns the message boxes of the zone commands and gets the
  // data module's events (may be null: no events, boxes without an owner).
  // mode: kept for the options store's caller (1 from the main window).
  // Builds, in this order: the debug switches from the program's command
  // line, the data module (TheDataModule) with the main window's Notify as
  // its event callback and the language texts as its lookup, the wizard
  // controller, the options (a first run stores them), the language file
  // named by DefaultLanguage (unless one was chosen already), the subject
  // area CurrentSA with its localized field titles, the history, the user's
  // folders and the default place of a new zone (the XDG documents folder,
  // when it exists). "Configuration failed !" (caption "Error") when no
  // settings were found. Deletes the program's own log.
  QXUInterface(QXUIForm* main_window, int mode, QXUIParts parts = {});
  // Saves the options, ends the wizard and the data module, writes the
  // history.
  ~QXUInterface() override;
  QXUInterface(const QXUInterface&) = delete;
  QXUInterface& operator=(const QXUInterface&) = delete;

  // --- History
  // strings = the history (newest first) and then the text of
  // "CMD_CLEARLIST".
  void FillHistory(QXStrings& strings) const;
  // The text of "CMD_CLEARLIST" empties the history. Any other text goes to
  // the front unless the history holds it already (case ignored); then the
  // history is cut to the option HistoryLength.
  void AddToHistory(const std::string& text);
  const QXStrings& History() const { return history_; }

  // --- Zones
  // strings = every zone name in the data module's order (empty names
  // skipped); unchanged without the data module.
  void GetZoneNames(QXStrings& strings) const;
  // The zone's statistics record (owned by the zone); null for no zone.
  QXDbStat* GetZoneInfo(const std::string& name) const;
  // The zone's hint from the text of "MAIN_HintSearchZone"; empty without
  // the data module.
  std::string GetZoneHint(const std::string& name) const;
  // The zone's flag word (kZoneExternal ... of core/Qxdatabase.h); 0 for no zone.
  int GetZoneFlags(const std::string& name) const;
  // The data module's process state, an index of kStateKeys; 0 without it.
  int GetProcessState() const;
  // The language text of the state's kStateKeys entry; empty for any other
  // state.
  std::string ProcessStateText() const;

  // --- Subject area and sorting
  // The subject area named by the option CurrentSA, looked up now; null
  // without the data module or when none has that name.
  QXSubjectArea* GetSubjectArea() const;
  // The name of the first field whose title is title; title itself
  // otherwise.
  std::string SortFieldByTitle(const std::string& title) const;
  // SortFieldTitle (search/Qxresults.h) over that subject area: the text
  // of "SORT_Relevancy" stays as it is; a field name gives its title;
  // anything else "NOTHING" (the data module's "leave unsorted").
  std::string SortTitleByField(const std::string& name) const;
  // For each field of the area: the text of "<FIELD>_TITLE", when there is
  // one, becomes its title. Null: nothing.
  void LocalizeFieldTitles(QXSubjectArea* area);

  // --- The engine-busy test
  // Something runs that a zone command or closing the program must wait
  // for: the data module's process state is not idle, a zone operation of
  // the data module is in progress (no search sets the state, and an update
  // is idle between its preview and its index run), the browser's search
  // runs (BrowserBusy), or the facade itself is busy (Busy).
  bool EngineBusy() const;
  // The test before every zone command; false after a warning:
  // configuration failed ("MSG_ERR_CONFIG", no owner); an operation running
  // ("MSG_FMAREA_PROCESS"); the facade busy ("MSG_CANT_PERFORM_OP").
  bool CanOperate();

  // --- Zone commands (callers test CanOperate first where the main window
  // says so)
  // Opens the wizard for a new zone: simple mode when no zone exists or the
  // option bit kSimpleWizard is set; otherwise the default places are emptied
  // first, for the rest of the run.
  void NewZone();
  // Opens the wizard on an existing zone (after CanOperate).
  void EditZone(const std::string& name);
  // Opens the schedule editor on the zone; OK stores the text in the zone's
  // database.ini. False for no zone, no editor, or Cancel.
  bool EditSchedule(const std::string& name);
  // Sets StopRequested and lets pending events run.
  void Stop();
  // True when the zone's word index reported damage
  // ("QXDataServerErrors.log" in its folder).
  bool HasServerErrors(const std::string& name) const;
  // Clears StopRequested; a damaged zone is rebuilt first (and left alone
  // when that fails); then the data module's update (preview, then index
  // run). False when nothing ran.
  bool UpdateZone(const std::string& name);
  // Empties the zone's record store and word index in place, keeping its
  // folder, places, data sources, server, subject area, schedule and last
  // update. False, the zone as it was, when that fails or there is no zone.
  bool RebuildZone(const std::string& name);
  // Drops the zone. Refused (false) for no zone, for a zone open in the
  // engine ("MSG_FMAREA_DELETE" unless quiet) and while the zone wizard is
  // open ("MSG_FMAREA_WIZARD" unless quiet); unless quiet, asks "<text of
  // MSG_FAREA_DELETE_CONFIRM> <name>?" first, Cancel answering false.
  bool DeleteZone(const std::string& name, bool quiet);
  // Takes in the zones other processes (fwtool) made or dropped, while
  // nothing runs here; true when the zone list changed.
  bool ReloadZoneList();
  // The language text a window shows for a zone that answered status: the
  // zone statuses (locked, busy, read-only, interrupted, disk full, write
  // failed, files of a zone in the way, damaged) their own text, a failed
  // write followed by where it left the update (rolled back, not yet, ...,
  // as the zone's journals show); any other status the text of
  // "MSG_ERR_OPENBASE".
  std::string ZoneStatusText(int status, const std::string& zone) const;
  // ZoneStatusText of the data module's last failed zone operation; empty
  // when the last one did not fail.
  std::string LastFailureText() const;
  // Why the last UpdateZone, RebuildZone, DeleteZone or EditSchedule was
  // refused or failed (LastFailureText); empty when it was not, or when the
  // user stopped or cancelled it.
  std::string RefusalText() const;
  // Writes why into the zone's log ("database.log").
  void LogRefusal(const std::string& name) const;
  bool WizardWasOpened() const { return wizard_ && wizard_->WasOpened; }
  bool WizardOpen() const { return wizard_ && wizard_->IsOpen(); }
  // The second argument of "/R": nothing is done with it; 0.
  int RunCommand(const std::string& text);

  // --- Parts
  QXOptions* Options() const { return options_.get(); }
  QXDataModule* DataModule() const { return data_module_.get(); }
  QXZoneWizard* Wizard() const { return wizard_.get(); }
  QXUIForm* MainWindow() const { return main_window_; }
  // The places a new zone starts with in the wizard ("DescInclude").
  QXRecBlock& DefaultInclude() { return default_include_; }

  int Mode;
  // No settings in either registry root: every zone command is refused.
  bool ConfigFailed = false;
  // True while the facade is made or destroyed; the search report sets it
  // while it builds a report. Zone commands are refused meanwhile.
  bool Busy = true;
  // The user's documents folder and local data folder ($XDG_DATA_HOME).
  std::string DocumentsFolder;
  std::string LocalDataFolder;

 private:
  QXUIForm* main_window_;
  QXUIParts parts_;
  std::unique_ptr<QXDataModule> data_module_;
  std::unique_ptr<QXZoneWizard> wizard_;
  std::unique_ptr<QXScheduleEditor> schedule_editor_;
  std::unique_ptr<QXOptions> options_;
  QXRecBlock default_include_{"DescInclude"};
  QXStrings history_;
};

// The registry key of the query history (under HKEY_CURRENT_USER).
std::string HistoryKey();

// A zone's flag word for a window: through the facade while there is one,
// else from the data module (TheDataModule), else 0.
int ZoneFlagsOf(const std::string& zone);
