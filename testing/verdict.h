// The run's last line, the verdict: "ok  " or "FAIL", the package, the elapsed time and, for a
// run stopped early, why. One function writes it at every exit (the normal end, an
// interruption, a crash), so it is safe in a signal handler: fixed storage and write(2) alone.

#pragma once

#include <string_view>

namespace lcc::testkit {

// Starts the clock of the elapsed time and names the package; once, before anything runs.
void StartVerdictClock(std::string_view package);

// Writes the verdict line to fd; reason is empty for a run that ended by itself. 0 when the
// line was written whole, otherwise the errno of the write that failed.
int WriteVerdict(int fd, bool failed, std::string_view reason = {}) noexcept;

}  // namespace lcc::testkit
