#include "platform/rwlock/rw_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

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

// Plain counters changed only under the lock: a lock that let two writers in, or a reader
// beside a writer, shows as a lost update, a torn pair or (under the thread sanitizer) a race.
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
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < kRounds; ++i) {
        std::unique_lock hold(lock);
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
        std::shared_lock hold(lock);
        if (a != b) ++torn;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(a, long{kWriters} * kRounds);
  EXPECT_EQ(b, a);
}

}  // namespace
}  // namespace lcc::rwlock
