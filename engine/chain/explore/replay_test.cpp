// A known seed replays to the same shrunk counterexample. The property is the finalization
// one of the benchmark engine over vote-and-check histories; the engine under it here is a
// small double that is broken on purpose (it counts votes, not voters), so that the property
// has something to find without a fault planted in a real model.

#include <absl/container/flat_hash_map.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <sstream>
#include <string>

#include "engine/chain/chaintest/test_block.h"
#include "engine/chain/explore/benchmark_history.h"
#include "engine/chain/explore/history.h"
#include "engine/chain/models/benchmark_engine.h"

namespace lcc::chain::explore {
namespace {

using ::testing::EndsWith;
using ::testing::StartsWith;

// Finalizes at 67 votes, counting a voter who votes twice twice.
class CountsVotesNotVoters {
 public:
  Error AddVote(const ids::ID& blockID, const ids::NodeID&) {
    ++votes_[blockID];
    return {};
  }
  bool CheckFinalization(const ids::ID& blockID) const {
    const auto it = votes_.find(blockID);
    return it != votes_.end() && it->second >= kFinalizationVoters;
  }

 private:
  absl::flat_hash_map<ids::ID, std::size_t> votes_;
};

// Vote-and-check histories name only the genesis (b0) and an unknown block.
template <typename MakeEngine>
auto FinalizationProperty(MakeEngine make) {
  return [make] {
    const BenchHistory history = *BenchHistories(true);
    auto engine = make();
    FinalizationOracle oracle;
    int n = 0;
    for (const BenchStep& step : history.steps) {
      ++n;
      const ids::ID id = step.ref == kUnknownTarget ? UnknownID() : chaintest::Genesis().ID();
      if (step.op == BenchOp::kVote) oracle.Vote(engine, id, step.first, step.count);
      if (step.op == BenchOp::kCheck) oracle.Check(engine, id, n);
    }
  };
}

// Keeps the run out of the process's closing list of failed properties: failing is what this
// run is meant to do.
class Quiet final : public rc::detail::TestListener {
 public:
  void onTestCaseFinished(const rc::detail::CaseDescription&) override {}
  void onShrinkTried(const rc::detail::CaseDescription&, bool) override {}
  void onTestFinished(const rc::detail::TestMetadata&, const rc::detail::TestResult&) override {}
};

constexpr std::uint64_t kSeed = 20261224;

rc::detail::TestResult Explore(const rc::detail::Property& property) {
  rc::detail::TestParams params;
  params.seed = kSeed;
  params.maxSuccess = 1000;
  Quiet quiet;
  return rc::detail::checkProperty(property, rc::detail::TestMetadata{"replay", "replay"}, params,
                                   quiet);
}

std::string Shown(const rc::detail::FailureResult& failure) {
  std::ostringstream os;
  for (const auto& [type, value] : failure.counterExample) os << type << ":" << value << "\n";
  return os.str() + failure.description;
}

TEST(Replay, AKnownSeedFindsTheSameShrunkCounterexampleEveryTime) {
  const auto broken =
      rc::detail::toProperty(FinalizationProperty([] { return CountsVotesNotVoters(); }));
  const rc::detail::TestResult first = Explore(broken);
  ASSERT_TRUE(first.is<rc::detail::FailureResult>());
  const auto& found = first.get<rc::detail::FailureResult>();
  EXPECT_EQ(found.numSuccess, 36);
  EXPECT_THAT(Shown(found), StartsWith("lcc::chain::explore::BenchHistory:\n"
                                       "  1. voters 0..59 vote for b0\n"
                                       "  2. voters 0..59 vote for b0\n"
                                       "  3. check b0\n"));
  EXPECT_THAT(Shown(found), EndsWith("after step 3: a block is finalized exactly when 67 "
                                     "distinct voters voted for it: CheckFinalization of b0 after "
                                     "60 distinct voters: expected false, found true"));

  const rc::detail::TestResult again = Explore(broken);
  ASSERT_TRUE(again.is<rc::detail::FailureResult>());
  const auto& replayed = again.get<rc::detail::FailureResult>();
  EXPECT_EQ(replayed.numSuccess, found.numSuccess);
  EXPECT_EQ(Shown(replayed), Shown(found));
  EXPECT_EQ(replayed.reproduce, found.reproduce);
}

TEST(Replay, TheSameSeedFindsNothingOnTheBenchmarkEngine) {
  const auto real =
      rc::detail::toProperty(FinalizationProperty([] { return NewBenchmarkEngine(); }));
  const rc::detail::TestResult result = Explore(real);
  ASSERT_TRUE(result.is<rc::detail::SuccessResult>());
  EXPECT_EQ(result.get<rc::detail::SuccessResult>().numSuccess, 1000);
}

}  // namespace
}  // namespace lcc::chain::explore
