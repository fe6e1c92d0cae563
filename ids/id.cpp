#include "ids/id.h"

#include <ostream>
#include <vector>

#include "crypto/hashing/hashing.h"

namespace lcc::ids {

namespace {

void PutUint64(std::uint8_t* out, std::uint64_t v) noexcept {
  for (int i = 7; i >= 0; --i, v >>= 8) out[i] = static_cast<std::uint8_t>(v);
}

}  // namespace

ID ID::Prefix(std::initializer_list<std::uint64_t> values) const noexcept {
  // Test identifiers take one value: keep that case off the heap.
  constexpr std::size_t kInline = 4;
  std::uint8_t inline_buf[kInline * 8 + IDLen];
  std::vector<std::uint8_t> heap_buf;
  const std::size_t len = values.size() * 8 + IDLen;
  std::uint8_t* buf = inline_buf;
  if (values.size() > kInline) {
    heap_buf.resize(len);
    buf = heap_buf.data();
  }
  std::uint8_t* p = buf;
  for (std::uint64_t v : values) {
    PutUint64(p, v);
    p += 8;
  }
  std::memcpy(p, bytes.data(), IDLen);
  return ID{hashing::ComputeHash256Array({buf, len})};
}

ID GenerateTestID() noexcept {
  const std::uint64_t n = offset.fetch_add(1, std::memory_order_relaxed) + 1;
  return Empty.Prefix({n});
}

ShortID GenerateTestShortID() noexcept {
  const ID id = GenerateTestID();
  ShortID out;
  std::memcpy(out.bytes.data(), id.bytes.data(), ShortIDLen);
  return out;
}

NodeID GenerateTestNodeID() noexcept { return NodeID{GenerateTestShortID().bytes}; }

}  // namespace lcc::ids

namespace lcc::ids {

std::string ID::Hex() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(IDLen * 2, '\0');
  for (int i = 0; i < IDLen; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0xf];
  }
  return out;
}

std::ostream& operator<<(std::ostream& os, const ID& id) { return os << id.Hex(); }

}  // namespace lcc::ids
