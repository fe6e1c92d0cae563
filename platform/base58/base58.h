// The plain base-58 codec under the checksummed text form. Stateless: any number of threads may
// encode and decode at once, and each result belongs to its caller.

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/error.h"

namespace lcc::base58 {

// The Bitcoin alphabet: no 0, O, I or l.
inline constexpr std::string_view kAlphabet =
    "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

inline const Error ErrZeroLength = errors::New("zero length string");
// Wrapped by the error of a text with a character outside the alphabet, which names the
// character and its index.
inline const Error ErrInvalidCharacter = errors::New("invalid base58 character");

// Each leading zero byte becomes one '1'; the rest is the big-endian number in base 58.
// Both directions cost about the square of the length in word operations, ten digits a step:
// well under a microsecond for an identifier, some milliseconds (decoding) to some tens of
// milliseconds (encoding) for 25 kB.
std::string Encode(std::span<const std::uint8_t> bytes);

// The inverse of Encode. The empty text and a character outside the alphabet are errors,
// with no bytes; in a long text they are found before the conversion, at the cost of a read.
Result<std::vector<std::uint8_t>> Decode(std::string_view text);

// The error Decode gives for text (ErrZeroLength, or one wrapping ErrInvalidCharacter for the
// first character outside the alphabet), or none when Decode succeeds: without converting.
Error Validate(std::string_view text);

}  // namespace lcc::base58
