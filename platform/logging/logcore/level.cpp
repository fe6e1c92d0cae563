/*
 * Maps levels to lower-case and capital names through two parallel tables. Both lookups check the
 * range first, so a value outside debug to fatal gets a fallback name instead of reading past a
 * table.
 */
#include "platform/logging/logcore/level.h"

#include <array>

namespace lcc::logcore {
namespace {

constexpr std::array<std::string_view, 7> kLower{"debug",    "info",  "warn", "error",
                                                 "critical", "alert", "fatal"};
constexpr std::array<std::string_view, 7> kCapital{"DEBUG",    "INFO",  "WARN", "ERROR",
                                                   "CRITICAL", "ALERT", "FATAL"};

// Levels start at -1, so debug maps to 0 and fatal to 6; both tables must keep the enum's order.
int Index(Level l) noexcept { return static_cast<int>(l) - static_cast<int>(Level::kDebug); }
bool Named(Level l) noexcept { return l >= Level::kDebug && l <= Level::kFatal; }

}  // namespace

std::string_view LevelName(Level l) noexcept { return Named(l) ? kLower[Index(l)] : "unknown"; }

std::string_view CapitalLevelName(Level l) noexcept {
  return Named(l) ? kCapital[Index(l)] : "UNKNOWN";
}

}  // namespace lcc::logcore
