/*
 * Checks Set's membership and algebra operations, and its JSON reading and writing. Elements are
 * named by small integers: Elt turns an index into a value of the tested type, and Of and Elts
 * build sets and expected lists from indices, so one case table runs for several element types.
 * The JSON half goes from exact written text, through accepted and refused inputs and element
 * codecs that throw, to randomly laid out documents judged against nlohmann's own parser. Refusal
 * tests start from a set that already holds elements, because a failed read has to leave those in
 * place.
 */
#include "math/set/set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "crypto/cb58/cb58.h"
#include "crypto/hashing/hashing.h"
#include "ids/id.h"
#include "math/set/set_json.h"
#include "testing/matchers.h"

namespace lcc::set {
namespace {

using ::testing::HasSubstr;
using ::testing::Matcher;
using ::testing::Property;
using ::testing::UnorderedElementsAreArray;

// Element number i of each element type, so that one table serves every type.
template <typename T>
T Elt(int i);
// Distinct indices are expected to give distinct identifiers; the tables count on it when they
// compare sizes.
template <>
ids::ID Elt<ids::ID>(int i) {
  return ids::Empty.Prefix({static_cast<std::uint64_t>(i)});
}
template <>
std::string Elt<std::string>(int i) {
  return "e" + std::to_string(i);
}
// Widening i before the multiplication matters: index 3 gives 3000000018, which a 32-bit int
// cannot hold. Index 0 gives -3, so the round trip covers a negative value as well.
template <>
std::int64_t Elt<std::int64_t>(int i) {
  return std::int64_t{i} * 1'000'000'007 - 3;
}
// Quarters are exact in binary, so values can be compared with == after a round trip. Index 0
// gives -1, index 4 gives 0 and index 7 gives 0.75.
template <>
double Elt<double>(int i) {
  return i / 4.0 - 1;
}

// Keeps the order and any repeats of the indices, unlike Of, since the result serves as an
// expected list.
template <typename T>
std::vector<T> Elts(const std::vector<int>& indices) {
  std::vector<T> out;
  out.reserve(indices.size());
  for (int i : indices) out.push_back(Elt<T>(i));
  return out;
}

// Builds through Add, so a repeated index collapses into one element and the order of the indices
// has no effect on the result.
template <typename T>
Set<T> Of(const std::vector<int>& indices) {
  Set<T> s;
  for (int i : indices) s.Add(Elt<T>(i));
  return s;
}

template <typename T>
class SetTest : public ::testing::Test {};
using ElementTypes = ::testing::Types<ids::ID, std::string>;
// Each TYPED_TEST of this suite runs once for identifiers and once for strings; a type added to
// the list needs an Elt specialization, or the tests do not link.
TYPED_TEST_SUITE(SetTest, ElementTypes);

TYPED_TEST(SetTest, Membership) {
  using T = TypeParam;
  // The members are indices for Elt. All adds run before the removes, and want is what must be
  // left.
  struct Case {
    const char* name;
    std::vector<int> add, remove, want;
  };
  const Case cases[] = {
      {"new set", {}, {}, {}},
      {"added twice is held once", {1, 1}, {}, {1}},
      {"removing an absent element", {1, 2}, {3}, {1, 2}},
      {"removing a present element", {1, 2, 3}, {2}, {1, 3}},
      {"removing the last element", {1}, {1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set<T> s;
    for (int i : c.add) s.Add(Elt<T>(i));
    for (int i : c.remove) s.Remove(Elt<T>(i));
    EXPECT_EQ(s.Len(), static_cast<std::int64_t>(c.want.size()));
    // The cases use indices 1 to 3, so 0 and 4 probe elements that were never added.
    for (int i = 0; i <= 4; ++i) {
      EXPECT_EQ(s.Contains(Elt<T>(i)), std::find(c.want.begin(), c.want.end(), i) != c.want.end())
          << "element " << i;
    }
    const std::vector<T> list = s.List();
    // The table's order is unspecified, hence the unordered match. It pairs elements one to one,
    // so a repeated or missing element fails too.
    EXPECT_THAT(list, UnorderedElementsAreArray(Elts<T>(c.want)));
    // Pins that List allocates exactly as many slots as there are elements; growing the vector by
    // push_back alone could leave spare capacity, for example 4 slots for 3 elements.
    EXPECT_EQ(list.capacity(), c.want.size());
    s.Clear();
    EXPECT_EQ(s.Len(), 0);
    // Index 4 appears in no case, so finding it afterwards can only come from this Add.
    s.Add(Elt<T>(4));
    EXPECT_TRUE(s.Contains(Elt<T>(4))) << "usable after Clear";
  }
}

// One call mixes string literals with a std::string, and the repeated "a" counts once: three
// arguments, two elements.
TEST(Set, AddTakesSeveralElementsAndConversions) {
  Set<std::string> s;
  s.Add("a", std::string("b"), "a");
  EXPECT_EQ(s.Len(), 2);
  EXPECT_TRUE(s.Contains("a"));
  EXPECT_TRUE(s.Contains("b"));
}

TYPED_TEST(SetTest, Algebra) {
  using T = TypeParam;
  // The inputs and the three results are index lists, while equals and overlaps are the expected
  // answers in both directions.
  struct Case {
    const char* name;
    std::vector<int> a, b, unionAB, intersection, difference;
    bool equals, overlaps;
  };
  // The row with equal sizes but other elements catches an Equals that compares sizes alone. The
  // subset and superset rows catch one that checks containment in a single direction.
  const Case cases[] = {
      {"both empty", {}, {}, {}, {}, {}, true, false},
      {"empty left", {}, {1, 2}, {1, 2}, {}, {}, false, false},
      {"empty right", {1, 2}, {}, {1, 2}, {}, {1, 2}, false, false},
      {"same elements", {1, 2}, {2, 1}, {1, 2}, {1, 2}, {}, true, true},
      {"disjoint", {1, 2}, {3}, {1, 2, 3}, {}, {1, 2}, false, false},
      {"one shared", {1, 2, 3}, {3, 4}, {1, 2, 3, 4}, {3}, {1, 2}, false, true},
      {"same size, other elements", {1, 2}, {1, 3}, {1, 2, 3}, {1}, {2}, false, true},
      {"proper subset", {1}, {1, 2}, {1, 2}, {1}, {}, false, true},
      {"proper superset", {1, 2}, {2}, {1, 2}, {2}, {1}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Set<T> a = Of<T>(c.a);
    const Set<T> b = Of<T>(c.b);
    EXPECT_EQ(a.Union(b), Of<T>(c.unionAB));
    EXPECT_EQ(a.Intersection(b), Of<T>(c.intersection));
    EXPECT_EQ(a.Difference(b), Of<T>(c.difference));
    // Both relations are symmetric, so each is asked from either side; an implementation that
    // walks just one operand could get one direction right and the other wrong.
    EXPECT_EQ(a.Equals(b), c.equals);
    EXPECT_EQ(b.Equals(a), c.equals);
    EXPECT_EQ(a.Overlaps(b), c.overlaps);
    EXPECT_EQ(b.Overlaps(a), c.overlaps);
    EXPECT_EQ(a, Of<T>(c.a)) << "operands stay unchanged";
    EXPECT_EQ(b, Of<T>(c.b)) << "operands stay unchanged";
  }
}

TYPED_TEST(SetTest, ResultsShareNothingWithOperands) {
  using T = TypeParam;
  const Set<T> a = Of<T>({1, 2});
  const Set<T> b = Of<T>({2, 3});
  // Index 9 is in neither operand and 2 is in both. If a result shared storage with an operand,
  // that operand would gain 9 or lose 2, and the comparisons after the loop would show it.
  for (Set<T> result : {a.Union(b), a.Intersection(b), a.Difference(b)}) {
    result.Add(Elt<T>(9));
    result.Remove(Elt<T>(2));
  }
  EXPECT_EQ(a, Of<T>({1, 2}));
  EXPECT_EQ(b, Of<T>({2, 3}));
}

TYPED_TEST(SetTest, PeekAndPop) {
  using T = TypeParam;
  for (const std::vector<int>& indices : {std::vector<int>{}, {1}, {1, 2, 3}}) {
    SCOPED_TRACE(indices.size());
    Set<T> s = Of<T>(indices);
    // On an empty set the pair is a default-constructed element and false. The flag has to be
    // checked, as the default value can also be a real element, such as the empty string.
    const auto [peeked, peekFound] = s.Peek();
    EXPECT_EQ(peekFound, !indices.empty());
    if (peekFound) {
      EXPECT_TRUE(s.Contains(peeked));
    } else {
      EXPECT_EQ(peeked, T{});
    }
    EXPECT_EQ(s.Len(), static_cast<std::int64_t>(indices.size())) << "Peek keeps the element";

    std::vector<T> popped;
    // std::tie assigns each new pair to the same two variables, and the loop ends at the first pop
    // that finds nothing. For an empty set the body never runs.
    for (auto [elt, found] = s.Pop(); found; std::tie(elt, found) = s.Pop()) {
      if (popped.empty()) {
        // Comparable for the first pop only: once an element is gone, the earlier peek says
        // nothing about the next one.
        EXPECT_EQ(elt, peeked) << "Pop takes the element Peek shows";
      }
      EXPECT_FALSE(s.Contains(elt));
      popped.push_back(elt);
    }
    EXPECT_THAT(popped, UnorderedElementsAreArray(Elts<T>(indices)));
    EXPECT_EQ(s.Len(), 0);
    // Asked again after the set is drained, so running out of elements is a repeatable answer
    // rather than a one-time one.
    EXPECT_EQ(s.Pop(), std::make_pair(T{}, false));
    EXPECT_EQ(s.Peek(), std::make_pair(T{}, false));
  }
}

template <typename T>
class SetJSONTest : public ::testing::Test {};
using JSONElementTypes = ::testing::Types<ids::ID, std::string, std::int64_t, double>;
// Strings, 64-bit integers and doubles are written sorted, identifiers in table order. Exact-text
// tests therefore use at most one identifier per set.
TYPED_TEST_SUITE(SetJSONTest, JSONElementTypes);

TYPED_TEST(SetJSONTest, RoundTrip) {
  using T = TypeParam;
  for (const std::vector<int>& indices : {std::vector<int>{}, {1}, {0, 1, 2, 3, 4, 5, 6, 7}}) {
    SCOPED_TRACE(indices.size());
    const Set<T> original = Of<T>(indices);
    const auto [text, err] = original.MarshalJSON();
    ASSERT_FALSE(err) << err;
    // Starts with index 9, which is in none of the originals, so a read that added to the old
    // contents instead of replacing them would fail, even for "[]".
    Set<T> decoded = Of<T>({9});
    ASSERT_FALSE(decoded.UnmarshalJSON(text)) << text;
    EXPECT_EQ(decoded, original) << text;
  }
}

// Uses EXPECT because an ASSERT returns without a value, which a function returning a string
// cannot do. On failure the text comes back empty and the caller's comparison fails as well.
template <typename T>
std::string Marshal(const Set<T>& s) {
  auto [text, err] = s.MarshalJSON();
  EXPECT_FALSE(err) << err;
  return text;
}

// The element type is deduced from the list, so string literals need an explicit
// SetOf<std::string>; otherwise T would become const char*.
template <typename T>
Set<T> SetOf(std::initializer_list<T> elts) {
  Set<T> s;
  for (const T& e : elts) s.Add(e);
  return s;
}

TEST(SetJSON, WrittenForm) {
  const ids::ID id = Elt<ids::ID>(1);
  EXPECT_EQ(Marshal(Set<ids::ID>{}), "[]");
  EXPECT_EQ(Marshal(SetOf({ids::Empty})), R"(["11111111111111111111111111111111LpoYY"])");
  EXPECT_EQ(Marshal(SetOf({id})), "[\"" + id.String() + "\"]");
  EXPECT_EQ(Marshal(Set<std::string>{}), "[]");
  // Strings sort by their bytes: the quote (0x22) comes before 'b' (0x62), which puts a"\n ahead
  // of ab, and the empty string comes first.
  EXPECT_EQ(Marshal(SetOf<std::string>({"b", "a", "", "ab", "a\"\n"})),
            R"(["","a","a\"\n","ab","b"])");
  // The order is numeric, not textual; as text, 10 would come before 2.
  EXPECT_EQ(Marshal(SetOf<std::int64_t>({10, -3, 2, std::numeric_limits<std::int64_t>::min()})),
            "[-9223372036854775808,-3,2,10]");
  EXPECT_EQ(Marshal(SetOf({3.0, -1.5, 0.25, 1e300})), "[-1.5,0.25,3.0,1e+300]");
}

// A few members can come out of the table in order by chance (its order depends on where it was
// allocated); sixty-four cannot.
TEST(SetJSON, WritesManyMembersSorted) {
  constexpr int kMembers = 64;
  Set<std::int64_t> ints;
  Set<double> doubles;
  Set<std::string> strings;
  std::vector<int> order(kMembers);
  for (int i = 0; i < kMembers; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  // Integers run from -32 to 31, doubles from 0 to 15.75 and strings from "0" to "o". The strings
  // stay within ASCII, so each is valid UTF-8, and index 44 is the backslash, which must be
  // escaped.
  for (const int i : order) {
    ints.Add(std::int64_t{i} - 32);
    doubles.Add(i / 4.0);
    strings.Add(std::string(1, static_cast<char>('0' + i)));
  }
  // Parses the text back and checks the order of the values, since the order of their written
  // forms can differ. The element argument only carries the type to parse into.
  const auto isSorted = [](const std::string& text, auto element) {
    const auto members = nlohmann::json::parse(text).get<std::vector<decltype(element)>>();
    EXPECT_EQ(members.size(), std::size_t{kMembers});
    return std::is_sorted(members.begin(), members.end());
  };
  EXPECT_TRUE(isSorted(Marshal(ints), std::int64_t{}));
  EXPECT_TRUE(isSorted(Marshal(doubles), 0.0));
  EXPECT_TRUE(isSorted(Marshal(strings), std::string()));
}

TEST(SetJSON, WriteFailures) {
  // The first two failures are errors returned by the element's writer, so they reach the caller
  // unchanged. The invalid UTF-8 is found by dump, which throws; Marshal catches that, strips the
  // library's tag and adds "cannot write JSON: ".
  const struct {
    const char* name;
    Result<std::string> result;
    const char* message;
  } cases[] = {
      {"NaN", SetOf({1.0, std::nan("")}).MarshalJSON(), "cannot write NaN as JSON"},
      {"+Inf", SetOf({std::numeric_limits<double>::infinity()}).MarshalJSON(),
       "cannot write +Inf as JSON"},
      {"invalid UTF-8", SetOf<std::string>({"ok", "\xff"}).MarshalJSON(),
       "cannot write JSON: invalid UTF-8 byte at index 0: 0xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result.err.Message(), c.message);
    EXPECT_EQ(c.result.value, "");
  }
}

TEST(SetJSON, ReadsMembers) {
  const ids::ID a = Elt<ids::ID>(1);
  const ids::ID b = Elt<ids::ID>(2);
  const std::string qa = "\"" + a.String() + "\"";
  const std::string qb = "\"" + b.String() + "\"";
  // Each input is read into a set that holds two other elements. A top-level null empties the set
  // like "[]", whereas a null member stands for the empty identifier.
  const struct {
    std::string input;
    Set<ids::ID> want;
  } cases[] = {
      {"null", {}},
      {" null\n", {}},
      {"[]", {}},
      {"[" + qa + "]", SetOf({a})},
      {"[" + qa + "," + qa + "]", SetOf({a})},
      {" [ " + qa + " ,\n" + qb + " ] ", SetOf({a, b})},
      {"[null," + qa + "]", SetOf({ids::Empty, a})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Set<ids::ID> s = Of<ids::ID>({7, 8});
    ASSERT_FALSE(s.UnmarshalJSON(c.input));
    EXPECT_EQ(s, c.want);
  }

  Set<std::int64_t> ints;
  // The two extremes must survive exactly. null reads as 0 and meets the 0 already listed, so five
  // members give four elements.
  ASSERT_FALSE(ints.UnmarshalJSON("[-9223372036854775808, 9223372036854775807, 0, null, 5]"));
  EXPECT_EQ(ints, SetOf<std::int64_t>({std::numeric_limits<std::int64_t>::min(),
                                       std::numeric_limits<std::int64_t>::max(), 0, 5}));
  Set<double> doubles;
  ASSERT_FALSE(doubles.UnmarshalJSON("[1, 2.5, -0, 1e-300]"));
  EXPECT_EQ(doubles, SetOf({1.0, 2.5, 0.0, 1e-300}));
  // The largest finite values are in range; only what overflows to infinity is refused.
  constexpr double kMax = std::numeric_limits<double>::max();
  ASSERT_FALSE(doubles.UnmarshalJSON("[1.7976931348623157e308, -1.7976931348623157e308]"));
  EXPECT_EQ(doubles, SetOf({kMax, -kMax}));
  Set<std::string> texts;
  // The escape becomes the two UTF-8 bytes of the character, and null reads as the empty string,
  // so the last two members are one element.
  ASSERT_FALSE(texts.UnmarshalJSON(R"(["\u00e9", "a\"b", "", null])"));
  EXPECT_EQ(texts, SetOf<std::string>({"\xc3\xa9", "a\"b", ""}));
}

// The error is a matcher so that a case can test either part of the message or, through ErrorIs, a
// particular error value.
struct RejectCase {
  std::string input;
  Matcher<const Error&> error;
};

Matcher<const Error&> MessageHas(const std::string& text) {
  return Property(&Error::Message, HasSubstr(text));
}

// Every rejected input leaves the old contents in place.
template <typename T>
void ExpectRejected(const std::vector<RejectCase>& cases) {
  for (const RejectCase& c : cases) {
    // The nested inputs run to more than a thousand characters, so the trace shows just the start.
    SCOPED_TRACE(c.input.substr(0, 80));
    Set<T> s = Of<T>({1, 2});
    const Error err = s.UnmarshalJSON(c.input);
    EXPECT_THAT(err, c.error);
    EXPECT_EQ(s, Of<T>({1, 2}));
  }
}

TEST(SetJSON, RejectsAndKeepsContents) {
  const std::string good = "\"" + Elt<ids::ID>(1).String() + "\"";
  std::string badChecksum = Elt<ids::ID>(1).String();
  // '2' and '3' are both base58 digits, and the one picked differs from the current last
  // character. The text therefore still decodes, and it is the checksum that fails.
  badChecksum.back() = badChecksum.back() == '2' ? '3' : '2';
  // Encodes 31 zero bytes with a correct checksum, so the refusal comes from the length check and
  // not from decoding.
  const auto [short31, encodeErr] = cb58::Encode(std::vector<std::uint8_t>(31, 0));
  ASSERT_FALSE(encodeErr);
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  // At the nesting limit, and one past it.
  const std::string deepest = std::string(512, '[') + std::string(512, ']');
  // The limit is on the depth of the whole document, outer array included. At 512 brackets the
  // shape check passes and the identifier's reader refuses the inner array; at 513 the document is
  // refused before any member is read.
  const std::string tooDeep = std::string(513, '[') + std::string(513, ']');

  // Cases run from malformed JSON, through a top-level value of the wrong kind, to members the
  // identifier's reader refuses. In the case with a good member before "[]", the first has already
  // been read when the second fails, yet the set must not change.
  ExpectRejected<ids::ID>({
      {"", MessageHas("invalid JSON: parse error")},
      {"[", MessageHas("invalid JSON: parse error")},
      {"[" + good, MessageHas("invalid JSON: parse error")},
      {"[" + good + ",]", MessageHas("invalid JSON: parse error")},
      {"[] []", MessageHas("invalid JSON: parse error")},
      {"nul", MessageHas("invalid JSON: parse error")},
      {"[\"\xff\"]", MessageHas("invalid JSON: parse error")},
      {"{}", MessageHas("cannot read JSON object as an array")},
      {good, MessageHas("cannot read JSON string as an array")},
      {"5", MessageHas("cannot read JSON number as an array")},
      {"[5]", MessageHas("first and last characters should be quotes")},
      {"[" + good + ",[]]", MessageHas("first and last characters should be quotes")},
      {"[\"\"]", MessageHas("couldn't decode ID to bytes")},
      {"[\"" + badChecksum + "\"]", testkit::ErrorIs(cb58::ErrBadChecksum)},
      {"[\"" + short31 + "\"]", testkit::ErrorIs(hashing::ErrInvalidHashLen)},
      {"[" + deep + "]", MessageHas("invalid JSON: nested deeper than 512 levels")},
      {deepest, MessageHas("first and last characters should be quotes")},
      {tooDeep, MessageHas("invalid JSON: nested deeper than 512 levels")},
  });
  ExpectRejected<std::string>({
      {"[1]", MessageHas("cannot read JSON number 1 as text")},
      {R"(["a", {}])", MessageHas("cannot read JSON object as text")},
  });
  // The written form decides, not the value: 1.0 is refused although it is whole.
  // 9223372036854775808 is one more than the largest signed 64-bit integer.
  ExpectRejected<std::int64_t>({
      {"[1.5]", MessageHas("cannot read JSON number 1.5 as a signed 64-bit integer")},
      {"[1.0]", MessageHas("cannot read JSON number 1.0 as a signed 64-bit integer")},
      {"[true]", MessageHas("cannot read JSON boolean as a signed 64-bit integer")},
      {R"(["1"])", MessageHas("cannot read JSON string as a signed 64-bit integer")},
      {"[9223372036854775808]",
       MessageHas("cannot read JSON number 9223372036854775808 as a signed 64-bit integer")},
  });
  // 1e400 already fails in the pass that checks the whole document, so the message is the parser's
  // and the element's reader is not reached.
  ExpectRejected<double>({
      {R"(["1"])", MessageHas("cannot read JSON string as a 64-bit floating-point number")},
      {"[1e400]", MessageHas("invalid JSON: number overflow")},
  });
}

// An element type whose codec fails by throwing, as a careless reader or writer of another
// element type might: the set reports the failure as an error and keeps what it had.
struct Fragile {
  int value = 0;
  bool operator==(const Fragile&) const = default;
  // flat_hash_set needs a hash that agrees with operator==; both use value alone, so equal
  // elements hash alike.
  template <typename H>
  friend H AbslHashValue(H h, const Fragile& f) {
    return H::combine(std::move(h), f.value);
  }
};

}  // namespace

// A specialization has to be declared in a namespace that encloses the template, which an unnamed
// one inside it does not. That is why the unnamed namespace is closed before this and reopened
// after it.
template <>
struct ElementJSON<Fragile> {
  static Error Write(const Fragile& elt, nlohmann::json& out) {
    if (elt.value < 0) throw std::length_error("element too long");
    out = elt.value;
    return {};
  }
  // "give up" throws an exception of its own; any other text makes the JSON library throw.
  static Error Read(std::string_view member, Fragile& elt) {
    const nlohmann::json in = nlohmann::json::parse(member);
    if (in == "give up") throw std::runtime_error("reader gave up");
    // A string member such as "one" parses but cannot convert to int, so get throws the library's
    // type error.
    elt.value = in.get<int>();
    return {};
  }
};

namespace {

TEST(SetJSON, ElementCodecsThatThrowGiveErrors) {
  // Fragile is not a sorted type, so either element may be written first. Whatever the order, the
  // text must be empty and not a partial array.
  const auto [text, err] = SetOf<Fragile>({{1}, {-1}}).MarshalJSON();
  EXPECT_EQ(err.Message(), "cannot write JSON: element too long");
  EXPECT_EQ(text, "");

  // The prefix shows which handler caught the exception: the library's own exceptions become
  // "invalid JSON: " with their tag removed, other standard exceptions become "cannot read JSON:
  // ". In both cases 1 was read successfully before the failure.
  const struct {
    const char* input;
    const char* message;
  } cases[] = {
      {R"([1, "give up"])", "cannot read JSON: reader gave up"},
      {R"([1, "one"])", "invalid JSON: type must be number, but is string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Set<Fragile> s = SetOf<Fragile>({{7}});
    EXPECT_EQ(s.UnmarshalJSON(c.input).Message(), c.message);
    EXPECT_EQ(s, SetOf<Fragile>({{7}}));
  }
  Set<Fragile> s;
  ASSERT_FALSE(s.UnmarshalJSON("[1, 2, 1]"));
  EXPECT_EQ(s, SetOf<Fragile>({{1}, {2}}));
}

// A member reaches the identifier's reader as it was written: an escape that the reader
// refuses alone (resolved first, the same text would be a valid identifier) is refused inside
// a set too, with the reader's own error.
TEST(SetJSON, MembersReadAsWritten) {
  const std::string text = Elt<ids::ID>(1).String();
  const auto escaped = [&text](std::size_t at) {
    char esc[7];
    std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(text[at]));
    return "\"" + text.substr(0, at) + esc + text.substr(at + 1) + "\"";
  };
  for (const std::string& member :
       {escaped(0), escaped(text.size() / 2), escaped(text.size() - 1)}) {
    SCOPED_TRACE(member);
    ids::ID alone;
    // The reader's answer to the member on its own is the yardstick. If it accepted the escape,
    // the comparison below would mean nothing, so the test stops there.
    const Error want = alone.UnmarshalJSON(member);
    ASSERT_TRUE(want);
    Set<ids::ID> s = Of<ids::ID>({1, 2});
    const Error got = s.UnmarshalJSON("[\"" + Elt<ids::ID>(3).String() + "\", " + member + "]");
    EXPECT_EQ(got.Message(), want.Message());
    EXPECT_THAT(got, testkit::ErrorIs(cb58::ErrBase58Decoding));
    EXPECT_EQ(s, Of<ids::ID>({1, 2}));
  }
}

// Documents made of members joined by commas and JSON's four whitespace characters (now and
// then a character JSON does not allow there, a byte order mark, a trailing comma, a missing
// bracket or a top-level value that is no array), for the readers to be compared with the JSON
// library's own parser on.
class Documents {
 public:
  explicit Documents(unsigned seed) : rng_(seed) {}

  // A document of the members given.
  std::string Of(const std::vector<std::string>& members) {
    // About one document in twenty starts with a byte order mark, which the library's parser
    // skips.
    std::string doc = (rng_() % 20 == 0 ? "\xEF\xBB\xBF" : "") + Space() + "[" + Space();
    for (std::size_t i = 0; i < members.size(); ++i) {
      // About one separator in sixty loses its comma, leaving two members side by side, which is
      // malformed.
      if (i > 0) doc += Space() + (rng_() % 60 == 0 ? "" : ",") + Space();
      doc += members[i];
    }
    if (rng_() % 40 == 0) doc += ",";
    doc += Space() + (rng_() % 60 == 0 ? "" : "]") + Space();
    // One document in forty each becomes a lone null, an empty object or an array with text after
    // it; the first two discard the members built so far.
    switch (rng_() % 40) {
      case 0: return Space() + "null" + Space();
      case 1: return "{}";
      case 2: return doc + "x";
      default: return doc;
    }
  }
  // Tests draw their members from the same generator as the layout, so a single seed drives both.
  unsigned Next() { return rng_(); }

 private:
  std::string Space() {
    std::string out;
    // Zero to two characters, each with a one in fifty chance of being a form feed or vertical
    // tab, which JSON does not count as whitespace.
    for (unsigned n = rng_() % 3; n > 0; --n) {
      out += rng_() % 50 == 0 ? "\f\v"[rng_() % 2] : " \t\n\r"[rng_() % 4];
    }
    return out;
  }

  std::mt19937 rng_;
};

TEST(SetJSON, IdentifierSetsAcceptWhatTheJSONParserAndTheIdentifierReaderAccept) {
  Documents docs(61);
  int accepted = 0;
  for (int round = 0; round < 4000; ++round) {
    std::vector<std::string> members;
    Set<ids::ID> want;
    bool membersValid = true;
    // Zero to four members drawn from six identifiers, so empty arrays and repeated members both
    // turn up.
    for (unsigned n = docs.Next() % 5; n > 0; --n) {
      const ids::ID id = Elt<ids::ID>(static_cast<int>(docs.Next() % 6));
      const std::string text = id.String();
      switch (docs.Next() % 12) {
        case 0:
          members.emplace_back("null");
          want.Add(ids::Empty);
          break;
        // Valid JSON that the identifier's reader refuses: an escape, a bad checksum, no string.
        case 1:
          members.push_back("\"\\u0031" + text.substr(1) + "\"");
          membersValid = false;
          break;
        case 2:
          members.push_back("\"" + text.substr(1) + "\"");
          membersValid = false;
          break;
        case 3:
          members.emplace_back(docs.Next() % 2 ? "7" : "[]");
          membersValid = false;
          break;
        default:
          members.push_back("\"" + text + "\"");
          want.Add(id);
          break;
      }
    }
    const std::string doc = docs.Of(members);
    // With exceptions off, malformed text gives a discarded value that is neither null nor an
    // array, so the next line counts it as invalid.
    const nlohmann::json parsed = nlohmann::json::parse(doc, nullptr, /*allow_exceptions=*/false);
    const bool valid = parsed.is_null() || (parsed.is_array() && membersValid);
    // The document was replaced by a lone null, so the members collected in want are not in it.
    if (parsed.is_null()) want.Clear();

    // Indices 7 and 8 lie outside the 0 to 5 used for members, so kept contents cannot be mistaken
    // for newly read ones.
    Set<ids::ID> s = Of<ids::ID>({7, 8});
    const Error err = s.UnmarshalJSON(doc);
    // PrintToString escapes control characters, which makes the odd whitespace of a failing
    // document visible.
    ASSERT_EQ(!err, valid) << testing::PrintToString(doc) << ": " << err;
    ASSERT_EQ(s, valid ? want : Of<ids::ID>({7, 8})) << testing::PrintToString(doc);
    accepted += valid;
  }
  // Guards against a generator change that makes nearly all documents valid or nearly all invalid,
  // which would leave one side of the comparison almost untested.
  EXPECT_GT(accepted, 500);  // the mix holds both kinds
  EXPECT_LT(accepted, 3500);
}

TEST(SetJSON, TextSetsReadWhatTheJSONParserReads) {
  // Members with escapes of every kind, so that the values come from the parser alone.
  const std::vector<std::string> kMembers = {R"("")",
                                             R"("a")",
                                             R"("a\"b")",
                                             R"("\\")",
                                             R"("\/\b\f\n\r\t")",
                                             R"("\u00e9")",
                                             R"("\ud83d\ude00")",
                                             "\"\xc3\xa9\"",
                                             "null",
                                             R"("\ud83d")",
                                             "1",
                                             "true",
                                             "{}"};
  Documents docs(62);
  int accepted = 0;
  for (int round = 0; round < 4000; ++round) {
    std::vector<std::string> members;
    for (unsigned n = docs.Next() % 5; n > 0; --n) {
      members.push_back(kMembers[docs.Next() % kMembers.size()]);
    }
    const std::string doc = docs.Of(members);
    const nlohmann::json parsed = nlohmann::json::parse(doc, nullptr, /*allow_exceptions=*/false);
    // A document is acceptable if it is null, or an array whose members are all strings or null;
    // the loop below withdraws that at the first other member.
    bool valid = parsed.is_null() || parsed.is_array();
    Set<std::string> want;
    if (parsed.is_array()) {
      for (const nlohmann::json& m : parsed) {
        valid = valid && (m.is_null() || m.is_string());
        if (m.is_string()) want.Add(m.get<std::string>());
        if (m.is_null()) want.Add("");
      }
    }

    Set<std::string> s = Of<std::string>({7, 8});
    const Error err = s.UnmarshalJSON(doc);
    ASSERT_EQ(!err, valid) << testing::PrintToString(doc) << ": " << err;
    ASSERT_EQ(s, valid ? want : Of<std::string>({7, 8})) << testing::PrintToString(doc);
    accepted += valid;
  }
  EXPECT_GT(accepted, 500);  // the mix holds both kinds
  EXPECT_LT(accepted, 3500);
}

}  // namespace
}  // namespace lcc::set
