// A workload owns the blocks its engine points to, and its engine too (LargeChain is handed one).
// Each is driven from one thread; only ConcurrentBlockOperations starts threads, which share the
// engine through its lock and write only their own Output.

#pragma once

// The set-ups and measured iterations of the benchmarks that work on a whole chain. The
// benchmarks run them; the tests run them too and look at the engine they leave behind.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "engine/chain/chaintest/test_block.h"
#include "engine/chain/models/benchmark_engine.h"
#include "ids/id.h"
#include "platform/errors/error.h"
#include "platform/spin/spin.h"

namespace lcc::chain::bench {

// Blocks owned by a benchmark, which the engine refers to.
using Chain = std::vector<std::unique_ptr<chaintest::TestBlock>>;

// Appends n blocks, each a child of the one before (the first a child of the chain's last
// block, or of Genesis), adding each to engine when there is one.
Error Extend(Chain& chain, std::size_t n, BenchmarkEngine* engine);

// Resets the engine and starts it again.
Error Restart(BenchmarkEngine& engine);

// kBlocks added blocks and a number of voters. Each iteration records, on new empty vote and
// finalization maps, every voter's vote for every block: voter by voter, block by block.
class VoteBatch {
 public:
  static constexpr std::size_t kBlocks = 10;

  Error SetUp(std::size_t voterCount);
  Error Iterate();

  BenchmarkEngine engine = NewBenchmarkEngine();
  Chain blocks;
  std::vector<ids::NodeID> voters;

 private:
  std::array<ids::ID, kBlocks> blockIDs_;
};

// A main chain of chainLength added blocks whose first reorgDepth are finalized, and a fork
// from its block at height reorgDepth up to height chainLength, not added. Each iteration
// adds the fork's blocks (once more) and reorganises to its tip. 1 <= reorgDepth < chainLength.
class ChainReorg {
 public:
  Error SetUp(std::size_t chainLength, std::size_t reorgDepth);
  Error Iterate();

  BenchmarkEngine engine = NewBenchmarkEngine();
  Chain mainChain;
  Chain altChain;
};

// Blocks, not added, and voters. Each iteration restarts the engine, then adds each block with
// leastVotes + j % votesCycle votes (j its position; at most every voter), checks every
// checkEvery-th block and reorganises to every reorgEvery-th.
class MixedOperations {
 public:
  struct Counts {
    std::size_t blocks, voters, leastVotes, votesCycle, checkEvery, reorgEvery;
  };
  static constexpr Counts kCounts{.blocks = 100,
                                  .voters = 50,
                                  .leastVotes = 30,
                                  .votesCycle = 40,
                                  .checkEvery = 10,
                                  .reorgEvery = 20};

  Error SetUp();
  Error Iterate();

  BenchmarkEngine engine = NewBenchmarkEngine();
  Chain blocks;
  std::vector<ids::NodeID> voters;
};

// Workers at once on one engine, each adding a chain of blocks from Genesis with votes from new
// voters for each block. The workers are threads made in the set-up, all released together at
// the start of each iteration, so that an iteration measures their work and not the making and
// joining of threads. Between rounds the workers spin for a while before they sleep, so that a
// round that follows soon starts them all within microseconds instead of after the kernel's
// wake-ups.
class ConcurrentBlockOperations {
 public:
  struct Counts {
    std::size_t workers, blocksPerWorker, votesPerBlock;
  };
  static constexpr Counts kCounts{.workers = 10, .blocksPerWorker = 100, .votesPerBlock = 5};
  static constexpr std::size_t concurrency = kCounts.workers;
  static constexpr std::size_t blocksPerWorker = kCounts.blocksPerWorker;

  ConcurrentBlockOperations() = default;
  ConcurrentBlockOperations(const ConcurrentBlockOperations&) = delete;
  ConcurrentBlockOperations& operator=(const ConcurrentBlockOperations&) = delete;
  // Stops the workers.
  ~ConcurrentBlockOperations();

  // Starts the engine and the workers.
  Error SetUp();
  // An iteration is RunWorkers, then Restart.
  Error Iterate();
  // Releases the workers for a round and waits until all of them have finished it. After the
  // first, each call must follow a Restart: the workers drop their previous blocks.
  Error RunWorkers();
  // Resets and restarts the engine. Each worker drops its previous blocks when it starts again.
  Error Restart();
  // The workers' work one after another on the calling thread: what the work costs with
  // nothing paid for running it on several threads. Called as RunWorkers is.
  Error RunWorkersInTurn();
  // One worker's work on the calling thread, while no other thread runs any: for schedules of
  // the work other than the workers' own. A round of them is followed by a Restart.
  Error RunWorker(std::size_t workerID);

  BenchmarkEngine engine = NewBenchmarkEngine();

 private:
  void WorkerLoop(std::size_t workerID);
  // One worker's round: its chain of blocks, each with its votes.
  void Work(std::size_t workerID);

  // Each worker's blocks and outcome, on cache lines of their own.
  struct alignas(64) Output {
    Chain chain;
    Error err;
  };
  Error Outcome() const;

  std::array<Output, concurrency> outputs_;
  std::array<std::thread, concurrency> workers_;
  // Raised once per round, and once more to stop the workers.
  alignas(64) spin::ParkingWord round_;
  bool stopping_ = false;
  // The completion counter of the current round: the workers not yet finished.
  alignas(64) spin::ParkingWord pending_;
};

// Each iteration fills the new engine it is given with a chain of blocks from Genesis, and
// votesPerBlock votes from new voters for every voteEvery-th block.
class LargeChain {
 public:
  struct Counts {
    std::size_t blocks, voteEvery, votesPerBlock;
  };
  static constexpr Counts kCounts{.blocks = 10000, .voteEvery = 100, .votesPerBlock = 50};

  Error Iterate(BenchmarkEngine& engine);

  Chain chain;  // the blocks of the latest iteration
};

}  // namespace lcc::chain::bench
