/*
 * Checks that the packer writes big-endian bytes at its offset, grows its buffer no further than
 * its limit, and keeps its first failure. The fixed cases pin single edges by hand: exact room,
 * growth within and past capacity, offsets outside the buffer, and sums near the 64-bit limit. The
 * property test then runs random histories of writes through the real packer and a plain model
 * side by side. After each write it compares the error state, offset and contents, and whether the
 * buffer stayed in the same block.
 */
#include "ids/utils/wrappers/packer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <utility>

namespace lcc::wrappers {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Packer, WritesBigEndianIntoAnExactBuffer) {
  // MaxSize 0: a buffer of exactly the packed size never needs to grow.
  Packer p{.Bytes = Bytes(LongLen + IntLen + 3)};
  p.PackLong(1);
  p.PackInt(1);
  p.PackFixedBytes(Bytes{0xaa, 0xbb, 0xcc});
  EXPECT_FALSE(p.Errored());
  EXPECT_EQ(p.Offset, LongLen + IntLen + 3);
  EXPECT_EQ(p.Bytes, (Bytes{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0xaa, 0xbb, 0xcc}));

  Packer q{.Bytes = Bytes(LongLen + IntLen)};
  q.PackLong(0x0102030405060708);
  // The high bytes show that the value is split as unsigned, with no sign bits spilling into its
  // neighbours.
  q.PackInt(0xfffefdfc);
  EXPECT_EQ(q.Bytes, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0xff, 0xfe, 0xfd, 0xfc}));
}

// Each length is the width its type takes on the wire: a bool is one byte, and a string's
// length goes in front of it as a short.
TEST(Packer, LengthsAreTheWireWidthsOfTheirTypes) {
  // The last pair is a limit and not a width: 65535 is the largest length that a two-byte prefix
  // can hold.
  const std::pair<int, std::size_t> lengths[] = {
      {ByteLen, sizeof(std::uint8_t)}, {ShortLen, sizeof(std::uint16_t)},
      {IntLen, sizeof(std::uint32_t)}, {LongLen, sizeof(std::uint64_t)},
      {BoolLen, sizeof(std::uint8_t)}, {MaxStringLen, std::numeric_limits<std::uint16_t>::max()},
  };
  for (const auto& [length, width] : lengths) EXPECT_EQ(static_cast<std::size_t>(length), width);
}

TEST(Packer, FirstFailureStopsEveryLaterWrite) {
  const std::pair<std::string_view, std::function<void(Packer&)>> firsts[] = {
      {"PackInt", [](Packer& p) { p.PackInt(7); }},
      {"PackLong", [](Packer& p) { p.PackLong(7); }},
      {"PackFixedBytes", [](Packer& p) { p.PackFixedBytes(Bytes{7}); }},
  };
  // Each operation gets its turn as the one that fails, since each calls expand on its own and
  // must leave the offset alone when refused.
  for (const auto& [name, first] : firsts) {
    Packer p;  // empty buffer, MaxSize 0
    first(p);
    EXPECT_EQ(p.Errs.Err, ErrInsufficientLength) << name;
    EXPECT_EQ(p.Errs.Err.Message(), "packer has insufficient length for input");
    p.PackInt(1);
    p.PackLong(1);
    p.PackFixedBytes(Bytes{1, 2});
    // Even an empty write, which needs no room, must leave the recorded failure in place.
    p.PackFixedBytes({});
    EXPECT_EQ(p.Offset, 0) << name;
    EXPECT_TRUE(p.Bytes.empty()) << name;
  }

  // Once failed, a write that fits still makes its room, but writes nothing there.
  Packer p{.MaxSize = 4};
  // Needs 8 bytes against a limit of 4, so the buffer stays empty. The PackInt below needs exactly
  // 4, so expand lengthens the buffer to four zeros but still returns false, and the offset stays
  // at 0.
  p.PackLong(1);
  ASSERT_TRUE(p.Errored());
  p.PackInt(1);
  EXPECT_EQ(p.Offset, 0);
  EXPECT_EQ(p.Bytes, Bytes(4));
}

// With offset 0 and no bytes the needed size is 0, which the empty buffer already covers, so
// MaxSize is not consulted.
TEST(Packer, EmptyBytesNeedNoRoom) {
  Packer p;
  p.PackFixedBytes({});
  EXPECT_FALSE(p.Errored());
  EXPECT_EQ(p.Offset, 0);
}

TEST(Packer, GrowsWithinCapacityThenUpToMaxSize) {
  struct Case {
    std::int64_t maxSize;
    bool fails;
  };
  // PackInt fills the 4 bytes present, and PackLong then needs 12. A limit of 12 allows that; a
  // limit of 8 refuses it although the capacity is there, because MaxSize decides and not the
  // capacity.
  for (const Case c : {Case{12, false}, Case{8, true}}) {
    Bytes buf(4);
    buf.reserve(12);
    // Taken before the move: moving a vector hands over its block, so this address still
    // identifies the packer's buffer afterwards.
    const std::uint8_t* block = buf.data();
    Packer p{.MaxSize = c.maxSize, .Bytes = std::move(buf)};
    p.PackInt(0x01020304);
    p.PackLong(0x05060708090a0b0c);
    if (c.fails) {
      EXPECT_EQ(p.Errs.Err, ErrInsufficientLength);
      EXPECT_EQ(p.Offset, IntLen);
      EXPECT_EQ(p.Bytes, (Bytes{1, 2, 3, 4}));
    } else {
      EXPECT_FALSE(p.Errored());
      EXPECT_EQ(p.Offset, 12);
      EXPECT_EQ(p.Bytes, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    }
    EXPECT_EQ(p.Bytes.data(), block) << "no new buffer within the capacity";
  }
}

TEST(Packer, GrowsPastCapacityKeepingContentsAndZeroingTheGap) {
  Bytes buf{9, 9};
  buf.shrink_to_fit();
  // The offset starts two bytes past the contents. Writing 4 bytes at 4 needs 8, exactly the
  // limit, so bytes 2 and 3 become a zeroed gap.
  Packer p{.MaxSize = 8, .Bytes = std::move(buf), .Offset = 4};
  p.PackInt(0x01020304);
  EXPECT_FALSE(p.Errored());
  EXPECT_EQ(p.Bytes, (Bytes{9, 9, 0, 0, 1, 2, 3, 4}));
  // One more byte needs 9, over the limit of 8, and the refusal must not change the size.
  p.PackFixedBytes(Bytes{5});
  EXPECT_EQ(p.Errs.Err, ErrInsufficientLength);
  EXPECT_EQ(p.Bytes.size(), 8u);
}

TEST(Packer, OffsetOutsideTheBufferHasNoRoom) {
  for (const std::int64_t offset :
       {std::int64_t{-1}, std::numeric_limits<std::int64_t>::max() - 2}) {
    // MaxSize is the largest possible, so the limit cannot be what refuses these writes. For -1
    // the plain sum would be 3, which fits in 8 bytes, so the sign has to be tested by itself; for
    // the other offset, adding 4 would overflow.
    Packer p{
        .MaxSize = std::numeric_limits<std::int64_t>::max(), .Bytes = Bytes(8), .Offset = offset};
    p.PackInt(1);
    EXPECT_EQ(p.Errs.Err, ErrInsufficientLength) << offset;
    EXPECT_EQ(p.Bytes, Bytes(8)) << offset;
    EXPECT_EQ(p.Offset, offset);
  }
}

TEST(Packer, NeededSizeReachesTheLargestSigned64BitValueAndNotPast) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t offset;
    std::size_t n;
    std::optional<std::int64_t> needed;
  };
  // The largest size_t must be compared unsigned: cast to a signed value first it would be -1 and
  // seem to fit. A negative offset is refused even for zero bytes.
  const Case cases[] = {
      {0, 0, 0},
      {8, 4, 12},
      {kMax - 4, 4, kMax},  // the limit
      {kMax - 3, 4, std::nullopt},
      {kMax, 0, kMax},
      {kMax, 1, std::nullopt},
      {0, std::numeric_limits<std::size_t>::max(), std::nullopt},
      {-1, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NeededSize(c.offset, c.n), c.needed) << c.offset << " + " << c.n;
  }
}

// A packer written in the plainest way from its three steps, to compare the real one with
// after every write. Its capacity is the real buffer's (the growth policy is the vector's).
struct NaivePacker {
  bool failed = false;
  std::int64_t maxSize = 0;
  Bytes bytes;
  // Pack only reads this; the caller refreshes it from the real buffer after each write.
  std::size_t capacity = 0;
  std::int64_t offset = 0;

  // The values index kNames, so both lists must keep the same order.
  enum Room { kFits, kLengthens, kGrows, kFails };
  static constexpr std::string_view kNames[] = {"fits", "lengthens", "grows", "fails"};

  // Returns what making room did.
  Room Pack(const Bytes& data) {
    // Unchecked sum: the property test starts at small offsets and adds short writes, so it cannot
    // overflow there.
    const std::int64_t needed = offset + static_cast<std::int64_t>(data.size());
    Room room = kFits;
    // Tested before the limit, so a write inside the existing bytes succeeds even when maxSize is
    // smaller or negative.
    if (needed <= static_cast<std::int64_t>(bytes.size())) {
    } else if (needed > maxSize) {
      failed = true;
      room = kFails;
    } else {
      room = needed <= static_cast<std::int64_t>(capacity) ? kLengthens : kGrows;
      bytes.resize(static_cast<std::size_t>(needed), 0);
    }
    // Comes after the resize, as in expand: a write following a failure can still lengthen the
    // buffer, but stores nothing and leaves the offset.
    if (failed) return room;
    for (std::size_t i = 0; i < data.size(); ++i) bytes[offset + i] = data[i];
    offset += static_cast<std::int64_t>(data.size());
    return room;
  }
};

struct PackOp {
  // Selects which other field counts: value for 0 and 1, with 0 using only its low 32 bits, and
  // fixed for 2.
  int kind;  // 0 PackInt, 1 PackLong, 2 PackFixedBytes
  std::uint64_t value;
  Bytes fixed;
};

std::ostream& operator<<(std::ostream& os, const PackOp& op) {
  static constexpr std::string_view kNames[] = {"PackInt", "PackLong", "PackFixedBytes"};
  os << kNames[op.kind] << "(";
  if (op.kind == 2) {
    os << op.fixed.size() << " bytes";
  } else {
    os << op.value;
  }
  return os << ")";
}

// The bytes an operation writes, big-endian, as the naive packer sees them.
Bytes Written(const PackOp& op) {
  if (op.kind == 2) return op.fixed;
  const int n = op.kind == 0 ? IntLen : LongLen;
  Bytes out(n);
  // Most significant byte first: for PackInt the shifts are 24, 16, 8, 0, so the upper half of
  // value is dropped just as the cast to 32 bits drops it.
  for (int i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(op.value >> (8 * (n - 1 - i)));
  return out;
}

RC_GTEST_PROP(Packer, FollowsTheNaiveStepsOverRandomWrites, ()) {
  const auto length = *rc::gen::inRange<std::size_t>(0, 17);
  const auto spare = *rc::gen::inRange<std::size_t>(0, 17);
  // Mostly room for several writes past the buffer, sometimes none.
  const auto maxSize = *rc::gen::weightedOneOf<std::int64_t>(
      {{1, rc::gen::inRange<std::int64_t>(-2, 16)},
       {3, rc::gen::inRange<std::int64_t>(0, static_cast<std::int64_t>(length + spare) + 48)}});
  // Reaches up to 4 bytes past the contents, so that some histories begin with a gap to be zeroed.
  const auto offset = *rc::gen::inRange<std::int64_t>(0, static_cast<std::int64_t>(length) + 5);
  // RapidCheck scales ranges by its size: the history's length and the fixed writes' lengths
  // are kept short that way, and everything else is drawn at full size.
  const auto full = [](auto gen) { return rc::gen::resize(100, std::move(gen)); };
  const auto ops = *rc::gen::resize(
      24, rc::gen::container<std::vector<PackOp>>(rc::gen::build<PackOp>(
              rc::gen::set(&PackOp::kind, rc::gen::element(0, 1, 2)),
              rc::gen::set(&PackOp::value, full(rc::gen::arbitrary<std::uint64_t>())),
              rc::gen::set(&PackOp::fixed,
                           rc::gen::resize(10, rc::gen::container<Bytes>(
                                                   full(rc::gen::arbitrary<std::uint8_t>())))))));
  Bytes buf(length, 0xee);
  buf.reserve(length + spare);
  Packer p{.MaxSize = maxSize, .Bytes = std::move(buf), .Offset = offset};
  // Copied from p and not from buf, which has been moved from by now.
  NaivePacker naive{
      .maxSize = maxSize, .bytes = p.Bytes, .capacity = p.Bytes.capacity(), .offset = offset};
  std::set<std::string_view> seen;  // the outcomes this history reached, shown as its tag
  for (std::size_t step = 0; step < ops.size(); ++step) {
    const PackOp& op = ops[step];
    // Read before the write, to tell afterwards whether the buffer moved.
    const std::uint8_t* block = p.Bytes.data();
    switch (op.kind) {
      case 0: p.PackInt(static_cast<std::uint32_t>(op.value)); break;
      case 1: p.PackLong(op.value); break;
      default: p.PackFixedBytes(op.fixed); break;
    }
    const auto room = naive.Pack(Written(op));
    seen.insert(NaivePacker::kNames[room]);
    RC_LOG() << "step " << step << ": " << op << " " << NaivePacker::kNames[room] << "\n";
    RC_ASSERT(p.Errored() == naive.failed);
    if (naive.failed) RC_ASSERT(p.Errs.Err == ErrInsufficientLength);
    RC_ASSERT(p.Offset == naive.offset);
    RC_ASSERT(p.Bytes == naive.bytes);
    if (room != NaivePacker::kGrows) {
      RC_ASSERT(p.Bytes.data() == block);  // no new buffer unless it had to grow
    }
    // After a growth the vector picks its own capacity, and the model needs the real figure to
    // tell lengthening from growing next time.
    naive.capacity = p.Bytes.capacity();
  }
  RC_TAG(std::vector<std::string_view>(seen.begin(), seen.end()));
}

TEST(Errs, KeepsTheFirstError) {
  const Error first = errors::New("first");
  Errs e;
  EXPECT_FALSE(e.Errored());
  // Adding an empty error leaves the slot open, so the next real one still counts as the first.
  e.Add(Error{});
  EXPECT_FALSE(e.Errored());
  e.Add(first);
  e.Add(errors::New("second"));
  EXPECT_TRUE(e.Errored());
  EXPECT_EQ(e.Err, first);
}

}  // namespace
}  // namespace lcc::wrappers
