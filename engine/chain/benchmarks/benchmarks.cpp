// Benchmarks of the basic chain operations on the benchmark engine, of the engine's health
// report and of the test blocks. The runner times only the loop over the iterations, so
// whatever comes before it is set-up; allocations are counted from ReportAllocs on.
#include "engine/chain/benchmarks/benchmarks.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/chain/chaintest/test_block.h"
#include "engine/chain/models/benchmark_engine.h"
#include "engine/chain/workloads/benchmark_workloads.h"
#include "engine/chain/workloads/parameters.h"
#include "ids/id.h"
#include "platform/check/check.h"
#include "testing/alloc_counter.h"
#include "testing/runner.h"

namespace lcc::chain {
namespace {

using bench::Chain;
using chaintest::BuildChild;
using chaintest::Genesis;
using chaintest::TestBlock;
using testkit::ReportAllocs;

const context::Context ctx = context::Background();

// Fails the benchmark when err is set; the caller then leaves its loop.
bool Failed(benchmark::State& b, const Error& err) {
  if (!err) [[likely]]
    return false;
  b.SkipWithError(err.Message().c_str());
  return true;
}

// The benchmarks whose state grows with each iteration cannot run more iterations than the
// machine's memory holds; asked for more, they say so and fail instead of running out of memory
// part-way. bytesPerIteration bounds what one iteration keeps: what it allocates, from its B/op,
// rounded up.
bool TooManyIterations(benchmark::State& b, std::size_t bytesPerIteration) {
  LCC_CHECK(bytesPerIteration > 0);
  const auto memory = static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) *
                      static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  const std::uint64_t limit = memory / bytesPerIteration;
  const auto n = static_cast<std::uint64_t>(b.max_iterations);
  if (n <= limit) [[likely]]
    return false;
  const std::string message = std::to_string(n) + " iterations keep more than this machine's " +
                              std::to_string(memory) + " bytes of memory; at most " +
                              std::to_string(limit) + " iterations can run";
  b.SkipWithError(message.c_str());
  return true;
}

// Steps a list position on, wrapping to 0 at size. The wrap stays a branch, taken once per
// size steps; a conditional move would chain every step to the one before.
inline void Advance(std::size_t& i, std::size_t size) {
  if (++i == size) [[unlikely]] {
    i = 0;
    benchmark::ClobberMemory();  // an asm statement: not something the compiler speculates
  }
}

// Runs a workload's iteration as the measured loop, after its set-up.
template <typename Workload, typename... SetUpArgs>
void RunWorkload(benchmark::State& b, SetUpArgs... args) {
  Workload w;
  if (Failed(b, w.SetUp(args...))) return;
  ReportAllocs(b);
  for (auto _ : b) {
    if (Failed(b, w.Iterate())) return;
  }
}

void benchmarkAddBlockBatch(benchmark::State& b, std::size_t batchSize) {
  BenchmarkEngine engine = NewBenchmarkEngine();
  if (Failed(b, engine.Start(ctx, 0))) return;
  Chain blocks;
  if (Failed(b, bench::Extend(blocks, batchSize, nullptr))) return;
  ReportAllocs(b);
  for (auto _ : b) {
    if (Failed(b, bench::Restart(engine))) return;
    for (const auto& block : blocks) {
      if (Failed(b, engine.AddBlock(*block))) return;
    }
  }
}

void benchmarkProcessVoteBatch(benchmark::State& b, std::size_t voteCount) {
  RunWorkload<bench::VoteBatch>(b, voteCount);
}

void benchmarkChainReorg(benchmark::State& b, std::size_t chainLength, std::size_t reorgDepth) {
  LCC_CHECK(reorgDepth < chainLength);  // the workload's own condition, needed here first
  // Each iteration appends a copy of the fork to the height lists: 17 B/op per fork block.
  if (TooManyIterations(b, 32 * (chainLength - reorgDepth))) return;
  RunWorkload<bench::ChainReorg>(b, chainLength, reorgDepth);
}

}  // namespace

void BenchmarkAddSingleBlock(benchmark::State& b) {
  BenchmarkEngine engine = NewBenchmarkEngine();
  if (Failed(b, engine.Start(ctx, 0))) return;
  // The engine keeps every block: 841 B/op.
  if (TooManyIterations(b, 1024)) return;
  Chain chain;
  chain.reserve(static_cast<std::size_t>(b.max_iterations));
  // This benchmark runs first in a process. Throwaway engines with as many blocks (made here
  // without digests) bring the allocator to the state that a second run finds, so that the
  // loop measures adding blocks, not the kernel handing a new process its first memory; the
  // maps still grow inside the loop. Two rounds: after one, the allocator still serves the loop
  // from spans it has not touched yet (134 page faults in the loop at 1000 iterations), after
  // two it reuses what it has (1 fault).
  for (int round = 0; round < 2; ++round) {
    Chain warm(chain.capacity());
    BenchmarkEngine warmEngine = NewBenchmarkEngine();
    for (std::size_t k = 0; k < warm.size(); ++k) {
      warm[k] = std::make_unique<TestBlock>();
      std::memcpy(warm[k]->id.bytes.data(), &k, sizeof k);
      warm[k]->height = k + 1;
      if (Failed(b, warmEngine.AddBlock(*warm[k]))) return;
    }
  }
  ReportAllocs(b);
  for (auto _ : b) {
    chain.push_back(BuildChild(chain.empty() ? Genesis() : *chain.back()));
    if (Failed(b, engine.AddBlock(*chain.back()))) return;
  }
}

// The counts of each benchmark are those of its namesake in params (parameters.json).
#define LCC_BATCH(name, count, run) \
  void name(benchmark::State& b) { run(b, params::name::count); }
LCC_BATCH(BenchmarkAddBlockBatch100, blocks, benchmarkAddBlockBatch)
LCC_BATCH(BenchmarkAddBlockBatch1000, blocks, benchmarkAddBlockBatch)
LCC_BATCH(BenchmarkAddBlockBatch10000, blocks, benchmarkAddBlockBatch)
LCC_BATCH(BenchmarkProcessVoteBatch100, voters, benchmarkProcessVoteBatch)
LCC_BATCH(BenchmarkProcessVoteBatch1000, voters, benchmarkProcessVoteBatch)
#undef LCC_BATCH

void BenchmarkProcessSingleVote(benchmark::State& b) {
  BenchmarkEngine engine = NewBenchmarkEngine();
  if (Failed(b, engine.Start(ctx, 0))) return;
  const auto block = BuildChild(Genesis());
  if (Failed(b, engine.AddBlock(*block))) return;
  const ids::ID blockID = block->ID();
  // The block's vote map keeps every voter: 90 B/op.
  if (TooManyIterations(b, 128)) return;
  ReportAllocs(b);
  for (auto _ : b) {
    if (Failed(b, engine.AddVote(blockID, ids::GenerateTestNodeID()))) return;
  }
}

#define LCC_REORG(name)                                               \
  void name(benchmark::State& b) {                                    \
    benchmarkChainReorg(b, params::name::chain, params::name::depth); \
  }
LCC_REORG(BenchmarkChainReorgShallow)
LCC_REORG(BenchmarkChainReorgDeep)
LCC_REORG(BenchmarkChainReorgVeryDeep)
#undef LCC_REORG

void BenchmarkFinalizationCheck(benchmark::State& b) {
  BenchmarkEngine engine = NewBenchmarkEngine();
  if (Failed(b, engine.Start(ctx, 0))) return;
  namespace p = params::BenchmarkFinalizationCheck;
  Chain blocks;
  if (Failed(b, bench::Extend(blocks, p::blocks, &engine))) return;
  {
    const rwlock::WriterLock hold(engine.mu);
    for (std::size_t j = 0; j < blocks.size(); j += p::finalizedEvery) {
      engine.finalized[blocks[j]->ID()] = true;
    }
  }
  ReportAllocs(b);
  std::size_t i = 0;  // the iteration number mod the blocks
  for (auto _ : b) {
    benchmark::DoNotOptimize(engine.CheckFinalization(blocks[i]->ID()));
    Advance(i, blocks.size());
  }
}

void BenchmarkConcurrentBlockOperations(benchmark::State& b) {
  RunWorkload<bench::ConcurrentBlockOperations>(b);
}

void BenchmarkMixedOperations(benchmark::State& b) { RunWorkload<bench::MixedOperations>(b); }

void BenchmarkEngineStartStop(benchmark::State& b) {
  ReportAllocs(b);
  for (auto _ : b) {
    // Outlives the engine that refers to it.
    std::array<std::unique_ptr<TestBlock>, params::BenchmarkEngineStartStop::blocks> chain;
    BenchmarkEngine engine = NewBenchmarkEngine();
    if (Failed(b, engine.Start(ctx, 0))) return;
    const TestBlock* parent = &Genesis();
    for (auto& block : chain) {
      block = BuildChild(*parent);
      if (Failed(b, engine.AddBlock(*block))) return;
      parent = block.get();
    }
  }
}

void BenchmarkHealthCheck(benchmark::State& b) {
  BenchmarkEngine engine = NewBenchmarkEngine();
  if (Failed(b, engine.Start(ctx, 0))) return;
  Chain blocks;
  if (Failed(b, bench::Extend(blocks, params::BenchmarkHealthCheck::blocks, &engine))) return;
  ReportAllocs(b);
  for (auto _ : b) {
    auto report = engine.HealthCheck(ctx);
    if (Failed(b, report.err)) return;
    benchmark::DoNotOptimize(report.value);
  }
}

void BenchmarkBlockVerification(benchmark::State& b) {
  Chain blocks;
  if (Failed(b, bench::Extend(blocks, params::BenchmarkBlockVerification::blocks, nullptr))) return;
  ReportAllocs(b);
  // Locals, not the vector: the optimisation barrier below would reload its fields.
  const std::span<const std::unique_ptr<TestBlock>> list(blocks);
  std::size_t i = 0;  // the iteration number mod the blocks
  for (auto _ : b) {
    benchmark::DoNotOptimize(list[i]);
    Advance(i, list.size());
  }
}

void BenchmarkBlockAcceptance(benchmark::State& b) {
  const TestBlock& genesis = Genesis();
  ReportAllocs(b);
  for (auto _ : b) {
    const auto block = BuildChild(genesis);
    if (Failed(b, block->Accept(ctx))) return;
  }
}

void BenchmarkBlockRejection(benchmark::State& b) {
  const TestBlock& genesis = Genesis();
  ReportAllocs(b);
  for (auto _ : b) {
    const auto block = BuildChild(genesis);
    if (Failed(b, block->Reject(ctx))) return;
  }
}

void BenchmarkMemoryUsageLargeChain(benchmark::State& b) {
  ReportAllocs(b);  // from the start: there is no set-up
  bench::LargeChain w;
  for (auto _ : b) {
    BenchmarkEngine engine = NewBenchmarkEngine();
    if (Failed(b, w.Iterate(engine))) return;
  }
}

void BenchmarkBlockAdditionTable(testkit::SubBenchmarks& b) {
  for (const std::size_t size : params::BenchmarkBlockAdditionTable::sizes) {
    b.Run("size-" + std::to_string(size),
          [size](benchmark::State& st) { benchmarkAddBlockBatch(st, size); });
  }
}

void BenchmarkGetBlock(benchmark::State& b) {
  std::vector<ids::ID> blockIDs(params::BenchmarkGetBlock::blocks);
  for (ids::ID& id : blockIDs) id = ids::GenerateTestID();
  std::vector<ids::NodeID> nodeIDs(params::BenchmarkGetBlock::nodes);
  for (ids::NodeID& id : nodeIDs) id = ids::GenerateTestNodeID();
  ReportAllocs(b);
  const std::span<const ids::ID> blockList(blockIDs);
  const std::span<const ids::NodeID> nodeList(nodeIDs);
  std::size_t i = 0;  // the iteration number mod the blocks
  std::size_t n = 0;  // and mod the nodes
  for (auto _ : b) {
    benchmark::DoNotOptimize(blockList[i]);
    benchmark::DoNotOptimize(nodeList[n]);
    Advance(i, blockList.size());
    Advance(n, nodeList.size());
  }
}

void BenchmarkBootstrapping(benchmark::State& b) {
  ReportAllocs(b);  // from the start: there is no set-up
  for (auto _ : b) {
  }
}

}  // namespace lcc::chain
