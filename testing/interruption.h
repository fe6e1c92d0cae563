// Interruption of a run: SIGINT, SIGTERM, SIGHUP and SIGQUIT, and SIGPIPE and SIGXFSZ (a reader
// gone, a file past its size limit), are taken by a thread of the runner's own, which lets the
// run finish its records and its verdict, then ends the process as the signal would have.

#pragma once

#include <functional>
#include <string_view>

namespace lcc::testkit {

// Takes the signals from now on (those ignored when the process started stay ignored). On the
// first, finish runs on the taking thread, with every other thread still running and the
// signals still held back, so that a second one cannot cut the records' endings short; the
// process then ends of the first. A finish that does not end within a bound (a stream that
// takes no more) ends the process of SIGALRM. Call once, before any other thread starts:
// threads started later leave the signals to that thread.
void HandleInterruption(std::function<void(int sig)> finish);

// "SIGINT", "SIGTERM", ...
std::string_view InterruptionName(int sig);

// Unblocks the signals that a parent holding them back passed on (a death test's child).
void ReleaseInterruption();

}  // namespace lcc::testkit
