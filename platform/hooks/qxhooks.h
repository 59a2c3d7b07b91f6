// The three watchers that tell the main window what happens outside it: the
// hot key and the idle time of the X11 session, and changed folders
// (inotify). Each runs on a thread of its own with its own X connections or
// descriptors and hands every notification -- the hook's id and its text, 8-bit
// lines ended by CR LF -- to a callback on that thread. No Qt here; the
// program's side is QXHookManager (shell/Qxhooks.h).
//
// The key hook only watches: the X RECORD extension reports key presses
// without taking them, so the keys still reach the focused window. Where
// there is no X11 display, or the session is Wayland (RECORD there sees only
// X clients' keys, and the idle time misses input to Wayland programs), the
// key and idle hooks start nothing and log one line.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace plat::hooks {

enum HookId { kKeyHook = 0, kIdleHook = 1, kFileHook = 2 };

// Called on the hook's thread with the hook's id and the notification text.
using Notify = std::function<void(int hook_id, std::string text)>;

// Why the key hook or the idle hook cannot run in this session (no X11
// display, a Wayland session, the display cannot be opened, the server lacks
// the extension); empty when it can. Opens and closes a connection to ask.
std::string KeyHookUnavailable();
std::string IdleHookUnavailable();

// Key hook: mode 0 fires on Insert pressed twice with Ctrl held, any other
// mode on C pressed twice, the two presses within 500 ms. Then it reads the
// PRIMARY selection (at most 4 KiB, answered within a second; UTF-8 converted
// to Windows-1251, control characters made blanks) and notifies
// "ActiveWnd=<focused window>" CR LF "SelectedText=<text>". False (and a log
// line) when it cannot run or already runs.
bool QXKeyHookStart(Notify notify, int mode);
// Stops the key hook and waits for its thread; nothing when it is not running.
void QXKeyHookStop();
// Idle hook: polls the session's idle time every second; notifies "Idle=1"
// once the idle time reaches interval seconds and "Idle=0" at the next input.
bool QXIdleHookStart(Notify notify, int interval);
void QXIdleHookStop();

// Folder watch (one per process). values are "name=value" entries; only the
// values matter (for a name given twice, the first entry's value):
// "-<folder>" excludes that folder, "<folder>*" includes it and every folder
// below it (links to folders are not followed), any other value includes the
// folder alone; empty values are ignored. Every interval seconds (at least
// one) the changed folders, sorted and unique, go out as one notification of
// lines each ended by CR LF. A folder is changed when a file in it is
// created, deleted, renamed, written or touched. A folder that cannot be
// watched is left out with a log line. False when a watch already runs.
bool FileWatchStart(Notify notify, const std::vector<std::string>& values, int interval);
// Stops the watch at once (also when nothing changed) and waits for its
// thread; nothing when none runs.
void FileWatchStop();

// The folders entries stand for, appended to result: "<folder>*" is the folder
// and every folder below it (AddFolderTree), anything else the entry as
// written.
void ExpandFolderSpecs(const std::vector<std::string>& entries, std::vector<std::string>& result);
// folder as written, then every folder below it (a "/" added between only
// when folder does not end with one); links to folders are not followed.
void AddFolderTree(const std::string& folder, std::vector<std::string>& result);
// The folders a watch of values watches: the included ones without those
// excluded (exact, case-sensitive compare), sorted, unique.
std::vector<std::string> WatchedFolders(const std::vector<std::string>& values);

// What QXHookManager drives: the functions above, or a test's fake.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual bool KeyHookStart(const Notify& notify, int mode) = 0;
  virtual void KeyHookStop() = 0;
  virtual bool IdleHookStart(const Notify& notify, int interval) = 0;
  virtual void IdleHookStop() = 0;
  virtual bool FileWatchStart(const Notify& notify, const std::vector<std::string>& values, int interval) = 0;
  virtual void FileWatchStop() = 0;
  // Why the hook of that id cannot run here; empty when it can.
  virtual std::string Unavailable(int hook_id) = 0;
};
// The real watchers.
Backend& SystemBackend();

}  // namespace plat::hooks
