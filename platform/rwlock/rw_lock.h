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
// releasing it uncontended is one atomic operation on one word. Under contention it keeps the
// maps in one core's cache for a while: a writer that releases while another writer waits
// reserves the lock for its own next taking, up to a bounded number of times in a row, then
// hands it to the waiters. One waiting writer watches the word and takes a reservation as soon
// as it is handed over or has gone unused for a couple of microseconds (its holder has moved
// on); the other waiters nap instead of queueing to be woken, so releasing never makes a system
// call, and only the watcher's reads touch the holder's line. A waiting writer turns new readers
// away, so that a stream of readers cannot starve it. docs/concurrency.md compares it with the
// alternatives under the concurrent benchmark.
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
    std::uint64_t s = 0;
    if (state_.compare_exchange_strong(s, kWriter, std::memory_order_acquire,
                                       std::memory_order_relaxed)) [[likely]] {
      return;
    }
    // Back for its own reservation.
    if ((s & (kHeld | kReserved)) != kReserved ||
        reservedFor_.load(std::memory_order_relaxed) != ThreadToken() ||
        !state_.compare_exchange_strong(s, Taken(s), std::memory_order_acquire,
                                        std::memory_order_relaxed)) [[unlikely]] {
      LockSlow();
    }
  }
  bool try_lock() noexcept ABSL_EXCLUSIVE_TRYLOCK_FUNCTION(true) {
    std::uint64_t s = state_.load(std::memory_order_relaxed);
    return (s & kHeld) == 0 &&
           state_.compare_exchange_strong(s, Taken(s), std::memory_order_acquire,
                                          std::memory_order_relaxed);
  }
  void unlock() noexcept ABSL_UNLOCK_FUNCTION() {
    if (waiters_.load(std::memory_order_relaxed) == 0) [[likely]] {
      state_.store(0, std::memory_order_release);
    } else if (reservedFor_.load(std::memory_order_relaxed) == ThreadToken() &&
               ++streak_ < kStreak) {
      Reserve();
    } else {
      UnlockToWaiters();
    }
  }

  void lock_shared() noexcept ABSL_SHARED_LOCK_FUNCTION() {
    std::uint64_t s = state_.load(std::memory_order_relaxed);
    if ((s & kNoReaders) != 0 ||
        !state_.compare_exchange_weak(s, s + kReader, std::memory_order_acquire,
                                      std::memory_order_relaxed)) [[unlikely]] {
      LockSharedSlow();
    }
  }
  bool try_lock_shared() noexcept ABSL_SHARED_TRYLOCK_FUNCTION(true) {
    std::uint64_t s = state_.load(std::memory_order_relaxed);
    while ((s & kNoReaders) == 0) {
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
  // The word: the writer bit, the writer-waiting bit, the reserved bit, the count of readers, and
  // in the upper half the count of releases to a reservation, by which the watcher tells a holder
  // that keeps coming back from one that has gone.
  static constexpr std::uint64_t kWriter = 1;
  static constexpr std::uint64_t kWriterWaiting = 2;
  static constexpr std::uint64_t kReserved = 4;
  static constexpr std::uint64_t kReader = 8;
  static constexpr std::uint64_t kReaders = 0xffff'fff8;
  static constexpr std::uint64_t kRelease = std::uint64_t{1} << 32;
  // Held by a writer or by readers: nobody may take it.
  static constexpr std::uint64_t kHeld = kWriter | kReaders;
  // New readers keep out: a writer holds it, waits for it, or has it reserved.
  static constexpr std::uint64_t kNoReaders = kWriter | kWriterWaiting | kReserved;

  // The word once a writer has taken it from s, free or reserved: the count of releases and the
  // writer-waiting bit stay (the next release without waiters clears the bit).
  static constexpr std::uint64_t Taken(std::uint64_t s) noexcept {
    return (s & (~(kRelease - 1) | kWriterWaiting)) | kWriter;
  }

  // Times in a row a holder gets the lock back while a writer waits, before it must hand over.
  static constexpr std::uint32_t kStreak = 1024;

  // Identifies the calling thread to a reservation; never 0.
  static std::uintptr_t ThreadToken() noexcept {
    thread_local const char token = 0;
    return reinterpret_cast<std::uintptr_t>(&token);
  }

  // Releases to the reservation made for reservedFor_.
  void Reserve() noexcept {
    const std::uint64_t s = state_.load(std::memory_order_relaxed);
    state_.store(((s & ~kWriter) + kRelease) | kReserved, std::memory_order_release);
  }

  void LockSlow() noexcept;
  void LockSharedSlow() noexcept;
  // A release while writers wait, other than the holder's next reservation for itself.
  void UnlockToWaiters() noexcept;

  alignas(64) std::atomic<std::uint64_t> state_{0};
  // Written only by the holder: whom the lock is reserved for (0: the watcher, to take at once),
  // and how many times in a row it has been given back to that thread.
  std::atomic<std::uintptr_t> reservedFor_{0};
  std::uint32_t streak_ = 0;
  // The writers waiting, and whether one of them watches the word (the others nap). On a line of
  // their own: the holder only reads it, and only the waiters write it.
  alignas(64) std::atomic<std::uint32_t> waiters_{0};
  std::atomic<bool> watched_{false};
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
