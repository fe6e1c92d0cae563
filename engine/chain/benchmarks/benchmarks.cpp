// Benchmarks of the basic chain operations on the benchmark engine, of the engine's health
// report and of the test blocks. The runner times only the loop over the iterations, so
// whatever comes before it is set-up; allocations are counted from ReportAllocs on.
#include "engine/chain/benchmarks/benchmarks.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/chain/chaintest/test_block.h"
#include "engine/chain/models/benchmark_engine.h"
#include "engine/chain/workloads/benchmark_workloads.h"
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

void benchmarkProcessVoteBatch(benchmark::State& b, std::size_t voterCount) {
  RunWorkload<bench::VoteBatch>(b, voterCount);
}

void benchmarkChainReorg(benchmark::State& b, std::size_t chainLength, std::size_t reorgDepth) {
  LCC_CHECK(reorgDepth < chainLength);  // the workload's own condition, needed here first
  // Each iteration appends a copy of the fork to the height lists; the bound rounds its B/op up.
  if (TooManyIterations(b, 32 * (chainLength - reorgDepth))) return;
  RunWorkload<bench::ChainReorg>(b, chainLength, reorgDepth);
}

void BenchmarkAddSingleBlock(benchmark::State& b) {
  BenchmarkEngine engine = NewBenchmarkEngine();
  if (Failed(b, engine.Start(ctx, 0))) return;
  // The engine keeps every block; the bound rounds its B/op up.
  if (TooManyIterations(b, 1024)) return;
  Chain chain;
  chain.reserve(static_cast<std::size_t>(b.max_iterations));
  // This benchmark runs first in a process. Throwaway engines with as many blocks (made here
  // without digests) bring the allocator to the state that a second run finds, so that the
  // loop measures adding blocks, not the kernel handing a new process its first memory; the
  // maps still grow inside the loop. Two rounds: after one, the allocator still serves the loop
  // from spans it has not touched yet (the loop still takes page faults), after two it reuses
  // what it has.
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

void BenchmarkProcessSingleVote(benchmark::State& b) {
  BenchmarkEngine engine = NewBenchmarkEngine();
  if (Failed(b, engine.Start(ctx, 0))) return;
  const auto block = BuildChild(Genesis());
  if (Failed(b, engine.AddBlock(*block))) return;
  const ids::ID blockID = block->ID();
  // The block's vote map keeps every voter; the bound rounds its B/op up.
  if (TooManyIterations(b, 128)) return;
  ReportAllocs(b);
  for (auto _ : b) {
    if (Failed(b, engine.AddVote(blockID, ids::GenerateTestNodeID()))) return;
  }
}

constexpr std::size_t kFinalizedEvery = 3;  // of BenchmarkFinalizationCheck's blocks

void BenchmarkFinalizationCheck(benchmark::State& b) {
  BenchmarkEngine engine = NewBenchmarkEngine();
  if (Failed(b, engine.Start(ctx, 0))) return;
  Chain blocks;
  if (Failed(b, bench::Extend(blocks, kFinalizationCheckBlocks, &engine))) return;
  {
    const rwlock::WriterLock hold(engine.mu);
    for (std::size_t j = 0; j < blocks.size(); j += kFinalizedEvery) {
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

// The concurrent benchmark's work warm, its workers' share in turn on this thread.
void ConcurrentWorkInTurn(benchmark::State& b) {
  bench::ConcurrentBlockOperations w;
  if (Failed(b, w.SetUp())) return;
  for (auto _ : b) {
    if (Failed(b, w.RunWorkersInTurn()) || Failed(b, w.Restart())) return;
  }
}

void BenchmarkMixedOperations(benchmark::State& b) { RunWorkload<bench::MixedOperations>(b); }

constexpr std::size_t kStartStopBlocks = 10;

void BenchmarkEngineStartStop(benchmark::State& b) {
  ReportAllocs(b);
  for (auto _ : b) {
    // Outlives the engine that refers to it.
    std::array<std::unique_ptr<TestBlock>, kStartStopBlocks> chain;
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

constexpr std::size_t kHealthCheckBlocks = 100;

void BenchmarkHealthCheck(benchmark::State& b) {
  BenchmarkEngine engine = NewBenchmarkEngine();
  if (Failed(b, engine.Start(ctx, 0))) return;
  Chain blocks;
  if (Failed(b, bench::Extend(blocks, kHealthCheckBlocks, &engine))) return;
  ReportAllocs(b);
  for (auto _ : b) {
    auto report = engine.HealthCheck(ctx);
    if (Failed(b, report.err)) return;
    benchmark::DoNotOptimize(report.value);
  }
}

void BenchmarkBlockVerification(benchmark::State& b) {
  Chain blocks;
  if (Failed(b, bench::Extend(blocks, kVerificationBlocks, nullptr))) return;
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

constexpr std::array<std::size_t, 5> kAdditionSizes = {1, 10, 100, 1000, 10000};

// A sub-benchmark's name, by its size.
constexpr std::string_view kSizePrefix = "size-";
std::string SizeName(std::size_t size) { return std::string(kSizePrefix) + std::to_string(size); }

void BenchmarkBlockAdditionTable(testkit::SubBenchmarks& b) {
  for (const std::size_t size : kAdditionSizes) {
    b.Run(SizeName(size), [size](benchmark::State& st) { benchmarkAddBlockBatch(st, size); });
  }
}

struct GetBlockCounts {
  std::size_t blockIDs, nodeIDs;
};
constexpr GetBlockCounts kGetBlock{.blockIDs = 1000, .nodeIDs = 100};

void BenchmarkGetBlock(benchmark::State& b) {
  std::vector<ids::ID> blockIDs(kGetBlock.blockIDs);
  for (ids::ID& id : blockIDs) id = ids::GenerateTestID();
  std::vector<ids::NodeID> nodeIDs(kGetBlock.nodeIDs);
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

// The floors: what an iteration must at least cost, from the steps' measured costs. Every floor
// includes the runner's own share of an iteration (Step::kHarness).

using floors::Costs;
using floors::Map;
using floors::Run;
using floors::Step;

double BuildChildFloor(const Costs& c) {
  return c(Step::kGenerateTestID) + c(Step::kClock) + c(Step::kBlockNewDelete);
}

// AddBlock of a new block, into maps that grow to k blocks: its share of their fills.
double AddNewBlockFloor(const Costs& c, std::size_t k) {
  const double fills = c.Fill(Map::kBlocks, k) + c.Fill(Map::kHeights, k) + c.Fill(Map::kVotes, k);
  return c(Step::kLock) + fills / static_cast<double>(k);
}

// AddVote for a block that has its vote map, into a map that grows to k voters.
double AddVoteFloor(const Costs& c, std::size_t k) {
  return c(Step::kLock) + c(Step::kFindHit) + c.Fill(Map::kVoters, k) / static_cast<double>(k);
}

// A restart, then k new blocks.
double BatchFloor(const Costs& c, std::size_t k) {
  return c(Step::kEngineRestart) + static_cast<double>(k) * AddNewBlockFloor(c, k);
}

// A new engine, started, with a chain of k blocks.
double WithBlocksFloor(const Costs& c, std::size_t k) {
  return c(Step::kEngineLifetime) +
         static_cast<double>(k) * (BuildChildFloor(c) + AddNewBlockFloor(c, k));
}

double AddSingleBlockFloor(const Costs& c, const Run& r) {
  return BuildChildFloor(c) + AddNewBlockFloor(c, r.iterations);
}

// One block's voters grow to the iteration count; from the finalizing voter on each marks it
// again.
double ProcessSingleVoteFloor(const Costs& c, const Run& r) {
  const auto n = static_cast<double>(r.iterations);
  const double marks = std::max(0.0, n - static_cast<double>(r.finalizationVoters));
  return c(Step::kGenerateTestNodeID) + AddVoteFloor(c, r.iterations) +
         marks / n * c(Step::kFindHit);
}

double VoteBatchFloor(const Costs& c, const Run& r, std::size_t voters) {
  constexpr std::size_t blocks = bench::VoteBatch::kBlocks;
  // The blocks' entries in the new vote map, then every vote.
  double floor =
      c.Fill(Map::kVotes, blocks) + static_cast<double>(blocks * voters) * AddVoteFloor(c, voters);
  if (voters >= r.finalizationVoters) {
    // From the finalizing voter on, each vote marks its block again.
    floor += c.Fill(Map::kFinalized, blocks) +
             static_cast<double>(blocks * (voters - r.finalizationVoters)) * c(Step::kFindHit);
  }
  return floor;
}

// Adding the fork's blocks again, then the walk from its tip down to the finalized block under
// it, looking at every block stored at each height on the way.
double ReorgFloor(const Costs& c, const Run& r, std::size_t chainLength, std::size_t reorgDepth) {
  const auto n = static_cast<double>(r.iterations);
  const auto fork = static_cast<double>(chainLength - reorgDepth);
  const double height = c(Step::kFindHeight), hit = c(Step::kFindHit);
  // A block already stored: two hits, its height's list found and appended to.
  const double adds = fork * (c(Step::kLock) + 2 * hit + height + c.Append(r.iterations) / n);
  // Iteration i finds the main chain's block and i copies of the fork's at each fork height:
  // 1 + (n + 1) / 2 blocks on average over the run.
  const double examined = fork * (1 + (n + 1) / 2);
  return adds + c(Step::kLock) + (fork + 1) * height + examined * c(Step::kFindMiss) + hit;
}

// A look-up of each block in turn, of which every kFinalizedEvery-th is finalized.
double FinalizationCheckFloor(const Costs& c, const Run&) {
  constexpr std::size_t blocks = kFinalizationCheckBlocks;
  constexpr std::size_t finalized = (blocks + kFinalizedEvery - 1) / kFinalizedEvery;
  return c(Step::kLockShared) + (static_cast<double>(finalized) * c(Step::kFindHit) +
                                 static_cast<double>(blocks - finalized) * c(Step::kFindMiss)) /
                                    static_cast<double>(blocks);
}

// The workers on one lock, each on a thread of its own. With one CPU they take turns on its core,
// as the sum of every step. With more, either they take turns, each on another core than the one
// before (measured whole: the maps' lines move at every turn), or their unlocked steps overlap on
// up to a core each, while the locked steps still cannot overlap and every taking of the lock
// moves it, and the lines its section touches, to another core. The floor is the cheaper of the
// two, plus releasing the spinning workers and hearing that the last has ended: a line there
// and back. The one-core sum is no floor for threads on several cores: the first worker on a new
// core must pull in the maps that the one before wrote.
double ConcurrentFloor(const Costs& c, const Run& r) {
  constexpr auto q = bench::ConcurrentBlockOperations::kCounts;
  constexpr std::size_t blocks = q.workers * q.blocksPerWorker;
  constexpr std::size_t votes = q.votesPerBlock * blocks;
  constexpr double takings = blocks + votes;
  const auto n = static_cast<double>(r.iterations);
  // The workers share the heights: each height's list gets one block per worker.
  const double locked = takings * c(Step::kLock) + c.Fill(Map::kBlocks, blocks) +
                        c.Fill(Map::kVotes, blocks) + c.Fill(Map::kHeights, q.blocksPerWorker) +
                        static_cast<double>(blocks - q.blocksPerWorker) *
                            (c(Step::kFindHeight) + c.Append(r.iterations) / n) +
                        votes * c(Step::kFindHit) + blocks * c.Fill(Map::kVoters, q.votesPerBlock);
  const double unlocked = blocks * BuildChildFloor(c) + votes * c(Step::kGenerateTestNodeID);
  const double restart = c(Step::kEngineRestart);
  const double oneCore = restart + locked + unlocked;
  const double onCores = c(Step::kWorkersOnCores);  // with the restart
  const double cores = static_cast<double>(
      std::min<std::size_t>(q.workers, static_cast<std::size_t>(std::max(1, r.cpus))));
  // A section handover's iteration is two sections, each moved to the other core.
  const double handed = takings * c(Step::kSectionHandover) / 2;
  const double spread = (locked + unlocked) / cores;
  // A schedule that was not measured leaves the floor unknown, as a step does a sum.
  if (std::isnan(oneCore + onCores + handed + spread)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (cores == 1) return c(Step::kHandover) + oneCore;
  return c(Step::kHandover) + std::min(onCores, restart + std::max(handed, spread));
}

double MixedFloor(const Costs& c, const Run&) {
  constexpr auto q = bench::MixedOperations::kCounts;
  const double low = c.Fill(Map::kVoters, q.leastVotes), high = c.Fill(Map::kVoters, q.voters);
  const double vote = c(Step::kLock) + c(Step::kFindHit);
  const double missEmpty = c(Step::kFindMissEmpty);
  double floor = BatchFloor(c, q.blocks);
  for (std::size_t j = 0; j < q.blocks; ++j) {
    const std::size_t k = std::min(q.leastVotes + j % q.votesCycle, q.voters);
    // A voter map's fill cost is linear in its size between the fewest and the most votes a
    // block gets, which grow it to the same capacity.
    floor += static_cast<double>(k) * vote + low +
             (high - low) * static_cast<double>(k - q.leastVotes) /
                 static_cast<double>(q.voters - q.leastVotes);
    if (j % q.checkEvery == 0) floor += c(Step::kLockShared) + missEmpty;
    // Nothing is finalized: the walk goes down to height 1, one block at each height.
    if (j % q.reorgEvery == 0 && j > 0) {
      floor += c(Step::kLock) + static_cast<double>(j + 1) * (c(Step::kFindHeight) + missEmpty);
    }
  }
  return floor;
}

double LargeChainFloor(const Costs& c, const Run&) {
  constexpr auto q = bench::LargeChain::kCounts;
  constexpr std::size_t voted = (q.blocks + q.voteEvery - 1) / q.voteEvery;
  const double vote = c(Step::kGenerateTestNodeID) + c(Step::kLock) + c(Step::kFindHit);
  return WithBlocksFloor(c, q.blocks) + voted * (static_cast<double>(q.votesPerBlock) * vote +
                                                 c.Fill(Map::kVoters, q.votesPerBlock));
}

// A benchmark of the table: its entry for the runner and the rows it lists.
struct Definition {
  testkit::BenchmarkEntry entry;
  std::vector<Row> rows;
};

// A benchmark with a body of its own.
Definition Plain(const char* name, void (*body)(benchmark::State&), floors::Floor floor,
                 std::vector<Count> counts = {}) {
  return {{name, body}, {Row{name, std::move(counts), body, std::move(floor)}}};
}

// One of a series of benchmarks that differ in the count x.
Definition InSeries(Definition d, const char* series) {
  d.rows[0].series = series;
  d.rows[0].x = d.rows[0].counts.back().name;
  return d;
}

template <std::size_t blocks>
Definition AddBlockBatch(const char* name) {
  return InSeries(
      Plain(
          name, [](benchmark::State& b) { benchmarkAddBlockBatch(b, blocks); },
          [](const Costs& c, const Run&) { return BatchFloor(c, blocks); }, {{"blocks", blocks}}),
      "BenchmarkAddBlockBatchN");
}

template <std::size_t voters>
Definition ProcessVoteBatch(const char* name) {
  return InSeries(Plain(
                      name, [](benchmark::State& b) { benchmarkProcessVoteBatch(b, voters); },
                      [](const Costs& c, const Run& r) { return VoteBatchFloor(c, r, voters); },
                      {{"voters", voters}}),
                  "BenchmarkProcessVoteBatchN");
}

template <std::size_t chainLength, std::size_t reorgDepth>
Definition ChainReorg(const char* name) {
  return InSeries(
      Plain(
          name, [](benchmark::State& b) { benchmarkChainReorg(b, chainLength, reorgDepth); },
          [](const Costs& c, const Run& r) { return ReorgFloor(c, r, chainLength, reorgDepth); },
          {{"chainLength", chainLength}, {"reorgDepth", reorgDepth}}),
      "BenchmarkChainReorg*");
}

Definition BlockAdditionTable(const char* name) {
  Definition d{{name, nullptr, BenchmarkBlockAdditionTable}, {}};
  for (const std::size_t size : kAdditionSizes) {
    d.rows.push_back(
        Row{.name = std::string(name) + "/" + SizeName(size),
            .counts = {{"size", size}},
            .body = [size](benchmark::State& b) { benchmarkAddBlockBatch(b, size); },
            .floor = [size](const Costs& c, const Run&) { return BatchFloor(c, size); },
            .series = std::string(name) + "/" + std::string(kSizePrefix) + "N",
            .x = "size"});
  }
  return d;
}

// Floors that take no count.
floors::Floor Steps(double (*floor)(const Costs&)) {
  return [floor](const Costs& c, const Run&) { return floor(c); };
}

// The table, in order.
std::vector<Definition> Table() {
  using bench::ConcurrentBlockOperations;
  using bench::LargeChain;
  using bench::MixedOperations;
  constexpr auto conc = ConcurrentBlockOperations::kCounts;
  constexpr auto mixed = MixedOperations::kCounts;
  constexpr auto large = LargeChain::kCounts;
  std::vector<Definition> t;
  t.push_back(Plain("BenchmarkAddSingleBlock", BenchmarkAddSingleBlock, AddSingleBlockFloor));
  t.push_back(AddBlockBatch<100>("BenchmarkAddBlockBatch100"));
  t.push_back(AddBlockBatch<1000>("BenchmarkAddBlockBatch1000"));
  t.push_back(AddBlockBatch<10000>("BenchmarkAddBlockBatch10000"));
  t.push_back(
      Plain("BenchmarkProcessSingleVote", BenchmarkProcessSingleVote, ProcessSingleVoteFloor));
  t.push_back(ProcessVoteBatch<100>("BenchmarkProcessVoteBatch100"));
  t.push_back(ProcessVoteBatch<1000>("BenchmarkProcessVoteBatch1000"));
  t.push_back(ChainReorg<10, 5>("BenchmarkChainReorgShallow"));
  t.push_back(ChainReorg<100, 50>("BenchmarkChainReorgDeep"));
  t.push_back(ChainReorg<1000, 500>("BenchmarkChainReorgVeryDeep"));
  t.push_back(Plain("BenchmarkFinalizationCheck", BenchmarkFinalizationCheck,
                    FinalizationCheckFloor,
                    {{"blocks", kFinalizationCheckBlocks}, {"finalizedEvery", kFinalizedEvery}}));
  t.push_back(Plain("BenchmarkConcurrentBlockOperations", BenchmarkConcurrentBlockOperations,
                    ConcurrentFloor,
                    {{"workers", conc.workers},
                     {"blocksPerWorker", conc.blocksPerWorker},
                     {"votesPerBlock", conc.votesPerBlock}}));
  t.back().rows[0].threaded = true;
  t.back().rows[0].warm = ConcurrentWorkInTurn;
  t.push_back(Plain("BenchmarkMixedOperations", BenchmarkMixedOperations, MixedFloor,
                    {{"blocks", mixed.blocks},
                     {"voters", mixed.voters},
                     {"leastVotes", mixed.leastVotes},
                     {"votesCycle", mixed.votesCycle},
                     {"checkEvery", mixed.checkEvery},
                     {"reorgEvery", mixed.reorgEvery}}));
  t.push_back(Plain("BenchmarkEngineStartStop", BenchmarkEngineStartStop,
                    [](const Costs& c, const Run&) { return WithBlocksFloor(c, kStartStopBlocks); },
                    {{"blocks", kStartStopBlocks}}));
  t.push_back(Plain("BenchmarkHealthCheck", BenchmarkHealthCheck,
                    Steps([](const Costs& c) { return c(Step::kHealthReport); }),
                    {{"blocks", kHealthCheckBlocks}}));
  t.push_back(Plain("BenchmarkBlockVerification", BenchmarkBlockVerification,
                    Steps([](const Costs& c) { return c(Step::kReadEntry); }),
                    {{"blocks", kVerificationBlocks}}));
  t.push_back(Plain("BenchmarkBlockAcceptance", BenchmarkBlockAcceptance, Steps(BuildChildFloor)));
  t.push_back(Plain("BenchmarkBlockRejection", BenchmarkBlockRejection, Steps(BuildChildFloor)));
  t.push_back(Plain("BenchmarkMemoryUsageLargeChain", BenchmarkMemoryUsageLargeChain,
                    LargeChainFloor,
                    {{"blocks", large.blocks},
                     {"voteEvery", large.voteEvery},
                     {"votesPerBlock", large.votesPerBlock}}));
  t.push_back(BlockAdditionTable("BenchmarkBlockAdditionTable"));
  t.push_back(Plain("BenchmarkGetBlock", BenchmarkGetBlock,
                    Steps([](const Costs& c) { return 2 * c(Step::kReadEntry); }),
                    {{"blockIDs", kGetBlock.blockIDs}, {"nodeIDs", kGetBlock.nodeIDs}}));
  t.push_back(Plain("BenchmarkBootstrapping", BenchmarkBootstrapping,
                    Steps([](const Costs&) { return 0.0; })));
  for (Definition& d : t) {
    for (Row& row : d.rows) {
      row.floor = [floor = std::move(row.floor)](const Costs& c, const Run& r) {
        return floor(c, r) + c(Step::kHarness);
      };
    }
  }
  return t;
}

const std::vector<Definition>& Definitions() {
  static const std::vector<Definition> table = Table();
  return table;
}

}  // namespace

std::span<const testkit::BenchmarkEntry> Entries() {
  static const std::vector<testkit::BenchmarkEntry> entries = [] {
    std::vector<testkit::BenchmarkEntry> all;
    for (const Definition& d : Definitions()) all.push_back(d.entry);
    return all;
  }();
  return entries;
}

std::span<const Row> Rows() {
  static const std::vector<Row> rows = [] {
    std::vector<Row> all;
    for (const Definition& d : Definitions()) all.insert(all.end(), d.rows.begin(), d.rows.end());
    return all;
  }();
  return rows;
}

}  // namespace lcc::chain
