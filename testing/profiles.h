// The runner's profiles of what it runs, each written to a file that pprof's viewers read with
// the executable (google-pprof --text EXE FILE): where the CPU time goes (--cpuprofile), where
// the measured bodies allocate (--memprofile), and where threads wait for the engine's
// reader/writer lock (--mutexprofile). Started once before the runs, stopped once after them,
// on the runner's thread.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lcc::testkit {

struct CommandLine;

// Starts the profiles the command line asks for; false with why when one cannot start.
bool StartProfiles(const CommandLine& cl, std::string& why);

// Stops them and writes their files; the one-line reasons of those that could not be written.
std::vector<std::string> StopProfiles();

}  // namespace lcc::testkit
