#include "platform/rwlock/rw_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <latch>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

// These tests drive the lock's raw protocol: one thread holding it shared twice, try-locks whose
// outcome is what is tested. The thread-safety analysis rightly refuses both in real code.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif

namespace lcc::rwlock {
namespace {

TEST(RWLock, WritersExcludeEveryoneAndReadersShare) {
  RWLock lock;
  ASSERT_TRUE(lock.try_lock_shared());
  ASSERT_TRUE(lock.try_lock_shared()) << "a second reader";
  EXPECT_FALSE(lock.try_lock()) << "a writer among readers";
  lock.unlock_shared();
  lock.unlock_shared();

  ASSERT_TRUE(lock.try_lock());
  EXPECT_FALSE(lock.try_lock());
  EXPECT_FALSE(lock.try_lock_shared());
  lock.unlock();
  EXPECT_TRUE(lock.try_lock_shared());
  lock.unlock_shared();
}

TEST(RWLock, AWaitingWriterTurnsNewReadersAway) {
  RWLock lock;
  lock.lock_shared();
  std::atomic<bool> written{false};
  std::thread writer([&] {
    std::unique_lock hold(lock);
    written = true;
  });
  // Readers get in until the writer starts waiting; then none does, however many try.
  while (lock.try_lock_shared()) lock.unlock_shared();
  EXPECT_FALSE(written.load());
  lock.unlock_shared();
  writer.join();
  EXPECT_TRUE(written.load());
  EXPECT_TRUE(lock.try_lock_shared());
  lock.unlock_shared();
}

// Plain counters changed only under the lock, held by its scoped guards: a lock or guard that
// let two writers in, or a reader beside a writer, shows as a lost update, a torn pair or (under
// the thread sanitizer) a race; a guard that failed to release hangs the test.
TEST(RWLock, KeepsSharedDataConsistentUnderContention) {
  constexpr int kWriters = 4;
  constexpr int kReaders = 3;
  constexpr int kRounds = 20000;
  RWLock lock;
  long a = 0;
  long b = 0;
  std::atomic<int> torn{0};
  std::latch start(kWriters + kReaders);
  std::vector<std::thread> threads;
  threads.reserve(kWriters + kReaders);
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < kRounds; ++i) {
        const WriterLock hold(lock);
        ++a;
        if (i % 16 == 0) std::this_thread::yield();  // widens the window a reader could see
        ++b;
      }
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < kRounds; ++i) {
        const ReaderLock hold(lock);
        if (a != b) ++torn;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(a, long{kWriters} * kRounds);
  EXPECT_EQ(b, a);
}

// Starts a thread that takes the lock exclusively (the caller holds it), sets done, and returns
// once the thread has had time to start waiting.
std::thread WaitingWriter(RWLock& lock, std::atomic<bool>& done) {
  std::atomic<bool> started{false};
  std::thread t([&lock, &done, &started] {
    started = true;
    const WriterLock hold(lock);
    done = true;
  });
  while (!started) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return t;
}

// While a writer waits, the holder that releases gets the lock back on its next taking, but only
// for a bounded streak: a thread taking it in a tight loop lets the waiter in early in the loop.
// A holder that leaves its reservation and never comes back holds up nobody: the waiting writer,
// and a reader behind it, get in.
TEST(RWLock, AHolderKeepsItWhileAWriterWaitsButOnlyForAWhile) {
  constexpr int kTakings = 100'000;
  RWLock lock;
  std::atomic<bool> in{false};
  lock.lock();
  std::thread waiter = WaitingWriter(lock, in);
  lock.unlock();
  lock.lock();  // its own reservation, taken back at once
  EXPECT_FALSE(in.load());
  lock.unlock();
  int inAt = -1;  // the takings before the waiter was seen in
  for (int i = 0; i < kTakings; ++i) {
    const WriterLock hold(lock);
    if (inAt < 0 && in.load(std::memory_order_relaxed)) inAt = i;
  }
  waiter.join();
  EXPECT_GE(inAt, 0);
  EXPECT_LT(inAt, kTakings / 2) << "the holder kept the lock from the waiter";

  lock.lock();
  std::atomic<bool> wrote{false}, read{false};
  std::thread writer = WaitingWriter(lock, wrote);
  std::thread reader([&] {
    const ReaderLock hold(lock);
    read = true;
  });
  lock.unlock();  // reserved for this thread, which never takes it again
  writer.join();
  reader.join();
  EXPECT_TRUE(wrote.load());
  EXPECT_TRUE(read.load());
}

// What the contention hook was told, process-wide as the hook is.
struct Waits {
  std::atomic<int> exclusive{0};
  std::atomic<int> shared{0};
  std::atomic<std::int64_t> shortestNanos{INT64_MAX};
};
Waits waits;

void RecordWait(std::int64_t waitedNanos, bool exclusive) noexcept {
  (exclusive ? waits.exclusive : waits.shared).fetch_add(1);
  std::int64_t shortest = waits.shortestNanos.load();
  while (waitedNanos < shortest &&
         !waits.shortestNanos.compare_exchange_weak(shortest, waitedNanos)) {
  }
}

class ContentionHookTest : public testing::Test {
 protected:
  void SetUp() override {
    waits.exclusive = 0;
    waits.shared = 0;
    waits.shortestNanos = INT64_MAX;
    SetContentionHook(&RecordWait);
  }
  void TearDown() override { SetContentionHook(nullptr); }
};

TEST_F(ContentionHookTest, UncontendedCallsNeverReport) {
  RWLock lock;
  for (int i = 0; i < 1000; ++i) {
    lock.lock();
    lock.unlock();
    lock.lock_shared();
    lock.lock_shared();
    lock.unlock_shared();
    lock.unlock_shared();
    ASSERT_TRUE(lock.try_lock());
    lock.unlock();
  }
  EXPECT_EQ(waits.exclusive.load(), 0);
  EXPECT_EQ(waits.shared.load(), 0);
}

// A thread that asks while the lock is held exclusively is reported once, in its own mode,
// with about the time the lock stayed held after it asked.
TEST_F(ContentionHookTest, AWaitIsReportedWithItsTimeAndMode) {
  constexpr auto kHeld = std::chrono::milliseconds(50);
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    SetUp();
    RWLock lock;
    lock.lock();
    std::latch asking(1);
    std::thread waiter([&] {
      asking.count_down();
      if (exclusive) {
        std::unique_lock hold(lock);
      } else {
        std::shared_lock hold(lock);
      }
    });
    asking.wait();
    std::this_thread::sleep_for(kHeld);
    lock.unlock();
    waiter.join();
    EXPECT_EQ(waits.exclusive.load(), exclusive ? 1 : 0);
    EXPECT_EQ(waits.shared.load(), exclusive ? 0 : 1);
    EXPECT_GE(waits.shortestNanos.load(),
              std::chrono::duration_cast<std::chrono::nanoseconds>(kHeld).count() / 2);
  }
}

TEST_F(ContentionHookTest, NoHookNoReport) {
  SetContentionHook(nullptr);
  RWLock lock;
  lock.lock();
  std::thread waiter([&] { std::unique_lock hold(lock); });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  lock.unlock();
  waiter.join();
  EXPECT_EQ(waits.exclusive.load(), 0);
}

}  // namespace
}  // namespace lcc::rwlock
