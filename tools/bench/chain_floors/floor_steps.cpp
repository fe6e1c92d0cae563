#include "tools/bench/chain_floors/floor_steps.h"

#include <benchmark/benchmark.h>

#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "engine/chain/benchmarks/benchmarks.h"
#include "engine/chain/benchmarks/floors.h"
#include "engine/chain/chaintest/test_block.h"
#include "engine/chain/models/benchmark_engine.h"
#include "ids/id.h"
#include "testing/alloc_counter.h"
#include "tools/bench/chain_floors/concurrent_steps.h"
#include "tools/bench/chain_floors/pinning.h"

namespace lcc::chain::floors {
namespace {

using chaintest::TestBlock;
using BlocksMap = decltype(BenchmarkEngine::blocks);
using HeightsMap = decltype(BenchmarkEngine::blocksByHeight);
using VotesMap = decltype(BenchmarkEngine::votes);
using FinalizedMap = decltype(BenchmarkEngine::finalized);

const context::Context ctx = context::Background();

// Long enough for a steady figure, short enough for the whole set to take seconds.
constexpr double kStepSeconds = 0.05;

// The entries of the maps the look-ups search: as many as BenchmarkFinalizationCheck's.
constexpr std::size_t kMapSize = kFinalizationCheckBlocks;

std::vector<ids::ID> Digests(std::size_t n) {
  std::vector<ids::ID> keys(n);
  for (ids::ID& k : keys) k = ids::GenerateTestID();
  return keys;
}

// Gives a new map every key with the engine's own call (insert), as AddBlock and AddVote do.
template <typename Map, typename Key, typename Insert>
void FillMap(benchmark::State& s, const std::vector<Key>& keys, Insert insert) {
  for (auto _ : s) {
    Map m;
    for (const Key& k : keys) insert(m, k);
    benchmark::DoNotOptimize(m);
  }
}

std::vector<std::uint64_t> Heights(std::size_t n) {
  std::vector<std::uint64_t> keys(n);
  for (std::size_t k = 0; k < n; ++k) keys[k] = k + 1;
  return keys;
}

std::vector<ids::NodeID> Voters(std::size_t n) {
  std::vector<ids::NodeID> keys(n);
  for (ids::NodeID& k : keys) k = ids::GenerateTestNodeID();
  return keys;
}

// What the maps and lists point to; the steps never read it.
const TestBlock* const anyBlock = &chaintest::Genesis();

void FillBlocks(benchmark::State& s, std::size_t n) {
  FillMap<BlocksMap>(s, Digests(n),
                     [](BlocksMap& m, const ids::ID& k) { m.insert_or_assign(k, anyBlock); });
}

void FillHeights(benchmark::State& s, std::size_t n) {
  FillMap<HeightsMap>(s, Heights(n),
                      [](HeightsMap& m, std::uint64_t h) { m[h].push_back(anyBlock); });
}

void FillVotes(benchmark::State& s, std::size_t n) {
  FillMap<VotesMap>(s, Digests(n), [](VotesMap& m, const ids::ID& k) { m.try_emplace(k); });
}

void FillVoters(benchmark::State& s, std::size_t n) {
  using VoteMap = BenchmarkEngine::VoteMap;
  FillMap<VoteMap>(s, Voters(n),
                   [](VoteMap& m, const ids::NodeID& k) { m.insert_or_assign(k, true); });
}

void FillFinalized(benchmark::State& s, std::size_t n) {
  FillMap<FinalizedMap>(s, Digests(n),
                        [](FinalizedMap& m, const ids::ID& k) { m.try_emplace(k, true); });
}

void AppendToList(benchmark::State& s, std::size_t n) {
  for (auto _ : s) {
    BenchmarkEngine::HeightList list;
    for (std::size_t k = 0; k < n; ++k) list.push_back(anyBlock);
    benchmark::DoNotOptimize(list);
  }
}

// A look-up of one identifier again and again: cached and predicted, the cheapest it gets.
void Find(benchmark::State& s, std::size_t size, bool hit) {
  const std::vector<ids::ID> keys = Digests(size + 1);
  FinalizedMap m;
  for (std::size_t k = 0; k < size; ++k) m.try_emplace(keys[k], true);
  const ids::ID* key = hit ? &keys.front() : &keys.back();
  for (auto _ : s) {
    benchmark::DoNotOptimize(key);  // a fresh load of the key each time
    benchmark::DoNotOptimize(m.contains(*key));
  }
}

void FindHeight(benchmark::State& s) {
  HeightsMap m;
  for (std::uint64_t h = 1; h <= kMapSize; ++h) m[h].push_back(anyBlock);
  std::uint64_t height = 500;
  for (auto _ : s) {
    benchmark::DoNotOptimize(height);
    benchmark::DoNotOptimize(m.find(height));
  }
}

// Steps through a list as long as BenchmarkBlockVerification's, as the nanosecond benchmarks do.
void ReadEntry(benchmark::State& s) {
  std::vector<const TestBlock*> list(kVerificationBlocks, anyBlock);
  const TestBlock* const* entries = list.data();
  std::size_t i = 0;
  for (auto _ : s) {
    benchmark::DoNotOptimize(entries[i]);
    if (++i == list.size()) [[unlikely]] {
      i = 0;
      benchmark::ClobberMemory();
    }
  }
}

void Harness(benchmark::State& s) {
  testkit::WarmTimerClocks();  // as every benchmark of the table does before its loop
  for (auto _ : s) {
  }
}

void GenerateTestID(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(ids::GenerateTestID());
}

void GenerateTestNodeID(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(ids::GenerateTestNodeID());
}

void Clock(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(std::chrono::system_clock::now());
}

void BlockNewDelete(benchmark::State& s) {
  for (auto _ : s) {
    void* p = ::operator new(sizeof(TestBlock));
    benchmark::DoNotOptimize(p);
    ::operator delete(p, sizeof(TestBlock));
  }
}

void Lock(benchmark::State& s) {
  rwlock::RWLock mu;
  for (auto _ : s) {
    std::unique_lock lock(mu);
    benchmark::ClobberMemory();
  }
}

void LockShared(benchmark::State& s) {
  rwlock::RWLock mu;
  for (auto _ : s) {
    std::shared_lock lock(mu);
    benchmark::ClobberMemory();
  }
}

// What a health report is: a std::any holding one pointer, made by a function of another unit (so
// that dropping it calls through the any's manager) and dropped.
struct OnePointer {
  const void* p;
  ~OnePointer() { benchmark::DoNotOptimize(p); }
};

[[gnu::noinline]] std::any MakeReport(const void* p) {
  return std::any(std::in_place_type<OnePointer>, OnePointer{p});
}

void HealthReport(benchmark::State& s) {
  for (auto _ : s) {
    std::any report = MakeReport(&s);
    benchmark::DoNotOptimize(report);
  }
}

void EngineLifetime(benchmark::State& s) {
  for (auto _ : s) {
    BenchmarkEngine engine = NewBenchmarkEngine();
    benchmark::DoNotOptimize(engine.Start(ctx, 0));
  }
}

void EngineRestart(benchmark::State& s) {
  BenchmarkEngine engine = NewBenchmarkEngine();
  for (auto _ : s) {
    engine.Reset();
    benchmark::DoNotOptimize(engine.Start(ctx, 0));
  }
}

// Two threads passing one word back and forth: each pass moves its cache line to the other
// core, the least that handing the lock to another core costs. An iteration is two passes. The
// two run on the first two CPUs this process may use, which are usually neighbours: the
// cheapest move, where the scheduler would otherwise pick another pair each run.
void Handover(benchmark::State& s) {
  const int here = AllowedCPU(0), there = AllowedCPU(1);
  const PinnedTo pin(there < 0 ? -1 : here);
  std::atomic<std::uint64_t> word{0};  // even: this thread's turn; odd: the peer's
  std::atomic<bool> done{false};
  std::thread peer([&] {
    const PinnedTo peerPin(there);
    for (std::uint64_t next = 1; !done.load(std::memory_order_relaxed);) {
      if (word.load(std::memory_order_acquire) == next) {
        word.store(next + 1, std::memory_order_release);
        next += 2;
      }
    }
  });
  std::uint64_t next = 0;
  for (auto _ : s) {
    while (word.load(std::memory_order_acquire) != next) {
    }
    word.store(next + 1, std::memory_order_release);
    next += 2;
  }
  // Let the peer's last pass land, then stop it.
  while (word.load(std::memory_order_acquire) != next) {
  }
  done.store(true, std::memory_order_relaxed);
  peer.join();
}

}  // namespace

std::vector<benchmark::internal::Benchmark*> RegisterSteps(int harnessIterations,
                                                           const std::vector<std::size_t>& sizes) {
  std::vector<benchmark::internal::Benchmark*> all;
  const auto add = [&all](const std::string& name, auto fn) {
    all.push_back(benchmark::RegisterBenchmark(name.c_str(), fn)
                      ->Unit(benchmark::kNanosecond)
                      ->MinTime(kStepSeconds));
    return all.back();
  };
  all.push_back(benchmark::RegisterBenchmark(Name(Step::kHarness).c_str(), Harness)
                    ->Unit(benchmark::kNanosecond)
                    ->Iterations(harnessIterations));
  add(Name(Step::kGenerateTestID), GenerateTestID);
  add(Name(Step::kGenerateTestNodeID), GenerateTestNodeID);
  add(Name(Step::kClock), Clock);
  add(Name(Step::kBlockNewDelete), BlockNewDelete);
  add(Name(Step::kLock), Lock);
  add(Name(Step::kLockShared), LockShared);
  add(Name(Step::kFindHit), [](benchmark::State& s) { Find(s, kMapSize, true); });
  add(Name(Step::kFindMiss), [](benchmark::State& s) { Find(s, kMapSize, false); });
  add(Name(Step::kFindMissEmpty), [](benchmark::State& s) { Find(s, 0, false); });
  add(Name(Step::kFindHeight), FindHeight);
  add(Name(Step::kReadEntry), ReadEntry);
  add(Name(Step::kHealthReport), HealthReport);
  add(Name(Step::kEngineLifetime), EngineLifetime);
  add(Name(Step::kEngineRestart), EngineRestart);
  add(Name(Step::kHandover), Handover)->UseRealTime();
  add(Name(Step::kSectionHandover), SectionHandover)->UseRealTime();
  add(Name(Step::kWorkersOnCores), WorkersOnCores)->UseRealTime();
  for (const std::size_t n : sizes) {
    add(FillName(Map::kBlocks, n), [n](benchmark::State& s) { FillBlocks(s, n); });
    add(FillName(Map::kHeights, n), [n](benchmark::State& s) { FillHeights(s, n); });
    add(FillName(Map::kVotes, n), [n](benchmark::State& s) { FillVotes(s, n); });
    add(FillName(Map::kVoters, n), [n](benchmark::State& s) { FillVoters(s, n); });
    add(FillName(Map::kFinalized, n), [n](benchmark::State& s) { FillFinalized(s, n); });
    add(AppendName(n), [n](benchmark::State& s) { AppendToList(s, n); });
  }
  return all;
}

}  // namespace lcc::chain::floors
