/*
 * Checks that integers are laid out most significant byte first and read back the same at any
 * offset, using one small buffer that later steps partly overwrite.
 */
#include "platform/endian/endian.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace lcc::endian {
namespace {

TEST(Endian, MostSignificantByteFirst) {
  std::array<std::uint8_t, 9> buf{};
  PutBig(buf.data() + 1, std::uint64_t{0x0102030405060708});
  EXPECT_EQ(buf, (std::array<std::uint8_t, 9>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(GetBig<std::uint64_t>(buf.data() + 1), 0x0102030405060708u);
  // Starting one byte earlier takes in the leading 0 and drops the final 8.
  EXPECT_EQ(GetBig<std::uint64_t>(buf.data()), 0x0001020304050607u) << "unaligned read";

  buf.fill(0xee);
  PutBig(buf.data(), std::uint32_t{0xa1b2c3d4});
  EXPECT_EQ(buf,
            (std::array<std::uint8_t, 9>{0xa1, 0xb2, 0xc3, 0xd4, 0xee, 0xee, 0xee, 0xee, 0xee}))
      << "only sizeof(T) bytes are written";
  EXPECT_EQ(GetBig<std::uint32_t>(buf.data()), 0xa1b2c3d4u);

  PutBig(buf.data(), std::uint16_t{0x0102});
  PutBig(buf.data() + 2, std::uint8_t{0x03});
  // The fourth byte is still 0xd4 from the 32-bit write above.
  EXPECT_EQ(GetBig<std::uint32_t>(buf.data()), 0x010203d4u);
  EXPECT_EQ(GetBig<std::uint16_t>(buf.data() + 1), 0x0203u);
}

}  // namespace
}  // namespace lcc::endian
