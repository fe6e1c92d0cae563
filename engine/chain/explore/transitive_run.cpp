// The transitive engine driven through a history, checked step by step against what the
// engine guarantees for every history (listed in README.md beside this file) and against the
// naive second engine.

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <rapidcheck.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/chain/explore/check.h"
#include "engine/chain/explore/history.h"
#include "engine/chain/explore/naive_transitive.h"
#include "engine/chain/explore/runs.h"
#include "engine/chain/models/transitive_engine.h"
#include "engine/chain/status.h"
#include "math/math/math.h"

namespace lcc::chain::explore {
namespace {

using Tally = absl::flat_hash_map<ids::ID, std::int64_t>;

// Accepted is final: from there only accepted is allowed. An unknown status may not change either,
// since a stored block already has one of the other three.
bool Allowed(StatusCode from, StatusCode to) {
  // Deciding twice keeps a block accepted; a rejected block that acceptance reaches is accepted.
  return from == to || (from == StatusProcessing && to != StatusUnknown) ||
         (from == StatusRejected && to == StatusAccepted);
}

// Drives one engine and two or three naive ones through the same steps. naive_ follows the order
// in which the engine walks its table and must agree with it after each step; fixed_ serves the
// fingerprint; other_, when tracked, shows which results depend on that order. The run owns the
// block objects, while the engine and the naive models refer to them.
class TransitiveRun final : public ModelRun<Step> {
 public:
  TransitiveRun(const TransitiveParams& params, std::uint64_t genesisHeight)
      : params_(params),
        naive_(params, BlockID(0), genesisHeight),
        fixed_(params, BlockID(0), genesisHeight) {
    RC_ASSERT(!engine_.Initialize(ctx_, params, BlockID(0), genesisHeight, {}));
    // b0 stands for the genesis in the history; the engine keeps its own genesis block.
    Make(ids::Empty, genesisHeight);
    // The genesis is known from the start, so votes for it count, blocks can be added under it,
    // and handing in b0 again must change nothing.
    known_.insert(BlockID(0));
  }

  void Do(const Step& step, int n) override {
    // Steps that only set or clear a failure make no engine call; without this reset they would
    // show the error of an earlier step.
    err_ = naiveErr_ = otherErr_ = Error{};
    // The snapshot must be taken before Apply, which changes the blocks in place; the later checks
    // need the old statuses.
    Snapshot before = Take();
    Apply(step, n, before);
    CheckTransitions(before, n);
    CheckState(n);
    CompareWithNaive(n);
  }

  // Everything that decides what later steps do along the fixed order: the blocks made, their
  // failures, and the state of the naive engine that walks it.
  std::string Fingerprint() const override {
    std::ostringstream os;
    for (const Made& m : made_) {
      // Only whether a decision fails matters, not its error text. The last two digits are these
      // flags: height 7 with only Reject failing ends in "701;".
      os << Name(m.block->ParentV) << ' ' << m.block->HeightV << !!m.block->AcceptV
         << !!m.block->RejectV << ';';
    }
    // Copied into a sorted map, so the text does not depend on the order in which the naive engine
    // holds its statuses.
    std::map<std::string, int> status;
    for (const auto& [id, s] : fixed_.status) status[Name(id)] = +s;
    explore::Show(os, status);
    // The tally in the order its entries came, which the preference among equal tallies follows.
    for (const ids::ID& id : fixed_.firstVoted) os << Name(id) << ':' << fixed_.votes.at(id) << ',';
    std::map<std::string, std::int64_t> confidence;
    for (const auto& [id, c] : fixed_.confidence) confidence.emplace(Name(id), c);
    explore::Show(os, confidence);
    os << Name(fixed_.preference) << Name(fixed_.lastAccepted);
    return os.str();
  }

  State Observed(bool naive) const override {
    // Shows naive_, which follows the engine's order, and not fixed_, whose state may rightly
    // differ when the order decides something.
    if (naive) return NaiveState(naive_, naiveErr_);
    std::vector<std::string> status, tally, confidence;
    for (const auto& [id, blk] : engine_.blocks) {
      status.push_back(Name(id) + " " + StatusName(blk->StatusV));
    }
    for (const auto& [id, c] : engine_.votes) tally.push_back(Entry(id, c));
    for (const auto& [id, c] : engine_.confidence) {
      // A confidence of 0 is left out here and in NaiveState, since it means the same as no entry
      // and would otherwise show as a difference.
      if (c != 0) confidence.push_back(Entry(id, c));
    }
    // The keys must be spelled as in NaiveState, because a scenario's expectation is looked up by
    // the same key in both states.
    return {{"result", Result(err_)},
            {"status", Listed(std::move(status))},
            {"preference", Name(engine_.preference)},
            {"lastAccepted", Name(engine_.lastAccepted)},
            {"tally", Listed(std::move(tally))},
            {"confidence", Listed(std::move(confidence))}};
  }

  // Copies naive_ as it stands, so the call belongs before the first step: made later, it would
  // miss the orders that were open until then.
  void TrackOpenOrders() override { other_.emplace(naive_); }

  std::vector<std::string> Unsettled() const override {
    if (!other_) return {};
    // Both sides are naive engines fed the same steps, so a key that differs here was decided by
    // the walk over the blocks.
    return Differing(NaiveState(naive_, naiveErr_), NaiveState(*other_, otherErr_));
  }

 private:
  static std::string Entry(const ids::ID& id, std::int64_t v) {
    return Name(id) + " " + std::to_string(v);
  }

  static State NaiveState(const NaiveTransitive& naive, const Error& err) {
    std::vector<std::string> status, tally, confidence;
    for (const auto& [id, s] : naive.status) status.push_back(Name(id) + " " + StatusName(s));
    for (const auto& [id, c] : naive.votes) tally.push_back(Entry(id, c));
    for (const auto& [id, c] : naive.confidence) {
      if (c != 0) confidence.push_back(Entry(id, c));
    }
    return {{"result", Result(err)},
            {"status", Listed(std::move(status))},
            {"preference", Name(naive.preference)},
            {"lastAccepted", Name(naive.lastAccepted)},
            {"tally", Listed(std::move(tally))},
            {"confidence", Listed(std::move(confidence))}};
  }

  static std::string StatusName(StatusCode s) {
    switch (s) {
      case StatusProcessing: return "processing";
      case StatusAccepted: return "accepted";
      case StatusRejected: return "rejected";
      default: return "unknown";
    }
  }

  // Holds copies of the values, because the engine keeps pointers to blocks whose status changes
  // during the step.
  struct Snapshot {
    absl::flat_hash_map<ids::ID, StatusCode> status;
    absl::flat_hash_map<ids::ID, std::int64_t> confidence;
    ids::ID lastAccepted, preference;
  };

  // The block is held by pointer so that its address stays put when made_ grows; the engine and
  // references taken from At depend on that. The two errors name the block and the decision, which
  // lets Poll trace a failure back to its source.
  struct Made {
    std::unique_ptr<FailableBlock> block;
    Error acceptErr, rejectErr;
  };

  Snapshot Take() const {
    Snapshot s{{}, engine_.confidence, engine_.lastAccepted, engine_.preference};
    for (const auto& [id, blk] : engine_.blocks) s.status[id] = blk->StatusV;
    return s;
  }

  int Made_() const { return static_cast<int>(made_.size()); }
  // made_ is never empty, since the constructor makes b0, so the modulo in Resolve is defined.
  Made& Picked(int ref) { return made_[Resolve(ref, Made_())]; }
  FailableBlock& At(int ref) { return *Picked(ref).block; }
  // Reads the object the engine stores, which for b0 is the engine's own genesis and not made_[0].
  // The identifier must be stored, as at does not accept a missing one.
  const FailableBlock& Stored(const ids::ID& id) const { return *engine_.blocks.at(id); }

  // Only creates the object; it reaches the engine through Add. The number is the count before
  // insertion, so b3 is made_[3].
  FailableBlock& Make(const ids::ID& parent, std::uint64_t height) {
    const int number = Made_();
    const std::string name = "b" + std::to_string(number);
    Made& m = made_.emplace_back(Made{std::make_unique<FailableBlock>(),
                                      errors::New(name + " refuses Accept"),
                                      errors::New(name + " refuses Reject")});
    m.block->IDV = BlockID(number);
    m.block->ParentV = parent;
    m.block->HeightV = height;
    return *m.block;
  }

  void Apply(const Step& step, int n, const Snapshot& before) {
    switch (step.op) {
      case Op::kAdd: {
        // The parent comes from made_, so it may be an orphan the engine refused; the child is
        // then refused as well. The reference stays valid while Make extends made_.
        const FailableBlock& parent = At(step.ref);
        Add(Make(parent.IDV, parent.HeightV + 1), n, before);
        break;
      }
      case Op::kAddOrphan: Add(Make(UnknownID(), 1), n, before); break;
      case Op::kReAdd: Add(At(step.ref), n, before); break;
      case Op::kAddCopy: {
        const FailableBlock& original = At(step.ref);
        // The copy has its own status and failure settings. The engine must go on using the first
        // object, which CompareWithNaive checks by address.
        FailableBlock& copy = *copies_.emplace_back(std::make_unique<FailableBlock>());
        copy.IDV = original.IDV;
        copy.ParentV = original.ParentV;
        copy.HeightV = original.HeightV;
        Add(copy, n, before);
        break;
      }
      case Op::kPoll: Poll(step.votes, n, before); break;
      // The error is only stored here; it comes out in a later poll that tries to accept the
      // block.
      case Op::kFailAccept: Picked(step.ref).block->AcceptV = Picked(step.ref).acceptErr; break;
      case Op::kFailReject: Picked(step.ref).block->RejectV = Picked(step.ref).rejectErr; break;
      case Op::kHeal: At(step.ref).AcceptV = At(step.ref).RejectV = Error{}; break;
    }
  }

  void Add(FailableBlock& blk, int n, const Snapshot& before) {
    // Read from the object itself, because an orphan or a copy is not the stored object that the
    // snapshot describes.
    const StatusCode statusBefore = blk.StatusV;
    const std::int64_t processingBefore = engine_.NumProcessing();
    const Error err = err_ = engine_.Add(blk);
    // The other naive engines get the block before the checks below, which return early for a
    // known block or an unknown parent; otherwise they would fall behind.
    if (other_) otherErr_ = other_->Add(blk);
    (void)fixed_.Add(blk);
    RequireSameError(naiveErr_ = naive_.Add(blk), err, n, "Add", true);
    // Tested before the parent: an identifier already stored is accepted without effect, even when
    // it arrives in another object.
    if (known_.contains(blk.IDV)) {
      RequireSameError(Error{}, err, n,
                       [&] { return "Add of a known identifier " + Name(blk.IDV); });
      RequireSame(std::tuple(statusBefore, before.preference, processingBefore),
                  std::tuple(blk.StatusV, engine_.preference, engine_.NumProcessing()), n,
                  "Add of a known identifier changes nothing (status, preference, NumProcessing)");
      return;
    }
    if (!known_.contains(blk.ParentV)) {
      RequireSameError(
          errors::New("unknown parent block"), err, n,
          [&] { return "Add of " + Name(blk.IDV) + " under an unknown parent"; }, true);
      RequireSame(std::tuple(statusBefore, before.preference, processingBefore),
                  std::tuple(blk.StatusV, engine_.preference, engine_.NumProcessing()), n,
                  "Add under an unknown parent changes nothing (status, preference, "
                  "NumProcessing)");
      return;
    }
    RequireSameError(Error{}, err, n, "Add of a new block under a known parent");
    // Reached only after a successful Add, so refused orphans never enter known_ and CheckState
    // can expect it to match the engine's table exactly.
    known_.insert(blk.IDV);
    const bool parentRejected = Stored(blk.ParentV).StatusV == StatusRejected;
    RequireSame(parentRejected ? StatusRejected : StatusProcessing, blk.StatusV, n, [&] {
      return "a block enters processing, or rejected when its parent is rejected: the status "
             "of " +
             Name(blk.IDV);
    });
    const auto pref = engine_.blocks.find(before.preference);
    // The test for a missing preference must precede the height comparison, which reads through
    // pref. Say b0 at height 7 is last accepted and b1 at 8 is preferred: a second block at 8
    // leaves b1 in place, while a child of b1 at 9 takes over.
    const bool takes = before.preference == before.lastAccepted || pref == engine_.blocks.end() ||
                       blk.HeightV > pref->second->HeightV;
    RequireSame(takes ? blk.IDV : before.preference, engine_.preference, n,
                "a new block becomes the preference exactly when the preference is the last "
                "accepted block, not stored, or lower: the preference");
  }

  // The tally the poll must count: each vote for a known block, and for its ancestors up to
  // but not including the last accepted block (or up to the root, on a path that misses it).
  Tally Expected(const Bag<ids::ID>& bag, const ids::ID& lastAccepted) const {
    // With b2 under b1 under b0 and b0 last accepted, one vote for b2 and two for b1 give b2 1 and
    // b1 3, and b0 gets no entry.
    Tally t;
    for (const auto& [id, count] : bag.List()) {
      if (!known_.contains(id)) continue;
      // The block is counted before its parent is tested, so a vote for the last accepted block
      // itself does count, and goes on up to the root.
      for (ids::ID cur = id;;) {
        // Large counts wrap round instead of overflowing, which would be undefined for a signed
        // type.
        t[cur] = math::WrappingAdd(t[cur], count);
        const ids::ID parent = Stored(cur).ParentV;
        if (parent == ids::Empty || parent == lastAccepted) break;
        cur = parent;
      }
    }
    return t;
  }

  // Climbs from b towards the root. Equality is tested first, so a block is found even at the very
  // top, and the test for an unknown identifier keeps Stored from being asked for a missing one.
  bool IsAncestorOrSelf(ids::ID a, ids::ID b) const {
    for (;;) {
      if (a == b) return true;
      if (b == ids::Empty || !known_.contains(b)) return false;
      b = Stored(b).ParentV;
    }
  }

  // A block is not its own sibling. Without that test an accepted ancestor would count as its own
  // conflict and justify the rejection of a block below it.
  bool Siblings(const FailableBlock& a, const FailableBlock& b) const {
    return a.IDV != b.IDV && a.ParentV == b.ParentV && a.HeightV == b.HeightV;
  }

  void Poll(const std::vector<Vote>& votes, int n, const Snapshot& before) {
    Bag<ids::ID> bag = NewBag<ids::ID>();
    for (const Vote& v : votes) {
      const ids::ID id = Voted(v.target, [&](int ref) { return At(ref).IDV; });
      bag.AddCount(id, v.count);
    }
    // Worked out from the old last accepted block, because the poll may move it while the votes
    // are counted up to where it stood before.
    const Tally want = Expected(bag, before.lastAccepted);
    std::vector<ids::ID> blockOrder, tallyOrder;
    // Taken before the poll, so that the naive engine can walk the blocks in the order the
    // engine's table has at this moment.
    for (const auto& [id, blk] : engine_.blocks) blockOrder.push_back(id);
    const Error err = err_ = engine_.RecordPoll(ctx_, bag);
    // Taken after the poll, when the entries for this poll's votes exist.
    for (const auto& [id, count] : engine_.votes) tallyOrder.push_back(id);
    // The blocks table is a hash map, walked in another order by another process; the tally
    // keeps the order in which blocks first received a vote, which the preference among
    // equal tallies follows.
    if (other_) {
      // Only the block order is reversed; the tally order stays the same, so a difference from
      // naive_ comes from the walk over the blocks.
      otherErr_ = other_->RecordPoll(bag, {blockOrder.rbegin(), blockOrder.rend()}, tallyOrder);
    }
    RequireSameError(naiveErr_ = naive_.RecordPoll(bag, blockOrder, tallyOrder), err, n,
                     "the poll");
    (void)fixed_.RecordPoll(bag, {}, {});

    const auto tally = [&](const ids::ID& id) {
      const auto it = want.find(id);
      return it == want.end() ? std::int64_t{0} : it->second;
    };
    for (const auto& [id, count] : want) {
      // A count of 0 is exempt: a bag may hold votes that add up to nothing, and such a block need
      // not have an entry.
      Require(count == 0 || engine_.votes.find(id) != nullptr, n, [&, &count = count, &id = id] {
        return "every block that a vote reached has a tally entry: expected one for " + Name(id) +
               " (tally " + std::to_string(count) + "), found none";
      });
    }
    // Blocks that reached Beta in this poll, and so went through acceptance.
    std::vector<ids::ID> finalizing;
    for (const auto& [id, count] : engine_.votes) {
      RequireSame(tally(id), count, n, [&, &id = id] {
        return "the tally counts each vote for its block and the block's ancestors below the "
               "last accepted block: the tally of " +
               Name(id);
      });
      const auto old = before.confidence.find(id);
      const std::int64_t was = old == before.confidence.end() ? 0 : old->second;
      // With AlphaConfidence 2, a block at confidence 1 goes to 2 on two votes and back to 0 on
      // one vote. The old value must come from the snapshot, as the engine has already updated its
      // own.
      const std::int64_t next = count >= params_.AlphaConfidence ? was + 1 : 0;
      const auto now = engine_.confidence.find(id);
      const std::int64_t is = now == engine_.confidence.end() ? 0 : now->second;
      // A failure may end the poll before this block's turn, so only then is the old confidence
      // accepted too.
      Require(is == next || (err && is == was), n, [&, &id = id] {
        return "confidence counts consecutive polls with at least AlphaConfidence votes: "
               "expected " +
               Name(id) + " at " + std::to_string(next) +
               (err ? " (or " + std::to_string(was) + ", unvisited after a failure)" : "") +
               ", found " + std::to_string(is);
      });
      // Uses the expected value rather than the one found, so after a failure the list also holds
      // blocks the engine did not get to.
      if (next >= params_.Beta) finalizing.push_back(id);
    }

    // Acceptance also covers ancestors: when b2 under b1 reaches Beta, b1 may become accepted
    // without reaching it itself.
    const auto reached = [&](const ids::ID& id) {
      for (const ids::ID& f : finalizing) {
        if (IsAncestorOrSelf(id, f)) return true;
      }
      return false;
    };
    for (const auto& [id, was] : before.status) {
      const FailableBlock& blk = Stored(id);
      if (blk.StatusV == was) continue;
      if (blk.StatusV == StatusAccepted) {
        Require(reached(id), n, [&, &id = id] {
          return "a block is accepted only when it or a descendant had AlphaConfidence votes in "
                 "Beta consecutive polls: expected one of " +
                 Shown(finalizing) + " at or below " + Name(id) + ", found " + Name(id) +
                 " accepted without";
        });
      } else if (blk.StatusV == StatusRejected) {
        bool conflicts = false;
        // Rejection passes down to descendants, so the reason may lie higher up. If b1 is accepted
        // beside b2, a block b3 under b2 is rejected because of b2's sibling, not one of its own.
        for (ids::ID cur = id; cur != ids::Empty && !conflicts; cur = Stored(cur).ParentV) {
          for (const auto& [other, o] : engine_.blocks) {
            if (o->StatusV == StatusAccepted && Siblings(*o, Stored(cur))) conflicts = true;
          }
        }
        Require(conflicts, n, [&, &id = id] {
          return "a block is rejected only when it or an ancestor has an accepted sibling: found " +
                 Name(id) + " rejected with no accepted sibling of it or of an ancestor";
        });
      }
    }
    const bool moved = engine_.lastAccepted != before.lastAccepted;
    // This holds for a failed poll as well, where lastAccepted may have moved before the failure
    // or not at all.
    Require(!moved || std::find(finalizing.begin(), finalizing.end(), engine_.lastAccepted) !=
                          finalizing.end(),
            n, [&] {
              return "lastAccepted moves only to a block that reached Beta in the poll: expected "
                     "one of " +
                     Shown(finalizing) + ", found " + Name(engine_.lastAccepted);
            });

    // A failed poll may leave its work half done, so the checks after this branch, which describe
    // a completed poll, do not apply to it.
    if (err) {
      bool named = false;
      for (Made& m : made_) {
        if (err == m.acceptErr || err == m.rejectErr) {
          named = true;
          const auto was = before.status.find(m.block->IDV);
          const StatusCode refused = err == m.acceptErr ? StatusAccepted : StatusRejected;
          // A block that already had the status may keep it: deciding an accepted block again can
          // fail without taking the acceptance back.
          Require(
              was != before.status.end() && (m.block->StatusV != refused || was->second == refused),
              n, [&] {
                return "the block whose decision failed does not take the refused status: found " +
                       Name(m.block->IDV) + " " + Shown(m.block->StatusV);
              });
        }
      }
      Require(named, n, [&] {
        return "a poll fails only with the error of a block's Accept or Reject: found " + Said(err);
      });
      // A failed rejection ends the walk: what it had not reached stays processing.
      for (const ids::ID& id : known_) {
        const FailableBlock& blk = Stored(id);
        if (blk.StatusV == StatusProcessing && blk.ParentV != ids::Empty &&
            Stored(blk.ParentV).StatusV == StatusRejected) {
          // Entries are never removed, so later steps go on tolerating such a block in CheckState.
          stranded_.insert(id);
        }
      }
      return;
    }
    for (const ids::ID& id : finalizing) {
      const FailableBlock& f = Stored(id);
      RequireSame(StatusAccepted, f.StatusV, n, [&] {
        return "after a poll every block that reached Beta in it is accepted: " + Name(id);
      });
      for (const auto& [other, o] : engine_.blocks) {
        // Completes the rule for acceptance: a sibling must have been decided in the same poll,
        // not left for a later one.
        Require(!(o->StatusV == StatusProcessing && Siblings(*o, f)), n, [&, &other = other] {
          return "after a poll no processing block is a sibling of a block accepted in it: found " +
                 Name(other) + " processing beside " + Name(id);
        });
      }
    }
    // Several blocks can reach Beta in one poll, for instance a parent and its child, so being one
    // of them is enough here; CompareWithNaive settles which one.
    Require(finalizing.empty() || std::find(finalizing.begin(), finalizing.end(),
                                            engine_.lastAccepted) != finalizing.end(),
            n, [&] {
              return "after a poll that accepted, lastAccepted is a block that reached Beta in it: "
                     "expected one of " +
                     Shown(finalizing) + ", found " + Name(engine_.lastAccepted);
            });
    std::int64_t best = 0;
    for (const auto& [id, count] : engine_.votes) {
      // Looks at the blocks still processing after the poll. With AlphaConfidence 2 and Beta 1,
      // one vote each for b1 and its child b2 gives b1 2 and b2 1: b1 is accepted and drops out,
      // so the best is 1 and b2 becomes preferred.
      if (engine_.processing.Contains(id)) best = std::max(best, count);
    }
    if (best > 0) {
      // Equal tallies allow more than one answer, so this asks only for the highest count; the
      // choice among them is checked against the naive engine.
      Require(engine_.processing.Contains(engine_.preference) && tally(engine_.preference) == best,
              n, [&] {
                return "after a poll the preference is a processing block with the highest tally: "
                       "expected a processing block with tally " +
                       std::to_string(best) + ", found " + Name(engine_.preference) + " (" +
                       (engine_.processing.Contains(engine_.preference) ? "processing"
                                                                        : "not processing") +
                       ", tally " + std::to_string(tally(engine_.preference)) + ")";
              });
    } else {
      RequireSame(finalizing.empty() ? before.preference : engine_.lastAccepted, engine_.preference,
                  n,
                  "without votes for processing blocks the preference is the last accepted "
                  "block after an acceptance, else unchanged");
    }
  }

  void CheckTransitions(const Snapshot& before, int n) const {
    // Covers the blocks stored before the step. A block added in it has no earlier status, so
    // entering as rejected is not taken for a transition.
    for (const auto& [id, was] : before.status) {
      const FailableBlock& blk = Stored(id);
      const auto moved = [&, &id = id, &was = was] {
        return Name(id) + " went from " + Shown(was) + " to " + Shown(blk.StatusV);
      };
      Require(Allowed(was, blk.StatusV), n, [&] {
        return "statuses move only processing->accepted, processing->rejected, "
               "rejected->accepted: " +
               moved();
      });
      // The failure settings are read after the step, yet they are those the decision met: steps
      // that change them make no engine call and so move no status.
      Require(blk.StatusV == was || (blk.StatusV == StatusAccepted ? !blk.AcceptV : !blk.RejectV),
              n, [&] {
                return "a status changes only through a successful Accept or Reject: " + moved() +
                       " though that decision fails";
              });
    }
  }

  void CheckState(int n) const {
    // Equal sizes, together with finding each known identifier in the loop below, prove that the
    // two sets are the same.
    RequireSame(known_.size(), engine_.blocks.size(), n,
                "blocks holds the genesis and every block added, and only those: their number");
    std::int64_t processing = 0;
    for (const ids::ID& id : known_) {
      const auto it = engine_.blocks.find(id);
      Require(it != engine_.blocks.end(), n, [&] {
        return "blocks holds the genesis and every block added: expected " + Name(id) +
               ", found it missing";
      });
      const FailableBlock& blk = *it->second;
      const StatusCode s = blk.StatusV;
      Require(s == StatusProcessing || s == StatusAccepted || s == StatusRejected, n, [&] {
        return "every stored block is processing, accepted or rejected: found " + Name(id) + " " +
               Shown(s);
      });
      RequireSame(s == StatusProcessing, engine_.processing.Contains(id), n, [&] {
        return "processing holds exactly the processing blocks: whether it holds " + Name(id) +
               " (" + Shown(s) + ")";
      });
      RequireSame(s == StatusAccepted, engine_.finalized.Contains(id), n, [&] {
        return "finalized holds exactly the accepted blocks, the genesis included: whether it "
               "holds " +
               Name(id) + " (" + Shown(s) + ")";
      });
      processing += s == StatusProcessing;
      // The genesis has no parent; looking up the empty identifier in Stored would fail.
      if (blk.ParentV == ids::Empty) continue;
      const StatusCode parent = Stored(blk.ParentV).StatusV;
      Require(s != StatusAccepted || parent == StatusAccepted, n, [&] {
        return "an accepted block's parent is accepted: found " + Name(id) + " accepted under " +
               Name(blk.ParentV) + " " + Shown(parent);
      });
      // An intact rejection reaches the descendants too, so this combination is allowed only for
      // blocks recorded in stranded_ after a failed poll.
      Require(s != StatusProcessing || parent != StatusRejected || stranded_.contains(id), n, [&] {
        return "a processing block under a rejected parent was left so by a poll that failed: "
               "found " +
               Name(id) + " processing under the rejected " + Name(blk.ParentV) +
               " with no failed poll before";
      });
    }
    // The count made in the loop is compared with both the set's size and the engine's counter, so
    // neither can drift unnoticed.
    RequireSame(std::pair(processing, processing),
                std::pair(engine_.processing.Len(), engine_.NumProcessing()), n,
                "processing's size and NumProcessing count the processing blocks");
    // Membership is tested first, because Stored must not be asked for an identifier that is
    // missing.
    Require(known_.contains(engine_.lastAccepted) &&
                Stored(engine_.lastAccepted).StatusV == StatusAccepted,
            n, [&] {
              return "lastAccepted is an accepted block: found " + Name(engine_.lastAccepted) +
                     (known_.contains(engine_.lastAccepted)
                          ? " " + Shown(Stored(engine_.lastAccepted).StatusV)
                          : std::string(" not stored"));
            });
    // Being stored is the only demand here. After a step other than a poll, or after a failed one,
    // the preference need not be processing.
    Require(known_.contains(engine_.preference), n, [&] {
      return "the preference is a stored block: found " + Name(engine_.preference) + ", not stored";
    });
  }

  // The naive engine's state, whole, against the engine's.
  void CompareWithNaive(int n) const {
    IdMap<StatusCode> status;
    // Compares addresses, not contents, so replacing a stored block by a copy with equal fields
    // shows up as a difference.
    IdMap<const FailableBlock*> objects, naiveObjects;
    for (const auto& [id, blk] : engine_.blocks) {
      status[id] = blk->StatusV;
      // The engine's own genesis is no block of the history.
      objects[id] = id == BlockID(0) ? nullptr : blk;
    }
    for (const auto& [id, stored] : naive_.blocks) naiveObjects[id] = stored.object;
    RequireSame(naiveObjects, objects, n, "the blocks table (identifier: the object stored)");
    RequireSame(naive_.status, status, n, "the statuses of the stored blocks");
    const FailableBlock& genesis = *engine_.blocks.at(BlockID(0));
    // The genesis objects were left out of the address comparison, so their parent and height are
    // compared by value.
    RequireSame(std::make_pair(ids::Empty, naive_.blocks.at(BlockID(0)).height),
                std::make_pair(genesis.ParentV, genesis.HeightV), n,
                "the genesis's parent and height");
    IdSet processing(engine_.processing.items.begin(), engine_.processing.items.end());
    RequireSame(naive_.processing, processing, n, "processing");
    RequireSame(static_cast<std::int64_t>(naive_.processing.size()), engine_.NumProcessing(), n,
                "NumProcessing");
    IdSet finalized(engine_.finalized.items.begin(), engine_.finalized.items.end());
    RequireSame(naive_.finalized, finalized, n, "finalized");
    RequireSame(naive_.preference, engine_.preference, n, "the preference");
    RequireSame(naive_.lastAccepted, engine_.lastAccepted, n, "lastAccepted");
    // This compares the count of each block. The order of the entries matters only for ties, where
    // it shows in the preference.
    IdMap<std::int64_t> votes(engine_.votes.begin(), engine_.votes.end());
    RequireSame(naive_.votes, votes, n, "the tally");
    // A confidence of 0 and no entry mean the same.
    const auto nonzero = [](const auto& table) {
      IdMap<std::int64_t> out;
      for (const auto& [id, c] : table) {
        if (c != 0) out[id] = c;
      }
      return out;
    };
    RequireSame(nonzero(naive_.confidence), nonzero(engine_.confidence), n, "the confidences");
    Require(engine_.bootstrapped, n, "bootstrapped: expected true, found false");
  }

  const context::Context ctx_ = context::Background();
  const TransitiveParams params_;
  // The last step's errors: the engine's, the naive engine's and, when tracked, those of the
  // naive engine along the other order.
  Error err_, naiveErr_, otherErr_;
  // Empty until TrackOpenOrders is called; a run without it does not pay for the extra engine, and
  // Unsettled returns nothing.
  std::optional<NaiveTransitive> other_;
  TransitiveEngine engine_;
  NaiveTransitive naive_;
  // The naive engine along a fixed order of the blocks (by identifier), whatever the engine's
  // hash table does: the engine's walk follows where its table happens to be allocated, so
  // only this one's state is a function of the history alone.
  NaiveTransitive fixed_;
  // The index is the number in the block's name. Refused orphans stay in the list, so later steps
  // can still refer to them.
  std::vector<Made> made_;
  // Objects made as copies of made_ blocks; the engine keeps the first object of an identifier.
  std::vector<std::unique_ptr<FailableBlock>> copies_;
  // The identifiers the engine must have stored: the genesis and each block whose Add succeeded.
  absl::flat_hash_set<ids::ID> known_;
  // Processing blocks under a rejected parent, left so by a failed poll.
  absl::flat_hash_set<ids::ID> stranded_;
};

}  // namespace

std::unique_ptr<ModelRun<Step>> NewTransitiveRun(const TransitiveParams& params,
                                                 std::uint64_t genesisHeight) {
  return std::make_unique<TransitiveRun>(params, genesisHeight);
}

}  // namespace lcc::chain::explore
