// Decision statuses and the one-field record that carries one. Values only: a test block
// embeds its own record, and nothing here is shared between threads.

#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

namespace lcc::choices {

// A decision status in its own numbering: Rejected is 2 and Accepted 3 (the reverse of the
// chain's block status codes).
struct Status {
  std::uint8_t value = 0;

  constexpr std::string_view String() const noexcept {
    switch (value) {
      case 0: return "Unknown";
      case 1: return "Processing";
      case 2: return "Rejected";
      case 3: return "Accepted";
      default: return "Invalid";
    }
  }

  friend constexpr bool operator==(Status, Status) = default;

  // GoogleTest's printer (found by argument-dependent lookup): "Accepted (3)".
  friend void PrintTo(Status s, std::ostream* os) {
    *os << s.String() << " (" << static_cast<int>(s.value) << ")";
  }
};

inline constexpr Status Unknown{0};
inline constexpr Status Processing{1};
inline constexpr Status Rejected{2};
inline constexpr Status Accepted{3};

struct Decidable {
  choices::Status Status;
};

}  // namespace lcc::choices
