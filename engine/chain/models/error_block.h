// The block that the reference consensus's failure tests make fail. The test that builds one
// owns it and uses it from its own thread; the model keeps a pointer.

#pragma once

#include <memory>
#include <utility>

#include "core/choices/status.h"
#include "engine/chain/block/block.h"
#include "engine/chain/chaintest/test_block.h"

namespace lcc::chain {

// A test block whose decisions and verification fail with the errors the test sets. It
// presents the identity, links, content and block status of the test block it owns; a
// decision that succeeds is recorded in that block's decision status only, so Status keeps
// reporting what the block was built with.
class ErrorBlock final : public block::Block {
 public:
  explicit ErrorBlock(std::unique_ptr<chaintest::TestBlock> testBlock)
      : TestBlock(std::move(testBlock)) {}

  std::unique_ptr<chaintest::TestBlock> TestBlock;
  Error AcceptErr;
  Error RejectErr;
  Error VerifyErr;

  Error Accept(const context::Context&) override {
    if (AcceptErr) return AcceptErr;
    TestBlock->Decidable.Status = choices::Accepted;
    return {};
  }
  Error Reject(const context::Context&) override {
    if (RejectErr) return RejectErr;
    TestBlock->Decidable.Status = choices::Rejected;
    return {};
  }
  Error Verify(const context::Context&) override { return VerifyErr; }

  std::span<const std::uint8_t> Bytes() const override { return TestBlock->Bytes(); }
  std::uint64_t Height() const override { return TestBlock->Height(); }
  ids::ID ID() const override { return TestBlock->ID(); }
  ids::ID Parent() const override { return TestBlock->Parent(); }
  ids::ID ParentID() const override { return TestBlock->ParentID(); }
  StatusCode Status() const override { return TestBlock->Status(); }
  block::Time Timestamp() const override { return TestBlock->Timestamp(); }
};

}  // namespace lcc::chain
