// What a poll costs the bag: filling a fresh Bag<ID> with votes, then reading it back the way
// the consensus does (List, then Count of each element).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ids/id.h"
#include "node/utils/bag/bag.h"
#include "testing/alloc_counter.h"

namespace lcc::bag {
namespace {

// range(0) votes spread over range(1) distinct identifiers.
void BM_BagPoll(benchmark::State& state) {
  const auto votes = static_cast<int>(state.range(0));
  const auto distinct = static_cast<int>(state.range(1));
  std::vector<ids::ID> ids;
  ids.reserve(static_cast<std::size_t>(distinct));
  for (int i = 0; i < distinct; ++i) ids.push_back(ids::Empty.Prefix({std::uint64_t(i)}));
  testkit::ScopedAllocReport allocs(state);
  for (auto _ : state) {
    Bag<ids::ID> b;
    for (int v = 0; v < votes; ++v) b.Add(ids[v % distinct]);
    std::int64_t total = 0;
    for (const ids::ID& id : b.List()) total += b.Count(id);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_BagPoll)->Args({1, 1})->Args({20, 1})->Args({20, 2})->Args({20, 20})->Args({200, 50});

}  // namespace
}  // namespace lcc::bag
