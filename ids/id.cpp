#include "ids/id.h"

#include <absl/container/inlined_vector.h>

#include <ostream>

#include "crypto/cb58/cb58.h"
#include "crypto/hashing/hashing.h"
#include "platform/base58/base58.h"
#include "platform/endian/endian.h"

namespace lcc::ids {

namespace {

// SHA-256 of the id with the values (big-endian, sizeof(T) bytes each) before or after it.
// Callers pass a value or two, so that case stays off the heap.
template <typename T>
ID HashWith(const ID& id, std::initializer_list<T> values, bool valuesFirst) noexcept {
  constexpr std::size_t kInline = 4;
  absl::InlinedVector<std::uint8_t, kInline * sizeof(T) + IDLen> buf(values.size() * sizeof(T) +
                                                                     IDLen);
  std::uint8_t* p = valuesFirst ? buf.data() : buf.data() + IDLen;
  for (T v : values) {
    endian::PutBig(p, v);
    p += sizeof(T);
  }
  std::memcpy(valuesFirst ? p : buf.data(), id.bytes.data(), IDLen);
  return ID{hashing::ComputeHash256Array(buf)};
}

// The checksummed text of an identifier has at most 50 characters (36 bytes in base 58). Texts
// up to twice that go through the decoder, so that near misses get its own errors; a longer one
// cannot hold an identifier whatever its checksum, and decoding it costs the square of its length.
constexpr std::size_t kMaxText = 100;

// Encoding fails only for payloads past 2 GiB, never for an identifier: the error is ignored.
std::string Text(std::span<const std::uint8_t> bytes) {
  auto [text, err] = cb58::Encode(bytes);
  static_cast<void>(err);
  return std::move(text);
}

}  // namespace

ID ID::Prefix(std::initializer_list<std::uint64_t> values) const noexcept {
  return HashWith(*this, values, true);
}

ID ID::Append(std::initializer_list<std::uint32_t> values) const noexcept {
  return HashWith(*this, values, false);
}

ID ID::XOR(const ID& other) const noexcept {
  ID out;
  for (int i = 0; i < IDLen; ++i) out.bytes[i] = bytes[i] ^ other.bytes[i];
  return out;
}

int ID::Bit(unsigned i) const noexcept {
  if (i >= static_cast<unsigned>(NumBits)) return 0;
  return (bytes[i / BitsPerByte] >> (i % BitsPerByte)) & 1;
}

int ID::Compare(const ID& other) const noexcept {
  const int c = std::memcmp(bytes.data(), other.bytes.data(), IDLen);
  return (c > 0) - (c < 0);
}

bool ID::IsZero() const noexcept { return *this == Empty; }

std::string ID::Hex() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0xf];
  }
  return out;
}

std::string ID::String() const { return Text(bytes); }

Result<std::string> ID::MarshalText() const { return {String(), Error{}}; }

Result<std::string> ID::MarshalJSON() const {
  // The alphabet has nothing that JSON escapes, so quoting is all the encoding there is.
  auto [text, err] = cb58::Encode(bytes);
  if (err) return {std::string{}, err};
  text.insert(text.begin(), '"');
  text.push_back('"');
  return {std::move(text), Error{}};
}

Error ID::UnmarshalJSON(std::string_view data) {
  if (data == "null") return {};
  if (data.size() < 2 || data.front() != '"' || data.back() != '"') return errMissingQuotes;
  const std::string_view text = data.substr(1, data.size() - 2);
  // Refused before the conversion, with the error of a payload of the wrong length, unless a
  // character outside the alphabet lets the decoder fail at once with its own.
  if (text.size() > kMaxText && !base58::Validate(text)) {
    *this = Empty;
    return errors::Join({hashing::ErrInvalidHashLen,
                         "expected " + std::to_string(IDLen) + " bytes but got a text of " +
                             std::to_string(text.size()) + " characters"});
  }
  auto [payload, err] = cb58::Decode(text);
  if (err) return errors::Join({"couldn't decode ID to bytes", err});
  auto [id, idErr] = ToID(payload);
  *this = id;
  return idErr;
}

Error ID::UnmarshalText(std::string_view text) { return UnmarshalJSON(text); }

Result<ID> ToID(std::span<const std::uint8_t> bytes) {
  auto [hash, err] = hashing::ToHash256(bytes);
  return {ID{hash}, std::move(err)};
}

Result<ShortID> ToShortID(std::span<const std::uint8_t> bytes) {
  auto [hash, err] = hashing::ToHash160(bytes);
  return {ShortID{hash}, std::move(err)};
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

std::ostream& operator<<(std::ostream& os, const ID& id) { return os << id.String(); }

std::ostream& operator<<(std::ostream& os, const ShortID& id) { return os << Text(id.bytes); }

std::ostream& operator<<(std::ostream& os, const NodeID& id) { return os << Text(id.bytes); }

}  // namespace lcc::ids
