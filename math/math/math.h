#pragma once

#include <numbers>

namespace lcc::math {

// Converts a natural logarithm into base 2 by multiplication: ln 2.
inline constexpr double convertEToBase2 = std::numbers::ln2;

}  // namespace lcc::math
