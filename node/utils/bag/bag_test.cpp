/*
 * Checks Bag through its public methods, with most tests run for both ids::ID and std::string
 * elements. Tests name elements by small numbers, which E turns into values of the type under
 * test, so a single table of cases can state expected counts and threshold sets for either type.
 * In the table-driven tests a row either fills a fresh bag or brings its own, and ExpectCounts and
 * SetOf turn the expected numbers into checks. Table order is unspecified, so results are compared
 * without order or against each order that could occur. The last two tests cover the allocation
 * made by the first insertion and the text form.
 */
#include "node/utils/bag/bag.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "ids/id.h"
#include "testing/alloc_counter.h"

namespace lcc::bag {
namespace {

using ::testing::AnyOf;
using ::testing::Eq;
using ::testing::UnorderedElementsAreArray;

// The two ends of the range meet when counts wrap: kMax + 1 gives kMin.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Element number i of each element type, so that one table serves every type.
template <typename T>
T E(int i);
// Different numbers must give different elements, or the counts of two table entries would merge.
template <>
ids::ID E<ids::ID>(int i) {
  return ids::Empty.Prefix({static_cast<std::uint64_t>(i)});
}
template <>
std::string E<std::string>(int i) {
  return "e" + std::to_string(i);
}

template <typename T>
set::Set<T> SetOf(const std::vector<int>& indices) {
  set::Set<T> s;
  for (int i : indices) s.Add(E<T>(i));
  return s;
}

// The bag's counts as element number -> count, checked through Count, Len and List alike.
template <typename T>
void ExpectCounts(const Bag<T>& b, const std::vector<std::pair<int, std::int64_t>>& want) {
  // Summed as unsigned because signed overflow is undefined; the sum then wraps just as the bag's
  // own size does.
  std::int64_t total = 0;
  std::vector<T> elts;
  for (const auto& [i, count] : want) {
    EXPECT_EQ(b.Count(E<T>(i)), count) << "element " << i;
    total = static_cast<std::int64_t>(static_cast<std::uint64_t>(total) +
                                      static_cast<std::uint64_t>(count));
    elts.push_back(E<T>(i));
  }
  // Number 99 is reserved as the absent element, so no caller may put it in its bag.
  EXPECT_EQ(b.Count(E<T>(99)), 0) << "an element never added";
  EXPECT_EQ(b.Len(), total);
  const std::vector<T> list = b.List();
  EXPECT_THAT(list, UnorderedElementsAreArray(elts));
  // Holds only while List reserves exactly the number of distinct elements before filling the
  // vector; growing it by push_back alone could leave spare room.
  EXPECT_EQ(list.capacity(), elts.size());
}

template <typename T>
class BagTest : public ::testing::Test {};
using ElementTypes = ::testing::Types<ids::ID, std::string>;
TYPED_TEST_SUITE(BagTest, ElementTypes);

// The bags keep their initial threshold of 0, so an element enters the threshold set with its
// first positive count. The fill lambdas capture e1 and e2 by reference, so both are declared
// ahead of the table.
TYPED_TEST(BagTest, Counts) {
  using T = TypeParam;
  const T e1 = E<T>(1), e2 = E<T>(2);
  const struct {
    const char* name;
    std::function<void(Bag<T>&)> fill;
    std::vector<std::pair<int, std::int64_t>> want;
    std::vector<int> threshold;
  } cases[] = {
      {"new bag", [](Bag<T>&) {}, {}, {}},
      {"Add repeats in one call", [&](Bag<T>& b) { b.Add(e1, e2, e1); }, {{1, 2}, {2, 1}}, {1, 2}},
      {"AddCount adds the count",
       [&](Bag<T>& b) {
         b.AddCount(e1, 5);
         b.Add(e1);
       },
       {{1, 6}},
       {1}},
      {"AddCount of zero or less is dropped",
       [&](Bag<T>& b) {
         b.Add(e1);
         b.AddCount(e1, 0);
         b.AddCount(e1, -3);
         b.AddCount(e2, 0);
         b.AddCount(e2, -3);
       },
       {{1, 1}},
       {1}},
      {"Remove deletes the whole count but not the threshold entry",
       [&](Bag<T>& b) {
         // The size drops by the element's whole count, from 3 to 1, while the threshold set still
         // holds both elements.
         b.Add(e1, e1, e2);
         b.Remove(e1);
       },
       {{2, 1}},
       {1, 2}},
      {"Remove of an absent element",
       [&](Bag<T>& b) {
         b.Add(e1);
         b.Remove(e2);
       },
       {{1, 1}},
       {1}},
      {"counts wrap on overflow",
       [&](Bag<T>& b) {
         // The first call puts e1 in the threshold set; the second wraps its count to kMin. That
         // is below the threshold of 0, yet e1 stays, because adding never takes an element out of
         // the set.
         b.AddCount(e1, kMax);
         b.Add(e1);
       },
       {{1, kMin}},
       {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bag<T> b;
    c.fill(b);
    ExpectCounts(b, c.want);
    EXPECT_EQ(b.Threshold(), SetOf<T>(c.threshold));
  }
}

TYPED_TEST(BagTest, ThresholdEntryAndRebuild) {
  using T = TypeParam;
  const T e1 = E<T>(1), e2 = E<T>(2);
  const struct {
    const char* name;
    std::function<void(Bag<T>&)> fill;
    std::vector<int> want;
  } cases[] = {
      {"threshold 0: the first Add enters", [&](Bag<T>& b) { b.Add(e1); }, {1}},
      {"threshold 0: a dropped AddCount does not enter", [&](Bag<T>& b) { b.AddCount(e1, 0); }, {}},
      {"threshold 3: two additions stay out",
       [&](Bag<T>& b) {
         b.SetThreshold(3);
         b.Add(e1, e1);
       },
       {}},
      {"threshold 3: the third addition enters",
       [&](Bag<T>& b) {
         b.SetThreshold(3);
         b.Add(e1, e1, e1, e2);
       },
       {1}},
      {"threshold 3: AddCount that reaches it enters",
       [&](Bag<T>& b) {
         // e1 stops at 2, e2 jumps from 0 past the threshold to 4, and e1 then reaches exactly 3,
         // so both entering by a jump and entering by equality are covered.
         b.SetThreshold(3);
         b.AddCount(e1, 2);
         b.AddCount(e2, 4);
         b.AddCount(e1, 1);
       },
       {1, 2}},
      {"raising the threshold rebuilds",
       [&](Bag<T>& b) {
         b.Add(e1, e2, e2);
         b.SetThreshold(2);
       },
       {2}},
      {"lowering the threshold rebuilds",
       [&](Bag<T>& b) {
         b.SetThreshold(5);
         b.Add(e1, e1, e2);
         b.SetThreshold(2);
       },
       {1}},
      {"Remove leaves the threshold entry",
       [&](Bag<T>& b) {
         b.Add(e1, e2);
         b.Remove(e1);
       },
       {1, 2}},
      {"the same threshold again keeps it",
       [&](Bag<T>& b) {
         // A new bag already has threshold 0, so this SetThreshold returns early and the removed
         // e1 survives. The next case passes 1 instead, which clears the set and refills it from
         // the counts, where only e2 remains.
         b.Add(e1, e2);
         b.Remove(e1);
         b.SetThreshold(0);
       },
       {1, 2}},
      {"a different threshold rebuilds without it",
       [&](Bag<T>& b) {
         b.Add(e1, e2);
         b.Remove(e1);
         b.SetThreshold(1);
       },
       {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bag<T> b;
    c.fill(b);
    EXPECT_EQ(b.Threshold(), SetOf<T>(c.want));
  }

  Bag<T> b;
  // The reference is taken while the set is empty; a copy made here would not show the element
  // added next.
  const set::Set<T>& met = b.Threshold();
  b.Add(e1);
  EXPECT_TRUE(met.Contains(e1)) << "Threshold is the bag's own set, not a copy";
}

TYPED_TEST(BagTest, Mode) {
  using T = TypeParam;
  EXPECT_EQ(Bag<T>{}.Mode(), std::make_pair(T{}, std::int64_t{0}));

  Bag<T> unique;
  unique.Add(E<T>(1), E<T>(2), E<T>(2), E<T>(2), E<T>(3), E<T>(3));
  EXPECT_EQ(unique.Mode(), std::make_pair(E<T>(2), std::int64_t{3}));

  Bag<T> tie;
  tie.Add(E<T>(1), E<T>(1), E<T>(2), E<T>(2), E<T>(3));
  // Mode replaces its candidate only on a strictly higher count, so either of the elements with
  // count 2 may win, depending on table order.
  EXPECT_THAT(tie.Mode(), AnyOf(Eq(std::make_pair(E<T>(1), std::int64_t{2})),
                                Eq(std::make_pair(E<T>(2), std::int64_t{2}))));
  // Among equal counts, the first of them in table order (the order List shows).
  for (const T& first : tie.List()) {
    if (tie.Count(first) == 2) {
      EXPECT_EQ(tie.Mode().first, first);
      break;
    }
  }
}

TYPED_TEST(BagTest, Equals) {
  using T = TypeParam;
  using Counts = std::vector<std::pair<int, std::int64_t>>;
  // Goes through AddCount, so a number listed twice accumulates. In the wrapped case below, kMax +
  // kMax is -2 and adding 2 gives 0, which leaves element 2 in the table and the size at 2.
  const auto make = [](const Counts& counts, std::int64_t threshold) {
    Bag<T> b;
    b.SetThreshold(threshold);
    for (const auto& [i, count] : counts) b.AddCount(E<T>(i), count);
    return b;
  };
  const struct {
    const char* name;
    Bag<T> a, b;
    bool want;
  } cases[] = {
      {"both empty", make({}, 0), make({}, 0), true},
      {"same counts, other thresholds", make({{1, 2}, {2, 1}}, 0), make({{2, 1}, {1, 2}}, 5), true},
      {"other size", make({{1, 2}}, 0), make({{1, 3}}, 0), false},
      {"same size, other number of elements", make({{1, 2}}, 0), make({{1, 1}, {2, 1}}, 0), false},
      {"same size and elements, other counts", make({{1, 2}, {2, 1}}, 0), make({{1, 1}, {2, 2}}, 0),
       false},
      {"same size and count, other elements", make({{1, 1}}, 0), make({{2, 1}}, 0), false},
      // Counts wrap: an element can be held with a count of 0, which Count cannot tell from
      // absence, and the sizes still agree.
      {"one more element, wrapped to a count of 0", make({{1, 2}}, 0),
       make({{1, 2}, {2, kMax}, {2, kMax}, {2, 2}}, 0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a.Equals(c.b), c.want);
    // Equals walks only the left bag's elements, so each pair is also compared the other way
    // round.
    EXPECT_EQ(c.b.Equals(c.a), c.want);
  }
}

TYPED_TEST(BagTest, CloneHasThresholdZero) {
  using T = TypeParam;
  Bag<T> source;
  source.SetThreshold(5);
  // Only element 1 reaches 5, so a clone that inherited the threshold would lack element 2 in its
  // set.
  source.AddCount(E<T>(1), 5);
  source.AddCount(E<T>(2), 2);
  ASSERT_EQ(source.Threshold(), SetOf<T>({1}));

  Bag<T> clone = source.Clone();
  EXPECT_TRUE(clone.Equals(source));
  EXPECT_EQ(clone.Threshold(), SetOf<T>({1, 2}));
  clone.Add(E<T>(3));
  clone.Remove(E<T>(1));
  EXPECT_EQ(clone.Threshold(), SetOf<T>({1, 2, 3})) << "threshold 0: every addition enters";
  ExpectCounts(source, {{1, 5}, {2, 2}});
  EXPECT_EQ(source.Threshold(), SetOf<T>({1}));
}

TYPED_TEST(BagTest, SplitAndFilter) {
  using T = TypeParam;
  using Counts = std::vector<std::pair<int, std::int64_t>>;
  const Counts all = {{1, 3}, {2, 1}, {3, 2}};
  Bag<T> source;
  // No count here reaches 10, so results that inherited this threshold would have empty threshold
  // sets and fail the comparison below.
  source.SetThreshold(10);
  for (const auto& [i, count] : all) source.AddCount(E<T>(i), count);

  const struct {
    const char* name;
    std::function<bool(const T&)> pred;
    Counts accepted, rejected;
  } cases[] = {
      {"always false", [](const T&) { return false; }, {}, all},
      {"always true", [](const T&) { return true; }, all, {}},
      {"odd elements",
       [](const T& e) { return e == E<T>(1) || e == E<T>(3); },
       {{1, 3}, {3, 2}},
       {{2, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<T> seen;
    // Records each call before passing the element on; seen is cleared between Filter and Split so
    // that each is counted separately.
    const auto counted = [&](const T& e) {
      seen.push_back(e);
      return c.pred(e);
    };
    const Bag<T> filtered = source.Filter(counted);
    EXPECT_EQ(seen.size(), all.size()) << "Filter asks once per distinct element";
    seen.clear();
    const std::array<Bag<T>, 2> split = source.Split(counted);
    EXPECT_EQ(seen.size(), all.size()) << "Split asks once per distinct element";

    ExpectCounts(filtered, c.accepted);
    ExpectCounts(split[1], c.accepted);
    ExpectCounts(split[0], c.rejected);
    // With threshold 0 and positive counts, every element kept is also in the threshold set, so
    // the two lengths must agree.
    for (const Bag<T>* result : {&filtered, &split.front(), &split.back()}) {
      EXPECT_EQ(result->Threshold().Len(), static_cast<std::int64_t>(result->List().size()))
          << "results have threshold 0";
    }
    ExpectCounts(source, all);
  }
}

// A poll's votes fill one table: the first insertion makes it with room for 16 elements.
TEST(Bag, SixteenElementsFitTheTableTheFirstInsertionMakes) {
  Bag<ids::ID> b;
  b.SetThreshold(kMax);  // no element meets it, so only the counts table allocates
  // The elements are built before the allocation counter is read, so their own allocations stay
  // out of the difference.
  std::vector<ids::ID> elts(16);
  for (int i = 0; i < 16; ++i) elts[i] = E<ids::ID>(i);
  const std::uint64_t before = testkit::CurrentAllocs().allocs;
  for (const ids::ID& elt : elts) b.AddCount(elt, 2);
  EXPECT_EQ(testkit::CurrentAllocs().allocs - before, 1u);
  EXPECT_EQ(b.Len(), 32);
}

TEST(Bag, TextForm) {
  const ids::ID a = E<ids::ID>(1);
  const ids::ID b = E<ids::ID>(2);
  EXPECT_EQ(Bag<ids::ID>{}.String(), "Bag[ids.ID]: (Size = 0)");
  // The prefix belongs to element lines only, so an empty bag prints the bare header whatever the
  // prefix.
  EXPECT_EQ(Bag<ids::ID>{}.PrefixedString("\t"), "Bag[ids.ID]: (Size = 0)");

  Bag<ids::ID> one;
  one.AddCount(a, 3);
  EXPECT_EQ(one.String(), "Bag[ids.ID]: (Size = 3)\n    " + a.String() + ": 3");

  Bag<ids::ID> two;
  two.Add(a, b, b);
  const std::string lineA = "\n>>    " + a.String() + ": 1";
  const std::string lineB = "\n>>    " + b.String() + ": 2";
  EXPECT_THAT(two.PrefixedString(">>"), AnyOf("Bag[ids.ID]: (Size = 3)" + lineA + lineB,
                                              "Bag[ids.ID]: (Size = 3)" + lineB + lineA));

  Bag<std::string> text;
  text.Add("a", "a");
  // Removing an absent element must leave the printed size at 2.
  text.Remove("b");
  EXPECT_EQ(text.String(), "Bag[string]: (Size = 2)\n    a: 2");
  // The two-space prefix comes before the fixed four, which gives six spaces in front of the
  // element.
  EXPECT_EQ(text.PrefixedString("  "), "Bag[string]: (Size = 2)\n      a: 2");
}

}  // namespace
}  // namespace lcc::bag
