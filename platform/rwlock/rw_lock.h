// The lock that guards the benchmark engine's maps. It is not re-entrant in either mode: a
// thread that holds it shared and asks again waits forever once a writer is waiting. It can be
// neither copied nor moved.

#pragma once

#include <absl/base/thread_annotations.h>

#include <atomic>
#include <cstdint>

namespace lcc::rwlock {

// Called on the waiting thread after a Lock or LockShared call that had to wait, with the time it
// waited.
using ContentionHook = void (*)(std::int64_t waitedNanos, bool exclusive) noexcept;
void SetContentionHook(ContentionHook hook) noexcept;  // nullptr (the default) turns it off

// A reader/writer lock for critical sections of a few hash-map operations. Taking or
// releasing it uncontended is one atomic operation on one word. A waiter spins briefly and
// then naps between attempts instead of queueing to be woken: releasing never makes a
// system call, and while others nap the holder can take the lock again with the maps still
// in its cache, which under contention is worth more than fairness. A waiting writer turns
// new readers away, so that a stream of readers cannot starve it. docs/concurrency.md compares
// it with the alternatives (handing waiting writers' sections to the holder, one waiting writer
// watching while the others sleep) under the concurrent benchmark.
//
// Meets the standard Lockable and SharedLockable requirements. It is a capability of clang's
// thread-safety analysis: fields it guards are declared ABSL_GUARDED_BY(lock), and WriterLock and
// ReaderLock below hold it for a scope where the analysis can see them (std::unique_lock and
// std::shared_lock carry no annotations, so a section they hold looks unlocked to it).
class ABSL_LOCKABLE RWLock {
 public:
  RWLock() = default;
  RWLock(const RWLock&) = delete;
  RWLock& operator=(const RWLock&) = delete;

  void lock() noexcept ABSL_EXCLUSIVE_LOCK_FUNCTION() {
    std::uint32_t s = 0;
    if (!state_.compare_exchange_strong(s, kWriter, std::memory_order_acquire,
                                        std::memory_order_relaxed)) [[unlikely]] {
      LockSlow();
    }
  }
  bool try_lock() noexcept ABSL_EXCLUSIVE_TRYLOCK_FUNCTION(true) {
    std::uint32_t s = state_.load(std::memory_order_relaxed);
    return (s & ~kWriterWaiting) == 0 &&
           state_.compare_exchange_strong(s, kWriter, std::memory_order_acquire,
                                          std::memory_order_relaxed);
  }
  void unlock() noexcept ABSL_UNLOCK_FUNCTION() { state_.store(0, std::memory_order_release); }

  void lock_shared() noexcept ABSL_SHARED_LOCK_FUNCTION() {
    std::uint32_t s = state_.load(std::memory_order_relaxed);
    if ((s & (kWriter | kWriterWaiting)) != 0 ||
        !state_.compare_exchange_weak(s, s + kReader, std::memory_order_acquire,
                                      std::memory_order_relaxed)) [[unlikely]] {
      LockSharedSlow();
    }
  }
  bool try_lock_shared() noexcept ABSL_SHARED_TRYLOCK_FUNCTION(true) {
    std::uint32_t s = state_.load(std::memory_order_relaxed);
    while ((s & (kWriter | kWriterWaiting)) == 0) {
      if (state_.compare_exchange_weak(s, s + kReader, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
        return true;
      }
    }
    return false;
  }
  void unlock_shared() noexcept ABSL_UNLOCK_FUNCTION() {
    state_.fetch_sub(kReader, std::memory_order_release);
  }

 private:
  // The word: the writer bit, the writer-waiting bit, then the count of readers.
  static constexpr std::uint32_t kWriter = 1;
  static constexpr std::uint32_t kWriterWaiting = 2;
  static constexpr std::uint32_t kReader = 4;

  void LockSlow() noexcept;
  void LockSharedSlow() noexcept;

  std::atomic<std::uint32_t> state_{0};
};

// Holds the lock exclusively from construction to the end of the scope.
class ABSL_SCOPED_LOCKABLE WriterLock {
 public:
  explicit WriterLock(RWLock& lock) noexcept ABSL_EXCLUSIVE_LOCK_FUNCTION(lock) : lock_(lock) {
    lock_.lock();
  }
  ~WriterLock() ABSL_UNLOCK_FUNCTION() { lock_.unlock(); }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

 private:
  RWLock& lock_;
};

// Holds the lock shared from construction to the end of the scope.
class ABSL_SCOPED_LOCKABLE ReaderLock {
 public:
  explicit ReaderLock(RWLock& lock) noexcept ABSL_SHARED_LOCK_FUNCTION(lock) : lock_(lock) {
    lock_.lock_shared();
  }
  ~ReaderLock() ABSL_UNLOCK_FUNCTION() { lock_.unlock_shared(); }
  ReaderLock(const ReaderLock&) = delete;
  ReaderLock& operator=(const ReaderLock&) = delete;

 private:
  RWLock& lock_;
};

}  // namespace lcc::rwlock
