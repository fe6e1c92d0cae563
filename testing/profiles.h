// The runner's profiles of what it runs, each written to a file that pprof's viewers read with
// the executable (google-pprof --text EXE FILE): where the CPU time goes (--cpuprofile), where
// the measured bodies allocate (--memprofile), and where threads wait for the engine's
// reader/writer lock (--mutexprofile). Started once before the runs, stopped once after them,
// on the runner's thread.

#pragma once

#include <string>

namespace lcc::testkit {

struct CommandLine;
class Record;

// Starts the profiles the command line asks for; false with why when one cannot start.
bool StartProfiles(const CommandLine& cl, std::string& why);

// Stops them and writes each into its record (null for one not asked for); a failure is the
// record's error.
void StopProfiles(Record* cpu, Record* heap, Record* contention);

}  // namespace lcc::testkit
