// The clock package's start-up state: the latest representable point in time. A compile-time
// constant, with nothing to own or synchronise.

#pragma once

#include <chrono>

namespace lcc::mockable {

// The latest point in time in whole seconds: 2^63 - 1 seconds after the start of year 1, that
// is 9,223,371,974,719,179,007 seconds after the Unix epoch. It is far beyond what a
// nanosecond clock can hold, hence the seconds-based time point. A time point carries no time
// zone; it reads in the local one like any other.
inline constexpr std::chrono::sys_seconds MaxTime{std::chrono::seconds{9'223'371'974'719'179'007}};

}  // namespace lcc::mockable
