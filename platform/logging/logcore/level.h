// The logger's ordered levels and their names, numbered apart from the facade's levels.
// Constants and pure functions, safe from any thread.

#pragma once

#include <cstdint>
#include <string_view>

namespace lcc::logcore {

// The logger's own ordered levels. The two failure levels between error and fatal are written
// like any other; only fatal ends the process (after the entry is written).
enum class Level : std::int8_t {
  kDebug = -1,
  kInfo = 0,
  kWarn = 1,
  kError = 2,
  kCritical = 3,
  kAlert = 4,
  kFatal = 5,
};

// "debug" ... "fatal"; "unknown" for a value without a name.
std::string_view LevelName(Level l) noexcept;
// "DEBUG" ... "FATAL"; "UNKNOWN" for a value without a name.
std::string_view CapitalLevelName(Level l) noexcept;

}  // namespace lcc::logcore
