// The facade's level vocabulary: names and the JSON text form. Values and pure functions, safe
// from any number of threads; ErrUnknownLevel is one process-wide value, matched by identity.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors/error.h"

namespace lcc::level {

// The system's own level vocabulary. DEBUG lies below TRACE on purpose; any value without a
// name is valid and prints as "UNKNO".
enum class Level : std::int8_t {
  kVerbo = -9,
  kDebug = -8,
  kTrace = -7,
  kInfo = -6,
  kWarn = -5,
  kError = -4,
  kFatal = -3,
  kOff = -2,
};

inline const ::lcc::Error ErrUnknownLevel = errors::New("unknown log level");

// The upper-case name, or "UNKNO" for a value without one.
std::string_view String(Level l) noexcept;
// The same name in lower case ("unkno" for a value without one).
std::string_view LowerString(Level l) noexcept;

// The JSON text form: the upper-case name as a JSON string, e.g. "\"INFO\"".
std::string MarshalJSON(Level l);
// Reads a JSON string holding a level name in either case. Anything else is ErrUnknownLevel
// (wrapped with the offending text when the input is not a JSON string); out is then unchanged.
::lcc::Error UnmarshalJSON(std::string_view json, Level& out);

}  // namespace lcc::level
