// Qxprefetch.h - warms the page cache for a zone update while its walk runs.
//
// An update of a zone that mostly did not change costs little work but many
// small reads: every folder listed, every file's inode, every stored
// document's chain in the record store and every file's sign in the word
// index. With a cold cache each of those is a wait on the disk, one after the
// other. QXCachePrefetch reads the same things ahead on a few threads: the
// zone's files in large sequential reads (only the parts not in memory
// already) and the places' folders on local disks (never those of network or
// FUSE file systems, whose calls can hang), listed and their entries stat'ed,
// in about the order the walk takes them. It only reads: what the walk finds
// and how the update goes do not depend on it. It stops when it goes out of
// scope, waiting kStopWaitMs at most for its threads: one blocked in a call
// that does not return (a failing disk) is left to end on its own, with the
// state it uses, which it shares.
#pragma once

#include <cstdint>
#include <memory>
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
  // How long Stop waits for the threads to see the stop: each tests it
  // between two entries or two reads of a window, which take well below
  // this on a disk that answers; a thread still busy then is blocked in a
  // call and is left behind rather than waited for.
  static constexpr int kStopWaitMs = 200;

  QXCachePrefetch();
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
  // Ends the reading where it is: joins the threads that end within
  // kStopWaitMs and leaves the others (plat::process::AbandonWork) to end on
  // their own.
  void Stop();
  // Waits until everything is read (for tests).
  void Wait();
  // False when every page of the zone's files was in memory at Start: the
  // cache is taken for warm and nothing is read. True without a zone folder
  // (the places are read whatever the cache holds).
  bool Cold() const { return cold_; }

  // What was done (after Stop or Wait).
  int64_t FoldersListed() const;
  int64_t EntriesStated() const;
  int64_t BytesRead() const;
  // Threads that Stop left running.
  int LeftRunning() const { return left_running_; }

 private:
  struct Shared;  // what the threads use (they hold it)
  std::shared_ptr<Shared> shared_;
  std::vector<std::thread> threads_;
  bool cold_ = false;
  int left_running_ = 0;
};
