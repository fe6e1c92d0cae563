// The environment variables that GoogleTest and Google Benchmark read at start-up as their
// flags' defaults (GTEST_REPEAT, BENCHMARK_FORMAT, ...), and the test bridge's (XML_OUTPUT_FILE,
// TESTBRIDGE_TEST_ONLY, TESTBRIDGE_TEST_RUNNER_FAIL_FAST). They are taken out of the environment
// before either library starts up, so that the runner reads each once, through the checks of
// the flag it stands for. Linked into an executable, this takes them whether or not anything
// reads them: only the runner links it.

#pragma once

#include <vector>

#include "testing/command_line.h"

namespace lcc::testkit {

// The variables taken, as flags, in the order they apply: the bridge's first, then the
// libraries' own, which win over them.
std::vector<Variable> TakenVariables();

}  // namespace lcc::testkit
