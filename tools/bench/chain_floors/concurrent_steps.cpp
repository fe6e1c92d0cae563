#include "tools/bench/chain_floors/concurrent_steps.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "engine/chain/chaintest/test_block.h"
#include "engine/chain/models/benchmark_engine.h"
#include "engine/chain/workloads/benchmark_workloads.h"
#include "ids/id.h"
#include "platform/spin/spin.h"
#include "tools/bench/chain_floors/pinning.h"

namespace lcc::chain::floors {
namespace {

using Workload = bench::ConcurrentBlockOperations;
constexpr auto q = Workload::kCounts;

// A count that threads wait on, spinning, until another passes them the turn.
struct alignas(64) Turn {
  std::atomic<std::uint64_t> value{0};
  void WaitFor(std::uint64_t t) const noexcept {
    while (value.load(std::memory_order_acquire) < t) spin::Pause();
  }
  void Pass(std::uint64_t t) noexcept { value.store(t, std::memory_order_release); }
};

// One engine operation of the workload: a block's AddBlock, or one of its votes.
struct Section {
  const chaintest::TestBlock* block;
  ids::NodeID voter;  // for a vote
  bool add;
};

// The sections of workers first, first + 2, ...: their blocks' AddBlock, each followed by the
// block's votes, as a worker of the workload makes them (blocks and voters made here).
std::vector<Section> Sections(bench::Chain& blocks, std::size_t first) {
  std::vector<Section> out;
  for (std::size_t worker = first; worker < q.workers; worker += 2) {
    for (std::size_t k = 0; k < q.blocksPerWorker; ++k) {
      const chaintest::TestBlock& parent = k == 0 ? chaintest::Genesis() : *blocks.back();
      blocks.push_back(chaintest::BuildChild(parent));
      out.push_back({blocks.back().get(), {}, true});
      for (std::size_t v = 0; v < q.votesPerBlock; ++v) {
        out.push_back({blocks.back().get(), ids::GenerateTestNodeID(), false});
      }
    }
  }
  return out;
}

Error RunSection(BenchmarkEngine& engine, const Section& op) {
  return op.add ? engine.AddBlock(*op.block) : engine.AddVote(op.block->ID(), op.voter);
}

}  // namespace

// The two threads split the round's workers between them and take turns section by section;
// the engine restarts after each round, out of the timing, as the workload's own does between
// its rounds.
void SectionHandover(benchmark::State& s) {
  BenchmarkEngine engine = NewBenchmarkEngine();
  if (engine.Start(context::Background(), 0)) return s.SkipWithError("start failed");
  bench::Chain blocks;
  blocks.reserve(q.workers * q.blocksPerWorker);
  const std::vector<Section> mine = Sections(blocks, 0), theirs = Sections(blocks, 1);
  const int here = AllowedCPU(0), there = AllowedCPU(1);
  const PinnedTo pin(there < 0 ? -1 : here);
  Turn turn;  // even: this thread's section; odd: the peer's
  std::atomic<bool> failed{false}, stopping{false};
  std::thread peer([&] {
    const PinnedTo peerPin(there);
    for (std::uint64_t t = 1;; t += 2) {
      turn.WaitFor(t);
      if (stopping.load(std::memory_order_relaxed)) return;
      if (RunSection(engine, theirs[(t / 2) % theirs.size()])) failed = true;
      turn.Pass(t + 1);
    }
  });
  std::uint64_t t = 0;
  for (auto _ : s) {
    if (RunSection(engine, mine[(t / 2) % mine.size()])) failed = true;
    turn.Pass(t + 1);
    t += 2;
    turn.WaitFor(t);
    if ((t / 2) % mine.size() == 0) {
      s.PauseTiming();
      engine.Reset();
      if (engine.Start(context::Background(), 0)) failed = true;
      s.ResumeTiming();
    }
  }
  stopping = true;
  turn.Pass(UINT64_MAX);
  peer.join();
  if (failed) s.SkipWithError("an operation failed");
}

// The round's workers' work in turn on threads pinned to CPUs of their own, one per worker (or
// as many as the CPUs allowed, worker k on thread k mod their number), as the workload's own
// workers would run on ten cores taking the lock in turn: each worker finds the maps where the
// one before left them, on another core. The turn passes at the end of each worker, and this
// thread, which runs worker 0, restarts the engine after the last.
void WorkersOnCores(benchmark::State& s) {
  Workload w;
  if (w.SetUp()) return s.SkipWithError("set-up failed");
  // Read before this thread is pinned: the threads it starts inherit its CPUs.
  std::vector<int> cpus;
  for (int cpu;
       cpus.size() < q.workers && (cpu = AllowedCPU(static_cast<int>(cpus.size()))) >= 0;) {
    cpus.push_back(cpu);
  }
  const std::size_t threads = std::max<std::size_t>(cpus.size(), 1);
  const auto thread = [threads](std::uint64_t t) { return (t % q.workers) % threads; };
  const PinnedTo pin(threads > 1 ? cpus[0] : -1);
  Turn turn;  // worker k of round r runs at r * workers + k
  std::atomic<bool> failed{false}, stopping{false};
  std::vector<std::thread> peers;
  peers.reserve(threads - 1);
  for (std::size_t j = 1; j < threads; ++j) {
    peers.emplace_back([&, j] {
      const PinnedTo peerPin(cpus[j]);
      for (std::uint64_t t = j;; ++t) {
        if (thread(t) != j) continue;
        turn.WaitFor(t);
        if (stopping.load(std::memory_order_relaxed)) return;
        if (w.RunWorker(t % q.workers)) failed = true;
        turn.Pass(t + 1);
      }
    });
  }
  for (std::uint64_t t = 0; auto _ : s) {
    for (const std::uint64_t end = t + q.workers; t < end; ++t) {
      if (thread(t) != 0) continue;
      turn.WaitFor(t);
      if (w.RunWorker(t % q.workers)) failed = true;
      turn.Pass(t + 1);
    }
    turn.WaitFor(t);
    if (w.Restart()) failed = true;
  }
  stopping = true;
  turn.Pass(UINT64_MAX);
  for (std::thread& p : peers) p.join();
  if (failed) s.SkipWithError("an operation failed");
}

}  // namespace lcc::chain::floors
