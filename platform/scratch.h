// The folder of this process's large temporary data: the converted parts of
// a message that wait on the disk while the message is stored whole (the
// spill file), and attachments written out for their converters. They can
// be hundreds of megabytes, so they go on the disk, in the user's cache
// folder, never in the runtime folder ($XDG_RUNTIME_DIR), which a desktop
// keeps in a small memory file system.
//
// Layout: "<cache>/fernwhistle/temp" (mode 0700, this user's, closed to
// others), where <cache> is $XDG_CACHE_HOME or ~/.cache, holds one folder per
// process, "<pid>-XXXXXX" (mode 0700, a unique name), and in it the file
// ".lock", which the process holds an exclusive flock on while it runs (each
// copy of this code, the program's and each plug-in's, makes its own). A
// process that is killed or stopped leaves its folder behind; the next
// process to start a run (or to make a folder of its own) removes every
// folder whose lock no process holds and whose pid no longer runs, so a
// second process beside it (fwtool beside the program, two zones updated at
// once) keeps its own. Where the cache folder cannot be made or is not this
// user's alone, the private temporary folder below $TMPDIR or /tmp takes its
// place, with the same layout; the runtime folder never does.
#pragma once

#include <string>
#include <string_view>

namespace plat::scratch {

// This process's folder (made on first use); empty when none can be made.
std::string Folder();
// A new unique folder (mode 0700) inside Folder(), its name starting with
// prefix; empty when it cannot be made.
std::string MakeFolder(std::string_view prefix);
// Removes the folders that processes no longer running left (their own
// contents with them); answers how many went.
int RemoveLeftovers();
// The folder the per-process folders are made in (made on first use).
std::string Root();

}  // namespace plat::scratch
