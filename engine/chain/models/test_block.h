// The block type of the transitive engine and of the consensus tests. Its maker owns it and the
// models keep pointers to it; it holds only values and takes no lock.

#pragma once

#include <cstdint>

#include "engine/chain/block/block.h"
#include "engine/chain/status.h"

namespace lcc::chain {

// A block whose decisions can be told to fail. Its creator sets the fields directly.
class FailableBlock final : public block::Block {
 public:
  ids::ID IDV;
  std::uint64_t HeightV = 0;
  ids::ID ParentV;
  block::Time TimestampV;
  StatusCode StatusV = StatusUnknown;
  Error VerifyV;
  Error AcceptV;
  Error RejectV;

  // Fails with AcceptV, changing nothing, when it is set.
  Error Accept(const context::Context&) override {
    if (AcceptV) return AcceptV;
    StatusV = StatusAccepted;
    return {};
  }
  std::span<const std::uint8_t> Bytes() const override { return {}; }
  std::uint64_t Height() const override { return HeightV; }
  ids::ID ID() const override { return IDV; }
  ids::ID Parent() const override { return ParentV; }
  ids::ID ParentID() const override { return ParentV; }
  // Fails with RejectV, changing nothing, when it is set.
  Error Reject(const context::Context&) override {
    if (RejectV) return RejectV;
    StatusV = StatusRejected;
    return {};
  }
  StatusCode Status() const override { return StatusV; }
  block::Time Timestamp() const override { return TimestampV; }
  Error Verify(const context::Context&) override { return VerifyV; }
};

// The name the transitive engine and its tests know it by.
using TestBlock = FailableBlock;

}  // namespace lcc::chain
