// Any text given to Decode gets one of its errors and no bytes, or bytes whose text is the
// input again; any bytes encode to a text that decodes back to them.
#include <algorithm>
#include <string_view>

#include "crypto/cb58/cb58.h"
#include "platform/base58/base58.h"
#include "testing/fuzz_require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lcc;
  using fuzz::Require;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto [payload, err] = cb58::Decode(text);
  if (err) {
    Require(payload.empty(), "a failed decode returned bytes");
    const bool base58Error =
        errors::Is(err, cb58::ErrBase58Decoding) &&
        (errors::Is(err, base58::ErrZeroLength) || errors::Is(err, base58::ErrInvalidCharacter));
    Require(base58Error || err == cb58::ErrMissingChecksum || err == cb58::ErrBadChecksum,
            "decode failed with an unexpected error");
  } else {
    auto [again, encErr] = cb58::Encode(payload);
    Require(!encErr && again == text, "an accepted text does not encode back to itself");
  }

  auto [encoded, encErr] = cb58::Encode({data, size});
  Require(!encErr, "encode failed");
  auto [decoded, decErr] = cb58::Decode(encoded);
  Require(!decErr && decoded.size() == size && std::equal(decoded.begin(), decoded.end(), data),
          "bytes do not survive encode and decode");
  return 0;
}
