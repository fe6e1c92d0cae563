/*
 * Runs texts through the JSON string escaping and checks the result twice: byte for byte against
 * the expected output, and as read back by a separate JSON parser.
 */
#include "platform/jsontext/json_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace lcc::jsontext {
namespace {

TEST(JSONText, EscapesWhatAStringCannotHoldAndReadsBackAsTheText) {
  struct Case {
    std::string in, out, read;  // read: what a JSON reader makes of the output
  };
  // Replacement goes by byte, not by sequence: ED A0 80 gives three U+FFFD, because once ED is
  // refused the scan moves on one byte, and neither A0 nor 80 can start a sequence.
  const Case cases[] = {
      {"plain", "plain", "plain"},
      {"q\"b\\", "q\\\"b\\\\", "q\"b\\"},
      {"\n\r\t\b\f", "\\n\\r\\t\\b\\f", "\n\r\t\b\f"},
      {std::string("\x01\x1f\0", 3), "\\u0001\\u001f\\u0000", std::string("\x01\x1f\0", 3)},
      {"\x7f", "\x7f", "\x7f"},
      {"é€😀", "é€😀", "é€😀"},  // valid sequences kept
      {"a\xff"
       "b",
       "a\uFFFD"
       "b",
       "a\uFFFD"
       "b"},                                                         // a byte that starts nothing
      {"\xc0\xaf", "\uFFFD\uFFFD", "\uFFFD\uFFFD"},                  // overlong
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // > U+10FFFF
      {"x\xe2\x82", "x\uFFFD\uFFFD", "x\uFFFD\uFFFD"},                               // cut off
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Escaped(c.in), c.out) << c.in;
    // The opening bracket also shows that the call appends to what the string already holds.
    std::string quoted = "[";
    AppendJSONString(quoted, c.in);
    quoted += "]";
    EXPECT_EQ(nlohmann::json::parse(quoted)[0].get<std::string>(), c.read) << c.in;
  }
}

TEST(JSONText, UTF8LengthOfEachLeadingByte) {
  EXPECT_EQ(UTF8Length("\xc3\xa9", 0), 2u);
  EXPECT_EQ(UTF8Length("a\xe2\x82\xac", 1), 3u);
  EXPECT_EQ(UTF8Length("\xf0\x9f\x98\x80", 0), 4u);
  EXPECT_EQ(UTF8Length("\x80", 0), 0u);
  // After E0 the second byte must be at least A0, so 80 is refused as overlong.
  EXPECT_EQ(UTF8Length("\xe0\x80\x80", 0), 0u);
}

}  // namespace
}  // namespace lcc::jsontext
