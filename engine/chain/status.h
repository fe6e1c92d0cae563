// Constants only, numbered apart from the decision statuses: Accepted and Rejected swap
// places.

#pragma once

#include <cstdint>

namespace lcc::chain {

// Block status codes, as Block::Status reports them.
inline constexpr std::uint8_t StatusUnknown = 0;
inline constexpr std::uint8_t StatusProcessing = 1;
inline constexpr std::uint8_t StatusAccepted = 2;
inline constexpr std::uint8_t StatusRejected = 3;

}  // namespace lcc::chain
