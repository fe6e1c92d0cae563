// The crash report: one process-wide handler for fatal signals and for exceptions that nothing
// catches. Install it once at start-up; SetRunning is called between runs from the runner's
// thread, and the handler only reads the fixed buffer it fills.

#pragma once

#include <string>
#include <string_view>

namespace lcc::testkit {

// Reports a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) or an exception that no
// code catches: the test or benchmark that was running, the signal or the exception's text,
// the stack; completes every open record as crashed, with what was running; writes the run's
// FAIL verdict line on verdictFd; then ends the process as the signal or std::terminate would
// have. Sanitizer builds keep the sanitizer's own signal reports, and a death test's child
// process dies quietly. Call once, before anything runs.
void InstallCrashReport(int verdictFd);

// Names what runs now, for the report ("" when nothing does).
void SetRunning(std::string_view name);
// What SetRunning named last, for another thread than the one that calls SetRunning.
std::string Running();
// What ran last and has ended ("" while nothing has).
std::string LastRan();

// Writes the stack of every other thread of the process to stderr, each under its thread's id
// and name. Stops each thread for a moment with a signal; a thread that does not answer within
// a second is named without its stack. For a run that hangs, from a thread of its own.
void WriteThreadStacks();

}  // namespace lcc::testkit
