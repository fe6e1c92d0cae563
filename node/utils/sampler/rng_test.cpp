#include "node/utils/sampler/rng.h"

#include <gtest/gtest.h>

namespace lcc::sampler {
namespace {

TEST(RNGTest, SourceIsTheStandardGeneratorSeededWithTheLow32Bits) {
  // 3499211612 and 581869302 are the first two outputs of MT19937 for its reference seed 5489.
  EXPECT_EQ(MT19937Source(5489).Uint64(), 3499211612ull << 32 | 581869302ull);
  MT19937Source wide(0xABCD'0000'0000'1571ull), narrow(0x1571);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(wide.Uint64(), narrow.Uint64());
}

TEST(RNGTest, InitMakesOneUnlockedGlobalRNG) {
  Init();
  ASSERT_NE(globalRNG, nullptr);
  rng* first = globalRNG.get();
  Init();
  EXPECT_EQ(globalRNG.get(), first);
  ASSERT_TRUE(globalRNG->lock.try_lock());
  globalRNG->lock.unlock();
}

TEST(RNGTest, RNGsMadeAtDifferentTimesDiffer) {
  // Two clock readings in different nanoseconds give different seeds; a few tries make a tie
  // of the clock itself irrelevant.
  bool differ = false;
  for (int i = 0; i < 5 && !differ; ++i) {
    differ = newRNG()->source.Uint64() != newRNG()->source.Uint64();
  }
  EXPECT_TRUE(differ);
}

}  // namespace
}  // namespace lcc::sampler
