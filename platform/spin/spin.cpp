#include "platform/spin/spin.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lcc::spin {

namespace {

// Pauses between two readings of the clock: a reading costs about as much as a few pauses.
constexpr int kPausesPerCheck = 16;

// The kernel's wait and wake on a word, private to the process. A wait returns on a wake, on a
// signal, or at once when the word is no longer old; the caller checks the word again.
void FutexWait(const std::atomic<std::uint32_t>& word, std::uint32_t old) noexcept {
  syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, old, nullptr, nullptr, 0);
}

void FutexWakeAll(const std::atomic<std::uint32_t>& word) noexcept {
  syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

}  // namespace

void ParkingWord::Wake() noexcept {
  // Add's change and this load are both sequentially consistent, and so are a sleeper's count
  // and its check of the word in WaitWhile: either this load sees the sleeper, or the sleeper's
  // check sees the change and it does not sleep.
  if (sleepers_.load(std::memory_order_seq_cst) != 0) FutexWakeAll(value_);
}

std::uint32_t ParkingWord::WaitWhile(std::uint32_t old,
                                     std::chrono::nanoseconds spinFor) const noexcept {
  using Clock = std::chrono::steady_clock;
  for (;;) {
    const Clock::time_point until = Clock::now() + spinFor;
    do {
      for (int k = 0; k < kPausesPerCheck; ++k) {
        if (const std::uint32_t v = value_.load(std::memory_order_acquire); v != old) return v;
        Pause();
      }
    } while (Clock::now() < until);
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    if (value_.load(std::memory_order_seq_cst) == old) FutexWait(value_, old);
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
  }
}

}  // namespace lcc::spin
