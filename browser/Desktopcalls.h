// The desktop services the browser's commands use (open, explore, start a
// program, file types and their applications), behind one interface: the
// program uses the session's own (platform/desktop.h, process.h); tests
// install a recorder. Paths are the OS's bytes; every program is started
// with an argument vector.
#pragma once

#include <string>
#include <vector>

#include "platform/desktop.h"

class QXDesktopCalls {
 public:
  virtual ~QXDesktopCalls() = default;
  // A file, folder or openable URL with the desktop's default program.
  virtual bool Open(const std::string& target);
  // A folder in the file manager.
  virtual bool Explore(const std::string& folder);
  // A program with its arguments; argv[0] is a path or a name looked up on
  // the PATH.
  virtual bool Start(const std::vector<std::string>& argv);
  // The MIME type of a file by its name; empty when unknown.
  virtual std::string MimeType(const std::string& file);
  // The Exec value of the type's default application; empty when none.
  virtual std::string DefaultExec(const std::string& mime);
  // Whether the type's default application needs a terminal.
  virtual bool DefaultTerminal(const std::string& mime);
  // The applications that can open the type, the default first.
  virtual std::vector<plat::desktop::Application> Applications(const std::string& mime);
};

// The calls in use (the session's unless a test installed others).
QXDesktopCalls& DesktopCalls();
// Installs calls (null: the session's again); answers the ones before.
QXDesktopCalls* SetDesktopCalls(QXDesktopCalls* calls);

// Runs a command a data source gave for one of its documents, never
// through a shell: a command that names an existing file opens that file
// with the desktop; otherwise it is split by the Exec quoting rule and
// started only when its program is an executable file in the program's
// own folder. Anything else is logged and not run. False when nothing ran.
bool RunSourceCommand(const std::string& command);
// Starts a source's explore program, alone, when it is an executable file;
// anything else is logged and not run.
bool RunExploreApplication(const std::string& program);

// A copy of file in a private folder of its own (same file name) below the
// opened copies' folder (plat::fileio::CreateOpenedCopyDir): a part extracted
// for opening outlives the answer that made it and the program itself, for
// the program that opens it. Empty when the copy failed.
std::string KeepForOpening(const std::string& file);
// Removes the folders KeepForOpening made (tests).
void RemoveKeptFiles();
