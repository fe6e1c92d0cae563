#include "platform/rwlock/rw_lock.h"

#include <chrono>
#include <thread>

#include "platform/spin/spin.h"

namespace lcc::rwlock {

namespace {

// Spins before a waiter first naps or watches: about as long as a critical section of a few map
// operations whose cache lines sit on another core.
constexpr int kSpins = 64;
// The kernel's timer slack stretches a nap to some tens of microseconds.
constexpr std::chrono::microseconds kNap{20};
// The watcher reads the word once per this many pauses: each reading pulls the holder's line.
constexpr int kPausesPerLook = 128;
// A reservation that has seen no taking for this long is the watcher's: far longer than a holder
// takes between two sections of its own, far shorter than a nap.
constexpr std::chrono::nanoseconds kAbandoned{1500};
// Paces the attempts of one waiter.
class Backoff {
 public:
  bool Waited() const noexcept { return waited_; }
  // True while the waiter should keep spinning rather than nap or watch.
  bool Spinning() const noexcept { return spins_ < kSpins; }
  void Wait() noexcept {
    waited_ = true;
    if (spins_ < kSpins) {
      ++spins_;
      spin::Pause();
    } else {
      std::this_thread::sleep_for(kNap);
    }
  }

 private:
  int spins_ = 0;
  bool waited_ = false;
};

std::atomic<ContentionHook> contentionHook{nullptr};

// Times one slow-path call for the contention hook; reads the clock only when a hook is set,
// and reports only a call that had to wait.
class WaitTimer {
 public:
  WaitTimer() noexcept : hook_(contentionHook.load(std::memory_order_relaxed)) {
    if (hook_ != nullptr) start_ = std::chrono::steady_clock::now();
  }
  void Report(const Backoff& backoff, bool exclusive) const noexcept {
    if (hook_ == nullptr || !backoff.Waited()) return;
    const auto waited = std::chrono::steady_clock::now() - start_;
    hook_(std::chrono::duration_cast<std::chrono::nanoseconds>(waited).count(), exclusive);
  }

 private:
  ContentionHook hook_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

void SetContentionHook(ContentionHook hook) noexcept {
  contentionHook.store(hook, std::memory_order_relaxed);
}

void RWLock::UnlockToWaiters() noexcept {
  if (reservedFor_.load(std::memory_order_relaxed) == ThreadToken()) {
    // Given back often enough: the watcher's turn.
    reservedFor_.store(0, std::memory_order_relaxed);
  } else {
    reservedFor_.store(ThreadToken(), std::memory_order_relaxed);
  }
  streak_ = 0;
  Reserve();
}

void RWLock::LockSlow() noexcept {
  const std::uintptr_t self = ThreadToken();
  std::uint64_t s = state_.load(std::memory_order_acquire);
  const WaitTimer timer;
  Backoff backoff;
  waiters_.fetch_add(1, std::memory_order_relaxed);
  bool watching = false;
  std::uint64_t seen = 0;  // the word when the watcher last saw it change, and when
  auto seenAt = std::chrono::steady_clock::time_point{};
  for (;; s = state_.load(std::memory_order_acquire)) {
    if ((s & kHeld) == 0) {
      bool mine = (s & kReserved) == 0;
      if (!mine) {
        const std::uintptr_t owner = reservedFor_.load(std::memory_order_relaxed);
        mine =
            owner == self ||
            (watching && (owner == 0 ||
                          (s == seen && std::chrono::steady_clock::now() - seenAt >= kAbandoned)));
      }
      if (mine) {
        if (state_.compare_exchange_weak(s, Taken(s), std::memory_order_acquire,
                                         std::memory_order_relaxed)) {
          waiters_.fetch_sub(1, std::memory_order_relaxed);
          if (watching) watched_.store(false, std::memory_order_relaxed);
          timer.Report(backoff, true);
          return;
        }
        continue;
      }
    }
    // Readers keep out while a writer waits.
    if ((s & kWriterWaiting) == 0) {
      state_.fetch_or(kWriterWaiting, std::memory_order_relaxed);
      continue;
    }
    if (watching) {
      if (s != seen) {
        seen = s;
        seenAt = std::chrono::steady_clock::now();
      }
      for (int k = 0; k < kPausesPerLook; ++k) spin::Pause();
      continue;
    }
    if (!backoff.Spinning() && !watched_.load(std::memory_order_relaxed) &&
        !watched_.exchange(true, std::memory_order_relaxed)) {
      watching = true;
      seen = s;
      seenAt = std::chrono::steady_clock::now();
      continue;
    }
    backoff.Wait();
  }
}

void RWLock::LockSharedSlow() noexcept {
  const WaitTimer timer;
  Backoff backoff;
  for (;;) {
    std::uint64_t s = state_.load(std::memory_order_relaxed);
    if ((s & kNoReaders) == 0) {
      if (state_.compare_exchange_weak(s, s + kReader, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
        timer.Report(backoff, false);
        return;
      }
      continue;
    }
    backoff.Wait();
  }
}

}  // namespace lcc::rwlock
