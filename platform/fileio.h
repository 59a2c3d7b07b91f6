// Whole-file reads, atomic replacement under a lock, private temporary files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace plat::fileio {

enum class IoStatus { Ok, NotFound, AccessDenied, Error };

IoStatus IoStatusFromErrno(int err);

// Reads a whole file; fails with Error when it is larger than max_bytes.
IoStatus ReadFile(const std::string& path, std::string& out, uint64_t max_bytes = UINT64_MAX);

// Replaces the file's contents at once: the data goes to a unique temporary
// file in the same folder, is flushed to disk, then renamed over path, so a
// reader sees the old or the new contents, never half of them.
IoStatus WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0644);

// Writes a private file (mode 0600) in one go, never through a link; with
// exclusive the file must not exist yet, else an existing one is truncated.
// A file that could not be written whole is removed again.
bool WritePrivateFile(const std::string& path, std::string_view data, bool exclusive);

// An exclusive advisory lock on "<path>.lock" (created when missing), held
// for the object's life. Writers of one file serialise on it.
class FileLock {
 public:
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  IoStatus status() const { return status_; }

 private:
  int fd_ = -1;
  IoStatus status_ = IoStatus::Error;
};

// Read-modify-write of one file under its lock. edit gets the current
// contents (empty and existed=false when the file is missing) and answers
// whether to write them back.
IoStatus UpdateFile(const std::string& path, const std::function<bool(std::string& data, bool existed)>& edit,
                    mode_t mode = 0644);

// Creates a folder and its missing parents.
IoStatus MakeDirs(const std::string& path, mode_t mode = 0755);

// What tells one state of a file from another: its identity, size and
// modification time.
struct FileStamp {
  uint64_t dev = 0, ino = 0;
  int64_t size = -1;
  int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
// False when path is not a regular file (links followed).
bool StampOf(const std::string& path, FileStamp& stamp);

bool FileExists(const std::string& path);  // a regular file (links followed)
bool DirExists(const std::string& path);   // a folder (links followed)
// A regular file (links followed) that this user may run.
bool IsExecutableFile(const std::string& path);

// A new empty file with a unique name in the private temporary folder;
// returns its path (empty on failure).
std::string CreateTempFile(std::string_view prefix, std::string_view suffix = "");
// A new unique private folder (mode 0700) below the private temporary folder.
std::string CreateTempDir(std::string_view prefix);

}  // namespace plat::fileio
