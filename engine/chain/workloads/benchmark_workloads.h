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
#include "engine/chain/workloads/parameters.h"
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

// params::VoteBatch::blocks added blocks and voteCount voters. Each iteration records, on new empty
// vote and finalization maps, every voter's vote for every block: voter by voter, block by block.
class VoteBatch {
 public:
  Error SetUp(std::size_t voteCount);
  Error Iterate();

  BenchmarkEngine engine = NewBenchmarkEngine();
  Chain blocks;
  std::vector<ids::NodeID> voters;

 private:
  std::array<ids::ID, params::VoteBatch::blocks> blockIDs_;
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
// checkEvery-th block and reorganises to every reorgEvery-th: the counts of
// params::BenchmarkMixedOperations.
class MixedOperations {
 public:
  Error SetUp();
  Error Iterate();

  BenchmarkEngine engine = NewBenchmarkEngine();
  Chain blocks;
  std::vector<ids::NodeID> voters;
};

// Tasks at once on one engine, each adding a chain of blocks from Genesis with votes from new
// voters for each block: the counts of params::BenchmarkConcurrentBlockOperations. The tasks run
// on as many worker threads made in the set-up, all released together at the start of each
// iteration, so that an iteration measures the tasks and not the making and joining of threads.
// Between rounds the workers spin for a while before they sleep, so that a round that follows
// soon starts them all within microseconds instead of after the kernel's wake-ups.
class ConcurrentBlockOperations {
 public:
  static constexpr std::size_t concurrency = params::BenchmarkConcurrentBlockOperations::tasks;
  static constexpr std::size_t blocksPerWorker =
      params::BenchmarkConcurrentBlockOperations::blocksPerTask;

  ConcurrentBlockOperations() = default;
  ConcurrentBlockOperations(const ConcurrentBlockOperations&) = delete;
  ConcurrentBlockOperations& operator=(const ConcurrentBlockOperations&) = delete;
  // Stops the workers.
  ~ConcurrentBlockOperations();

  // Starts the engine and the workers.
  Error SetUp();
  // An iteration is RunWorkers, then Restart.
  Error Iterate();
  // Releases the workers, one task each, and waits until all tasks have finished. After the
  // first, each call must follow a Restart: the tasks drop their previous blocks.
  Error RunWorkers();
  // Resets and restarts the engine. Each task drops its previous blocks when it starts again.
  Error Restart();
  // The workers' tasks one after another on the calling thread: what the work costs with
  // nothing paid for running it on several threads. Called as RunWorkers is.
  Error RunWorkersInTurn();
  // One worker's task on the calling thread, while no other thread runs one: for schedules of
  // the tasks other than the workers'. A round of them is followed by a Restart.
  Error RunTask(std::size_t workerID);

  BenchmarkEngine engine = NewBenchmarkEngine();

 private:
  void WorkerLoop(std::size_t workerID);
  void WorkerTask(std::size_t workerID);

  // Each task's blocks and outcome, on cache lines of their own.
  struct alignas(64) Output {
    Chain chain;
    Error err;
  };
  Error Outcome() const;

  std::array<Output, concurrency> outputs_;
  std::array<std::thread, concurrency> workers_;
  // Raised once per round of tasks, and once more to stop the workers.
  alignas(64) spin::ParkingWord round_;
  bool stopping_ = false;
  // The completion counter of the current round: the tasks not yet finished.
  alignas(64) spin::ParkingWord pending_;
};

// Each iteration fills the new engine it is given with a chain of blocks from Genesis, and votes
// from new voters for every voteEvery-th block: the counts of
// params::BenchmarkMemoryUsageLargeChain.
class LargeChain {
 public:
  Error Iterate(BenchmarkEngine& engine);

  Chain chain;  // the blocks of the latest iteration
};

}  // namespace lcc::chain::bench
