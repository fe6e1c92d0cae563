/*
 * Pins the name and the printed form of each status number, and that numbers past the last named
 * one read as Invalid.
 */
#include "core/choices/status.h"

#include <gtest/gtest.h>

namespace lcc::choices {
namespace {

TEST(Status, String) {
  const struct {
    std::uint8_t value;
    std::string_view text;
  } cases[] = {{0, "Unknown"},  {1, "Processing"}, {2, "Rejected"},
               {3, "Accepted"}, {4, "Invalid"},    {255, "Invalid"}};
  for (const auto& c : cases) EXPECT_EQ(Status{c.value}.String(), c.text) << int(c.value);
  // The table works on raw numbers, so it would still pass with these two constants swapped; here
  // the names are tied to their numbers.
  EXPECT_EQ(Rejected.value, 2);
  EXPECT_EQ(Accepted.value, 3);
}

TEST(Status, PrintsItsNameWithItsNumber) {
  const struct {
    Status status;
    std::string_view text;
  } cases[] = {{Unknown, "Unknown (0)"},   {Processing, "Processing (1)"},
               {Rejected, "Rejected (2)"}, {Accepted, "Accepted (3)"},
               {Status{4}, "Invalid (4)"}, {Status{255}, "Invalid (255)"}};
  for (const auto& c : cases) EXPECT_EQ(::testing::PrintToString(c.status), c.text);
}

}  // namespace
}  // namespace lcc::choices
