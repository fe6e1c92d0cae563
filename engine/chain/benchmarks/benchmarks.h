// The package's benchmarks, in table order, each defined once in benchmarks.cpp: its name, its
// counts, its body and the steps its floor is made of. The runner registers Entries(); the
// floors tool (chain_floors) reads Rows(), and the measuring tools read its description. The
// runner calls the bodies one at a time on its thread; each makes and owns its engine and
// blocks, and the concurrent one runs on workers it makes and joins itself.

#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/chain/benchmarks/floors.h"
#include "testing/runner.h"

namespace lcc::chain {

// The fixed iteration count at which the table is measured and its floors composed.
inline constexpr std::size_t kTableIterations = 1000;

// The blocks of BenchmarkFinalizationCheck's engine and of BenchmarkBlockVerification's list,
// which chain_floors measures its look-ups at.
inline constexpr std::size_t kFinalizationCheckBlocks = 1000;
inline constexpr std::size_t kVerificationBlocks = 1000;

// A count a benchmark is built with, under the name the tools show it by.
struct Count {
  std::string name;
  std::size_t value;
};

// One benchmark as the runner lists it (a sub-benchmark named "<table>/<name>").
struct Row {
  std::string name;
  std::vector<Count> counts;
  std::function<void(benchmark::State&)> body;
  floors::Floor floor;
  // Whether it starts threads of its own (then the tools run it at several CPU counts).
  bool threaded = false;
  // The series that benchplot draws it in, against its count named x; empty: none.
  std::string series = {};
  std::string x = {};
  // Its iteration as chain_floors runs it warm, when that is not the body: the concurrent one's
  // work in turn on one thread.
  std::function<void(benchmark::State&)> warm = nullptr;
};

// The table, for the runner to register, in order.
std::span<const testkit::BenchmarkEntry> Entries();

// Every benchmark the runner lists, in order, sub-benchmarks in place of their table.
std::span<const Row> Rows();

}  // namespace lcc::chain
