// The reference consensus's failure paths and the accuracy of its metrics. Every requirement
// is fatal: a failed one ends the test at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

#include "engine/chain/chaintest/test_block.h"
#include "engine/chain/driver/chain_tests.h"
#include "engine/chain/models/consensus.h"
#include "engine/chain/models/error_block.h"
#include "testing/matchers.h"

namespace lcc::chain {
namespace {

using chaintest::BuildChild;
using chaintest::Genesis;
using ::testing::HasSubstr;
using testkit::ErrorIs;

const Error errTestError = errors::New("non-nil test error");

const context::Context ctx = context::Background();

// The common set-up with the process-wide default registry.
Error InitializeDefault(Consensus& cs, const Parameters& params) {
  return cs.Initialize(ctx, params, Genesis().ID(), Genesis().Height(), Genesis().Timestamp());
}

// The common set-up with a registry of the test's own.
Error InitializeOwn(Consensus& cs, const Parameters& params, metrics::Registry& registry) {
  return cs.InitializeWithContext(ConsensusContext{ctx, registry}, params, Genesis().ID(),
                                  Genesis().Height(), Genesis().Timestamp());
}

// A model, its parameters and a registry of the test's own.
struct OwnRegistryModel {
  metrics::Registry registry;
  std::unique_ptr<Consensus> cs = NewConsensus();
  Parameters params = DefaultParameters();
};

// The common set-up with the test's own registry; it must succeed.
void RequireSetUp(OwnRegistryModel& m) {
  const Error err = InitializeOwn(*m.cs, m.params, m.registry);
  ASSERT_FALSE(err) << err;
}

// Adds each block in order; each must succeed.
void RequireAdded(Consensus& cs, std::initializer_list<block::Block*> blks) {
  for (block::Block* blk : blks) {
    const Error err = cs.Add(ctx, *blk);
    ASSERT_FALSE(err) << err;
  }
}

bag::Bag<ids::ID> OneVoteFor(const block::Block& blk) {
  bag::Bag<ids::ID> votes;
  votes.Add(blk.ID());
  return votes;
}

// A registry already holding a gauge (no help text) under one of the model's names refuses
// the model's metric of that name.
void RequireRefusedAt(const char* heldName) {
  OwnRegistryModel m;
  ASSERT_FALSE(m.registry.Register(metrics::Gauge({heldName, ""})));
  ASSERT_TRUE(InitializeOwn(*m.cs, m.params, m.registry));
}

}  // namespace

void TestErrorOnAccept() {
  const auto cs = NewConsensus();
  const Parameters params = DefaultParameters();
  const Error initErr = InitializeDefault(*cs, params);
  ASSERT_FALSE(initErr) << initErr;

  ErrorBlock e(BuildChild(Genesis()));
  e.AcceptErr = errTestError;
  const Error addErr = cs->Add(ctx, e);
  ASSERT_FALSE(addErr) << addErr;

  ASSERT_THAT(cs->RecordPoll(ctx, OneVoteFor(e)), ErrorIs(errTestError));
}

void TestErrorOnRejectSibling() {
  OwnRegistryModel m;
  ASSERT_NO_FATAL_FAILURE(RequireSetUp(m));
  Consensus* const cs = m.cs.get();

  const auto a = BuildChild(Genesis());
  ErrorBlock b(BuildChild(Genesis()));
  b.RejectErr = errTestError;
  ASSERT_NO_FATAL_FAILURE(RequireAdded(*cs, {a.get(), &b}));

  ASSERT_THAT(cs->RecordPoll(ctx, OneVoteFor(*a)), ErrorIs(errTestError));
}

void TestMetricsProcessingError() { ASSERT_NO_FATAL_FAILURE(RequireRefusedAt("blks_processing")); }

void TestErrorOnAddDecidedBlock() {
  OwnRegistryModel m;
  ASSERT_NO_FATAL_FAILURE(RequireSetUp(m));
  Consensus* const cs = m.cs.get();

  ASSERT_THAT(cs->Add(ctx, Genesis()), ErrorIs(errUnknownParentBlock));
}

void TestTransitiveRejectionError() {
  OwnRegistryModel m;
  ASSERT_NO_FATAL_FAILURE(RequireSetUp(m));
  Consensus* const cs = m.cs.get();

  const auto a = BuildChild(Genesis());
  const auto p = BuildChild(Genesis());
  ErrorBlock g(BuildChild(*p));
  g.RejectErr = errTestError;
  ASSERT_NO_FATAL_FAILURE(RequireAdded(*cs, {a.get(), p.get(), &g}));

  // Rejecting A's sibling P starts with P's child G, whose rejection fails.
  ASSERT_THAT(cs->RecordPoll(ctx, OneVoteFor(*a)), ErrorIs(errTestError));
}

void TestMetricsAcceptedError() {
  ASSERT_NO_FATAL_FAILURE(RequireRefusedAt("blks_accepted_count"));
}

void TestMetricsRejectedError() {
  ASSERT_NO_FATAL_FAILURE(RequireRefusedAt("blks_rejected_count"));
}

void TestGracefulFailureHandling() {
  OwnRegistryModel m;
  ASSERT_NO_FATAL_FAILURE(RequireSetUp(m));
  Consensus* const cs = m.cs.get();

  ErrorBlock v(BuildChild(Genesis()));
  v.VerifyErr = errors::New("verification failed");
  ErrorBlock x(BuildChild(Genesis()));
  x.AcceptErr = errors::New("acceptance failed");
  // The model never verifies, so V's error never shows.
  ASSERT_NO_FATAL_FAILURE(RequireAdded(*cs, {&v, &x}));

  const Error err = cs->RecordPoll(ctx, OneVoteFor(x));
  ASSERT_TRUE(err);
  ASSERT_THAT(err.Message(), HasSubstr("acceptance failed"));
  ASSERT_EQ(cs->processing.size(), 2u) << "Both blocks should still be processing after error";
}

void TestMetricsAccuracyDuringErrors() {
  OwnRegistryModel m;
  ASSERT_NO_FATAL_FAILURE(RequireSetUp(m));
  Consensus* const cs = m.cs.get();

  const auto a = BuildChild(Genesis());
  ErrorBlock b(BuildChild(Genesis()));
  b.RejectErr = errors::New("reject failed");
  ASSERT_NO_FATAL_FAILURE(RequireAdded(*cs, {a.get(), &b}));

  // Gathering our registry cannot fail, so there is no error to require here.
  const auto before = m.registry.Gather();
  const metrics::Metric* processing = findMetric(before, "blks_processing");
  ASSERT_NE(processing, nullptr);
  ASSERT_EQ(processing->GaugeValue(), 2.0);

  ASSERT_TRUE(cs->RecordPoll(ctx, OneVoteFor(*a)));

  const auto after = m.registry.Gather();
  processing = findMetric(after, "blks_processing");
  ASSERT_NE(processing, nullptr);
  ASSERT_EQ(processing->GaugeValue(), 1.0);
  const metrics::Metric* accepted = findMetric(after, "blks_accepted_count");
  ASSERT_NE(accepted, nullptr);
  ASSERT_EQ(accepted->CounterValue(), 1.0);
}

}  // namespace lcc::chain
