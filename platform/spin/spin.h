// Waiting for another thread by spinning on a word, and by sleeping once spinning has gone on
// for long enough.

#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace lcc::spin {

// One step of a spinning wait: tells the core that this is a wait loop, so that the other
// hardware thread of the core runs meanwhile and leaving the loop does not stall it.
inline void Pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// A 32-bit word that threads wait on until it changes. A waiter spins for a bounded time and then
// sleeps; a change wakes only the waiters that went to sleep, so that handing work to spinning
// threads costs no system call on either side and starts them within a cache line's move. A
// sleeper can also be woken without a change, to spin again: so that it spins when the change
// comes, a thread that knows it is near wakes the sleepers ahead of it.
class ParkingWord {
 public:
  explicit ParkingWord(std::uint32_t value = 0) noexcept : value_(value) {}
  ParkingWord(const ParkingWord&) = delete;
  ParkingWord& operator=(const ParkingWord&) = delete;

  std::uint32_t Load() const noexcept { return value_.load(std::memory_order_acquire); }
  // Sets the word without waking anyone: for a word that nobody waits on yet.
  void Store(std::uint32_t value) noexcept { value_.store(value, std::memory_order_relaxed); }

  // Adds delta (modulo 2^32) and returns the new value. Wakes nobody: the caller wakes the
  // sleepers with Wake when the new value is one they wait for.
  std::uint32_t Add(std::uint32_t delta) noexcept {
    return value_.fetch_add(delta, std::memory_order_seq_cst) + delta;
  }
  // Wakes the waiters that have gone to sleep, after an Add or ahead of one; a system call only
  // if there are any. Each waiter it wakes spins again for its spinFor, then sleeps again if the
  // word has not changed.
  void Wake() noexcept;

  // Returns the word's value once it differs from old, with acquire ordering: spins for up to
  // spinFor, then sleeps until a Wake, and so on.
  std::uint32_t WaitWhile(std::uint32_t old, std::chrono::nanoseconds spinFor) const noexcept;

 private:
  std::atomic<std::uint32_t> value_;
  // The waiters that have gone to sleep, or are about to.
  mutable std::atomic<std::uint32_t> sleepers_{0};
};

}  // namespace lcc::spin
