#include "ids/utils/wrappers/packer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>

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
  q.PackInt(0xfffefdfc);
  EXPECT_EQ(q.Bytes, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0xff, 0xfe, 0xfd, 0xfc}));
}

TEST(Packer, FirstFailureStopsEveryLaterWrite) {
  const std::pair<std::string_view, std::function<void(Packer&)>> firsts[] = {
      {"PackInt", [](Packer& p) { p.PackInt(7); }},
      {"PackLong", [](Packer& p) { p.PackLong(7); }},
      {"PackFixedBytes", [](Packer& p) { p.PackFixedBytes(Bytes{7}); }},
  };
  for (const auto& [name, first] : firsts) {
    Packer p;  // empty buffer, MaxSize 0
    first(p);
    EXPECT_EQ(p.Errs.Err, ErrInsufficientLength) << name;
    EXPECT_EQ(p.Errs.Err.Message(), "packer has insufficient length for input");
    p.PackInt(1);
    p.PackLong(1);
    p.PackFixedBytes(Bytes{1, 2});
    p.PackFixedBytes({});
    EXPECT_EQ(p.Offset, 0) << name;
    EXPECT_TRUE(p.Bytes.empty()) << name;
  }

  // Once failed, a write that fits still makes its room, but writes nothing there.
  Packer p{.MaxSize = 4};
  p.PackLong(1);
  ASSERT_TRUE(p.Errored());
  p.PackInt(1);
  EXPECT_EQ(p.Offset, 0);
  EXPECT_EQ(p.Bytes, Bytes(4));
}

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
  for (const Case c : {Case{12, false}, Case{8, true}}) {
    Bytes buf(4);
    buf.reserve(12);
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
  Packer p{.MaxSize = 8, .Bytes = std::move(buf), .Offset = 4};
  p.PackInt(0x01020304);
  EXPECT_FALSE(p.Errored());
  EXPECT_EQ(p.Bytes, (Bytes{9, 9, 0, 0, 1, 2, 3, 4}));
  p.PackFixedBytes(Bytes{5});
  EXPECT_EQ(p.Errs.Err, ErrInsufficientLength);
  EXPECT_EQ(p.Bytes.size(), 8u);
}

TEST(Packer, OffsetOutsideTheBufferHasNoRoom) {
  for (const std::int64_t offset :
       {std::int64_t{-1}, std::numeric_limits<std::int64_t>::max() - 2}) {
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

TEST(Errs, KeepsTheFirstError) {
  const Error first = errors::New("first");
  Errs e;
  EXPECT_FALSE(e.Errored());
  e.Add(Error{});
  EXPECT_FALSE(e.Errored());
  e.Add(first);
  e.Add(errors::New("second"));
  EXPECT_TRUE(e.Errored());
  EXPECT_EQ(e.Err, first);
}

}  // namespace
}  // namespace lcc::wrappers
