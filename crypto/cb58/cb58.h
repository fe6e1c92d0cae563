// The checksummed base-58 codec behind identifiers' text forms. Stateless: any number of threads
// may encode and decode at once, and each result belongs to its caller.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/error.h"

namespace lcc::cb58 {

// Bytes of the SHA-256 tail that follow the payload in the text.
inline constexpr std::size_t checksumLen = 4;

inline const Error ErrBase58Decoding = errors::New("base58 decoding error");
inline const Error ErrMissingChecksum =
    errors::New("input string is smaller than the checksum size");
inline const Error ErrBadChecksum = errors::New("invalid input checksum");
inline const Error errEncodingOverFlow = errors::New("encoding overflow");

// errEncodingOverFlow when Encode cannot take a payload of n bytes, else none: the limit apart,
// for a test at the limit, which no test could reach with a payload.
Error CheckEncodable(std::size_t n) noexcept;

// The base-58 text of the payload followed by its checksum. A payload longer than the largest
// signed 32-bit value less checksumLen gives an empty text and errEncodingOverFlow.
Result<std::string> Encode(std::span<const std::uint8_t> payload);

// The payload of a text made by Encode, after its checksum is verified. A text that is not
// base 58 gives an error wrapping both ErrBase58Decoding and the decoder's own error.
Result<std::vector<std::uint8_t>> Decode(std::string_view text);

}  // namespace lcc::cb58
