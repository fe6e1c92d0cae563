// The logger's ordered levels and their names, numbered apart from the facade's levels.
// Constants and pure functions, safe from any thread.

#pragma once

#include <cstdint>
#include <string_view>

namespace lcc::logcore {

// The logger's own ordered levels. The two failure levels between error and fatal are written
// like any other; only fatal ends the process (after the entry is written).
enum class Level : std::int8_t {
  Debug = -1,
  Info = 0,
  Warn = 1,
  Error = 2,
  Critical = 3,
  Alert = 4,
  Fatal = 5,
};

// "debug" ... "fatal"; "unknown" for a value without a name.
std::string_view LevelName(Level l) noexcept;
// "DEBUG" ... "FATAL"; "UNKNOWN" for a value without a name.
std::string_view CapitalLevelName(Level l) noexcept;

}  // namespace lcc::logcore
