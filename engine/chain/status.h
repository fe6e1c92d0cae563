// Constants only, numbered apart from the decision statuses: Accepted and Rejected swap
// places.

#pragma once

#include <cstdint>
#include <ostream>

namespace lcc::chain {

// Block status codes, as Block::Status reports them: unsigned 8-bit values with a type of their
// own, so that a failed requirement prints their names.
enum StatusCode : std::uint8_t {
  StatusUnknown = 0,
  StatusProcessing = 1,
  StatusAccepted = 2,
  StatusRejected = 3,
};

// GoogleTest's printer (found by argument-dependent lookup): the name and the number,
// "Accepted (2)".
inline void PrintTo(StatusCode code, std::ostream* os) {
  switch (code) {
    case StatusUnknown: *os << "Unknown"; break;
    case StatusProcessing: *os << "Processing"; break;
    case StatusAccepted: *os << "Accepted"; break;
    case StatusRejected: *os << "Rejected"; break;
    default: *os << "Invalid"; break;
  }
  *os << " (" << static_cast<int>(code) << ")";
}

}  // namespace lcc::chain
