// The test driver: the package's registration tables, handed to the runner.
#include <array>

#include "database/meterdb/labels.h"
#include "engine/chain/benchmarks/benchmarks.h"
#include "engine/chain/chaintest/test_block.h"
#include "engine/chain/driver/chain_tests.h"
#include "log/defaults.h"
#include "metric/metric.h"
#include "node/utils/sampler/rng.h"
#include "testing/runner.h"

namespace lcc::chain {
namespace {

using testkit::ExampleEntry;
using testkit::FuzzEntry;
using testkit::TestEntry;

#define LCC_CHAIN_TEST_ENTRY(name) TestEntry{#name, name},
constexpr std::array kTests{LCC_CHAIN_TESTS(LCC_CHAIN_TEST_ENTRY)};
#undef LCC_CHAIN_TEST_ENTRY
constexpr std::array<FuzzEntry, 0> kFuzzTargets{};
constexpr std::array<ExampleEntry, 0> kExamples{};

// Package start-up, each package after the ones it uses; nothing here depends on the order in
// which static initialisers of different files run.
void Startup() {
  sampler::Init();
  metric::Init();
  meterdb::Init();
  log::Init();        // colour tables, internal package list, then the two start-up loggers
  chaintest::Init();  // Genesis takes the first test identifier of the process
  testkit::SetPackage("engine/chain");
}

}  // namespace
}  // namespace lcc::chain

int main(int argc, char** argv) {
  lcc::chain::Startup();
  lcc::testkit::Runner runner(lcc::chain::kTests, lcc::chain::Entries(), lcc::chain::kFuzzTargets,
                              lcc::chain::kExamples);
  return runner.Run(argc, argv);
}
