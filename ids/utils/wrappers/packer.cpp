#include "ids/utils/wrappers/packer.h"

#include <algorithm>
#include <limits>

#include "platform/endian/endian.h"

namespace lcc::wrappers {

std::optional<std::int64_t> NeededSize(std::int64_t offset, std::size_t n) noexcept {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  if (offset < 0 || n > static_cast<std::uint64_t>(kMax - offset)) return std::nullopt;
  return offset + static_cast<std::int64_t>(n);
}

bool Packer::expand(std::size_t n) {
  // Offset is a plain field: one before the buffer, or one so large that the sum overflows,
  // has no room either.
  const std::optional<std::int64_t> needed = NeededSize(Offset, n);
  if (!needed) {
    Errs.Add(ErrInsufficientLength);
  } else if (*needed > static_cast<std::int64_t>(Bytes.size())) {
    if (*needed > MaxSize) {
      Errs.Add(ErrInsufficientLength);
    } else {
      // Within the capacity this only lengthens; past it the vector moves to a larger block,
      // keeping the contents and zeroing the new bytes.
      Bytes.resize(static_cast<std::size_t>(*needed));
    }
  }
  return !Errored();
}

void Packer::PackInt(std::uint32_t v) {
  if (expand(IntLen)) {
    endian::PutBig(Bytes.data() + Offset, v);
    Offset += IntLen;
  }
}

void Packer::PackLong(std::uint64_t v) {
  if (expand(LongLen)) {
    endian::PutBig(Bytes.data() + Offset, v);
    Offset += LongLen;
  }
}

void Packer::PackFixedBytes(std::span<const std::uint8_t> bytes) {
  if (expand(bytes.size())) {
    std::copy(bytes.begin(), bytes.end(), Bytes.begin() + Offset);
    Offset += static_cast<std::int64_t>(bytes.size());
  }
}

}  // namespace lcc::wrappers
