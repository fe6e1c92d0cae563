#include "platform/rwlock/rw_lock.h"

#include <chrono>
#include <thread>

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
  void Wait() noexcept {
    if (spins_ < kSpins) {
      ++spins_;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    } else {
      std::this_thread::sleep_for(kNap);
    }
  }

 private:
  int spins_ = 0;
};

std::atomic<ContentionHook> contentionHook{nullptr};

// Times a wait for the contention hook, when one is set; read once, on the slow path only.
class WaitReport {
 public:
  explicit WaitReport(bool exclusive) noexcept
      : hook_(contentionHook.load(std::memory_order_relaxed)), exclusive_(exclusive) {
    if (hook_) start_ = std::chrono::steady_clock::now();
  }
  ~WaitReport() {
    if (hook_) {
      hook_(std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::steady_clock::now() - start_).count(),
            exclusive_);
    }
  }
  WaitReport(const WaitReport&) = delete;
  WaitReport& operator=(const WaitReport&) = delete;

 private:
  const ContentionHook hook_;
  const bool exclusive_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

void SetContentionHook(ContentionHook hook) noexcept {
  contentionHook.store(hook, std::memory_order_relaxed);
}

void RWLock::LockSlow() noexcept {
  const WaitReport report(/*exclusive=*/true);
  Backoff backoff;
  for (;;) {
    std::uint32_t s = state_.load(std::memory_order_relaxed);
    if ((s & ~kWriterWaiting) == 0) {
      // Free. Taking it clears the waiting bit; other waiting writers set it again.
      if (state_.compare_exchange_weak(s, kWriter, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
        return;
      }
      continue;
    }
    if ((s & kWriterWaiting) == 0) state_.fetch_or(kWriterWaiting, std::memory_order_relaxed);
    backoff.Wait();
  }
}

void RWLock::LockSharedSlow() noexcept {
  const WaitReport report(/*exclusive=*/false);
  Backoff backoff;
  for (;;) {
    std::uint32_t s = state_.load(std::memory_order_relaxed);
    if ((s & (kWriter | kWriterWaiting)) == 0) {
      if (state_.compare_exchange_weak(s, s + kReader, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
        return;
      }
      continue;
    }
    backoff.Wait();
  }
}

}  // namespace lcc::rwlock
