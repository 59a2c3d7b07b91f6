// QXHelperThreads: threads kept for the life of the process that help a
// search with work it splits (the phrase check of many stored texts), so a
// search does not start and end threads of its own each time. One job runs
// at a time; a caller that finds the threads busy (another search on
// another thread) does its work alone.
#pragma once

#include <cstddef>
#include <functional>

class QXHelperThreads {
 public:
  // Runs job(i) on `helpers` threads (i = 0 .. helpers - 1) while own()
  // runs on the calling thread, and returns when all have returned. With
  // the threads busy, or none to be had, only own() runs: the job's
  // helpers are asked for nothing. Answers how many helpers ran the job.
  static size_t Run(size_t helpers, const std::function<void(size_t)>& job, const std::function<void()>& own);
};
