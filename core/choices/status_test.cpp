#include "core/choices/status.h"

#include <gtest/gtest.h>

namespace lcc::choices {
namespace {

TEST(Status, String) {
  const struct {
    std::uint8_t value;
    std::string_view text;
  } cases[] = {{0, "Unknown"}, {1, "Processing"}, {2, "Rejected"},
               {3, "Accepted"}, {4, "Invalid"},   {255, "Invalid"}};
  for (const auto& c : cases) EXPECT_EQ(Status{c.value}.String(), c.text) << int(c.value);
  EXPECT_EQ(Rejected.value, 2);
  EXPECT_EQ(Accepted.value, 3);
}

}  // namespace
}  // namespace lcc::choices
