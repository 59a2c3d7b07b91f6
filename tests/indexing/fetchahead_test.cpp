// The documents of a run converted ahead on other threads: taken in the
// list's order whatever order they are fetched in, no more kept than the
// room allows, messages run while the taker waits, and a stop ends it. And
// the listings of a walk made ahead: each taken once, by what was asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/Qxdataset.h"
#include "core/Qxkernel.h"
#include "search/Qxfetchahead.h"
#include "search/Qxlistahead.h"
#include "tests/support/TestEnv.h"

namespace {

constexpr size_t kBody = 1000;

// A document answer of the fetching kernel: N = its index, then kBody bytes.
QXDataSet* Answer(QXKernel& kernel, size_t i) {
  auto* set = new QXDataSet("doc");
  set->RData = new QXRecBlock("RData");
  set->RData->AddField("N", std::to_string(i));
  set->RData->AddField("TXT", std::string(kBody, 'x'));
  kernel.AdoptAnswer(set);
  return set;
}

std::unique_ptr<QXKernel> NewKernel() { return std::make_unique<QXKernel>(DefaultKernelConfig()); }

class FetchAheadTest : public ::testing::Test {
 protected:
  fwtest::TestEnv env_{false};
};

}  // namespace

// Fetched out of order (later ones sooner) on three threads, taken in order;
// what is kept and not taken never exceeds the room and one in flight per
// thread, though the fetchers do run ahead of a slow taker.
TEST_F(FetchAheadTest, TakesInOrderWithinTheRoom) {
  constexpr size_t kCount = 120;
  constexpr int kThreads = 3;
  const int64_t room = 3 * static_cast<int64_t>(kBody);
  std::atomic<size_t> fetched{0};
  QXFetchAhead ahead(
      NewKernel, kThreads, kCount, room,
      [&](QXKernel& k, int, size_t i) {
        std::this_thread::sleep_for(std::chrono::microseconds((kCount - i) % 5 * 300));
        QXDataSet* set = Answer(k, i);
        ++fetched;
        return set;
      },
      [] { return false; });
  ASSERT_TRUE(ahead.Started());
  size_t most_ahead = 0;
  for (size_t i = 0; i < kCount; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(400));
    most_ahead = std::max(most_ahead, fetched.load() - i);
    auto f = ahead.Take(i, 50, nullptr);
    ASSERT_TRUE(f && f->Set) << i;
    const std::unique_ptr<QXDataSet> set(f->Set);
    EXPECT_EQ(set->FieldText("N"), std::to_string(i));
    EXPECT_EQ(f->Bytes, AnswerBytes(set.get()));
    EXPECT_EQ(set->Source, nullptr);  // the set's own, no fetching kernel's
  }
  EXPECT_GE(most_ahead, 2u);
  // room / bytes of one (rounded up) + the next one of each thread, + one
  // fetched while the room was measured
  EXPECT_LE(most_ahead, 3u + 1 + 2 * kThreads);
  EXPECT_FALSE(ahead.Take(kCount, 1, nullptr));  // past the end
}

// Only the next one can be taken; waiting for a slow one lets messages run
// on the taker's thread: the third document is fetched only once messages
// have run five times while the taker waits for it.
TEST_F(FetchAheadTest, WaitingRunsMessagesAndOnlyTheNextCanBeTaken) {
  std::mutex mu;
  std::condition_variable cv;
  int idle = 0;
  bool waited = false;
  QXFetchAhead ahead(
      NewKernel, 2, 4, 1 << 20,
      [&](QXKernel& k, int, size_t i) {
        if (i == 2) {
          std::unique_lock<std::mutex> lock(mu);
          // The limit only ends a test that went wrong.
          waited = cv.wait_for(lock, std::chrono::seconds(30), [&] { return idle >= 5; });
        }
        return Answer(k, i);
      },
      [] { return false; });
  EXPECT_FALSE(ahead.Take(1, 1, nullptr));
  for (size_t i = 0; i < 4; ++i) {
    auto f = ahead.Take(i, 5, [&] {
      std::lock_guard<std::mutex> lock(mu);
      // Messages run only while the taker waits, here for the third.
      if (i == 2) ++idle;
      cv.notify_all();
    });
    ASSERT_TRUE(f && f->Set);
    delete f->Set;
  }
  EXPECT_TRUE(waited);
  EXPECT_GE(idle, 5);
}

// A fetch that fails gives its place an empty answer; a stop ends the
// fetching (what is kept can still be taken), and what was fetched and not
// taken is freed with the fetcher.
TEST_F(FetchAheadTest, AFailedFetchIsEmptyAndAStopEndsIt) {
  std::atomic<bool> stop{false};
  std::atomic<int> made{0};
  auto ahead = std::make_unique<QXFetchAhead>(
      NewKernel, 2, 1000, 2 * static_cast<int64_t>(kBody),
      [&](QXKernel& k, int, size_t i) -> QXDataSet* {
        ++made;
        return i == 1 ? nullptr : Answer(k, i);
      },
      [&] { return stop.load(); });
  size_t taken = 0;
  for (; taken < 1000; ++taken) {
    if (taken == 4) stop = true;
    auto f = ahead->Take(taken, 5, nullptr);
    if (!f) break;
    EXPECT_EQ(f->Set == nullptr, taken == 1) << taken;
    delete f->Set;
  }
  EXPECT_GE(taken, 4u);
  EXPECT_LT(taken, 16u);
  EXPECT_LT(made.load(), 16);
  ahead.reset();  // frees what was kept (the leak check of sanitised builds)
}

// Listings asked for are made once each on the listing threads and taken by
// what was asked; one not asked for, or failed, is listed by the caller; a
// wait lets messages run; what was not taken is freed with the lister.
TEST_F(FetchAheadTest, ListingsAheadAreTakenByWhatWasAsked) {
  std::atomic<int> made{0};
  auto ahead = std::make_unique<QXListAhead>(
      NewKernel, 3,
      [&](QXKernel& k, int, const std::string& source, const std::string& types,
          const std::string& title) -> QXDataSet* {
        ++made;
        if (title == "slow//") std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (title == "broken//") return nullptr;
        auto* set = new QXDataSet("listing");
        set->RData = new QXRecBlock("RData");
        set->RData->AddField("Desc", source + "|" + types + "|" + title);
        k.AdoptAnswer(set);
        return set;
      },
      [] { return false; });
  ASSERT_TRUE(ahead->Started());
  for (const char* t : {"a//", "b//", "slow//", "broken//", "a//", "never taken//"}) ahead->Ask("QXMime", ".TXT|", t);
  ahead->Ask("QXMime", ".DOC|", "a//");  // another listing of the same file
  EXPECT_FALSE(ahead->Take("QXMime", ".TXT|", "not asked//", 1, nullptr));
  int idle = 0;
  auto slow = ahead->Take("QXMime", ".TXT|", "slow//", 5, [&] { ++idle; });
  ASSERT_TRUE(slow && *slow);
  delete *slow;
  EXPECT_GE(idle, 3);
  for (const auto& [types, title] : std::vector<std::pair<std::string, std::string>>{
           {".TXT|", "b//"}, {".DOC|", "a//"}, {".TXT|", "a//"}}) {
    auto got = ahead->Take("QXMime", types, title, 5, nullptr);
    ASSERT_TRUE(got && *got) << title;
    const std::unique_ptr<QXDataSet> set(*got);
    EXPECT_EQ(set->FieldText("Desc"), "QXMime|" + types + "|" + title);
    EXPECT_FALSE(ahead->Take("QXMime", types, title, 1, nullptr)) << "taken twice: " << title;
  }
  auto broken = ahead->Take("QXMime", ".TXT|", "broken//", 5, nullptr);
  ASSERT_TRUE(broken);
  EXPECT_EQ(*broken, nullptr);
  ahead.reset();  // frees "never taken//"
  EXPECT_EQ(made.load(), 6);
}
