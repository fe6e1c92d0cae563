#include "engine/chain/workloads/benchmark_workloads.h"

#include <absl/base/thread_annotations.h>

#include <algorithm>
#include <chrono>

#include "platform/check/check.h"

namespace lcc::chain::bench {

namespace {

const context::Context ctx = context::Background();

// How long a worker spins for the next round, and the main thread for the end of the round,
// before sleeping. The engine's lock passes the maps from worker to worker, so the workers end a
// worker's turn apart: a worker woken at the round's end must still be spinning at the next
// release, past the main thread's wake-up and restart, and the main thread, woken early by the
// last but one to end, must still be spinning when the last ends. Longer spins take CPUs that
// the workers need when other work shares the machine (docs/concurrency.md).
constexpr std::chrono::microseconds kWorkerSpin{100};
constexpr std::chrono::microseconds kMainSpin{150};

// A started engine, which every workload begins with.
Error Start(BenchmarkEngine& engine) { return engine.Start(ctx, 0); }

}  // namespace

Error Extend(Chain& chain, std::size_t n, BenchmarkEngine* engine) {
  chain.reserve(chain.size() + n);
  for (std::size_t k = 0; k < n; ++k) {
    // Refers to the block on the heap, not to the vector's slot, so it stays valid when push_back
    // changes the vector.
    const chaintest::TestBlock& parent = chain.empty() ? chaintest::Genesis() : *chain.back();
    chain.push_back(chaintest::BuildChild(parent));
    if (engine) {
      if (Error err = engine->AddBlock(*chain.back())) return err;
    }
  }
  return {};
}

// Reset clears the flag that Start sets, so the opposite order would leave the engine not started.
Error Restart(BenchmarkEngine& engine) {
  engine.Reset();
  return Start(engine);
}

Error VoteBatch::SetUp(std::size_t voterCount) {
  if (Error err = Start(engine)) return err;
  if (Error err = Extend(blocks, blockIDs_.size(), &engine)) return err;
  for (std::size_t k = 0; k < blockIDs_.size(); ++k) blockIDs_[k] = blocks[k]->ID();
  voters.resize(voterCount);
  for (ids::NodeID& v : voters) v = ids::GenerateTestNodeID();
  return {};
}

Error VoteBatch::Iterate() {
  // Written directly, as only this thread uses the engine: the lock would add its cost to every
  // measured iteration. The analysis is told so for these two writes alone.
  ABSL_TS_UNCHECKED_READ(engine.votes) = {};
  ABSL_TS_UNCHECKED_READ(engine.finalized) = {};
  for (const ids::NodeID& voter : voters) {
    for (const ids::ID& id : blockIDs_) {
      if (Error err = engine.AddVote(id, voter)) return err;
    }
  }
  return {};
}

Error ChainReorg::SetUp(std::size_t chainLength, std::size_t reorgDepth) {
  LCC_CHECK(reorgDepth >= 1);
  LCC_CHECK(reorgDepth < chainLength);
  if (Error err = Start(engine)) return err;
  if (Error err = Extend(mainChain, chainLength, &engine)) return err;
  {
    const rwlock::WriterLock hold(engine.mu);
    for (std::size_t k = 0; k < reorgDepth; ++k) engine.finalized[mainChain[k]->ID()] = true;
  }
  altChain.reserve(chainLength - reorgDepth);
  altChain.push_back(chaintest::BuildChild(*mainChain[reorgDepth - 1]));
  return Extend(altChain, chainLength - reorgDepth - 1, nullptr);
}

// Parents go in before children, so the whole fork has been handed over when its tip is passed to
// ProcessReorg.
Error ChainReorg::Iterate() {
  for (const auto& block : altChain) {
    if (Error err = engine.AddBlock(*block)) return err;
  }
  return engine.ProcessReorg(*altChain.back());
}

Error MixedOperations::SetUp() {
  if (Error err = Start(engine)) return err;
  if (Error err = Extend(blocks, kCounts.blocks, nullptr)) return err;
  voters.resize(kCounts.voters);
  for (ids::NodeID& v : voters) v = ids::GenerateTestNodeID();
  return {};
}

Error MixedOperations::Iterate() {
  if (Error err = Restart(engine)) return err;
  for (std::size_t j = 0; j < blocks.size(); ++j) {
    const chaintest::TestBlock& block = *blocks[j];
    if (Error err = engine.AddBlock(block)) return err;
    const ids::ID id = block.ID();
    const std::size_t k =
        std::min<std::size_t>(kCounts.leastVotes + j % kCounts.votesCycle, voters.size());
    for (std::size_t v = 0; v < k; ++v) {
      if (Error err = engine.AddVote(id, voters[v])) return err;
    }
    if (j % kCounts.checkEvery == 0) (void)engine.CheckFinalization(id);
    if (j % kCounts.reorgEvery == 0 && j > 0) {
      if (Error err = engine.ProcessReorg(block)) return err;
    }
  }
  return {};
}

ConcurrentBlockOperations::~ConcurrentBlockOperations() {
  stopping_ = true;
  round_.Add(1);
  round_.Wake();
  for (std::thread& t : workers_) {
    if (t.joinable()) t.join();
  }
}

Error ConcurrentBlockOperations::SetUp() {
  for (Output& o : outputs_) o.chain.reserve(blocksPerWorker);
  for (std::size_t workerID = 0; workerID < concurrency; ++workerID) {
    workers_[workerID] = std::thread([this, workerID] { WorkerLoop(workerID); });
  }
  return Start(engine);
}

Error ConcurrentBlockOperations::Iterate() {
  if (Error err = RunWorkers()) return err;
  return Restart();
}

void ConcurrentBlockOperations::WorkerLoop(std::size_t workerID) {
  for (std::uint32_t seen = 0;;) {
    seen = round_.WaitWhile(seen, kWorkerSpin);
    if (stopping_) return;
    // Counts down however the work ends. The counter outlives every round, so the last worker
    // may still be waking the waiter when it goes on. The last two workers to end wake whoever
    // has gone to sleep (the main thread, the workers done since), so that they spin when the
    // round ends and the next one comes: their wake-ups overlap the last worker, not the release.
    struct CountDown {
      ConcurrentBlockOperations& w;
      ~CountDown() {
        if (w.pending_.Add(-1u) > 1) return;
        w.pending_.Wake();
        w.round_.Wake();
      }
    } countDown{*this};
    Work(workerID);
  }
}

void ConcurrentBlockOperations::Work(std::size_t workerID) {
  Output& out = outputs_[workerID];
  // The previous round's blocks, which the restarted engine no longer refers to, are freed by
  // the thread that made them: the allocator's fast path, and in parallel.
  out.chain.clear();
  const chaintest::TestBlock* parent = &chaintest::Genesis();
  for (std::size_t k = 0; k < blocksPerWorker; ++k) {
    out.chain.push_back(chaintest::BuildChild(*parent));
    const chaintest::TestBlock& block = *out.chain.back();
    if ((out.err = engine.AddBlock(block))) return;
    const ids::ID id = block.ID();
    for (std::size_t v = 0; v < kCounts.votesPerBlock; ++v) {
      if ((out.err = engine.AddVote(id, ids::GenerateTestNodeID()))) return;
    }
    parent = &block;
  }
}

Error ConcurrentBlockOperations::RunWorkers() {
  pending_.Store(concurrency);
  round_.Add(1);
  round_.Wake();
  for (std::uint32_t left; (left = pending_.Load()) != 0;) pending_.WaitWhile(left, kMainSpin);
  return Outcome();
}

Error ConcurrentBlockOperations::RunWorkersInTurn() {
  for (std::size_t workerID = 0; workerID < concurrency; ++workerID) Work(workerID);
  return Outcome();
}

Error ConcurrentBlockOperations::RunWorker(std::size_t workerID) {
  Work(workerID);
  return outputs_[workerID].err;
}

// Reports the failure of the lowest-numbered task, not the earliest in time. Call it only when no
// task is running.
Error ConcurrentBlockOperations::Outcome() const {
  for (const Output& o : outputs_) {
    if (o.err) return o.err;
  }
  return {};
}

// The qualification is needed because the member's name hides the free function.
Error ConcurrentBlockOperations::Restart() { return bench::Restart(engine); }

Error LargeChain::Iterate(BenchmarkEngine& engine) {
  chain.clear();  // the blocks of the previous iteration, whose engine is gone
  if (Error err = Start(engine)) return err;
  chain.reserve(kCounts.blocks);
  for (std::size_t j = 0; j < kCounts.blocks; ++j) {
    chain.push_back(chaintest::BuildChild(chain.empty() ? chaintest::Genesis() : *chain.back()));
    const chaintest::TestBlock& block = *chain.back();
    if (Error err = engine.AddBlock(block)) return err;
    if (j % kCounts.voteEvery != 0) continue;
    const ids::ID id = block.ID();
    for (std::size_t v = 0; v < kCounts.votesPerBlock; ++v) {
      if (Error err = engine.AddVote(id, ids::GenerateTestNodeID())) return err;
    }
  }
  return {};
}

}  // namespace lcc::chain::bench
