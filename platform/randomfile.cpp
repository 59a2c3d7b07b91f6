#include "platform/randomfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>
#include <vector>

#include "platform/mapguard.h"
#include "platform/readfail.h"
#include "platform/seam.h"

namespace plat {

namespace {
// The seam's verdict on a write of n bytes at offset (only asked while a
// test has armed it).
int SeamWrite(int fd, const std::string& path, uint64_t offset, size_t n) {
  if (!seam::Armed()) return 0;
  struct stat st;
  // The seam's own call, never counted.
  const bool extends = ::fstat(fd, &st) != 0 || offset + n > static_cast<uint64_t>(st.st_size);
  return seam::Check(extends ? seam::Op::Extend : seam::Op::Overwrite, path);
}
}  // namespace

RandomFile& RandomFile::operator=(RandomFile&& o) noexcept {
  if (this != &o) {
    Close();
    fd_ = o.fd_;
    map_ = o.map_;
    map_size_ = o.map_size_;
    mapping_ = std::move(o.mapping_);
    windows_ = std::move(o.windows_);
    read_only_path_ = std::move(o.read_only_path_);
    path_ = std::move(o.path_);
    error_ = o.error_;
    o.fd_ = -1;
    o.map_ = nullptr;
    o.map_size_ = 0;
  }
  return *this;
}

fileio::IoStatus RandomFile::Open(const std::string& path, Mode mode, mode_t perms) {
  Close();
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::ReadOnly:
      flags |= O_RDONLY;
      break;
    case Mode::ReadWrite:
      flags |= O_RDWR;
      break;
    case Mode::Create:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    case Mode::Replace:
      flags |= O_RDWR | O_CREAT | O_EXCL;
      if (const int e = seam::Check(seam::Op::Allocate, path)) {
        error_ = fileio::NoteFailedCall(e, path + " could not be made");
        return fileio::IoStatusFromErrno(e);
      }
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        error_ = fileio::NoteFailedCall(errno, path + " could not be removed");
        return fileio::IoStatusFromErrno(error_);
      }
      break;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags, perms);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error_ = errno;
    // A file to be written that cannot be opened or made is named for the
    // failure reported further up (one that is not there is the caller's
    // to tell).
    if (mode != Mode::ReadOnly && error_ != ENOENT)
      fileio::NoteFailedCall(error_, path + " could not be " + (mode == Mode::ReadWrite ? "opened" : "made"));
    return fileio::IoStatusFromErrno(error_);
  }
  struct stat st;
  if (plat::seam::Fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fileio::IoStatus::Error;
  }
  fd_ = fd;
  path_ = path;
  if (mode == Mode::ReadOnly) read_only_path_ = path;
  return fileio::IoStatus::Ok;
}

void RandomFile::Close() {
  Unmap();
  read_only_path_.clear();
  path_.clear();
  if (fd_ >= 0) {
    ::close(fd_);  // also drops a flock held through this open
    fd_ = -1;
  }
}

int64_t RandomFile::Size() const {
  struct stat st;
  if (fd_ < 0 || plat::seam::Fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t RandomFile::ReadAt(uint64_t offset, void* buf, size_t n) const {
  if (fd_ < 0 || offset > static_cast<uint64_t>(INT64_MAX)) {
    errno = EBADF;
    return -1;
  }
  if (seam::Armed() && seam::ReadFails(path_)) {
    readfail::Note(path_, EIO);
    errno = EIO;
    return -1;
  }
  auto* p = static_cast<char*>(buf);
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      readfail::Note(path_, e);
      errno = e;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(done);
}

bool RandomFile::WriteAt(uint64_t offset, const void* buf, size_t n) {
  if (fd_ < 0 || offset > static_cast<uint64_t>(INT64_MAX)) return Fail(EBADF);
  if (const int e = SeamWrite(fd_, path_, offset, n)) return Failed(e, "written");
  const auto* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return Failed(errno, "written");
    }
    if (r == 0) return Failed(ENOSPC, "written");
    done += static_cast<size_t>(r);
  }
  return true;
}

bool RandomFile::Sync() {
  if (fd_ < 0) return Fail(EBADF);
  if (const int e = seam::Check(seam::Op::Sync, path_)) return Failed(e, "synced");
  int r;
  do {
    r = ::fdatasync(fd_);
  } while (r != 0 && errno == EINTR);
  return r == 0 ? true : Failed(errno, "synced");
}

bool RandomFile::Truncate(uint64_t size) {
  if (fd_ < 0) return Fail(EBADF);
  if (const int e = seam::Check(seam::Op::Truncate, path_)) return Failed(e, "cut to its length");
  int r;
  do {
    r = ::ftruncate(fd_, static_cast<off_t>(size));
  } while (r != 0 && errno == EINTR);
  return r == 0 ? true : Failed(errno, "cut to its length");
}

bool RandomFile::Failed(int err, const char* what) {
  // Named for whoever reports the failure further up (plat::fileio's
  // failed calls).
  fileio::NoteFailedCall(err, path_ + " could not be " + what);
  return Fail(err);
}

void RandomFile::AdviseRandom() {
  if (fd_ >= 0) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_RANDOM);
}

// What the reads of each 64 KiB window of a mapping answered "not in place"
// have cost (see ReadInPlace): a short read counts 1 and every 8 KiB it
// copies 1 more; a window is read in place once it reached kWorthIt.
struct MapWindows {
  static constexpr unsigned kShift = 16;  // the OS maps the pages around a touched one up to 64 KiB
  static constexpr uint32_t kWorthIt = 2;
  static constexpr unsigned kBytesPerUnit = 8 * 1024;
  explicit MapWindows(size_t size) : count((size >> kShift) + 1), cost(new std::atomic<uint32_t>[count]()) {}
  size_t count;
  std::unique_ptr<std::atomic<uint32_t>[]> cost;
};

// One mapping of a file, registered with the guard that keeps a read past
// the file's end from ending the process.
struct Mapping {
  Mapping(void* p, size_t n) : at(p), size(n), region(mapguard::Register(p, n)) {}
  ~Mapping() {
    mapguard::Unregister(region);
    ::munmap(at, size);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  void* at;
  size_t size;
  mapguard::Region* region;
};

namespace {

// The read-only mappings kept for reuse, one per file.
struct KeptMap {
  std::string path;
  uint64_t dev = 0, ino = 0;
  size_t size = 0;
  std::shared_ptr<Mapping> map;
  std::shared_ptr<MapWindows> windows;
};
constexpr size_t kMaxKeptMaps = 64;
std::mutex kept_maps_mutex;
std::vector<KeptMap>& KeptMaps() {
  // Never destroyed: the kept mappings end with the process, which costs
  // nothing, where unmapping them one by one at exit costs a short run
  // (a search) a good part of its time.
  static auto* maps = new std::vector<KeptMap>;
  return *maps;
}

// A new mapping; null when it cannot be made, or not guarded (the file is
// then read by call: an unguarded mapping would let a cut file end the
// process).
std::shared_ptr<Mapping> NewMapping(int fd, size_t size) {
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return nullptr;
  ::madvise(p, size, MADV_RANDOM);
  auto m = std::make_shared<Mapping>(p, size);
  if (!m->region) return nullptr;
  return m;
}

// The seam's mapping of a file whose disk fails under its mapping
// (mapeio@NAME): a mapping of an empty file of memory, whose every page
// faults as a page the disk cannot read would, while the mapped file keeps
// its size. Not kept for other opens.
std::shared_ptr<Mapping> FailingMapping(size_t size) {
  const int fd = ::memfd_create("fw-mapeio", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) return nullptr;
  auto m = std::make_shared<Mapping>(p, size);
  if (!m->region) return nullptr;
  return m;
}

}  // namespace

const char* RandomFile::Map(uint64_t size) {
  Unmap();
  if (fd_ < 0 || size == 0 || size > SIZE_MAX) return nullptr;
  // A file whose reads fail (the seam) is read by call, where they do.
  if (seam::Armed() && seam::ReadFaulted(path_)) return nullptr;
  if (seam::Armed() && seam::MapFaulted(path_)) {
    mapping_ = FailingMapping(static_cast<size_t>(size));
    if (!mapping_) return nullptr;
    map_ = mapping_->at;
    map_size_ = static_cast<size_t>(size);
    // Read in place from the first read, so that the reads meet the fault.
    windows_ = std::make_shared<MapWindows>(map_size_);
    for (size_t w = 0; w < windows_->count; ++w) windows_->cost[w].store(MapWindows::kWorthIt);
    return static_cast<const char*>(map_);
  }
  struct stat st;
  if (!read_only_path_.empty() && plat::seam::Fstat(fd_, &st) == 0) {
    const auto dev = static_cast<uint64_t>(st.st_dev), ino = static_cast<uint64_t>(st.st_ino);
    std::lock_guard<std::mutex> lock(kept_maps_mutex);
    auto& kept = KeptMaps();
    // Kept mappings of files that are gone or replaced are let go, so they
    // hold no deleted file's space; so are those a read faulted in (zeros
    // from there on).
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [](const KeptMap& k) {
                                struct stat now;
                                return mapguard::Faulted(k.map->region) || plat::seam::Stat(k.path.c_str(), &now) != 0 ||
                                       static_cast<uint64_t>(now.st_dev) != k.dev ||
                                       static_cast<uint64_t>(now.st_ino) != k.ino;
                              }),
               kept.end());
    auto it = std::find_if(kept.begin(), kept.end(), [&](const KeptMap& k) { return k.dev == dev && k.ino == ino; });
    if (it == kept.end() || it->size != static_cast<size_t>(size)) {
      std::shared_ptr<Mapping> m = NewMapping(fd_, static_cast<size_t>(size));
      if (!m) return nullptr;
      auto windows = std::make_shared<MapWindows>(static_cast<size_t>(size));
      if (it == kept.end()) {
        if (kept.size() >= kMaxKeptMaps) kept.erase(kept.begin());
        kept.push_back(KeptMap{read_only_path_, dev, ino, static_cast<size_t>(size), std::move(m), std::move(windows)});
        it = kept.end() - 1;
      } else {
        it->size = static_cast<size_t>(size);
        it->path = read_only_path_;
        it->map = std::move(m);
        it->windows = std::move(windows);
      }
    }
    mapping_ = it->map;
    windows_ = it->windows;
    map_ = mapping_->at;
    map_size_ = static_cast<size_t>(size);
    return static_cast<const char*>(map_);
  }
  mapping_ = NewMapping(fd_, static_cast<size_t>(size));
  if (!mapping_) return nullptr;
  map_ = mapping_->at;
  map_size_ = static_cast<size_t>(size);
  windows_ = std::make_shared<MapWindows>(map_size_);
  return static_cast<const char*>(map_);
}

bool RandomFile::ReadInPlace(uint64_t offset, uint64_t n) const {
  if (!map_ || !windows_ || n == 0 || offset > map_size_ || n > map_size_ - offset) return false;
  bool hot = true;
  const uint64_t end = offset + n;
  for (uint64_t w = offset >> MapWindows::kShift; w < windows_->count && (w << MapWindows::kShift) < end; ++w) {
    std::atomic<uint32_t>& cost = windows_->cost[w];
    if (cost.load(std::memory_order_relaxed) >= MapWindows::kWorthIt) continue;
    hot = false;
    const uint64_t from = std::max(offset, w << MapWindows::kShift);
    const uint64_t to = std::min(end, (w + 1) << MapWindows::kShift);
    cost.fetch_add(1 + static_cast<uint32_t>((to - from) / MapWindows::kBytesPerUnit), std::memory_order_relaxed);
  }
  return hot;
}

void RandomFile::DropKeptMapping() {
  struct stat st;
  if (fd_ < 0 || plat::seam::Fstat(fd_, &st) != 0) return;
  const auto dev = static_cast<uint64_t>(st.st_dev), ino = static_cast<uint64_t>(st.st_ino);
  std::shared_ptr<Mapping> last;  // unmapped outside the lock
  {
    std::lock_guard<std::mutex> lock(kept_maps_mutex);
    auto& kept = KeptMaps();
    for (auto it = kept.begin(); it != kept.end();) {
      if (it->dev == dev && it->ino == ino) {
        last = std::move(it->map);
        it = kept.erase(it);
      } else {
        ++it;
      }
    }
  }
}

RandomFile::MapFault RandomFile::MappingFault() const {
  if (!mapping_ || !mapguard::Faulted(mapping_->region)) return MapFault::None;
  // The fault cannot tell a page past the file's end from a page its disk
  // could not read; the file's size now can.
  const int64_t size = Size();
  if (size < 0 || static_cast<uint64_t>(size) <= mapguard::FaultOffset(mapping_->region)) return MapFault::Cut;
  readfail::Note(path_, EIO);
  return MapFault::ReadError;
}

void RandomFile::Unmap() {
  windows_.reset();
  mapping_.reset();  // a kept mapping stays for the next open
  map_ = nullptr;
  map_size_ = 0;
}

bool RandomFile::TryLock(LockKind kind) {
  if (fd_ < 0) return false;
  const int op = (kind == LockKind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  int r;
  do {
    r = ::flock(fd_, op);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

void RandomFile::Unlock() {
  if (fd_ >= 0) ::flock(fd_, LOCK_UN);
}

}  // namespace plat
