// Qxprefetch.h - warms the page cache for a zone update while its walk runs.
//
// An update of a zone that mostly did not change costs little work but many
// small reads: every folder listed, every file's inode, every stored
// document's chain in the record store and every file's sign in the word
// index. With a cold cache each of those is a wait on the disk, one after the
// other. QXCachePrefetch reads the same things ahead on a few threads: the
// zone's files in large sequential reads (only the parts not in memory
// already) and the places' folders, listed and their entries stat'ed, in
// about the order the walk takes them. It only reads: what the walk finds and
// how the update goes do not depend on it, and it stops (and joins its
// threads) when it goes out of scope.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QXCachePrefetch {
 public:
  struct Options {
    int FolderThreads = 4;  // threads that list and stat the places
    int FileThreads = 3;    // threads that read the zone's files
    // The zone's files are read only while they fit this share of the
    // machine's memory (1/N); bigger ones would push out more than they save.
    int MemoryShare = 8;
  };

  QXCachePrefetch() = default;
  ~QXCachePrefetch() { Stop(); }
  QXCachePrefetch(const QXCachePrefetch&) = delete;
  QXCachePrefetch& operator=(const QXCachePrefetch&) = delete;

  // Starts the threads: the regular files directly in zone_folder, and the
  // folders below each of places (absolute paths of folders; one of skip, an
  // excluded folder, is not entered). Call once.
  void Start(const std::string& zone_folder, const std::vector<std::string>& places,
             const std::vector<std::string>& skip, const Options& options);
  void Start(const std::string& zone_folder, const std::vector<std::string>& places,
             const std::vector<std::string>& skip) {
    Start(zone_folder, places, skip, Options());
  }
  // Ends the reading where it is and joins the threads.
  void Stop();
  // Waits until everything is read (for tests).
  void Wait();
  // False when every page of the zone's files was in memory at Start: the
  // cache is taken for warm and nothing is read. True without a zone folder
  // (the places are read whatever the cache holds).
  bool Cold() const { return cold_; }

  // What was done (after Stop or Wait).
  int64_t FoldersListed() const { return folders_listed_.load(); }
  int64_t EntriesStated() const { return entries_stated_.load(); }
  int64_t BytesRead() const { return bytes_read_.load(); }

 private:
  void FolderWorker();
  void FileWorker();
  struct Folder {
    std::string path;
    int depth;  // below its place
  };
  bool NextFolder(Folder& folder);
  void ListFolder(const Folder& folder);
  void ReadFile(const std::string& path);

  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Folder> folders_;  // to list, the last one first
  int busy_ = 0;                      // folder threads listing one now
  std::vector<std::string> skip_;
  std::vector<std::string> files_;  // to read, biggest first
  size_t next_file_ = 0;
  std::vector<std::thread> threads_;
  bool cold_ = false;
  std::atomic<int64_t> folders_listed_{0}, entries_stated_{0}, bytes_read_{0};
};
