// The two windows the user-interface facade opens for its zone commands,
// each behind a small interface: the zone wizard's controller (new zone,
// change a zone) and the schedule editor. The program hands the facade
// makers of the real ones; tests hand it fakes or nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QXRecBlock;

// The zone wizard's controller. The facade makes it once, at construction,
// sets ServerName and SubjectArea from the options, and sets SimpleMode
// before each Start.
class QXZoneWizard {
 public:
  virtual ~QXZoneWizard() = default;
  // Opens the wizard: an empty name makes a new zone, any other name changes
  // that zone. defaults: the facade's places for a new zone (not owned; it
  // lives as long as the facade). Does nothing while the wizard is open.
  // Sets WasOpened.
  virtual void Start(const std::string& name, QXRecBlock* defaults) = 0;
  // The wizard is open (or about to open once a run ends).
  virtual bool IsOpen() const { return false; }

  // The simple places page replaces the classic select, folders and types
  // pages.
  bool SimpleMode = false;
  // The word-index server and the subject area a new zone gets.
  std::string ServerName;
  std::string SubjectArea;
  // Set by the first Start of the run and never cleared.
  bool WasOpened = false;
};

// The schedule editor of one zone (a modal form).
class QXScheduleEditor {
 public:
  virtual ~QXScheduleEditor() = default;
  // Shows the editor modally for the zone with its schedule text. True when
  // the user chose OK: schedule then holds the edited text. False leaves
  // schedule as it was.
  virtual bool Edit(const std::string& zone_name, std::string& schedule) = 0;
};

// What QXUInterface makes beside the data module. A missing maker means the
// command has nothing to open: NewZone and EditZone do nothing and
// WizardWasOpened answers false; EditSchedule answers false.
struct QXUIParts {
  // Called once, while the facade is constructed.
  std::function<std::unique_ptr<QXZoneWizard>()> MakeWizard;
  // Called on the first EditSchedule of a zone that exists.
  std::function<std::unique_ptr<QXScheduleEditor>()> MakeScheduleEditor;
};
