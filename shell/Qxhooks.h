// QXHookManager: starts and stops the hot-key, idle and folder-watch hooks by
// name ("KeyHook", "IdleHook", "FileHook") and hands their notifications to
// one receiver (the main window) as QXHookEvent, posted from the hooks'
// threads and delivered on the GUI thread. ReadNotification turns an event
// back into the hook's name and its name=value lines.
#pragma once

#include <QEvent>
#include <string>
#include <string_view>

#include "core/Qxtext.h"

class QObject;
namespace plat::hooks {
class Backend;
}

// One notification: the hook's id (0 "KeyHook", 1 "IdleHook", 2 "FileHook")
// and its text, 8-bit lines ended by CR LF. "SelectedText" is Windows-1251;
// "FileHook" folder names are the OS's bytes.
class QXHookEvent : public QEvent {
 public:
  QXHookEvent(int hook_id, std::string text);
  // The event type, registered once.
  static QEvent::Type EventType();
  int HookId() const { return hook_id_; }
  const std::string& Text() const { return text_; }

 private:
  int hook_id_;
  std::string text_;
};

class QXHookManager {
 public:
  // receiver gets every notification; it must outlive the manager. Without a
  // backend the real hooks run.
  explicit QXHookManager(QObject* receiver, plat::hooks::Backend* backend = nullptr);
  // Stops every hook still started.
  ~QXHookManager();
  QXHookManager(const QXHookManager&) = delete;
  QXHookManager& operator=(const QXHookManager&) = delete;

  // Starts a hook (a started one is stopped first): "KeyHook" with the value
  // "HotKey" ("CtrlInsIns" mode 0, anything else mode 1), "IdleHook" with
  // "Interval" in seconds, "FileHook" with "Interval" and the folder
  // specifications (plat::hooks::FileWatchStart). False, with nothing
  // started, for an unknown name, an interval that is not a number (a log
  // line), or a hook that cannot run here. Never throws.
  bool Start(const std::string& name, QXStrings values);
  // Stops a started hook; nothing for one that is not started.
  void Stop(const std::string& name);
  bool Started(const std::string& name) const;

  // The hook's name of a notification, and its lines in values (split at
  // CR LF, bytes kept). Another event: "Not hook message!" and the empty
  // name; an unknown id: "Invalid hook id!" and the empty name.
  std::string ReadNotification(QEvent* message, QXStrings& values);

  // True when the hook cannot run in this session (no X11 display, a
  // Wayland session, a server without the extension it needs).
  static bool Unavailable(const std::string& name, plat::hooks::Backend* backend = nullptr);
  // The tooltip the options dialog gives the hook's controls:
  // "OPTIONS_HookUnavailable" when the hook cannot run, else empty.
  static std::string UnavailableHint(const std::string& name, plat::hooks::Backend* backend = nullptr);

 private:
  QObject* receiver_;
  plat::hooks::Backend* backend_;
  QXStrings started_;
};

// 0 "KeyHook", 1 "IdleHook", 2 "FileHook"; any other id shows "Invalid hook
// id!" and answers the empty name.
std::string HookNameOf(int id);
// The id of a hook's name (exact compare); any other name shows "Invalid hook
// name!" and answers -1.
int HookIdOf(const std::string& name);

// The value of the first entry named name (names compared without regard to
// case) in a list of name=value entries; empty when missing.
std::string HookValue(const QXStrings& values, std::string_view name);
// The query of a hot-key notification: "SelectedText" without blanks and
// control characters at its ends, in double quotes when it holds a blank
// (and then with its own quotation marks made blanks: it is one phrase).
std::string HotKeySearchText(const QXStrings& values);
