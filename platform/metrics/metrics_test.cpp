/*
 * Checks gauges, counters, registries and the text format through their public interface. Most
 * tests fill a registry of their own, update the metrics through handles and compare the gathered
 * families or the text made from them, so nothing carries over between tests. The process-wide
 * registry keeps what it is given, so its test needs fresh names. An Error that tests false means
 * success, which is why registrations stand inside ASSERT_FALSE or EXPECT_FALSE.
 */
#include "platform/metrics/metrics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "testing/matchers.h"

namespace lcc::metrics {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testkit::ErrorIs;

// Keeps the order of the gather, so matching the result with ElementsAre checks the sorting as
// well as the names.
std::vector<std::string> Names(const std::vector<MetricFamily>& families) {
  std::vector<std::string> names;
  names.reserve(families.size());
  for (const MetricFamily& f : families) names.push_back(f.name);
  return names;
}

TEST(Metrics, CopiesAreHandlesToOneValue) {
  Gauge g({"g", "a gauge"});
  Gauge alias = g;
  g.Inc();
  g.Inc();
  // Both handles change one value: 1 + 1 - 1 leaves 1, and the two decrements further down take it
  // to -1.
  alias.Dec();
  EXPECT_EQ(g.Value(), 1);
  EXPECT_EQ(alias.Value(), 1);
  alias.Dec();
  alias.Dec();
  EXPECT_EQ(g.Value(), -1) << "a gauge goes below zero";

  Counter c({"c", "a counter"});
  // The temporary handle is gone after this statement, but its increment stays in the shared
  // value, so c reads 2 after its own.
  Counter(c).Inc();
  c.Inc();
  EXPECT_EQ(c.Value(), 2);
}

TEST(Metrics, GatherIsSortedByNameWithTheKindsPartSet) {
  Registry registry;
  Counter zeta({"zeta_total", "last"});
  Gauge alpha({"alpha", "first"});
  Gauge mid({"mid:value", ""});
  // Registered in the order zeta, alpha, mid, so a gather in order of registration would fail the
  // check below.
  ASSERT_FALSE(registry.Register(zeta));
  ASSERT_FALSE(registry.Register(alpha));
  ASSERT_FALSE(registry.Register(mid));
  zeta.Inc();
  alpha.Dec();

  const auto families = registry.Gather();
  ASSERT_THAT(Names(families), ElementsAre("alpha", "mid:value", "zeta_total"));
  EXPECT_EQ(families[0].help, "first");
  EXPECT_EQ(families[0].kind, Kind::kGauge);
  ASSERT_EQ(families[0].metrics.size(), 1u);
  // An optional equals a plain number only when it is set, so this checks that the part is present
  // as well as its value.
  EXPECT_EQ(families[0].metrics[0].gauge, -1.0);
  EXPECT_FALSE(families[0].metrics[0].counter);
  EXPECT_EQ(families[2].kind, Kind::kCounter);
  EXPECT_EQ(families[2].metrics[0].counter, 1.0);
  EXPECT_FALSE(families[2].metrics[0].gauge);
  EXPECT_EQ(families[2].metrics[0].GaugeValue(), 0) << "an absent part reads as 0";

  // A gather is a snapshot: later updates show in the next one only.
  zeta.Inc();
  EXPECT_EQ(families[2].metrics[0].CounterValue(), 1);
  EXPECT_EQ(registry.Gather()[2].metrics[0].CounterValue(), 2);
}

TEST(Metrics, ARefusedRegistrationLeavesTheRegistryAsItWas) {
  Registry registry;
  Gauge held({"blks", "held"});
  ASSERT_FALSE(registry.Register(held));
  held.Inc();
  // The whole text serves as the baseline: a changed value, help text or kind, or an added family,
  // would all show in it.
  const std::string before = ExpositionText(registry.Gather());

  // Each registration is wrapped in a function so that it runs inside the loop, after the baseline
  // was taken, and is checked before the next one.
  struct Case {
    const char* what;
    std::function<Error()> registerIt;
  };
  const Case cases[] = {
      {"the same gauge again", [&] { return registry.Register(held); }},
      {"another gauge, same help",
       [&] {
         return registry.Register(Gauge({"blks", "held"}));
       }},
      {"another gauge, no help",
       [&] {
         return registry.Register(Gauge({"blks", ""}));
       }},
      {"a counter",
       [&] {
         return registry.Register(Counter({"blks", "other help"}));
       }},
  };
  for (const Case& c : cases) {
    const Error err = c.registerIt();
    EXPECT_THAT(err, ErrorIs(ErrAlreadyRegistered)) << c.what;
    // The kind in the message is that of the metric already held: it says "a gauge" even when a
    // counter was refused.
    EXPECT_THAT(err.Message(), HasSubstr("a gauge named \"blks\" is already registered"));
    EXPECT_EQ(ExpositionText(registry.Gather()), before) << c.what;
  }
}

TEST(Metrics, NamesTheTextFormatCannotCarryAreRefused) {
  Registry registry;
  // Covers an empty name, a leading digit, a space, a line break, a dash and a letter outside
  // ASCII, given as its two UTF-8 bytes.
  for (const char* name : {"", "1st", "with space", "line\nbreak", "dash-ed", "caf\xc3\xa9"}) {
    const Error err = registry.Register(Counter({name, "help"}));
    EXPECT_THAT(err, ErrorIs(ErrInvalidName)) << '"' << name << '"';
  }
  // Has to come before the valid names below are registered, since it shows that no refused name
  // was kept.
  EXPECT_TRUE(registry.Gather().empty());
  for (const char* name : {"_", ":", "a1", "ns:sub_name_2"}) {
    EXPECT_FALSE(registry.Register(Gauge({name, ""}))) << name;
  }
}

TEST(Metrics, RegistriesAreIndependent) {
  Registry first;
  Registry second;
  Gauge g({"shared", ""});
  ASSERT_FALSE(first.Register(g));
  EXPECT_FALSE(second.Register(g)) << "one metric may sit in several registries";
  EXPECT_FALSE(second.Register(Counter({"only_second", ""})));
  // One increment shows in both registries because they share the metric rather than copy it. In
  // the second it sits at index 1, as "only_second" sorts before "shared".
  g.Inc();
  EXPECT_THAT(Names(first.Gather()), ElementsAre("shared"));
  EXPECT_THAT(Names(second.Gather()), ElementsAre("only_second", "shared"));
  EXPECT_EQ(first.Gather()[0].metrics[0].GaugeValue(), 1);
  EXPECT_EQ(second.Gather()[1].metrics[0].GaugeValue(), 1);
}

TEST(Metrics, ARegisteredMetricOutlivesItsHandles) {
  Registry registry;
  {
    // The only handle ends with this block, so the gather after it depends on the registry's own
    // share of the metric.
    Counter c({"gone_total", ""});
    ASSERT_FALSE(registry.Register(c));
    c.Inc();
  }
  const auto families = registry.Gather();
  ASSERT_EQ(families.size(), 1u);
  EXPECT_EQ(families[0].metrics[0].CounterValue(), 1);
}

TEST(Metrics, TheDefaultRegistryNeedsNoSetUpAndKeepsItsMetrics) {
  Registry& registry = DefaultRegistry();
  EXPECT_EQ(&registry, &DefaultRegistry());
  // A name of its own per round, so that the test can be repeated in one process.
  static int round = 0;
  const std::string name = "metrics_test_default_" + std::to_string(round++);
  ASSERT_FALSE(registry.Register(Gauge({name, ""})));
  // The first gauge was a temporary, yet its name is still taken: the registration lasts, not the
  // handle.
  EXPECT_THAT(DefaultRegistry().Register(Gauge({name, ""})), ErrorIs(ErrAlreadyRegistered));
}

TEST(Metrics, ExpositionTextOfASmallRegistry) {
  Registry registry;
  Gauge processing({"blks_processing", "Number of blocks currently processing"});
  Counter accepted({"blks_accepted_count", "Total number of accepted blocks"});
  Gauge bare({"bare", ""});
  Counter escaped({"escaped", "back\\slash and\nnew line"});
  // The list is built in full before the loop starts, so all four registrations have run when the
  // first error is checked.
  for (const Error& err : {registry.Register(processing), registry.Register(accepted),
                           registry.Register(bare), registry.Register(escaped)}) {
    ASSERT_FALSE(err);
  }
  processing.Inc();
  processing.Inc();
  accepted.Inc();
  bare.Dec();

  // Families come sorted by name, not in order of registration. The one without help text has no
  // HELP line, and the one never updated still prints 0. The four backslashes in the literal are
  // two in the output, the escaped form of the single one in the help text.
  EXPECT_EQ(ExpositionText(registry.Gather()),
            "# TYPE bare gauge\n"
            "bare -1\n"
            "# HELP blks_accepted_count Total number of accepted blocks\n"
            "# TYPE blks_accepted_count counter\n"
            "blks_accepted_count 1\n"
            "# HELP blks_processing Number of blocks currently processing\n"
            "# TYPE blks_processing gauge\n"
            "blks_processing 2\n"
            "# HELP escaped back\\\\slash and\\nnew line\n"
            "# TYPE escaped counter\n"
            "escaped 0\n");
  EXPECT_EQ(ExpositionText({}), "");
}

TEST(Metrics, ExpositionValuesAreShortestTextAndTheFormatsWordsForNonFinite) {
  const double inf = std::numeric_limits<double>::infinity();
  // Shortest text decides the notation: 1e21 takes an exponent instead of 22 digits, while
  // 123456789 is shorter written plainly. Negative zero keeps its sign.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.5, "0.5"},    {-0.0, "-0"},
      {1e21, "1e+21"}, {123456789, "123456789"},
      {0.1, "0.1"},    {inf, "+Inf"},
      {-inf, "-Inf"},  {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) {
    // The family is built by hand because a Gauge moves only in steps of 1 and could not be set to
    // these values.
    const MetricFamily family{"v", "", Kind::kGauge, {Metric{c.value, std::nullopt}}};
    EXPECT_EQ(ExpositionText({&family, 1}), std::string("# TYPE v gauge\nv ") + c.text + "\n");
  }
}

TEST(Metrics, ConcurrentUpdatesRegistrationsAndGathers) {
  Registry registry;
  Gauge gauge({"concurrent_gauge", ""});
  Counter counter({"concurrent_total", ""});
  ASSERT_FALSE(registry.Register(gauge));
  ASSERT_FALSE(registry.Register(counter));

  constexpr int kThreads = 8;
  constexpr int kSteps = 20000;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the thread runs; the rest is
    // captured by reference and lives until the joins.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSteps; ++i) {
        gauge.Inc();
        counter.Inc();
        // Every odd step takes back one increment, so a thread adds 20000 - 10000 = 10000 to the
        // gauge. This needs an even kSteps.
        if (i % 2 == 1) gauge.Dec();
        // Happens 20 times per thread. The first registration of the thread's name succeeds and
        // the other 19 are refused, so each thread adds one family.
        if (i % 1000 == 0) {
          (void)registry.Gather();
          (void)registry.Register(Counter({"extra_" + std::to_string(t), ""}));
        }
      }
    });
  }
  // Joining first makes all updates visible here, so the totals are exact: 2 + 8 = 10 families,
  // 80000 on the gauge and 160000 on the counter. A lost update would make a total differ.
  for (std::thread& th : threads) th.join();

  const auto families = registry.Gather();
  ASSERT_EQ(families.size(), 2u + kThreads);
  EXPECT_EQ(gauge.Value(), kThreads * kSteps / 2);
  EXPECT_EQ(counter.Value(), kThreads * kSteps);
}

}  // namespace
}  // namespace lcc::metrics
