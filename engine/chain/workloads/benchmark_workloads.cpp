#include "engine/chain/workloads/benchmark_workloads.h"

#include <absl/base/thread_annotations.h>

#include <algorithm>

#include "platform/check/check.h"

namespace lcc::chain::bench {

namespace {

const context::Context ctx = context::Background();

// A started engine, which every workload begins with.
Error Start(BenchmarkEngine& engine) { return engine.Start(ctx, 0); }

}  // namespace

Error Extend(Chain& chain, std::size_t n, BenchmarkEngine* engine) {
  chain.reserve(chain.size() + n);
  for (std::size_t k = 0; k < n; ++k) {
    const chaintest::TestBlock& parent = chain.empty() ? chaintest::Genesis() : *chain.back();
    chain.push_back(chaintest::BuildChild(parent));
    if (engine) {
      if (Error err = engine->AddBlock(*chain.back())) return err;
    }
  }
  return {};
}

Error Restart(BenchmarkEngine& engine) {
  engine.Reset();
  return Start(engine);
}

Error VoteBatch::SetUp(std::size_t voteCount) {
  if (Error err = Start(engine)) return err;
  if (Error err = Extend(blocks, blockIDs_.size(), &engine)) return err;
  for (std::size_t k = 0; k < blockIDs_.size(); ++k) blockIDs_[k] = blocks[k]->ID();
  voters.resize(voteCount);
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

Error ChainReorg::Iterate() {
  for (const auto& block : altChain) {
    if (Error err = engine.AddBlock(*block)) return err;
  }
  return engine.ProcessReorg(*altChain.back());
}

namespace mixed = params::BenchmarkMixedOperations;

Error MixedOperations::SetUp() {
  if (Error err = Start(engine)) return err;
  if (Error err = Extend(blocks, mixed::blocks, nullptr)) return err;
  voters.resize(mixed::voters);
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
        std::min<std::size_t>(mixed::leastVotes + j % mixed::votesCycle, voters.size());
    for (std::size_t v = 0; v < k; ++v) {
      if (Error err = engine.AddVote(id, voters[v])) return err;
    }
    if (j % mixed::checkEvery == 0) (void)engine.CheckFinalization(id);
    if (j % mixed::reorgEvery == 0 && j > 0) {
      if (Error err = engine.ProcessReorg(block)) return err;
    }
  }
  return {};
}

ConcurrentBlockOperations::~ConcurrentBlockOperations() {
  stopping_ = true;
  round_.fetch_add(1, std::memory_order_release);
  round_.notify_all();
  for (std::thread& t : workers_) {
    if (t.joinable()) t.join();
  }
}

Error ConcurrentBlockOperations::SetUp() {
  for (Output& o : outputs_) o.chain.reserve(blocksPerRoutine);
  for (std::size_t routineID = 0; routineID < concurrency; ++routineID) {
    workers_[routineID] = std::thread([this, routineID] { Work(routineID); });
  }
  return Start(engine);
}

Error ConcurrentBlockOperations::Iterate() {
  if (Error err = RunRoutines()) return err;
  return Restart();
}

void ConcurrentBlockOperations::Work(std::size_t routineID) {
  std::uint32_t seen = 0;
  for (;;) {
    round_.wait(seen, std::memory_order_acquire);
    seen = round_.load(std::memory_order_acquire);
    if (stopping_) return;
    // Counts down however the task ends. The counter outlives every round, so the last task
    // may still be waking the waiter when it goes on.
    struct CountDown {
      std::atomic<std::uint32_t>& pending;
      ~CountDown() {
        if (pending.fetch_sub(1, std::memory_order_acq_rel) == 1) pending.notify_one();
      }
    } countDown{pending_};
    Routine(routineID);
  }
}

void ConcurrentBlockOperations::Routine(std::size_t routineID) {
  Output& out = outputs_[routineID];
  // The previous round's blocks, which the restarted engine no longer refers to, are freed by
  // the thread that made them: the allocator's fast path, and in parallel.
  out.chain.clear();
  const chaintest::TestBlock* parent = &chaintest::Genesis();
  for (std::size_t k = 0; k < blocksPerRoutine; ++k) {
    out.chain.push_back(chaintest::BuildChild(*parent));
    const chaintest::TestBlock& block = *out.chain.back();
    if ((out.err = engine.AddBlock(block))) return;
    const ids::ID id = block.ID();
    for (std::size_t v = 0; v < params::BenchmarkConcurrentBlockOperations::votesPerBlock; ++v) {
      if ((out.err = engine.AddVote(id, ids::GenerateTestNodeID()))) return;
    }
    parent = &block;
  }
}

Error ConcurrentBlockOperations::RunRoutines() {
  pending_.store(concurrency, std::memory_order_relaxed);
  round_.fetch_add(1, std::memory_order_release);
  round_.notify_all();
  for (std::uint32_t left; (left = pending_.load(std::memory_order_acquire)) != 0;) {
    pending_.wait(left, std::memory_order_acquire);
  }
  return Outcome();
}

Error ConcurrentBlockOperations::RunRoutinesInTurn() {
  for (std::size_t routineID = 0; routineID < concurrency; ++routineID) Routine(routineID);
  return Outcome();
}

Error ConcurrentBlockOperations::Outcome() const {
  for (const Output& o : outputs_) {
    if (o.err) return o.err;
  }
  return {};
}

Error ConcurrentBlockOperations::Restart() { return bench::Restart(engine); }

Error LargeChain::Iterate(BenchmarkEngine& engine) {
  namespace large = params::BenchmarkMemoryUsageLargeChain;
  chain.clear();  // the blocks of the previous iteration, whose engine is gone
  if (Error err = Start(engine)) return err;
  chain.reserve(large::blocks);
  for (std::size_t j = 0; j < large::blocks; ++j) {
    chain.push_back(chaintest::BuildChild(chain.empty() ? chaintest::Genesis() : *chain.back()));
    const chaintest::TestBlock& block = *chain.back();
    if (Error err = engine.AddBlock(block)) return err;
    if (j % large::voteEvery != 0) continue;
    const ids::ID id = block.ID();
    for (std::size_t v = 0; v < large::votes; ++v) {
      if (Error err = engine.AddVote(id, ids::GenerateTestNodeID())) return err;
    }
  }
  return {};
}

}  // namespace lcc::chain::bench
