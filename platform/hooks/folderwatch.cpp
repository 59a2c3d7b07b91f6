// The folder watch: one inotify watch per folder, on a low-priority thread
// that alone owns its lists. The thread waits on the inotify descriptor and
// a stop descriptor, so a stop is noticed at once, and sends the changed
// folders every interval seconds itself.
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "platform/hooks/qxhooks.h"
#include "platform/seam.h"

namespace plat::hooks {
namespace {

// A folder this many levels below the tree's root (depth 0) is still added, but its own
// sub-folders are not listed.
constexpr size_t kMaxTreeDepth = 200;
// With IN_ONLYDIR, a watch on a path that is not a folder fails, so that entry is logged and left
// out; each watch covers one folder, not those below it.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB | IN_ONLYDIR;

// Only ASCII letters are folded, so "Path" equals "PATH", while bytes above 127 must match
// exactly.
bool NameEqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Everything before the first "=", or the whole entry when it has none: "a=b=c" gives "a".
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The value of the first entry named name (names compared without regard to
// case); entries without "=" have none.
std::string FirstValue(const std::vector<std::string>& values, const std::string& name) {
  for (const std::string& e : values) {
    const size_t eq = e.find('=');
    if (eq != std::string::npos && NameEqualNoCase(std::string_view(e).substr(0, eq), name)) return e.substr(eq + 1);
  }
  return std::string();
}

// A link comes with DT_LNK, and the fallback uses lstat, so a link to a folder is never taken as a
// folder.
bool IsRealFolder(const std::string& path, unsigned char d_type) {
  if (d_type == DT_DIR) return true;
  if (d_type != DT_UNKNOWN) return false;
  struct stat st;
  return plat::seam::Lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class FileWatch {
 public:
  // An interval below 1 becomes 1; when eventfd fails, stop_ is -1 and Start refuses.
  FileWatch(Notify notify, std::vector<std::string> values, int interval)
      : notify_(std::move(notify)), values_(std::move(values)), interval_(std::max(interval, 1)),
        stop_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~FileWatch() {
    if (thread_.joinable()) {
      const uint64_t one = 1;
      // Writing to the eventfd makes it readable, so the thread's poll returns and its loop ends;
      // join then also waits for a notify call in progress.
      ssize_t r = write(stop_, &one, sizeof one);
      (void)r;
      thread_.join();
    }
    if (stop_ >= 0) close(stop_);
  }

  bool Start() {
    if (stop_ < 0) return false;
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::exception&) {  // no thread could be made
      return false;
    }
    return true;
  }

 private:
  void Run() {
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
    const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // Start has already answered true, so g_watch stays set and a new start is refused until
    // FileWatchStop.
    if (fd < 0) {
      std::fprintf(stderr, "FileHook: no folder is watched: %s\n", std::strerror(errno));
      return;
    }
    std::map<int, std::string> folders;  // by watch descriptor
    // The folders are expanded here on the watch thread, so walking a deep tree does not hold up
    // the caller of FileWatchStart.
    for (const std::string& f : WatchedFolders(values_)) {
      const int wd = inotify_add_watch(fd, f.c_str(), kWatchMask);
      if (wd < 0)
        std::fprintf(stderr, "FileHook: %s is not watched: %s\n", f.c_str(), std::strerror(errno));
      else
        folders[wd] = f;
    }
    std::set<std::string> changed;
    using Clock = std::chrono::steady_clock;
    Clock::time_point next = Clock::now() + std::chrono::seconds(interval_);
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
      pollfd fds[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
      // Once the send time has passed, left is negative and the timeout 0, so poll returns at
      // once.
      const int n = poll(fds, 2, static_cast<int>(std::max<int64_t>(left, 0)));
      if (n < 0 && errno != EINTR) break;
      // The stop is checked before the events, so events still queued at a stop are dropped
      // unsent.
      if (n > 0 && fds[1].revents) break;
      if (n > 0 && fds[0].revents) {
        for (;;) {
          const ssize_t got = read(fd, buf, sizeof buf);
          if (got <= 0) break;
          for (size_t at = 0; at + sizeof(inotify_event) <= static_cast<size_t>(got);) {
            inotify_event ev;
            std::memcpy(&ev, buf + at, sizeof ev);
            // Each event is its fixed header followed by ev.len name bytes, so the next one starts
            // past both; the header is copied out to read it at any alignment.
            at += sizeof(inotify_event) + ev.len;
            if (ev.mask & IN_Q_OVERFLOW) {  // events were lost: any folder may have changed
              for (const auto& [wd, f] : folders) changed.insert(f);
              continue;
            }
            const auto it = folders.find(ev.wd);
            if (it == folders.end()) continue;
            if (ev.mask & IN_IGNORED) {  // the folder itself went away
              // A folder erased here is never watched again by this watch, even when a folder of
              // that name is made anew.
              folders.erase(it);
              continue;
            }
            // A file's name or contents, not a sub-folder's.
            if (ev.len > 0 && !(ev.mask & IN_ISDIR)) changed.insert(it->second);
          }
        }
      }
      // Checked after every wake, events included, so sends keep to their schedule; an interval
      // without changes sends nothing.
      if (Clock::now() >= next) {
        if (!changed.empty()) {
          std::string text;
          for (const std::string& f : changed) text += f + "\r\n";
          changed.clear();
          // The callback runs on this thread, which FileWatchStop joins while holding
          // g_watch_mutex, so the callback must not call FileWatchStop or FileWatchStart.
          notify_(kFileHook, std::move(text));
        }
        next = Clock::now() + std::chrono::seconds(interval_);
      }
    }
    close(fd);
  }

  Notify notify_;
  std::vector<std::string> values_;
  int interval_;
  int stop_;
  std::thread thread_;
};

std::mutex g_watch_mutex;
// Set from a successful start until FileWatchStop, even after its thread has ended on an error.
std::unique_ptr<FileWatch> g_watch;

}  // namespace

void AddFolderTree(const std::string& folder, std::vector<std::string>& result) {
  // Depth-first with an explicit stack, in the order a recursive walk adds.
  std::vector<std::pair<std::string, size_t>> stack{{folder, 0}};
  while (!stack.empty()) {
    auto [path, depth] = std::move(stack.back());
    stack.pop_back();
    result.push_back(path);
    if (depth >= kMaxTreeDepth) continue;
    DIR* dir = opendir(path.c_str());
    if (!dir) continue;
    const std::string prefix = !path.empty() && path.back() == '/' ? path : path + "/";
    std::vector<std::string> children;
    while (dirent* e = readdir(dir)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      const std::string child = prefix + e->d_name;
      if (IsRealFolder(child, e->d_type)) children.push_back(child);
    }
    closedir(dir);
    std::sort(children.begin(), children.end());
    // Pushed in reverse so the smallest name is popped first: children b and a of "/r" give "/r",
    // "/r/a" with all below it, then "/r/b".
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(std::move(*it), depth + 1);
  }
}

void ExpandFolderSpecs(const std::vector<std::string>& entries, std::vector<std::string>& result) {
  for (const std::string& entry : entries) {
    if (!entry.empty() && entry.back() == '*')
      AddFolderTree(entry.substr(0, entry.size() - 1), result);
    else
      result.push_back(entry);
  }
}

std::vector<std::string> WatchedFolders(const std::vector<std::string>& values) {
  std::vector<std::string> include, exclude;
  for (const std::string& e : values) {
    if (e.find('=') == std::string::npos) continue;
    // Each entry counts by the first value of its name, so a name given twice adds that value
    // twice; sorting and the set remove the repeats.
    const std::string v = FirstValue(values, NameOf(e));
    if (v.empty()) continue;
    if (v[0] == '-')
      exclude.push_back(v.substr(1));
    else
      include.push_back(v);
  }
  std::vector<std::string> watched, excluded;
  ExpandFolderSpecs(include, watched);
  ExpandFolderSpecs(exclude, excluded);
  std::sort(watched.begin(), watched.end());
  watched.erase(std::unique(watched.begin(), watched.end()), watched.end());
  const std::set<std::string> gone(excluded.begin(), excluded.end());
  // Only exact strings are removed: "-/x" drops neither "/x/" nor the folders below "/x", which
  // "-/x*" would.
  watched.erase(std::remove_if(watched.begin(), watched.end(), [&](const std::string& f) { return gone.count(f) > 0; }),
                watched.end());
  return watched;
}

bool FileWatchStart(Notify notify, const std::vector<std::string>& values, int interval) {
  std::lock_guard<std::mutex> lock(g_watch_mutex);
  if (g_watch) {
    std::fprintf(stderr, "FileHook: a folder watch already runs\n");
    return false;
  }
  auto watch = std::make_unique<FileWatch>(std::move(notify), values, interval);
  if (!watch->Start()) {
    std::fprintf(stderr, "FileHook: not started: no event descriptor or thread\n");
    return false;
  }
  g_watch = std::move(watch);
  return true;
}

void FileWatchStop() {
  std::lock_guard<std::mutex> lock(g_watch_mutex);
  // The destructor runs under the mutex: it signals the thread and joins it, so a start from
  // another thread waits until the old watch has ended.
  g_watch.reset();
}

}  // namespace plat::hooks
