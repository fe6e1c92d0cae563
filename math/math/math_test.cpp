/*
 * Pins the constant, by exact equality, to the library's logarithm of two and its decimal value.
 */
#include "math/math/math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lcc::math {
namespace {

TEST(MathTest, ConvertEToBase2IsTheNaturalLogarithmOfTwo) {
  EXPECT_EQ(convertEToBase2, std::log(2.0));
  EXPECT_EQ(convertEToBase2, 0.6931471805599453);
}

}  // namespace
}  // namespace lcc::math
