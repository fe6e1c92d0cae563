/*
 * Generates random step histories for the benchmark engine, sequential or threaded, and prints
 * them as numbered steps. Most steps name a block by counting back from the newest, so a reference
 * has a meaning only together with the number of blocks made so far. Sequential printing carries
 * that number from step to step; in concurrent histories it is fixed, because the blocks exist
 * before the threads start.
 */
#include "engine/chain/explore/benchmark_history.h"

#include "engine/chain/explore/history.h"

namespace lcc::chain::explore {

namespace {

BenchStep Referring(BenchOp op, int ref) {
  return BenchStep{.op = op, .ref = ref, .first = 0, .count = 0};
}

// Captures op by value because the generator outlives this call.
rc::Gen<BenchStep> Referring(BenchOp op) {
  return rc::gen::map(BackRefs(), [op](int ref) { return Referring(op, ref); });
}

// Draws a run of voters from first to first + count - 1. inRange leaves out its upper end, so
// count is 1 to 7, 60 to 69 or 1 to 99, and first is 0 to 79. Runs of different steps can overlap
// and so repeat a voter.
rc::Gen<BenchStep> Votes() {
  // Runs around the threshold are the ones that tell 66 from 67 and a voter counted twice.
  const auto counts = rc::gen::weightedOneOf<int>(
      {{4, rc::gen::inRange(1, 8)}, {4, rc::gen::inRange(60, 70)}, {1, rc::gen::inRange(1, 100)}});
  const auto targets =
      rc::gen::weightedOneOf<int>({{8, BackRefs()}, {1, rc::gen::just(kUnknownTarget)}});
  return rc::gen::build<BenchStep>(rc::gen::set(&BenchStep::op, rc::gen::just(BenchOp::kVote)),
                                   rc::gen::set(&BenchStep::ref, targets),
                                   rc::gen::set(&BenchStep::first, rc::gen::inRange(0, 80)),
                                   rc::gen::set(&BenchStep::count, counts));
}

// A concurrent history's Add names the block it adds, which was made beforehand.
void Show(const BenchStep& step, int& made, bool concurrent, std::ostream& os) {
  // Here ref is the block's own number, not a distance back, so it is printed as it stands.
  if (concurrent && step.op == BenchOp::kAdd) {
    os << "add b" << step.ref;
    return;
  }
  // The text comes before the count grows, since ref counts from the newest block before this
  // step: with three blocks, ref 0 is b2.
  os << Text(step, made);
  if (!concurrent) made += Makes(step);
}

}  // namespace

// The same number must give the same identifier, or overlapping runs would not repeat voters.
ids::NodeID VoterID(int voter) {
  return Tagged<ids::NodeID>(0x70, static_cast<std::uint32_t>(voter));
}

rc::Gen<BenchHistory> BenchHistories(bool votesOnly) {
  const auto steps =
      votesOnly
          ? rc::gen::weightedOneOf<BenchStep>({{3, Votes()}, {2, Referring(BenchOp::kCheck)}})
          : rc::gen::weightedOneOf<BenchStep>({{8, Referring(BenchOp::kAdd)},
                                               {1, Referring(BenchOp::kReAdd)},
                                               {4, Votes()},
                                               {2, Referring(BenchOp::kReorg)},
                                               {3, Referring(BenchOp::kCheck)},
                                               {1, rc::gen::just(Referring(BenchOp::kReset, 0))}});
  // The list may be empty.
  return rc::gen::map(rc::gen::container<std::vector<BenchStep>>(steps),
                      [](std::vector<BenchStep> s) { return BenchHistory{std::move(s)}; });
}

rc::Gen<ConcurrentHistory> ConcurrentHistories() {
  // The block count, 1 to 11, is drawn first because the steps depend on it: with 3 blocks, adds
  // name b1 to b3, never the genesis b0.
  return rc::gen::mapcat(rc::gen::inRange(1, 12), [](int blocks) {
    // A thread's Add names a block by number; the others count back from the newest.
    const auto adds = rc::gen::map(rc::gen::inRange(1, blocks + 1),
                                   [](int b) { return Referring(BenchOp::kAdd, b); });
    // ReAdd and Reset are left out; RunStep ignores both.
    const auto steps = rc::gen::weightedOneOf<BenchStep>({{3, adds},
                                                          {4, Votes()},
                                                          {1, Referring(BenchOp::kReorg)},
                                                          {3, Referring(BenchOp::kCheck)}});
    // Halving the size keeps each thread's list shorter than a sequential history.
    const auto thread = rc::gen::scale(0.5, rc::gen::container<std::vector<BenchStep>>(steps));
    return rc::gen::build<ConcurrentHistory>(
        rc::gen::set(&ConcurrentHistory::blocks, rc::gen::container<std::vector<int>>(
                                                     static_cast<std::size_t>(blocks), BackRefs())),
        rc::gen::set(&ConcurrentHistory::threads,
                     rc::gen::mapcat(rc::gen::inRange<std::size_t>(2, 5), [thread](std::size_t n) {
                       // Exactly n lists, for 2 to 4 threads.
                       return rc::gen::container<std::vector<std::vector<BenchStep>>>(n, thread);
                     })));
  });
}

void showValue(const BenchHistory& history, std::ostream& os) {
  int made = 1;
  int n = 0;
  for (const BenchStep& step : history.steps) {
    // Show advances made through its reference, starting from 1 for the genesis.
    Show(step, made, false, os << "\n  " << ++n << ". ");
  }
}

void ShowConcurrentStep(const BenchStep& step, int made, std::ostream& os) {
  Show(step, made, true, os);
}

void showValue(const ConcurrentHistory& history, std::ostream& os) {
  const int made = static_cast<int>(history.blocks.size()) + 1;
  for (std::size_t i = 0; i < history.blocks.size(); ++i) {
    // Each parent is resolved against the blocks before it: b1 sees only the genesis, b3 sees b0
    // to b2.
    os << "\n  b" << i + 1 << " under b" << Resolve(history.blocks[i], static_cast<int>(i) + 1);
  }
  for (std::size_t t = 0; t < history.threads.size(); ++t) {
    os << "\n  thread " << t << ':';
    int n = 0;
    for (const BenchStep& step : history.threads[t]) {
      // Show takes a mutable reference, so it gets a copy of the constant count.
      int m = made;
      Show(step, m, true, os << "\n    " << ++n << ". ");
    }
  }
}

}  // namespace lcc::chain::explore
