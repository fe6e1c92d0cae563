/*
 * Turns the steps of three models into single lines of text. Block references are resolved on the
 * way: a back reference and the number of blocks made so far give a name such as b2, so the same
 * step reads differently at another point of a history. The caller must pass made as it stood
 * before the step, because an added block is named by that very number.
 */
#include "engine/chain/explore/steps.h"

namespace lcc::chain::explore {

namespace {

std::string Block(int block) { return "b" + std::to_string(block); }

// The two special targets must be caught before Resolve, which needs a reference of 0 or more.
// With 3 blocks made, 0 gives b2, 2 gives b0 and 4 wraps round to b1, but -1 would give b3, which
// does not exist.
std::string Target(int ref, int made, const char* unknown) {
  if (ref == kUnknownTarget) return unknown;
  if (ref == kEmptyTarget) return "empty";
  return Block(Resolve(ref, made));
}

}  // namespace

std::string Text(const Step& step, int made) {
  const std::string ref = step.op == Op::kPoll ? "" : Block(Resolve(step.ref, made));
  switch (step.op) {
    case Op::kAdd: return "add " + Block(made) + " under " + ref;
    case Op::kAddOrphan: return "add " + Block(made) + " under an unknown parent";
    case Op::kReAdd: return "add " + ref + " again";
    case Op::kAddCopy: return "add a copy of " + ref;
    case Op::kPoll: {
      std::string out = "poll {";
      const char* sep = "";
      for (const Vote& v : step.votes) {
        out += sep + Target(v.target, made, "unknown") + ": " + std::to_string(v.count);
        sep = ", ";
      }
      return out + '}';
    }
    case Op::kFailAccept: return ref + ".Accept fails from now on";
    case Op::kFailReject: return ref + ".Reject fails from now on";
    case Op::kHeal: return ref + " decides without failing again";
  }
  return {};
}

std::string Text(const BenchStep& step, int made) {
  const std::string target = Target(step.ref, made, "an unknown block");
  switch (step.op) {
    case BenchOp::kAdd: return "add " + Block(made) + " under " + target;
    case BenchOp::kReAdd: return "add " + target + " again";
    case BenchOp::kVote:
      // The range includes its last voter: first 2 and count 3 read as "voters 2..4".
      return "voters " + std::to_string(step.first) + ".." +
             std::to_string(step.first + step.count - 1) + " vote for " + target;
    case BenchOp::kReorg: return "reorganise to " + target;
    case BenchOp::kCheck: return "check " + target;
    case BenchOp::kReset: return "reset";
  }
  return {};
}

std::string Text(const SurfaceStep& step, int) {
  switch (step.op) {
    case SurfaceOp::kStart: return "start";
    case SurfaceOp::kStop: return "stop";
    case SurfaceOp::kHealthCheck: return "health check";
    case SurfaceOp::kGetBlock: return "request a block";
    case SurfaceOp::kClearFlag: return "clear the flag";
  }
  return {};
}

}  // namespace lcc::chain::explore
