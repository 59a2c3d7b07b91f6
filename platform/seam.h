// The fault seam for tests: the environment value FW_FAULT makes file
// operations of the process fail or end it at a chosen count, so a test can
// stop a run at every write it makes.
//   FW_FAULT=exit@N     the N-th counted operation ends the process at once
//                       (_exit(kExitCode)), as a crash would
//   FW_FAULT=enospc@N   from the N-th counted operation on, every one that
//                       needs new space (a write that extends a file, a new
//                       file, a link) fails with ENOSPC
//   FW_FAULT=eio@N      the N-th counted operation fails with EIO
//   FW_FAULT=eioall@N   every counted operation from the N-th on fails with
//                       EIO (a device that keeps failing)
//   FW_FAULT_FILE=NAME  (with one of the above) only the writes, syncs and
//                       truncations of RandomFile on the file whose name is
//                       NAME are counted and fail (a device that fails one
//                       file); other operations neither count nor fail
//   FW_FAULT=eiometa@N  the N-th rename or removal of a file (counted on
//                       their own) fails with EIO
//   FW_FAULT=readeio@NAME  every read of a file whose name (without its
//                       folder) is NAME fails with EIO: reads by call, whole-
//                       file reads, a converter's reads of a document
//                       (QXDocFile), and mappings (which such a file does not
//                       get, so its readers read by call); nothing is counted;
//                       with FW_FAULT_AFTER=N the first N reads of the file
//                       still succeed (a sector that fails halfway through)
//   FW_FAULT=mapeio@NAME  reads by call of a file whose name is NAME go as
//                       they would, but every read of its mapping faults as
//                       under a disk that cannot read a page (SIGBUS) while
//                       the file keeps its size; its readers read in place
//                       from their first read; nothing is counted
//   FW_FAULT=hang@DIR   DIR (an absolute path) stands for a folder whose file
//                       system stopped answering: the walk of an index run
//                       does not take it for a folder on a local disk (it
//                       lists it where a hung call can be given up), and each
//                       listing of it (by the file system source and by an
//                       update's read-ahead) blocks in HangIfAsked, whatever
//                       the call's cancel flag says, until ReleaseHangs or
//                       kHangMs; each hang that begins writes "fault seam:
//                       the listing of DIR hangs" to stderr
//   FW_FAULT=stats      nothing fails: every stat call of the code (Stat,
//                       Lstat, Fstat, FstatAt below, which the platform layer,
//                       the engine and the plug-ins call instead of the
//                       system's) is counted, in StatCalls; the counted
//                       operations below are not counted
// Counted operations: writes, syncs and truncations of RandomFile, whole-file
// writes (and their syncs), renames, removals and links of fileio, folder syncs (exit@N skips
// the syncs: a process that ends leaves the files as they were before the
// sync). One counter serves the program and every plug-in's copy of this
// code. Without FW_FAULT nothing is counted and nothing fails.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace plat::seam {

inline constexpr int kExitCode = 86;
// The longest a listing hangs (hang@DIR): a test whose program does not give
// the listing up fails after this rather than waiting for ever.
inline constexpr int kHangMs = 30000;

enum class Op {
  Overwrite,  // a write inside the file's present length
  Extend,     // a write that may need new space (past the end, a new file)
  Sync,
  Truncate,
  Meta,       // rename, remove, link, folder sync
  Allocate,   // a link or a new directory entry that needs space
};

// Whether FW_FAULT is in force with a fault (cheap; read once per process);
// not for FW_FAULT=stats, which only counts.
bool Armed();
// Called before each counted operation: 0 to go on, or the errno the
// operation must fail with. Ends the process at an exit point.
int Check(Op op);
// The same for an operation on the file at path (FW_FAULT_FILE).
int Check(Op op, const std::string& path);
// Whether this read of the file at path must fail (readeio@NAME, counting
// its reads for FW_FAULT_AFTER); cheap when the seam is not armed.
bool ReadFails(const std::string& path);
// Whether reads of the file at path are faulted at all (it gets no mapping).
bool ReadFaulted(const std::string& path);
// Whether the mapping of the file at path must fail every read (mapeio@NAME).
bool MapFaulted(const std::string& path);
// Reads FW_FAULT again and starts counting from 0 (a test's forked child).
void Reload();
// Counted operations since the last Reload.
int64_t Count();

// The stat calls of files and folders, counted under FW_FAULT=stats (by
// every copy of this code in one counter), then made as the system's.
void CountStat();
inline int Stat(const char* path, struct stat* st) {
  CountStat();
  return ::stat(path, st);
}
inline int Lstat(const char* path, struct stat* st) {
  CountStat();
  return ::lstat(path, st);
}
inline int Fstat(int fd, struct stat* st) {
  CountStat();
  return ::fstat(fd, st);
}
inline int FstatAt(int dirfd, const char* name, struct stat* st, int flags) {
  CountStat();
  return ::fstatat(dirfd, name, st, flags);
}
// Stat calls counted since the last Reload (0 unless FW_FAULT=stats).
int64_t StatCalls();

// hang@DIR: true for DIR (trailing separators aside).
bool Hangs(const std::string& folder);
// Blocks while a listing of folder hangs (hang@DIR for this folder): until
// ReleaseHangs, or kHangMs. Returns at once for any other folder.
void HangIfAsked(const std::string& folder);
// Ends every hang, those under way and those to come.
void ReleaseHangs();
// Listings blocked in HangIfAsked now.
int Hanging();

}  // namespace plat::seam
