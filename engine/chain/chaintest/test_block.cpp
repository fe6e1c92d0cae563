/*
 * Builds blocks as plain field values and decides them by overwriting two status fields. A chain
 * grows by passing each result of BuildChild back in as the next parent. A child copies its
 * parent's identifier and keeps no pointer, so the parent may be destroyed first.
 */
#include "engine/chain/chaintest/test_block.h"

#include <string_view>

namespace lcc::chaintest {

namespace {

ByteString MakeBytes(std::string_view text) { return ByteString(text.begin(), text.end()); }

TestBlock* MakeGenesis() {
  auto* g = new TestBlock;  // lives for the whole process
  g->id = ids::GenerateTestID();
  g->parentID = ids::Empty;
  g->height = 0;
  g->bytes = MakeBytes("genesis");
  g->status = chain::StatusAccepted;
  g->timestamp = std::chrono::system_clock::now();
  g->BytesV = MakeBytes("genesis");
  g->ParentV = ids::Empty;
  g->Decidable.Status = choices::Accepted;
  return g;
}

}  // namespace

Error TestBlock::Accept(const context::Context&) {
  status = chain::StatusAccepted;
  Decidable.Status = choices::Accepted;
  return {};
}

std::span<const std::uint8_t> TestBlock::Bytes() const {
  // The span returned points into this block's own storage, so it must not outlive the block or a
  // change to the chosen string.
  const ByteString& content = BytesV ? *BytesV : bytes;
  return {content.data(), content.size()};
}

Error TestBlock::Reject(const context::Context&) {
  status = chain::StatusRejected;
  Decidable.Status = choices::Rejected;
  return {};
}

Error TestBlock::Verify(const context::Context&) { return {}; }

void Init() { (void)Genesis(); }

TestBlock& Genesis() {
  // A function-local static is initialised once even when threads race here, so one identifier is
  // drawn for it.
  static TestBlock* const genesis = MakeGenesis();
  return *genesis;
}

std::unique_ptr<TestBlock> BuildChild(const TestBlock& parent) {
  static constexpr std::string_view kPrefix = "child-";
  auto child = std::make_unique<TestBlock>();
  const ids::ID childID = ids::GenerateTestID();
  ByteString& bytes = child->bytes;
  bytes.reserve(kPrefix.size() + ids::IDLen);
  bytes.assign(kPrefix.begin(), kPrefix.end());
  bytes.insert(bytes.end(), childID.bytes.begin(), childID.bytes.end());

  child->id = childID;
  child->parentID = parent.ID();
  child->height = parent.Height() + 1;
  child->status = chain::StatusProcessing;
  child->timestamp = std::chrono::system_clock::now();
  // Copied only once the prefix and identifier are both in place, which leaves the two fields
  // equal.
  child->BytesV = bytes;
  child->ParentV = parent.ID();
  child->Decidable.Status = choices::Processing;
  return child;
}

}  // namespace lcc::chaintest
