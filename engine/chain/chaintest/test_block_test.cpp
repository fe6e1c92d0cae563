/*
 * Checks the test blocks: the content and links of Genesis and its descendants, the statuses that
 * decisions leave, how statuses print, and which of the two byte fields a block reports. Tests
 * share the one Genesis and only read it; each builds the blocks it changes. The entry point makes
 * Genesis before the tests run, because its expected identifier depends on being the first drawn.
 */
#include "engine/chain/chaintest/test_block.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

namespace lcc::chaintest {
namespace {

using ::testing::ElementsAreArray;

std::string AsText(std::span<const std::uint8_t> b) { return std::string(b.begin(), b.end()); }

// The digest below holds only for counter value 1, so an identifier drawn before Genesis would
// fail this test.
TEST(Genesis, IsTheFirstIdentifierOfTheProcess) {
  const TestBlock& g = Genesis();
  // SHA-256 of the counter value 1 as 8 big-endian bytes followed by 32 zero bytes.
  const std::uint8_t want[32] = {0x3d, 0x0a, 0xd1, 0x2b, 0x8e, 0xe8, 0x92, 0x8e, 0xdf, 0x24, 0x8c,
                                 0xa9, 0x1c, 0xa5, 0x56, 0x00, 0xfb, 0x38, 0x3f, 0x07, 0xc3, 0x2b,
                                 0xff, 0x1d, 0x6d, 0xec, 0x47, 0x2b, 0x25, 0xcf, 0x59, 0xa7};
  EXPECT_THAT(g.ID().bytes, ElementsAreArray(want));
  EXPECT_EQ(g.Height(), 0u);
  EXPECT_EQ(g.ParentID(), ids::Empty);
  EXPECT_EQ(g.ParentV, ids::Empty);
  EXPECT_EQ(AsText(g.Bytes()), "genesis");
  EXPECT_EQ(AsText({g.bytes.data(), g.bytes.size()}), "genesis");
  EXPECT_EQ(g.Status(), chain::StatusAccepted);
  EXPECT_EQ(g.Decidable.Status, choices::Accepted);
  // Compares addresses: a repeated call must return the same object, not an equal copy.
  EXPECT_EQ(&Genesis(), &g);
}

TEST(BuildChild, MakesTheNextBlock) {
  const TestBlock& g = Genesis();
  // Taken before the first child is built, so it is a lower bound for that child's timestamp;
  // equal clock readings are allowed.
  const auto before = std::chrono::system_clock::now();
  auto child = BuildChild(g);
  auto sibling = BuildChild(g);
  auto grandchild = BuildChild(*child);

  EXPECT_EQ(child->Height(), 1u);
  EXPECT_EQ(grandchild->Height(), 2u);
  EXPECT_EQ(child->ParentID(), g.ID());
  EXPECT_EQ(child->Parent(), g.ID());
  EXPECT_EQ(child->ParentV, g.ID());
  EXPECT_EQ(grandchild->ParentID(), child->ID());
  EXPECT_NE(child->ID(), sibling->ID());
  EXPECT_EQ(child->Status(), chain::StatusProcessing);
  EXPECT_EQ(child->Decidable.Status, choices::Processing);
  EXPECT_GE(child->Timestamp(), before);

  const auto content = child->Bytes();
  // 6 bytes of "child-" plus the 32 identifier bytes make 38. The check is fatal because the
  // slices below would read out of bounds on shorter content.
  ASSERT_EQ(content.size(), 38u);
  EXPECT_EQ(AsText(content.first(6)), "child-");
  EXPECT_TRUE(std::equal(content.begin() + 6, content.end(), child->ID().bytes.begin()));
  EXPECT_EQ(AsText(content), AsText({child->bytes.data(), child->bytes.size()}));
}

// One block goes from processing to accepted, rejected and accepted again, showing that an earlier
// decision does not block a later one. An Error tests true on failure, so ASSERT_FALSE means the
// call succeeded.
TEST(TestBlock, DecisionsSetBothStatusesWhateverTheyWere) {
  const auto ctx = context::Background();
  auto blk = BuildChild(Genesis());
  ASSERT_FALSE(blk->Accept(ctx));
  EXPECT_EQ(blk->Status(), chain::StatusAccepted);
  EXPECT_EQ(blk->Decidable.Status, choices::Accepted);
  ASSERT_FALSE(blk->Reject(ctx));
  EXPECT_EQ(blk->Status(), chain::StatusRejected);
  EXPECT_EQ(blk->Decidable.Status, choices::Rejected);
  ASSERT_FALSE(blk->Accept(ctx));
  EXPECT_EQ(blk->Status(), chain::StatusAccepted);
  EXPECT_FALSE(blk->Verify(ctx));
}

// Codes past the four named ones, up to the largest tried, 255, print as Invalid with their number
// kept.
TEST(TestBlock, StatusesPrintAsTheirNamesWithTheirNumbers) {
  const struct {
    chain::StatusCode code;
    std::string_view text;
  } cases[] = {{chain::StatusUnknown, "Unknown (0)"},   {chain::StatusProcessing, "Processing (1)"},
               {chain::StatusAccepted, "Accepted (2)"}, {chain::StatusRejected, "Rejected (3)"},
               {chain::StatusCode{4}, "Invalid (4)"},   {chain::StatusCode{255}, "Invalid (255)"}};
  for (const auto& c : cases) EXPECT_EQ(::testing::PrintToString(c.code), c.text);

  // A failed requirement on a block's status reads in both numberings' own names.
  auto blk = BuildChild(Genesis());
  ASSERT_FALSE(blk->Accept(context::Background()));
  // Passes only when the inner expectation fails exactly once and its message contains this text.
  // The two numberings swap 2 and 3: accepted is 2 here but 3 in the decision status below.
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(blk->Status(), chain::StatusRejected),
                          "  blk->Status()\n    Which is: Accepted (2)\n"
                          "  chain::StatusRejected\n    Which is: Rejected (3)");
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(blk->Decidable.Status, choices::Rejected),
                          "  blk->Decidable.Status\n    Which is: Accepted (3)\n"
                          "  choices::Rejected\n    Which is: Rejected (2)");
}

TEST(TestBlock, BytesVReplacesBytesEvenWhenEmpty) {
  TestBlock blk;
  blk.bytes = {1, 2, 3};
  EXPECT_EQ(blk.Bytes().size(), 3u);
  // Engages the optional with an empty string, so the reported size drops from 3 to 0 although
  // bytes still holds its three values.
  blk.BytesV.emplace();
  EXPECT_TRUE(blk.Bytes().empty());
}

}  // namespace
}  // namespace lcc::chaintest

int main(int argc, char** argv) {
  // As in the test driver: Genesis draws the first identifier, before any test runs.
  lcc::chaintest::Init();
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
