// Longer engine sequences with fatal requirements: the first one that fails stops the test.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/chain/driver/chain_tests.h"
#include "engine/chain/transitive.h"
#include "testing/bounded_queue.h"

namespace lcc::chain {

namespace {

// Shared by all the helpers below, so the tests do not pass a context of their own.
const context::Context ctx = context::Background();

// A fatal gtest assertion only returns from the function it stands in, which must return void. A
// failure in these helpers therefore leaves just the helper, and callers wrap each call in
// ASSERT_NO_FATAL_FAILURE to stop the test as well.
void RequireStart(Transitive& engine) { ASSERT_FALSE(engine.Start(ctx, 0)); }
void RequireStop(Transitive& engine) { ASSERT_FALSE(engine.Stop(ctx)); }

void RequireHealth(const Transitive& engine) {
  const auto [report, err] = engine.HealthCheck(ctx);
  // The error is required to be absent before the report is looked at; both must hold for the
  // engine to count as healthy.
  ASSERT_FALSE(err);
  ASSERT_TRUE(report.has_value());
}

void RequireRequest(const Transitive& engine, const ids::NodeID& node, const ids::ID& blk,
                    std::uint32_t requestID) {
  ASSERT_FALSE(engine.GetBlock(ctx, node, blk, requestID));
}

// Draws a block identifier, then a node identifier, and requests the block.
void RequireFreshRequest(const Transitive& engine, std::uint32_t requestID) {
  const ids::ID blk = ids::GenerateTestID();
  const ids::NodeID node = ids::GenerateTestNodeID();
  ASSERT_NO_FATAL_FAILURE(RequireRequest(engine, node, blk, requestID));
}

}  // namespace

void TestConsensusVoting() {
  const auto engine = New();
  ASSERT_NO_FATAL_FAILURE(RequireStart(*engine));
  ASSERT_TRUE(engine->IsBootstrapped());
  ASSERT_NO_FATAL_FAILURE(RequireHealth(*engine));
  ASSERT_NO_FATAL_FAILURE(RequireStop(*engine));
}

void TestConflictResolution() {
  const auto engine = New();
  ASSERT_NO_FATAL_FAILURE(RequireStart(*engine));
  const ids::ID first = ids::GenerateTestID();
  const ids::ID second = ids::GenerateTestID();
  // One value-initialised node serves both requests, so they differ only in block and request
  // number.
  const ids::NodeID node{};
  ASSERT_NO_FATAL_FAILURE(RequireRequest(*engine, node, first, 0));
  ASSERT_NO_FATAL_FAILURE(RequireRequest(*engine, node, second, 1));
  ASSERT_NO_FATAL_FAILURE(RequireStop(*engine));
}

void TestMultipleBlocks() {
  const auto engine = New();
  ASSERT_NO_FATAL_FAILURE(RequireStart(*engine));
  // Request numbers run from 0 to 9, each with a newly drawn block and node.
  for (std::uint32_t i = 0; i < 10; ++i) {
    ASSERT_NO_FATAL_FAILURE(RequireFreshRequest(*engine, i));
  }
  ASSERT_NO_FATAL_FAILURE(RequireHealth(*engine));
  ASSERT_NO_FATAL_FAILURE(RequireStop(*engine));
}

void TestChainReorg() {
  const auto engine = New();
  ASSERT_NO_FATAL_FAILURE(RequireStart(*engine));
  const ids::NodeID node = ids::GenerateTestNodeID();
  const ids::ID first = ids::GenerateTestID();
  ASSERT_NO_FATAL_FAILURE(RequireRequest(*engine, node, first, 0));
  const ids::ID second = ids::GenerateTestID();
  ASSERT_NO_FATAL_FAILURE(RequireRequest(*engine, node, second, 1));
  ASSERT_NO_FATAL_FAILURE(RequireStop(*engine));
}

void TestConcurrentRequests() {
  constexpr int kTasks = 10;
  const auto engine = New();
  ASSERT_NO_FATAL_FAILURE(RequireStart(*engine));

  // Sized to take one completion signal from each task.
  testkit::BoundedQueue<bool> done(kTasks);
  std::vector<std::thread> tasks;
  tasks.reserve(kTasks);
  for (int i = 0; i < kTasks; ++i) {
    // The loop counter is captured by value because it changes while the tasks run. The engine and
    // the queue are captured by reference and outlive the tasks, which are joined below.
    tasks.emplace_back([&engine, &done, i] {
      // Signals completion on every way out, so a failed requirement cannot hang the test.
      struct Completion {
        testkit::BoundedQueue<bool>& queue;
        ~Completion() { queue.Put(true); }
      } completion{done};
      // A fatal failure here ends only this task. The main thread still collects the signals,
      // joins and stops the engine, and gtest reports the failure for the test.
      RequireFreshRequest(*engine, static_cast<std::uint32_t>(i));
    });
  }
  for (int i = 0; i < kTasks; ++i) (void)done.Take();
  // A signal is sent from a destructor while its thread is still running, so taking all ten does
  // not replace joining: destroying a joinable std::thread terminates the program.
  for (auto& t : tasks) t.join();

  ASSERT_NO_FATAL_FAILURE(RequireStop(*engine));
}

void TestFinality() {
  const auto engine = New();
  ASSERT_NO_FATAL_FAILURE(RequireStart(*engine));
  ASSERT_TRUE(engine->IsBootstrapped());
  for (int i = 0; i < 5; ++i) ASSERT_NO_FATAL_FAILURE(RequireHealth(*engine));
  ASSERT_NO_FATAL_FAILURE(RequireStop(*engine));
}

void TestRestartPreservesState() {
  const auto engine = New();
  ASSERT_NO_FATAL_FAILURE(RequireStart(*engine));
  ASSERT_TRUE(engine->IsBootstrapped());
  ASSERT_NO_FATAL_FAILURE(RequireStop(*engine));
  // The same engine object is started again after its stop, and must report itself bootstrapped as
  // after the first start.
  ASSERT_NO_FATAL_FAILURE(RequireStart(*engine));
  ASSERT_TRUE(engine->IsBootstrapped());
  ASSERT_NO_FATAL_FAILURE(RequireHealth(*engine));
  ASSERT_NO_FATAL_FAILURE(RequireStop(*engine));
}

void TestInvalidBlockHandling() {
  const auto engine = New();
  ASSERT_NO_FATAL_FAILURE(RequireStart(*engine));
  // The identifier is written out by hand instead of drawn. The request must still return no
  // error, and the engine must stay healthy afterwards.
  ASSERT_NO_FATAL_FAILURE(RequireRequest(*engine, ids::NodeID{}, ids::ID{{0xde, 0xad}}, 0));
  ASSERT_NO_FATAL_FAILURE(RequireHealth(*engine));
  ASSERT_NO_FATAL_FAILURE(RequireStop(*engine));
}

void TestHighLoadScenario() {
  const auto engine = New();
  ASSERT_NO_FATAL_FAILURE(RequireStart(*engine));
  for (std::uint32_t i = 0; i < 1000; ++i) {
    ASSERT_NO_FATAL_FAILURE(RequireFreshRequest(*engine, i));
  }
  ASSERT_NO_FATAL_FAILURE(RequireHealth(*engine));
  ASSERT_NO_FATAL_FAILURE(RequireStop(*engine));
}

}  // namespace lcc::chain
