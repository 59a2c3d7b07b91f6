// Waiting for a library's threads by their name before the process ends.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/process.h"

namespace {

TEST(ProcessThreads, CountedByNameAndWaitedForUntilTheyEnd) {
  const std::string name = "fw-threads-test";
  EXPECT_EQ(plat::process::ThreadsNamed(name), 0);
  struct Flags {
    std::atomic<bool> named{false}, stop{false};
  };
  // The worker is detached below: it holds its own share of the flags.
  auto flags = std::make_shared<Flags>();
  std::thread worker([flags] {
    pthread_setname_np(pthread_self(), "fw-threads-test");
    flags->named = true;
    while (!flags->stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!flags->named) std::this_thread::yield();
  EXPECT_EQ(plat::process::ThreadsNamed(name), 1);
  EXPECT_EQ(plat::process::ThreadsNamed("fw-threads-tes"), 0) << "the whole name, not a part";
  // A thread that stays: the wait gives up after its time.
  plat::process::LetThreadsEnd(name, 20);
  EXPECT_EQ(plat::process::ThreadsNamed(name), 1);
  // One that ends a moment later (no join): the wait sees it go.
  flags->stop = true;
  worker.detach();
  plat::process::LetThreadsEnd(name, 10000);
  EXPECT_EQ(plat::process::ThreadsNamed(name), 0);
}

}  // namespace
