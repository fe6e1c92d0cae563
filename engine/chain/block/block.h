// The interface the models see a block through. A block belongs to the code that made it, which
// keeps it alive while a model points at it. Implementations take no locks: a built block may be
// read from several threads, but Accept and Reject change it and need it to themselves.

#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "engine/chain/status.h"
#include "ids/id.h"
#include "platform/context/context.h"
#include "platform/errors/error.h"

namespace lcc::block {

using Time = std::chrono::system_clock::time_point;

// A block of one linear chain. Models hold blocks by non-owning reference and decide them
// through Accept and Reject, whose errors they hand back unchanged.
class Block {
 public:
  virtual ~Block() = default;

  virtual Error Accept(const context::Context& ctx) = 0;
  virtual std::span<const std::uint8_t> Bytes() const = 0;
  virtual std::uint64_t Height() const = 0;
  virtual ids::ID ID() const = 0;
  virtual ids::ID Parent() const = 0;
  virtual ids::ID ParentID() const = 0;
  virtual Error Reject(const context::Context& ctx) = 0;
  virtual chain::StatusCode Status() const = 0;
  virtual Time Timestamp() const = 0;
  virtual Error Verify(const context::Context& ctx) = 0;
};

}  // namespace lcc::block
