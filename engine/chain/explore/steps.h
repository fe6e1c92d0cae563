// The explorer's step language: the operations of a history, as the random and exhaustive modes
// generate them and as scenario files spell them, one step a line ("add b1 under b0",
// "poll {b1: 2, unknown: 1}"). Blocks are named by creation order (b0 is the genesis); inside a
// history a step refers to an earlier block by counting back from the newest one, so that
// shrinking a reference towards 0 builds on the newest block.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lcc::chain::explore {

// Steps of the voting models (the reference consensus and the transitive engine).
enum class Op : std::uint8_t {
  kAdd,         // a new block under an earlier one
  kAddOrphan,   // a new block under an identifier nobody knows
  kReAdd,       // an earlier block handed in again
  kAddCopy,     // a new object with an earlier block's identifier, parent and height
  kPoll,        // one poll with a bag of votes
  kFailAccept,  // the block's Accept fails from now on
  kFailReject,  // the block's Reject fails from now on
  kHeal,        // the block's decisions succeed again
};

// Targets of a vote (or a check) that are no block of the history.
inline constexpr int kUnknownTarget = -1;
inline constexpr int kEmptyTarget = -2;

struct Vote {
  int target = 0;  // a back reference, kUnknownTarget or kEmptyTarget
  std::int64_t count = 1;
  bool operator==(const Vote&) const = default;
};

struct Step {
  Op op = Op::kAdd;
  int ref = 0;  // back reference of Add, ReAdd, AddCopy, FailAccept, FailReject, Heal
  std::vector<Vote> votes;
  bool operator==(const Step&) const = default;
};

struct History {
  std::vector<Step> steps;
};

// Steps of the benchmark engine.
enum class BenchOp : std::uint8_t {
  kAdd,    // a new block under an earlier one
  kReAdd,  // an earlier block added again
  kVote,   // voters first .. first+count-1 vote for a block (or for an identifier never added)
  kReorg,  // reorganise to a block
  kCheck,  // ask whether a block is finalized
  kReset,  // start over, and start the engine again
};

struct BenchStep {
  BenchOp op = BenchOp::kAdd;
  int ref = 0;  // a back reference, or kUnknownTarget for a vote or check of an unknown block
  int first = 0;
  int count = 0;
  bool operator==(const BenchStep&) const = default;
};

struct BenchHistory {
  std::vector<BenchStep> steps;
};

// Calls on the engine surface.
enum class SurfaceOp : std::uint8_t {
  kStart,
  kStop,
  kHealthCheck,
  kGetBlock,
  kClearFlag,  // what the benchmark engine's reset does to the flag
};

struct SurfaceStep {
  SurfaceOp op = SurfaceOp::kStart;
  bool operator==(const SurfaceStep&) const = default;
};

// The block a back reference names when made blocks exist (the genesis included).
inline int Resolve(int ref, int made) { return made - 1 - ref % made; }
// The back reference that names block when made blocks exist.
inline int BackRef(int block, int made) { return made - 1 - block; }

// How many blocks a step makes.
inline int Makes(const Step& s) { return s.op == Op::kAdd || s.op == Op::kAddOrphan; }
inline int Makes(const BenchStep& s) { return s.op == BenchOp::kAdd; }
inline int Makes(const SurfaceStep&) { return 0; }

// A step as one line of text, its references resolved to block names; made counts the blocks
// made before it, the genesis included.
std::string Text(const Step& step, int made);
std::string Text(const BenchStep& step, int made);
std::string Text(const SurfaceStep& step, int made);

}  // namespace lcc::chain::explore
