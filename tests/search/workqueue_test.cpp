// The work queue the phrase check and the phrase filters' build share out
// among the helper threads: results in the list's order, how a stop and a
// failing item end the work, and the budget of what the items in hand hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "search/Qxhelpers.h"

namespace {

// Waits (at most a minute) until pred holds; answers whether it did.
template <class Pred>
bool WaitUntil(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

constexpr size_t kHelpers = 3;

// Every item writes its slot (k + 1) and counts itself finished; the item
// kEnd ends the work its case's way, and the items after it wait until the
// work has ended before they finish, so that they can only be those the
// threads held then. Afterwards: the slots of the items handed out are
// filled, in order, the others never touched; no item is handed out once
// the work has ended; a failure reaches the caller.
TEST(WorkQueue, ResultsStayInOrderAndAStopOrAFailingItemEndsTheWorkForAll) {
  constexpr size_t kItems = 5000, kEnd = 700;
  enum class End { None, Stop, CallersFlag, Throw, Fail };
  struct Case {
    const char* name;
    End end;
    size_t helpers;  // 0: the calling thread alone
  };
  for (const Case& c : {Case{"runs to the end", End::None, kHelpers}, Case{"stopped", End::Stop, kHelpers},
                        Case{"the caller's flag", End::CallersFlag, kHelpers},
                        Case{"an item throws", End::Throw, kHelpers},
                        Case{"the calling thread's item throws", End::Throw, 0},
                        Case{"an item fails without an exception", End::Fail, kHelpers}}) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> callers_flag{false};
    QXWorkQueue queue(kItems, &callers_flag);
    std::vector<size_t> slot(kItems, 0);
    const auto loop = [&] {
      for (size_t k; queue.Next(k);) {
        if (c.end != End::None && k > kEnd) {
          EXPECT_TRUE(WaitUntil([&] { return queue.Stopped(); })) << k;
        }
        slot[k] = k + 1;
        if (k == kEnd) {
          switch (c.end) {
            case End::Stop: queue.Stop(); break;
            case End::CallersFlag: callers_flag = true; break;
            case End::Throw: throw std::runtime_error("item " + std::to_string(k));
            case End::Fail: queue.Fail(); break;
            case End::None: break;
          }
        }
        queue.Finished();
      }
    };
    EXPECT_LE(queue.Run(c.helpers, [&](size_t) { loop(); }, loop), c.helpers);
    const size_t taken = queue.Taken();
    if (c.end == End::None) {
      EXPECT_EQ(taken, kItems);
      EXPECT_FALSE(queue.Stopped());
    } else {
      // kEnd, and at most the one item each other thread held then.
      EXPECT_TRUE(queue.Stopped());
      EXPECT_GT(taken, kEnd);
      EXPECT_LE(taken, kEnd + 1 + c.helpers);
    }
    EXPECT_EQ(queue.Left(), kItems - taken);
    for (size_t k = 0; k < kItems; ++k) ASSERT_EQ(slot[k], k < taken ? k + 1 : 0) << k;
    EXPECT_EQ(queue.FinishedCount(), c.end == End::Throw ? taken - 1 : taken);
    EXPECT_EQ(queue.Failed(), c.end == End::Throw || c.end == End::Fail);
    std::string thrown;
    try {
      queue.RethrowFailure();
    } catch (const std::runtime_error& e) {
      thrown = e.what();
    }
    EXPECT_EQ(thrown, c.end == End::Throw ? "item 700" : "");
    size_t k = 0;
    EXPECT_FALSE(queue.Next(k));  // nothing more to hand out
  }
}

// The items in hand never hold more than the budget together, save one
// larger item held alone; a thread waiting for room runs its while_waiting
// and gives up when the work ends meanwhile.
TEST(WorkQueue, TheBudgetBoundsTheItemsInHandAndAStopEndsTheWait) {
  constexpr uint64_t kBudget = 3;
  const uint64_t costs[] = {1, 1, 2, 1, 5, 1, 3, 1, 1, 2};
  constexpr size_t kItems = 2000;
  QXWorkQueue queue(kItems);
  queue.SetBudget(kBudget, std::chrono::milliseconds(1));
  std::atomic<uint64_t> in_hand{0};
  std::atomic<size_t> over{0}, done{0};
  const auto loop = [&] {
    for (size_t k; queue.Next(k);) {
      const uint64_t cost = costs[k % std::size(costs)];
      ASSERT_TRUE(queue.Take(cost));
      const uint64_t now = in_hand += cost;
      if (now > std::max(kBudget, cost) || (cost > kBudget && now != cost)) ++over;
      std::this_thread::yield();
      in_hand -= cost;
      queue.Give(cost);
      ++done;
    }
  };
  queue.Run(kHelpers, [&](size_t) { loop(); }, loop);
  EXPECT_EQ(over.load(), 0u);
  EXPECT_EQ(done.load(), kItems);

  // The caller holds the whole budget; its thread's item waits for room,
  // lets its messages run, and the caller's flag set meanwhile ends the
  // wait: nothing is taken and no other item handed out.
  std::atomic<bool> callers_flag{false};
  QXWorkQueue stopped(10, &callers_flag);
  stopped.SetBudget(1, std::chrono::milliseconds(1));
  ASSERT_TRUE(stopped.Take(1));
  int waited = 0;
  bool took = true;
  stopped.Run(0, nullptr, [&] {
    size_t k = 0;
    ASSERT_TRUE(stopped.Next(k));
    took = stopped.Take(1, [&] {
      if (++waited == 3) callers_flag = true;
    });
  });
  EXPECT_FALSE(took);
  EXPECT_EQ(waited, 3);
  EXPECT_EQ(stopped.Taken(), 1u);
  size_t k = 0;
  EXPECT_FALSE(stopped.Next(k));
}

}  // namespace
