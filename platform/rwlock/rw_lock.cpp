#include "platform/rwlock/rw_lock.h"

#include <chrono>
#include <thread>

#include "platform/spin/spin.h"

namespace lcc::rwlock {

namespace {

// Spins before the first nap: about as long as a critical section of a few map operations
// whose cache lines sit on another core.
constexpr int kSpins = 64;
// The kernel's timer slack stretches a nap to some tens of microseconds.
constexpr std::chrono::microseconds kNap{20};

// Paces the attempts of one waiter.
class Backoff {
 public:
  bool Waited() const noexcept { return waited_; }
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

void RWLock::LockSlow() noexcept {
  const WaitTimer timer;
  Backoff backoff;
  for (;;) {
    std::uint32_t s = state_.load(std::memory_order_relaxed);
    if ((s & ~kWriterWaiting) == 0) {
      // Free. Taking it clears the waiting bit; other waiting writers set it again.
      if (state_.compare_exchange_weak(s, kWriter, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
        timer.Report(backoff, true);
        return;
      }
      continue;
    }
    if ((s & kWriterWaiting) == 0) state_.fetch_or(kWriterWaiting, std::memory_order_relaxed);
    backoff.Wait();
  }
}

void RWLock::LockSharedSlow() noexcept {
  const WaitTimer timer;
  Backoff backoff;
  for (;;) {
    std::uint32_t s = state_.load(std::memory_order_relaxed);
    if ((s & (kWriter | kWriterWaiting)) == 0) {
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
