// Random histories of the benchmark engine: sequential ones compared step by step with what
// each operation must leave behind, and concurrent ones (threads adding, voting, reorganising
// and checking at once) compared at the end with every order the lock allows. Invariants are
// listed in README.md beside this file.

#include <absl/container/flat_hash_map.h>
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <latch>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/chain/chaintest/test_block.h"
#include "engine/chain/explore/benchmark_history.h"
#include "engine/chain/explore/benchmark_run.h"
#include "engine/chain/explore/check.h"
#include "engine/chain/explore/counterexample.h"
#include "engine/chain/explore/exhaustive.h"
#include "engine/chain/explore/history.h"
#include "engine/chain/explore/runs.h"
#include "engine/chain/models/benchmark_engine.h"
#include "platform/rwlock/rw_lock.h"

namespace lcc::chain::explore {
namespace {

RC_GTEST_PROP(BenchmarkEngine, HoldsItsInvariantsOverRandomHistories, ()) {
  const BenchHistory history = *BenchHistories(false);
  KeepCounterexample("benchmark-random", Model::kBenchmark, {}, history.steps,
                     [&] { NewBenchRun()->Run(history.steps); });
}

// Up to three blocks besides the genesis, runs of votes on either side of the threshold
// (voters 0..65, then 66 alone, and 1..66 again, which adds nobody new), and every other
// operation on every block.
TEST(BenchmarkEngine, HoldsItsInvariantsOverEveryShortHistory) {
  const auto stepsAfter = [](const std::vector<BenchStep>& prefix) {
    int made = 1;
    for (const BenchStep& s : prefix) {
      if (s.op == BenchOp::kAdd) ++made;
    }
    const auto ref = [&](int i) { return made - 1 - i; };
    const auto step = [](BenchOp op, int r, int first = 0, int count = 0) {
      return BenchStep{.op = op, .ref = r, .first = first, .count = count};
    };
    std::vector<BenchStep> out{step(BenchOp::kReset, 0)};
    std::vector<int> targets{kUnknownTarget};
    for (int i = 0; i < made; ++i) {
      if (made < 4) out.push_back(step(BenchOp::kAdd, ref(i)));
      out.push_back(step(BenchOp::kReAdd, ref(i)));
      out.push_back(step(BenchOp::kReorg, ref(i)));
      targets.push_back(ref(i));
    }
    for (const int t : targets) {
      out.push_back(step(BenchOp::kCheck, t));
      out.push_back(step(BenchOp::kVote, t, 0, 66));
      out.push_back(step(BenchOp::kVote, t, 66, 1));
      out.push_back(step(BenchOp::kVote, t, 1, 66));
    }
    return out;
  };
  Exhaust<BenchHistory>("BenchmarkEngine", ExhaustiveDepth(5), NewBenchRun, stepsAfter,
                        ScenarioOf<BenchStep>("benchmark-exhaustive", Model::kBenchmark, {}));
}

// One step of a thread against the engine; a check's answer goes to answers.
void RunStep(BenchmarkEngine& engine, const Blocks& blocks, const BenchStep& step,
             std::vector<bool>& answers) {
  switch (step.op) {
    case BenchOp::kAdd: (void)engine.AddBlock(*blocks[step.ref]); break;
    case BenchOp::kVote:
      for (int v = step.first; v < step.first + step.count; ++v) {
        (void)engine.AddVote(Named(blocks, step.ref), VoterID(v));
      }
      break;
    case BenchOp::kReorg: (void)engine.ProcessReorg(At(blocks, step.ref)); break;
    case BenchOp::kCheck:
      answers.push_back(engine.CheckFinalization(Named(blocks, step.ref)));
      break;
    case BenchOp::kReAdd:
    case BenchOp::kReset: break;
  }
}

// Where a step of a thread came in the order the threads' steps ended.
struct Ended {
  int ticket;
  std::size_t thread, step;
};

void CheckConcurrentEnd(const BenchmarkEngine& engine, const Blocks& blocks,
                        const ConcurrentHistory& history,
                        const std::vector<std::vector<bool>>& answers);

RC_GTEST_PROP(BenchmarkEngine, ConcurrentHistoriesEndAsSomeOrderOfTheirSteps, ()) {
  const ConcurrentHistory history = *ConcurrentHistories();
  Blocks blocks = Started();
  // All blocks are made before any thread starts, so the vector does not grow while the threads
  // read it.
  for (const int parent : history.blocks) Make(blocks, At(blocks, parent));
  BenchmarkEngine engine = NewBenchmarkEngine();
  Start(engine);

  const std::size_t n = history.threads.size();
  // Each thread appends to its own inner vector, so the answers need no lock.
  std::vector<std::vector<bool>> answers(n);
  std::vector<Ended> ended;
  {
    // Relaxed, so that the clock orders nothing between the threads: the thread sanitizer
    // still sees every race the engine's lock leaves.
    std::atomic<int> clock{0};
    std::vector<std::vector<Ended>> own(n);
    // Holds every thread until all n have arrived, so that their steps are likely to overlap.
    std::latch go(static_cast<std::ptrdiff_t>(n));
    {
      // Leaving this scope joins the threads. Only then are their records and answers read, and
      // the join supplies the ordering that the relaxed clock does not.
      std::vector<std::jthread> threads;
      for (std::size_t t = 0; t < n; ++t) {
        threads.emplace_back([&, t] {
          go.arrive_and_wait();
          for (std::size_t i = 0; i < history.threads[t].size(); ++i) {
            RunStep(engine, blocks, history.threads[t][i], answers[t]);
            // The ticket is drawn after the step returns, so it gives the order of ending. A step
            // can take effect before another and still draw the later ticket.
            own[t].push_back(Ended{clock.fetch_add(1, std::memory_order_relaxed), t, i});
          }
        });
      }
    }
    for (const auto& steps : own) ended.insert(ended.end(), steps.begin(), steps.end());
    std::sort(ended.begin(), ended.end(),
              [](const Ended& a, const Ended& b) { return a.ticket < b.ticket; });
  }
  try {
    // A broken requirement arrives as a thrown rapidcheck result. It is caught so that the order
    // of the steps can be added before failing again.
    CheckConcurrentEnd(engine, blocks, history, answers);
  } catch (const rc::detail::CaseResult& broken) {
    // A thread interleaving cannot be forced on a replay: show the one that failed, and
    // whether the same steps one at a time in that order fail too.
    std::ostringstream os;
    os << Broken(broken) << "\nthe threads' steps in the order they ended:";
    for (const Ended& e : ended) {
      os << "\n  thread " << e.thread << " step " << e.step + 1 << ": ";
      ShowConcurrentStep(history.threads[e.thread][e.step], static_cast<int>(blocks.size()), os);
    }
    // A fresh engine takes the same blocks and steps on this thread alone, with separate answers,
    // so both outcomes can be reported.
    BenchmarkEngine replay = NewBenchmarkEngine();
    Start(replay);
    std::vector<std::vector<bool>> replayed(n);
    for (const Ended& e : ended) {
      RunStep(replay, blocks, history.threads[e.thread][e.step], replayed[e.thread]);
    }
    try {
      CheckConcurrentEnd(replay, blocks, history, replayed);
      os << "\nrun one at a time in that order the same steps end as they must: the failure "
            "depends on how the steps overlapped, which no replay can force, so a replay of "
            "this history may pass";
    } catch (const rc::detail::CaseResult& again) {
      os << "\nrun one at a time in that order the same steps fail too, so the history "
            "replays: "
         << Broken(again);
    }
    // Fails the property in either case: a replay that passes only changes the explanation.
    RC_FAIL(os.str());
  }
}

// What every order of the threads' steps must end with, and what each thread's checks must
// have answered.
void CheckConcurrentEnd(const BenchmarkEngine& engine, const Blocks& blocks,
                        const ConcurrentHistory& history,
                        const std::vector<std::vector<bool>>& answers) {
  const std::size_t n = history.threads.size();

  // Every order of the steps ends alike, but for the preferred tip and the order within
  // each height's list.
  Expected want;
  absl::flat_hash_set<ids::ID> tips;
  for (const auto& steps : history.threads) {
    for (const BenchStep& step : steps) {
      if (step.op == BenchOp::kAdd) {
        const chaintest::TestBlock& blk = *blocks[step.ref];
        want.blocks[blk.id] = &blk;
        want.byHeight[blk.height].push_back(&blk);
        want.withVoteMap.insert(blk.id);
      } else if (step.op == BenchOp::kVote) {
        want.votes.Record(Named(blocks, step.ref), step.first, step.count);
        if (step.count > 0) want.withVoteMap.insert(Named(blocks, step.ref));
      } else if (step.op == BenchOp::kReorg) {
        tips.insert(At(blocks, step.ref).id);
      }
    }
  }
  Compare(engine, want, kEnd, true);
  IdSet allowed(tips.begin(), tips.end());
  if (tips.empty()) allowed.insert(chaintest::Genesis().ID());
  {
    const rwlock::ReaderLock hold(engine.mu);
    const ids::ID preferred = engine.preferred;
    Require(allowed.contains(preferred), kEnd, [&] {
      return "preferred is the tip of one of the reorganisations, or the genesis: expected one "
             "of " +
             Shown(allowed) + ", found " + Name(preferred);
    });
  }

  for (std::size_t t = 0; t < n; ++t) {
    FinalizationOracle own;
    absl::flat_hash_set<ids::ID> seenFinalized;
    std::size_t check = 0;
    for (const BenchStep& step : history.threads[t]) {
      const ids::ID id = step.op == BenchOp::kAdd ? ids::Empty : Named(blocks, step.ref);
      if (step.op == BenchOp::kVote) own.Record(id, step.first, step.count);
      if (step.op != BenchOp::kCheck) continue;
      const bool answer = answers[t][check++];
      const auto which = [&] {
        return "check " + std::to_string(check) + " of thread " + std::to_string(t) + " (of " +
               Name(id) + ")";
      };
      Require(answer || !own.Finalized(id), kEnd, [&] {
        return "a thread that cast 67 distinct votes for a block sees it finalized: " + which() +
               " expected true, found false";
      });
      Require(!answer || want.votes.Finalized(id), kEnd, [&] {
        return "a block is seen finalized only when 67 distinct voters voted for it: " + which() +
               " expected false, found true";
      });
      Require(answer || !seenFinalized.contains(id), kEnd, [&] {
        return "a finalized block stays finalized: " + which() +
               " expected true as before, found false";
      });
      if (answer) seenFinalized.insert(id);
    }
  }
}

}  // namespace
}  // namespace lcc::chain::explore
