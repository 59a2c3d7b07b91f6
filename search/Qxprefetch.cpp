// Qxprefetch.cpp - the page-cache warmer of a zone update (Qxprefetch.h).
#include "search/Qxprefetch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/path.h"
#include "platform/process.h"
#include "platform/seam.h"

namespace {

// Folders deeper than this below a place are left to the walk.
constexpr int kMaxDepth = 64;
// The zone's files are read in windows of this size; a window whose pages
// are all in memory is not read.
constexpr size_t kWindow = 1 << 20;
// Runs of missing pages closer than this many pages are read as one.
constexpr size_t kJoinPages = 16;
// The cache counts as cold when 1/kColdShare or more of the zone's pages are
// missing.
constexpr size_t kColdShare = 10;

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

size_t PageSize() {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<size_t>(size) : 4096;
}

// The pages of the open file that are not in memory (mincore through a
// mapping); a file that cannot be mapped counts as wholly missing.
size_t MissingPages(int fd, size_t size) {
  const size_t page = PageSize();
  const size_t pages = (size + page - 1) / page;
  if (size == 0) return 0;
  void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return pages;
  std::vector<unsigned char> resident(pages);
  const size_t missing =
      mincore(map, size, resident.data()) != 0
          ? pages
          : static_cast<size_t>(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) == 0; }));
  munmap(map, size);
  return missing;
}

int64_t MemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long size = sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? static_cast<int64_t>(pages) * size : 0;
}

}  // namespace

// Everything the threads use; each thread holds it, so a thread that Stop
// leaves behind never touches freed memory.
struct QXCachePrefetch::Shared {
  struct Folder {
    std::string path;
    int depth;  // below its place
  };
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Folder> folders;  // to list, the last one first
  int busy = 0;                 // folder threads listing one now
  std::vector<std::string> skip;
  std::vector<std::string> files;  // to read, biggest first
  size_t next_file = 0;
  int running = 0;    // threads not ended yet
  bool left = false;  // Stop left the running ones behind
  std::atomic<int64_t> folders_listed{0}, entries_stated{0}, bytes_read{0};

  void FolderWorker();
  bool NextFolder(Folder& folder);
  void ListFolder(const Folder& folder);
  void FileWorker();
  void ReadFile(const std::string& path);
  // The end of a thread.
  void Ended() {
    {
      std::lock_guard lock(mu);
      --running;
      if (left) plat::process::AbandonedWorkEnded();
    }
    cv.notify_all();
  }
};

QXCachePrefetch::QXCachePrefetch() : shared_(std::make_shared<Shared>()) {}

int64_t QXCachePrefetch::FoldersListed() const { return shared_->folders_listed.load(); }
int64_t QXCachePrefetch::EntriesStated() const { return shared_->entries_stated.load(); }
int64_t QXCachePrefetch::BytesRead() const { return shared_->bytes_read.load(); }

void QXCachePrefetch::Start(const std::string& zone_folder, const std::vector<std::string>& places,
                            const std::vector<std::string>& skip, const Options& options) {
  Shared& sh = *shared_;
  sh.skip = skip;
  for (const std::string& p : places)
    if (!p.empty() && p.front() == '/') sh.folders.push_back({p, 0});
  std::reverse(sh.folders.begin(), sh.folders.end());

  // The zone's own files, small ones first while they fit the budget, then
  // read biggest first (they take longest).
  std::vector<std::pair<int64_t, std::string>> files;
  size_t pages = 0, missing = 0;
  bool listed = false;
  if (!zone_folder.empty()) {
    if (std::unique_ptr<DIR, DirCloser> dir(opendir(zone_folder.c_str())); dir) {
      listed = true;
      while (const dirent* e = readdir(dir.get())) {
        const std::string path = zone_folder + "/" + e->d_name;
        struct stat st;
        if (plat::seam::Lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) continue;
        const Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        const size_t size = static_cast<size_t>(st.st_size);
        const size_t n = MissingPages(fd.fd, size);
        pages += (size + PageSize() - 1) / PageSize();
        missing += fd.fd < 0 ? 0 : n;
        // A file wholly in memory needs no reading.
        if (fd.fd >= 0 && n > 0) files.emplace_back(static_cast<int64_t>(size), path);
      }
    }
  }
  // Cold: a tenth or more of the zone's pages are not in memory (a few
  // always go under other programs' load); with no zone folder to tell, the
  // places are read in any case.
  cold_ = !listed || missing * kColdShare >= pages;
  std::sort(files.begin(), files.end());
  const int64_t budget = options.MemoryShare > 0 ? MemoryBytes() / options.MemoryShare : 0;
  int64_t total = 0;
  for (const auto& [size, path] : files) {
    if (total + size > budget) break;
    total += size;
    sh.files.push_back(path);
  }
  std::reverse(sh.files.begin(), sh.files.end());

  // With the zone's files (nearly) all in memory the cache is taken for warm:
  // the places' folders are then most likely in it too, and listing them
  // twice would only cost time. The pages that are missing are read anyway.
  const int folder_threads = sh.folders.empty() || !cold_ ? 0 : std::max(1, options.FolderThreads);
  const int file_threads =
      sh.files.empty() ? 0 : std::clamp(options.FileThreads, 1, static_cast<int>(sh.files.size()));
  auto start = [&](bool folders) {
    {
      std::lock_guard lock(sh.mu);
      ++sh.running;
    }
    try {
      threads_.emplace_back([s = shared_, folders] {
        if (folders) s->FolderWorker();
        else s->FileWorker();
        s->Ended();
      });
    } catch (const std::system_error&) {
      std::lock_guard lock(sh.mu);
      --sh.running;
      throw;
    }
  };
  try {
    for (int i = 0; i < folder_threads; ++i) start(true);
    for (int i = 0; i < file_threads; ++i) start(false);
  } catch (const std::system_error&) {
    // No more threads: the walk reads what it needs itself.
  }
}

void QXCachePrefetch::Stop() {
  Shared& sh = *shared_;
  sh.stop = true;
  sh.cv.notify_all();
  bool ended;
  {
    std::unique_lock lock(sh.mu);
    ended = sh.cv.wait_for(lock, std::chrono::milliseconds(kStopWaitMs), [&sh] { return sh.running == 0; });
    if (!ended && !sh.left) {
      // Blocked in a call: they end when it returns, holding what they use.
      sh.left = true;
      left_running_ = sh.running;
      for (int i = 0; i < sh.running; ++i) plat::process::AbandonWork();
    }
  }
  for (std::thread& t : threads_) {
    if (!t.joinable()) continue;
    if (ended) t.join();
    else t.detach();
  }
  threads_.clear();
}

void QXCachePrefetch::Wait() {
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

// ---------------------------------------------------------------------------
// Folders

bool QXCachePrefetch::Shared::NextFolder(Folder& folder) {
  std::unique_lock lock(mu);
  for (;;) {
    if (stop) return false;
    if (!folders.empty()) {
      folder = std::move(folders.back());
      folders.pop_back();
      ++busy;
      return true;
    }
    // Nothing queued and nobody listing: every folder is done.
    if (busy == 0) {
      cv.notify_all();
      return false;
    }
    cv.wait(lock);
  }
}

void QXCachePrefetch::Shared::FolderWorker() {
  Folder folder;
  while (NextFolder(folder)) {
    ListFolder(folder);
    std::lock_guard lock(mu);
    --busy;
    cv.notify_all();
  }
}

void QXCachePrefetch::Shared::ListFolder(const Folder& entry) {
  const std::string& folder = entry.path;
  // Only folders on local disks, as the walk lists them on its own thread:
  // a network or FUSE file system's calls can hang (a place's own folder is
  // asked here; one below it by its entry in the folder above).
  if (entry.depth == 0) {
    struct stat st;
    if (plat::seam::Stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        !plat::path::IsLocalDevice(static_cast<uint64_t>(st.st_dev)))
      return;
  }
  plat::seam::HangIfAsked(folder);
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return;
  const int dfd = dirfd(dir.get());
  ++folders_listed;
  std::vector<Folder> subs;
  while (!stop) {
    const dirent* e = readdir(dir.get());
    if (!e) break;
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    // As the listing does: the entry itself, and a link's target.
    struct stat st;
    if (plat::seam::FstatAt(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    ++entries_stated;
    if (S_ISLNK(st.st_mode)) {
      struct stat target;
      plat::seam::FstatAt(dfd, name, &target, 0);
      continue;
    }
    if (!S_ISDIR(st.st_mode) || entry.depth >= kMaxDepth ||
        !plat::path::IsLocalDevice(static_cast<uint64_t>(st.st_dev)))
      continue;
    std::string sub = folder == "/" ? "/" + std::string(name) : folder + "/" + name;
    if (std::find(skip.begin(), skip.end(), sub) != skip.end()) continue;
    subs.push_back({std::move(sub), entry.depth + 1});
  }
  if (subs.empty()) return;
  std::lock_guard lock(mu);
  // The first one listed is taken next, as the walk goes.
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) folders.push_back(std::move(*it));
  cv.notify_all();
}

// ---------------------------------------------------------------------------
// Files

void QXCachePrefetch::Shared::FileWorker() {
  for (;;) {
    std::string path;
    {
      std::lock_guard lock(mu);
      if (stop || next_file >= files.size()) return;
      path = files[next_file++];
    }
    ReadFile(path);
  }
}

void QXCachePrefetch::Shared::ReadFile(const std::string& path) {
  const Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st;
  if (fd.fd < 0 || plat::seam::Fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
  const size_t size = static_cast<size_t>(st.st_size);
  // Which pages are in memory: a mapping asked through mincore.
  struct Mapping {
    void* at;
    size_t size;
    ~Mapping() {
      if (at != MAP_FAILED) munmap(at, size);
    }
  } map{mmap(nullptr, size, PROT_READ, MAP_SHARED, fd.fd, 0), size};
  const size_t page = PageSize();
  std::vector<unsigned char> resident(kWindow / page + 1);
  std::unique_ptr<char[]> buffer(new char[kWindow]);
  posix_fadvise(fd.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // Reads [from, to) of the file; false at its end or on an error.
  auto read = [&](size_t from, size_t to) {
    const ssize_t got = pread(fd.fd, buffer.get(), to - from, static_cast<off_t>(from));
    if (got <= 0) return false;
    bytes_read += got;
    return true;
  };
  for (size_t at = 0; at < size && !stop; at += kWindow) {
    const size_t n = std::min(kWindow, size - at);
    const size_t pages = (n + page - 1) / page;
    if (map.at == MAP_FAILED || mincore(static_cast<char*>(map.at) + at, n, resident.data()) != 0) {
      // Nothing known: the whole window.
      if (!read(at, at + n)) return;
      continue;
    }
    // The runs of missing pages, near ones joined.
    for (size_t p = 0; p < pages && !stop;) {
      if (resident[p] & 1) {
        ++p;
        continue;
      }
      size_t last = p;
      for (size_t q = p + 1; q < pages && q - last <= kJoinPages; ++q)
        if (!(resident[q] & 1)) last = q;
      if (!read(at + p * page, at + std::min(n, (last + 1) * page))) return;
      p = last + 1;
    }
  }
}
