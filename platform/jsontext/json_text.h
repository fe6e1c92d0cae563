// Text as JSON strings: what the logger's JSON encoder and the test runner's records both
// write, so that neither can emit a document a JSON reader refuses.

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lcc::jsontext {

// The length of the valid UTF-8 sequence at s[i], a byte of 0x80 or above; 0 when it is not
// one (overlong forms, surrogates, code points above U+10FFFF, a cut-off sequence).
std::size_t UTF8Length(std::string_view s, std::size_t i);

// Appends s as the contents of a JSON string: quotes, backslashes and control characters
// escaped, each byte that is not part of valid UTF-8 replaced by U+FFFD.
void AppendEscaped(std::string& out, std::string_view s);

// s as a quoted JSON string, appended.
inline void AppendJSONString(std::string& out, std::string_view s) {
  out += '"';
  AppendEscaped(out, s);
  out += '"';
}

// s as the contents of a JSON string.
inline std::string Escaped(std::string_view s) {
  std::string out;
  AppendEscaped(out, s);
  return out;
}

}  // namespace lcc::jsontext
