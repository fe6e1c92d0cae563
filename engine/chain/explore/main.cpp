#include <gtest/gtest.h>

#include "engine/chain/chaintest/test_block.h"

int main(int argc, char** argv) {
  // As in the test driver: Genesis draws the first identifier, before any history runs.
  lcc::chaintest::Init();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
