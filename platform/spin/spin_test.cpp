#include "platform/spin/spin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <thread>

namespace lcc::spin {
namespace {

using std::chrono::microseconds;
using std::chrono::nanoseconds;

TEST(ParkingWord, AddReturnsTheNewValueModulo32Bits) {
  ParkingWord w(UINT32_MAX - 1);
  EXPECT_EQ(w.Add(1), UINT32_MAX);
  EXPECT_EQ(w.Add(3), 2u);
  EXPECT_EQ(w.Load(), 2u);
  // A word that already differs is returned at once, however long the spin would be.
  EXPECT_EQ(w.WaitWhile(7, nanoseconds(0)), 2u);
}

// Two threads hand a count back and forth, each waiting for the other's step. A wake-up lost
// between a waiter's last check and its sleep hangs the test, so the spin times include none
// (straight to sleep), a few pauses' worth (the race between sleeping and waking) and longer
// than a hand-over (never asleep).
TEST(ParkingWord, EveryChangeReachesItsWaiterAsleepOrSpinning) {
  for (const nanoseconds spin : std::initializer_list<nanoseconds>{
           nanoseconds(0), nanoseconds(200), microseconds(2), std::chrono::milliseconds(100)}) {
    constexpr std::uint32_t kSteps = 20000;
    ParkingWord there, back;
    std::thread peer([&] {
      for (std::uint32_t seen = 0; seen < kSteps;) {
        seen = there.WaitWhile(seen, spin);
        back.Add(1);
        back.Wake();
      }
    });
    for (std::uint32_t step = 0; step < kSteps; ++step) {
      there.Add(1);
      there.Wake();
      ASSERT_EQ(back.WaitWhile(step, spin), step + 1) << "spinning for " << spin.count() << " ns";
    }
    peer.join();
  }
}

// Writes before an Add are seen after the WaitWhile that returns its value.
TEST(ParkingWord, AWaiterSeesWhatWasWrittenBeforeTheChange) {
  for (const nanoseconds spin :
       std::initializer_list<nanoseconds>{nanoseconds(0), microseconds(50)}) {
    std::uint64_t payload = 0;
    ParkingWord ready;
    std::thread reader([&] {
      ASSERT_EQ(ready.WaitWhile(0, spin), 1u);
      EXPECT_EQ(payload, 42u);
    });
    std::this_thread::sleep_for(microseconds(100));
    payload = 42;
    ready.Add(1);
    ready.Wake();
    reader.join();
  }
}

}  // namespace
}  // namespace lcc::spin
