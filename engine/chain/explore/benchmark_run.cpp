// The benchmark engine driven through a sequential history beside the naive model of what it
// must hold, checked after every step (the invariants are listed in README.md beside this file).

#include "engine/chain/explore/benchmark_run.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "engine/chain/explore/history.h"
#include "engine/chain/explore/runs.h"
#include "platform/rwlock/rw_lock.h"

namespace lcc::chain::explore {

// The number is the vector's size before it grows: with b0 and b1 present the size is 2, so the
// new block is b2 and lands at index 2. Names and indices agree only as long as blocks are
// appended and none is removed. The blocks live on the heap, so this reference, parent, and the
// pointers that Expected keeps survive a reallocation of the vector.
const chaintest::TestBlock& Make(Blocks& blocks, const chaintest::TestBlock& parent) {
  auto blk = std::make_unique<chaintest::TestBlock>();
  blk->id = BlockID(static_cast<int>(blocks.size()));
  blk->parentID = blk->ParentV = parent.id;
  blk->height = parent.height + 1;
  blk->status = StatusProcessing;
  return *blocks.emplace_back(std::move(blk));
}

// The genesis must take index 0 for the later numbers to match their indices, and its presence
// means that a reference always has at least one block to count among.
Blocks Started() {
  Blocks blocks;
  blocks.push_back(std::make_unique<chaintest::TestBlock>(chaintest::Genesis()));
  return blocks;
}

// The count is taken at the time of the call, so the same ref names another block once Make has
// added one.
const chaintest::TestBlock& At(const Blocks& blocks, int ref) {
  return *blocks[Resolve(ref, static_cast<int>(blocks.size()))];
}

// kUnknownTarget is no position among the blocks, so it is sorted out before At would resolve it.
ids::ID Named(const Blocks& blocks, int ref) {
  return ref == kUnknownTarget ? UnknownID() : At(blocks, ref).id;
}

// One reader lock spans the whole comparison, so that all tables come from the same state even
// when other threads use the engine. A failed requirement leaves by an exception, and the guard
// then releases the lock.
void Compare(const BenchmarkEngine& engine, const Expected& want, int n, bool anyOrder) {
  const rwlock::ReaderLock hold(engine.mu);
  // Pointers are compared, not contents: another object under the same identifier is a difference.
  IdMap<const void*> blocks, wantBlocks;
  for (const auto& [id, blk] : engine.blocks) blocks[id] = blk;
  for (const auto& [id, blk] : want.blocks) wantBlocks[id] = blk;
  RequireSame(wantBlocks, blocks, n,
              "blocks holds the last block added under each identifier (identifier: object)");
  // Compared as objects; named only to report a difference.
  using Heights = std::map<std::uint64_t, std::vector<const chaintest::TestBlock*>>;
  Heights heights;
  for (const auto& [height, list] : engine.blocksByHeight) {
    heights[height].assign(list.begin(), list.end());
  }
  Heights wantHeights = want.byHeight;
  // Sorting by address removes the order but keeps duplicates, so a height holding b1 twice still
  // differs from one holding it once.
  if (anyOrder) {
    for (auto* table : {&heights, &wantHeights}) {
      for (auto& [height, list] : *table) std::sort(list.begin(), list.end());
    }
  }
  if (heights != wantHeights) {
    const auto named = [](const Heights& table) {
      std::map<std::uint64_t, std::vector<std::string>> out;
      for (const auto& [height, list] : table) {
        for (const chaintest::TestBlock* b : list) {
          // The address keeps two objects with one identifier apart. With names alone both tables
          // could read the same here, and the difference just found would pass unreported.
          out[height].push_back(Name(b->id) + "@" + Shown(static_cast<const void*>(b)));
        }
      }
      return out;
    };
    RequireSame(named(wantHeights), named(heights), n, [&] {
      return std::string("each height lists its blocks in the order added, duplicates kept") +
             (anyOrder ? " (in any order)" : "");
    });
  }
  IdMap<std::size_t> voters, wantVoters;
  for (const auto& [id, map] : engine.votes) voters[id] = map.size();
  // The walk goes over withVoteMap and not over the oracle's voters, because a block added but
  // never voted for must have an empty map: it is expected with 0.
  for (const ids::ID& id : want.withVoteMap) {
    const auto v = want.votes.Voters().find(id);
    wantVoters[id] = v == want.votes.Voters().end() ? 0 : v->second.size();
  }
  RequireSame(wantVoters, voters, n,
              "every block added or voted for has a vote map holding each distinct voter once, "
              "and nothing else has one (block: voters)");
  // The sizes already agree, so finding every expected voter makes the two sets equal. The same
  // comparison matched the keys, which is why at() finds a map for every block recorded with
  // votes.
  for (const auto& [id, vs] : want.votes.Voters()) {
    for (const int v : vs) {
      Require(engine.votes.at(id).contains(VoterID(v)), n, [&, &id = id] {
        return "a vote map holds each distinct voter: expected voter " + std::to_string(v) +
               " in that of " + Name(id) + ", found it missing";
      });
    }
  }
  IdSet finalized, wantFinalized;
  // The set below keeps identifiers only, so an entry holding false would count as finalized if
  // the mark were not required first.
  for (const auto& [id, mark] : engine.finalized) {
    Require(mark, n,
            [&, &id = id] { return "finalized stores true: found false for " + Name(id); });
    finalized.insert(id);
  }
  for (const auto& [id, vs] : want.votes.Voters()) {
    // A block with 66 distinct voters stays out and one with 67 is in, however often single voters
    // repeated their votes.
    if (want.votes.Finalized(id)) wantFinalized.insert(id);
  }
  RequireSame(wantFinalized, finalized, n,
              "finalized holds exactly the blocks with 67 distinct voters");
}

// Needed again after every Reset, which leaves the engine not bootstrapped.
void Start(BenchmarkEngine& engine) {
  RC_ASSERT(!engine.Start(context::Background(), 0));
  RC_ASSERT(engine.IsBootstrapped());
}

namespace {

// One engine driven through a sequential history beside what it must hold. The naive side
// moves before each check, so that a failed step still shows what it expected.
class BenchRun final : public ModelRun<BenchStep> {
 public:
  BenchRun() { Start(engine_); }

  void Do(const BenchStep& step, int n) override {
    // Cleared first, so that Observed doesn't show the answer or error of an earlier step as this
    // one's.
    checked_ = false;
    err_ = Error{};
    // The model moves first. A repeated add overwrites the entry in blocks but appends to the
    // height's list: adding b1 twice leaves one entry under its identifier and two at its height.
    const auto add = [&](const chaintest::TestBlock& blk) {
      want_.blocks[blk.id] = &blk;
      want_.byHeight[blk.height].push_back(&blk);
      want_.withVoteMap.insert(blk.id);
      // err_ is assigned inside the argument, so Observed can still show it when the requirement
      // fails.
      RequireSameError(Error{}, err_ = engine_.AddBlock(blk), n, "AddBlock");
    };
    switch (step.op) {
      // The parent is resolved before Make appends the child, so the reference counts only the
      // blocks made earlier.
      case BenchOp::kAdd: add(Make(blocks_, At(blocks_, step.ref))); break;
      case BenchOp::kReAdd: add(At(blocks_, step.ref)); break;
      case BenchOp::kVote: {
        const ids::ID id = Named(blocks_, step.ref);
        // The oracle both casts the votes on the engine and records them: first 10 and count 3
        // stand for voters 10, 11 and 12.
        want_.votes.Vote(engine_, id, step.first, step.count);
        // A run of no voters casts nothing and so creates no vote map. An unknown identifier that
        // does get a vote has one like any block.
        if (step.count > 0) want_.withVoteMap.insert(id);
        break;
      }
      case BenchOp::kReorg: {
        const chaintest::TestBlock& tip = At(blocks_, step.ref);
        want_.preferred = tip.id;
        RequireSameError(Error{}, err_ = engine_.ProcessReorg(tip), n, "ProcessReorg");
        break;
      }
      case BenchOp::kCheck: {
        const ids::ID id = Named(blocks_, step.ref);
        // The answers are stored before the oracle asks the engine again and compares, so that a
        // failed check can still be shown with both.
        checked_ = true;
        answer_ = engine_.CheckFinalization(id);
        naiveAnswer_ = want_.votes.Finalized(id);
        want_.votes.Check(engine_, id, n);
        break;
      }
      case BenchOp::kReset:
        // A fresh Expected also puts preferred back to the genesis. blocks_ is kept, so later
        // steps may still name blocks made before the reset, which the engine no longer holds.
        want_ = Expected{};
        {
          const Transitive* embedded = engine_.engine.get();
          engine_.Reset();
          RequireSame(embedded, static_cast<const Transitive*>(engine_.engine.get()), n,
                      "Reset keeps the embedded engine");
        }
        RequireSame(false, engine_.IsBootstrapped(), n, "Reset leaves the engine not bootstrapped");
        Start(engine_);
        break;
    }
    // Compare has released its lock by the time the next line takes one. It leaves preferred out,
    // hence the separate check below.
    Compare(engine_, want_, n, false);
    const rwlock::ReaderLock hold(engine_.mu);
    RequireSame(want_.preferred, engine_.preferred, n,
                "preferred (the last reorganisation's tip, or the genesis)");
  }

  // The blocks made and what the engine must hold.
  std::string Fingerprint() const override {
    // Parents in creation order fix the tree, since a block's number is its position. want_.blocks
    // need not be written: in this run each identifier has a single object, so the height lists
    // already tell its content.
    std::ostringstream os;
    for (const auto& b : blocks_) os << Name(b->parentID) << ';';
    for (const auto& [height, list] : want_.byHeight) {
      os << height << ':';
      for (const auto* b : list) os << Name(b->id) << ',';
    }
    // The oracle's tables are hash tables whose walk may vary; sorted by name, equal states give
    // equal text.
    std::map<std::string, std::set<int>> voters;
    for (const auto& [id, v] : want_.votes.Voters()) voters[Name(id)].insert(v.begin(), v.end());
    for (const auto& [id, v] : voters) {
      os << id;
      explore::Show(os, v);
    }
    std::set<std::string> mapped;
    for (const ids::ID& id : want_.withVoteMap) mapped.insert(Name(id));
    explore::Show(os, mapped);
    os << Name(want_.preferred);
    return os.str();
  }

  State Observed(bool naive) const override {
    std::vector<std::string> blocks, heights, votes, finalized;
    const auto listed = [](const auto& list) {
      std::string out;
      for (const chaintest::TestBlock* b : list) out += (out.empty() ? "" : ", ") + Name(b->id);
      return "[" + out + "]";
    };
    std::map<std::uint64_t, std::string> byHeight;
    if (naive) {
      for (const auto& [id, blk] : want_.blocks) blocks.push_back(Name(id));
      for (const auto& [height, list] : want_.byHeight) byHeight[height] = listed(list);
      for (const ids::ID& id : want_.withVoteMap) {
        const auto v = want_.votes.Voters().find(id);
        const std::size_t n = v == want_.votes.Voters().end() ? 0 : v->second.size();
        votes.push_back(Name(id) + " " + std::to_string(n));
        if (want_.votes.Finalized(id)) finalized.push_back(Name(id));
      }
    } else {
      // The lock ends with this branch, before Preferred takes it again for the last field.
      const rwlock::ReaderLock hold(engine_.mu);
      for (const auto& [id, blk] : engine_.blocks) blocks.push_back(Name(id));
      for (const auto& [height, list] : engine_.blocksByHeight) byHeight[height] = listed(list);
      for (const auto& [id, map] : engine_.votes) {
        votes.push_back(Name(id) + " " + std::to_string(map.size()));
      }
      for (const auto& [id, mark] : engine_.finalized) {
        if (mark) finalized.push_back(Name(id));
      }
    }
    for (const auto& [height, list] : byHeight)
      heights.push_back(std::to_string(height) + " " + list);
    std::string result = Result(err_);
    // A check returns an answer and no error, so its answer replaces the result text.
    if (checked_) result = (naive ? naiveAnswer_ : answer_) ? "finalized" : "not finalized";
    return {{"result", result},
            {"blocks", Listed(blocks)},
            {"heights", heights.empty() ? "none" : Joined(heights)},
            {"votes", Listed(votes)},
            {"finalized", Listed(finalized)},
            {"preferred", naive ? Name(want_.preferred) : Preferred()}};
  }

 private:
  std::string Preferred() const {
    const rwlock::ReaderLock hold(engine_.mu);
    return Name(engine_.preferred);
  }

  static std::string Joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
  }

  BenchmarkEngine engine_ = NewBenchmarkEngine();
  Blocks blocks_ = Started();
  Expected want_;
  // The last step's outcome: an error, or a check's answers.
  Error err_;
  bool checked_ = false, answer_ = false, naiveAnswer_ = false;
};

}  // namespace

std::unique_ptr<ModelRun<BenchStep>> NewBenchRun() { return std::make_unique<BenchRun>(); }

}  // namespace lcc::chain::explore
