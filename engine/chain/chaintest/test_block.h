// Test blocks of chains grown from the one process-wide Genesis, which is never freed. BuildChild
// gives its caller sole ownership of the new block and is safe from several threads (identifiers
// come from the atomic counter; the parent is only read); a block itself is unsynchronised.

#pragma once

#include <absl/container/inlined_vector.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "core/choices/status.h"
#include "engine/chain/block/block.h"
#include "engine/chain/status.h"

namespace lcc::chaintest {

// A block's content. A child's 38 bytes fit inline, so making a block is one allocation.
using ByteString = absl::InlinedVector<std::uint8_t, 40>;

// A test block of a chain built from Genesis. Accept and Reject always succeed and set both
// the block status code and the decision status, whatever they were.
class TestBlock final : public block::Block {
 public:
  ids::ID id;
  ids::ID parentID;
  std::uint64_t height = 0;
  ByteString bytes;
  chain::StatusCode status = chain::StatusUnknown;
  block::Time timestamp;
  // When present (even empty), the block's content instead of bytes.
  std::optional<ByteString> BytesV;
  // A second copy of the parent's identifier, which the block operations do not read.
  ids::ID ParentV;
  choices::Decidable Decidable{};

  Error Accept(const context::Context& ctx) override;
  std::span<const std::uint8_t> Bytes() const override;
  std::uint64_t Height() const override { return height; }
  ids::ID ID() const override { return id; }
  ids::ID Parent() const override { return parentID; }
  ids::ID ParentID() const override { return parentID; }
  Error Reject(const context::Context& ctx) override;
  chain::StatusCode Status() const override { return status; }
  block::Time Timestamp() const override { return timestamp; }
  Error Verify(const context::Context& ctx) override;
};

// Makes Genesis, drawing the first test identifier of the process. The test driver calls it
// during start-up, before anything else draws an identifier; later calls change nothing.
void Init();

// The one genesis block of the process: height 0, content "genesis", accepted. Nothing
// changes it after start-up. Made on first use if Init was not called.
TestBlock& Genesis();

// The next block after parent, with a fresh identifier and content "child-" + its id bytes.
std::unique_ptr<TestBlock> BuildChild(const TestBlock& parent);

}  // namespace lcc::chaintest
