// Starting another program: always with an argument vector handed to the
// program itself (no shell, no command line to split), without waiting for
// it, and without touching this process's working folder, which other
// threads share.
#pragma once

#include <string>
#include <vector>

namespace plat::process {

// Starts the program file argv[0] (a path, not looked up in PATH) with argv
// as its arguments, in working folder dir (this process's own when dir is
// empty); its standard input reads /dev/null. The program's end is collected
// in the background, so it leaves no zombie. False when it could not be
// started (empty argv, a missing or non-executable file, a missing folder).
bool Start(const std::vector<std::string>& argv, const std::string& dir);

// This process's id.
int CurrentId();
// Whether a process of that id runs (one of another user counts).
bool IsRunning(int pid);

// The threads of this process named name (a library names its threads:
// Qt's thread pools "Thread (pooled)").
int ThreadsNamed(const std::string& name);
// Waits, at most max_ms, until no thread of that name is left: a library
// that deletes its thread objects before the threads have ended leaves them
// to finish their clean-up, which a process exiting meanwhile cuts short.
void LetThreadsEnd(const std::string& name, int max_ms);

// Work the process gave up waiting for: a data-source call or a read-ahead
// thread left inside a system call that may never return (a listing of a
// folder whose network or FUSE server stopped answering). Such work may come
// back at any moment and runs on with what it holds, so its owner keeps that
// alive (shared) and the process never runs its static destructors under it
// (EndMain). AbandonWork when one is given up, AbandonedWorkEnded when it
// returns.
void AbandonWork();
void AbandonedWorkEnded();
int AbandonedWork();
// Waits until no abandoned work runs; false when some still does after
// timeout_ms.
bool WaitForAbandonedWork(int timeout_ms);
// The end of main: answers code while no abandoned work runs (main then
// returns it); otherwise flushes the standard streams and ends the process
// at once with code, so that neither static destructors nor the unloading of
// the plug-ins run under work that may still come back. A thread blocked in
// the kernel ends with the process (one in a FUSE call the process cannot
// take back keeps the process's slot until its server answers: the kernel's
// rule, not this program's).
int EndMain(int code);

}  // namespace plat::process
