// Any bytes given to UnmarshalJSON (and UnmarshalText, which must agree) leave the identifier
// as it was, or all zero for a payload of the wrong length, with one of the known errors; an
// accepted text is a JSON string of the identifier's text, and MarshalJSON gives it back.
#include <nlohmann/json.hpp>

#include <string_view>

#include "crypto/cb58/cb58.h"
#include "crypto/hashing/hashing.h"
#include "ids/id.h"
#include "testing/fuzz_require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lcc;
  using fuzz::Require;
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  ids::ID before;
  before.bytes.fill(0xa5);

  ids::ID id = before;
  const Error err = id.UnmarshalJSON(json);
  ids::ID viaText = before;
  const Error textErr = viaText.UnmarshalText(json);
  Require(viaText == id && textErr.Message() == err.Message(), "UnmarshalText differs");

  if (err) {
    if (errors::Is(err, hashing::ErrInvalidHashLen)) {
      Require(id == ids::Empty, "a payload of the wrong length did not leave Empty");
      return 0;
    }
    Require(id == before, "a failed read changed the identifier");
    Require(err == ids::errMissingQuotes || errors::Is(err, cb58::ErrBase58Decoding) ||
                errors::Is(err, cb58::ErrMissingChecksum) || errors::Is(err, cb58::ErrBadChecksum),
            "read failed with an unexpected error");
    return 0;
  }
  if (json == "null") {
    Require(id == before, "null changed the identifier");
    return 0;
  }
  auto [again, marshalErr] = id.MarshalJSON();
  Require(!marshalErr && again == json, "an accepted text does not marshal back to itself");
  const nlohmann::json value = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  Require(value.is_string() && value.get<std::string>() == id.String(),
          "an accepted text is not the JSON string of the identifier's text");
  return 0;
}
