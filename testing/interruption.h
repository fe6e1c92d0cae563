// Interruption of a run: SIGINT, SIGTERM and SIGHUP are taken by a thread of the runner's own,
// which lets the run finish its records and its verdict, then ends the process as the signal
// would have. A second signal ends it at once.

#pragma once

#include <functional>
#include <string_view>

namespace lcc::testkit {

// Takes the three signals from now on (those ignored when the process started stay ignored).
// On the first, finish runs on the taking thread, with every other thread still running; the
// process then ends of that signal. Call once, before any other thread starts: threads
// started later leave the signals to that thread.
void HandleInterruption(std::function<void(int sig)> finish);

// "SIGINT", "SIGTERM" or "SIGHUP".
std::string_view InterruptionName(int sig);

}  // namespace lcc::testkit
