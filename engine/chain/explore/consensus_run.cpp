// The reference consensus driven through a history, checked step by step against what the
// model guarantees for every history (the invariants are listed in README.md beside this file)
// and against the naive second model.

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <rapidcheck.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/chain/chaintest/test_block.h"
#include "engine/chain/explore/check.h"
#include "engine/chain/explore/history.h"
#include "engine/chain/explore/naive_consensus.h"
#include "engine/chain/explore/runs.h"
#include "engine/chain/models/consensus.h"
#include "engine/chain/status.h"
#include "platform/metrics/metrics.h"

namespace lcc::chain::explore {
namespace {

// Every Accept and Reject the model makes, in order, with whether the block let it succeed.
struct Call {
  // The index in the run's blocks_. A copy carries its original's number, so only object tells the
  // two apart.
  int block;
  const block::Block* object;
  bool accept;
  // False when the block was set to refuse the decision; the call is recorded either way.
  bool ok;
};

// A block that records the decisions asked of it and fails them on request, each with an error
// of its own so that a returned error names its block.
class RecordingBlock final : public block::Block {
 public:
  // Both errors are made once per block, so a check can compare error values and not only
  // messages: a model that wrapped or rebuilt an error would be noticed. The call list belongs to
  // the run and is shared by its blocks, which puts the calls of different blocks into one order.
  RecordingBlock(int number, ids::ID id, ids::ID parent, std::vector<Call>& calls)
      : number(number),
        id(id),
        parent(parent),
        acceptErr(errors::New("b" + std::to_string(number) + " refuses Accept")),
        rejectErr(errors::New("b" + std::to_string(number) + " refuses Reject")),
        calls_(calls) {}

  const int number;
  const ids::ID id;
  const ids::ID parent;
  const Error acceptErr;
  const Error rejectErr;
  bool failAccept = false;
  bool failReject = false;

  Error Accept(const context::Context&) override { return Decide(true, failAccept, acceptErr); }
  Error Reject(const context::Context&) override { return Decide(false, failReject, rejectErr); }
  std::span<const std::uint8_t> Bytes() const override { return {}; }
  // Height, status, bytes and time are the same for every block, so a history's blocks differ only
  // in number, identifiers and refusals.
  std::uint64_t Height() const override { return 0; }
  ids::ID ID() const override { return id; }
  ids::ID Parent() const override { return parent; }
  ids::ID ParentID() const override { return parent; }
  StatusCode Status() const override { return StatusProcessing; }
  block::Time Timestamp() const override { return {}; }
  Error Verify(const context::Context&) override { return {}; }

 private:
  // The call is recorded before the answer is given, refusals included. The flag is left as it is,
  // so a block goes on refusing until a heal step clears it.
  Error Decide(bool accept, bool fail, const Error& err) {
    calls_.push_back(Call{number, this, accept, !fail});
    return fail ? err : Error{};
  }
  std::vector<Call>& calls_;
};

struct Gathered {
  double processing, accepted, rejected;
  bool operator==(const Gathered&) const = default;
};

// Shown finds this overload through the argument's namespace when a comparison of metrics fails.
void Show(std::ostream& os, const Gathered& g) {
  os << "blks_processing " << g.processing << ", blks_accepted_count " << g.accepted
     << ", blks_rejected_count " << g.rejected;
}

Gathered Gather(const metrics::Registry& registry) {
  const auto families = registry.Gather();
  const auto value = [&](const char* name, bool gauge) {
    const metrics::Metric* m = findMetric(families, name);
    // A missing metric reads as a value no count reaches. Reading it as 0 would let it pass for a
    // metric that has not moved yet.
    return m == nullptr ? -1e9 : gauge ? m->GaugeValue() : m->CounterValue();
  };
  return {value("blks_processing", true), value("blks_accepted_count", false),
          value("blks_rejected_count", false)};
}

// Drives one model through a history, keeping what the model must hold: the table of added
// blocks, the undecided ones and the metric events.
class ConsensusRun final : public ModelRun<Step> {
 public:
  // The genesis gets number 0 so that references can name it as a parent, but it is never put in
  // table_: the model knows it only as the last accepted block.
  ConsensusRun() {
    blocks_.push_back(std::make_unique<RecordingBlock>(0, genesis_, ids::Empty, calls_));
    RC_ASSERT(!model_->InitializeWithContext(ConsensusContext{ctx_, registry_}, DefaultParameters(),
                                             genesis_, 0, {}));
  }

  // Apply moves the models and checks the step's own calls and errors. CheckState then holds the
  // model against the run's records, and CompareWithNaive against the naive model. A failure in
  // one of them ends the history before the next.
  void Do(const Step& step, int n) override {
    err_ = naiveErr_ = otherErr_ = Error{};
    // Add requires this list to be empty after its call, so nothing may remain from an earlier
    // step.
    calls_.clear();
    lastCalls_.clear();
    polled_ = step.op == Op::kPoll;
    Apply(step, n);
    CheckState(n);
    CompareWithNaive(n);
  }

  // Everything that decides what later steps do along the fixed orders: the blocks made, their
  // failures, and the state of the naive model that walks them.
  std::string Fingerprint() const override {
    std::ostringstream os;
    for (const auto& b : blocks_) {
      os << Name(b->parent) << b->failAccept << b->failReject << ';';
    }
    // By name, not by the identifiers' bytes: the genesis's comes from the process's counter.
    std::set<std::string> processing, known;
    for (const ids::ID& id : fixed_.processing) processing.insert(Name(id));
    explore::Show(os, processing);
    // Whether an entry is a copy matters to later steps: a copy doesn't share its original's
    // refusals, so two states with the same names could decide differently.
    for (const auto& [id, blk] : fixed_.blocks) {
      const int number = static_cast<const RecordingBlock*>(blk)->number;
      known.insert(Name(id) + (blk == blocks_[number].get() ? " " : "(a copy) "));
    }
    for (const std::string& k : known) os << k;
    os << fixed_.numProcessing << ' ' << fixed_.numAccepted << ' ' << fixed_.numRejected;
    return os.str();
  }

  State Observed(bool naive) const override {
    if (naive) return NaiveState(naive_, naiveErr_);
    // Read from lastCalls_, because Poll has moved the calls out of calls_ by now.
    std::vector<Decision> decisions;
    decisions.reserve(lastCalls_.size());
    for (const Call& c : lastCalls_) decisions.push_back(Decision{c.object, c.accept, c.ok});
    std::vector<std::string> blocks, processing;
    for (const auto& [id, blk] : model_->blocks) blocks.push_back(Stored(id, blk));
    for (const auto& [id, flag] : model_->processing) processing.push_back(Name(id));
    const Gathered m = Gather(registry_);
    return Canonical(err_, decisions, blocks, processing, m);
  }

  // The copy starts from the naive model's present state and from then on follows every add and
  // poll with the walks reversed.
  void TrackOpenOrders() override { other_.emplace(naive_); }

  // The parts of the state in which the two walks end differently, that is, those that depend on
  // an order left open. Without tracking there is nothing to compare.
  std::vector<std::string> Unsettled() const override {
    if (!other_) return {};
    return Differing(NaiveState(naive_, naiveErr_), NaiveState(*other_, otherErr_));
  }

 private:
  // A table entry: its block, marked when the object stored is a copy.
  std::string Stored(const ids::ID& id, const block::Block* blk) const {
    // The number leads back to the original in blocks_; another address under the same number is a
    // copy.
    const int number = static_cast<const RecordingBlock*>(blk)->number;
    return Name(id) + (blk == blocks_[number].get() ? "" : " (copy)");
  }

  State NaiveState(const NaiveConsensus& naive, const Error& err) const {
    std::vector<std::string> blocks, processing;
    for (const auto& [id, blk] : naive.blocks) blocks.push_back(Stored(id, blk));
    for (const ids::ID& id : naive.processing) processing.push_back(Name(id));
    // Decisions are taken from the naive model only after a poll, to match the model's side, whose
    // call list is emptied at every step.
    return Canonical(err, polled_ ? naive.decisions : std::vector<Decision>{}, blocks, processing,
                     Gathered{naive.numProcessing, naive.numAccepted, naive.numRejected});
  }

  // Both sides are rendered here, so equal states give equal text and a difference in it is one of
  // state.
  static State Canonical(const Error& err, const std::vector<Decision>& decisions,
                         std::vector<std::string> blocks, std::vector<std::string> processing,
                         const Gathered& m) {
    std::ostringstream metrics;
    metrics << "processing " << m.processing << ", accepted " << m.accepted << ", rejected "
            << m.rejected;
    return {{"result", Result(err)},
            {"calls", Calls(decisions)},
            {"blocks", Listed(std::move(blocks))},
            {"processing", Listed(std::move(processing))},
            {"metrics", metrics.str()}};
  }

  // The acceptance first, as made; the rejections after it as a set, since the table's walk
  // that orders them is left open.
  static std::string Calls(const std::vector<Decision>& decisions) {
    std::vector<std::string> accepts, rejects;
    for (const Decision& d : decisions) {
      const std::string call = Name(d.block->ID()) + (d.ok ? "" : " fails");
      (d.accept ? accepts : rejects).push_back((d.accept ? "Accept " : "Reject ") + call);
    }
    if (accepts.empty() && rejects.empty()) return "none";
    std::string out;
    for (const std::string& a : accepts) out += (out.empty() ? "" : ", ") + a;
    if (!rejects.empty()) {
      std::vector<std::string> names;
      names.reserve(rejects.size());
      // The prefix is cut from each call because the braces carry it once for the whole set.
      for (const std::string& r : rejects) names.push_back(r.substr(std::string("Reject ").size()));
      out += (out.empty() ? "" : ", ") + std::string("Reject {") + Listed(names) + "}";
    }
    return out;
  }

  // The reference is mutable because fail and heal steps set the block's flags through it.
  RecordingBlock& At(int ref) { return *blocks_[Resolve(ref, static_cast<int>(blocks_.size()))]; }

  RecordingBlock& Make(const ids::ID& parent) {
    // Number, identifier and index are all taken from the size before the append, so they agree.
    const int number = static_cast<int>(blocks_.size());
    return *blocks_.emplace_back(
        std::make_unique<RecordingBlock>(number, BlockID(number), parent, calls_));
  }

  void Apply(const Step& step, int n) {
    switch (step.op) {
      case Op::kAdd: {
        // Read before Make appends the child, which would shift what the reference counts back
        // from.
        const ids::ID parent = At(step.ref).id;
        Add(Make(parent), n);
        break;
      }
      // The block is made and numbered although its add must be refused, so later references count
      // it too. Children placed under it are refused in turn, as it never enters table_.
      case Op::kAddOrphan: Add(Make(UnknownID()), n); break;
      case Op::kReAdd: Add(At(step.ref), n); break;
      case Op::kAddCopy: {
        const RecordingBlock& original = At(step.ref);
        // The copy has the original's number, identifier and parent but flags of its own, which no
        // step sets. It is stored apart from blocks_, so it takes no number and no reference can
        // name it.
        Add(*copies_.emplace_back(std::make_unique<RecordingBlock>(original.number, original.id,
                                                                   original.parent, calls_)),
            n);
        break;
      }
      case Op::kPoll: Poll(step.votes, n); break;
      case Op::kFailAccept: At(step.ref).failAccept = true; break;
      case Op::kFailReject: At(step.ref).failReject = true; break;
      case Op::kHeal: At(step.ref).failAccept = At(step.ref).failReject = false; break;
    }
  }

  void Add(RecordingBlock& blk, int n) {
    // Worked out before the models move, from the run's own table, so that the expected answer
    // doesn't come from the model under check. Decided blocks stay in table_ and still count as
    // known parents.
    const bool known = blk.parent == genesis_ || table_.contains(blk.parent);
    const Error err = err_ = model_->Add(ctx_, blk);
    if (other_) otherErr_ = other_->Add(blk);
    (void)fixed_.Add(blk);
    RequireSameError(naiveErr_ = naive_.Add(blk), err, n, "Add");
    Require(calls_.empty(), n, "Add decides no block: found a call of Accept or Reject");
    // A refused add must leave the run's records as they were, so it returns before they are
    // updated.
    if (blk.id == genesis_ || !known) {
      RequireSameError(errUnknownParentBlock, err, n,
                       "Add of the last accepted block or under an unknown parent");
      return;
    }
    RequireSameError(Error{}, err, n, "Add under a known parent, whatever the parent's decision");
    // Adding a known identifier again replaces the object and makes a decided block undecided
    // again. Entries don't repeat but adds do: with b1 added twice, processing_ holds it once
    // while adds_ is 2, and after one acceptance the expected gauge is still 1.
    table_[blk.id] = &blk;
    processing_.insert(blk.id);
    ++adds_;
  }

  // Blocks of the table below id, id included.
  void Subtree(const ids::ID& id, std::set<int>& out) const {
    // Each level scans the whole table for children, and a number already in out is not descended
    // into again. With b2 under b1 and b3 under b2, starting from b1 collects 2 and 3.
    for (const auto& [child, blk] : table_) {
      if (blk->parent == id && out.insert(blk->number).second) Subtree(child, out);
    }
  }

  void Poll(const std::vector<Vote>& votes, int n) {
    bag::Bag<ids::ID> bag;
    for (const Vote& v : votes) {
      // Several votes may name the same block; the bag adds up their counts.
      const ids::ID id = Voted(v.target, [&](int ref) { return At(ref).id; });
      bag.AddCount(id, v.count);
    }
    // An empty poll leaves this at 0, which alone allows the poll to decide nothing.
    std::int64_t top = 0;
    for (const ids::ID& id : bag.List()) top = std::max(top, bag.Count(id));
    // Where the top count is shared, any of its holders may have been met first.
    bool topMayChangeNothing = top == 0;
    for (const ids::ID& id : bag.List()) {
      // With two votes each for b1 and an unknown identifier, the model may accept b1 or do
      // nothing, depending on which it met first. The flag therefore permits an empty outcome
      // without demanding it.
      if (bag.Count(id) == top && (id == ids::Empty || !table_.contains(id))) {
        topMayChangeNothing = true;
      }
    }

    // The table's order is taken before the poll, so that the naive model can walk the blocks as
    // the model is about to and its calls can be compared one by one.
    std::vector<ids::ID> order;
    for (const auto& [id, blk] : model_->blocks) order.push_back(id);
    const Error err = err_ = model_->RecordPoll(ctx_, bag);
    // The calls are kept twice: calls for the checks below, lastCalls_ for Observed. calls_ is
    // cleared next because a moved-from vector has no specified content.
    const std::vector<Call> calls = lastCalls_ = std::move(calls_);
    calls_.clear();
    const std::vector<ids::ID> met = bag.List();
    const Error naiveErr = naiveErr_ = naive_.RecordPoll(bag, order, met);
    if (other_) {
      // Both orders are reversed, so ties and rejections that depend on a walk come out the other
      // way where they can.
      otherErr_ =
          other_->RecordPoll(bag, {order.rbegin(), order.rend()}, {met.rbegin(), met.rend()});
    }
    // The genesis first, then by bytes: the genesis's identifier comes from the process's
    // counter, the others are the history's own.
    std::vector<ids::ID> fixedWalk = met;
    std::sort(fixedWalk.begin(), fixedWalk.end(), [&](const ids::ID& a, const ids::ID& b) {
      // The test for equality comes first because a sort needs an order in which no element
      // precedes itself; without it the genesis would precede itself.
      return a != b && (a == genesis_ || (b != genesis_ && ByBytes{}(a, b)));
    });
    (void)fixed_.RecordPoll(bag, {}, fixedWalk);
    // Decisions carry the object and not just its number, so deciding a copy in place of its
    // original is a difference.
    std::vector<Decision> made;
    made.reserve(calls.size());
    for (const Call& c : calls) made.push_back(Decision{c.object, c.accept, c.ok});
    RequireSame(naive_.decisions, made, n,
                "the poll's Accept and Reject calls, in the order of the model's table");
    RequireSameError(naiveErr, err, n, "the poll");
    // No call at all is right only without an error and with a leader that may be empty or
    // unknown. Nothing was decided, so the records stay as they are.
    if (calls.empty()) {
      Require(!err && topMayChangeNothing, n, [&] {
        return "a poll decides nothing only when a top-voted identifier is empty or unknown: "
               "found no decision, " +
               Said(err) + ", with a top count of " + std::to_string(top);
      });
      return;
    }
    const Call& first = calls.front();
    // Looked up by number, so for a copy this is the original, whose identifier and parent are the
    // same.
    const RecordingBlock& chosen = *blocks_[first.block];
    Require(first.accept && table_.contains(chosen.id) && bag.Count(chosen.id) == top, n, [&] {
      return "a poll first accepts a block of the table with the most votes (" +
             std::to_string(top) + "): found " + (first.accept ? "Accept " : "Reject ") +
             Name(chosen.id) + " with " + std::to_string(bag.Count(chosen.id));
    });
    // The refusing block stays undecided and is not counted. Comparing with the original's error
    // is enough, since copies never refuse.
    if (!first.ok) {
      Require(calls.size() == 1 && err == chosen.acceptErr, n, [&] {
        return "a failed Accept ends the poll with its error, unchanged, touching nothing else: "
               "found " +
               std::to_string(calls.size() - 1) + " more calls and " + Said(err);
      });
      return;
    }
    // There may be nothing to erase: decided blocks stay in the table, and a poll led by one
    // accepts it again. The acceptance is counted all the same.
    processing_.erase(chosen.id);
    ++accepted_;

    // Siblings share the parent and have another identifier; each brings its whole subtree. With
    // b1 and b2 under the genesis and b3 under b2, accepting b1 gives 2 and 3. Blocks decided
    // earlier are included, as they are still in table_.
    std::set<int> conflicting;
    for (const auto& [id, blk] : table_) {
      if (blk->parent == chosen.parent && id != chosen.id) {
        conflicting.insert(blk->number);
        Subtree(id, conflicting);
      }
    }
    std::set<int> rejected;
    // Call 0 was the acceptance. The records follow the calls one at a time, so that they are
    // right wherever a refusal cuts the poll short.
    for (std::size_t i = 1; i < calls.size(); ++i) {
      const Call& c = calls[i];
      const RecordingBlock& blk = *blocks_[c.block];
      Require(!c.accept && conflicting.contains(c.block), n, [&] {
        return "after the acceptance only siblings of the accepted block and their descendants "
               "are rejected: expected one of " +
               Shown(conflicting) + ", found " + (c.accept ? "Accept b" : "Reject b") +
               std::to_string(c.block);
      });
      Require(!rejected.contains(c.block), n, [&] {
        return "a poll rejects a block at most once: found b" + std::to_string(c.block) +
               " rejected again";
      });
      // In the example of b3 under b2, b3 must come first: its own subtree is empty, while b2
      // needs 3 in rejected already. The order among unrelated subtrees is left free here.
      std::set<int> below;
      Subtree(blk.id, below);
      for (int d : below) {
        Require(rejected.contains(d), n, [&] {
          return "descendants are rejected before their ancestors: expected b" + std::to_string(d) +
                 " rejected before its ancestor b" + std::to_string(c.block) +
                 ", found it not rejected yet";
        });
      }
      // Rejections made before the refusal stand and stay counted. If b3 is rejected and b2 then
      // refuses, rejected_ has grown by one and b2 is still undecided.
      if (!c.ok) {
        Require(i + 1 == calls.size() && err == blk.rejectErr, n, [&] {
          return "a failed Reject ends the poll with its error, unchanged: found " +
                 std::to_string(calls.size() - i - 1) + " more calls and " + Said(err);
        });
        return;
      }
      rejected.insert(c.block);
      processing_.erase(blk.id);
      ++rejected_;
    }
    // Reached only when no call was refused, so the poll owes success and the complete set of
    // rejections.
    RequireSameError(Error{}, err, n, "a poll whose decisions all succeed");
    // The conflicting blocks are the expected ones, whatever the names suggest.
    // NOLINTNEXTLINE(readability-suspicious-call-argument)
    RequireSame(conflicting, rejected, n,
                "a poll without failures rejects every sibling of the accepted block with all "
                "its descendants (block numbers)");
  }

  // Relies on the run's own records alone, which the steps have updated by now, and so doesn't
  // depend on the naive model being right.
  void CheckState(int n) {
    RequireSame(genesis_, model_->lastAccepted, n, "lastAccepted stays the genesis identifier");
    IdSet added, held;
    for (const auto& [id, blk] : table_) added.insert(id);
    for (const auto& [id, blk] : model_->blocks) held.insert(id);
    // The key sets must match before the loop below, whose at() would throw on a missing
    // identifier.
    RequireSame(added, held, n, "the table holds every block added, and only those");
    for (const auto& [id, blk] : table_) {
      // After a copy is added, the copy is the expected object here and the original would be the
      // earlier one.
      Require(model_->blocks.at(id) == blk, n, [&, &id = id] {
        return "the table holds the object last added under each identifier: under " + Name(id) +
               " expected the object added last, found an earlier one";
      });
    }
    IdSet undecided(processing_.begin(), processing_.end()), found;
    for (const auto& [id, flag] : model_->processing) found.insert(id);
    RequireSame(undecided, found, n, "processing holds the added blocks not yet decided here");
    const Gathered m = Gather(registry_);
    // Counted from events and not from the size of processing_, because a repeated add raises the
    // gauge without adding an entry.
    RequireSame(static_cast<double>(adds_ - accepted_ - rejected_), m.processing, n,
                "blks_processing is successful adds minus successful decisions");
    RequireSame(static_cast<double>(accepted_), m.accepted, n,
                "blks_accepted_count counts successful acceptances");
    RequireSame(static_cast<double>(rejected_), m.rejected, n,
                "blks_rejected_count counts successful rejections");
  }

  // The naive model's state, whole, against the model's.
  void CompareWithNaive(int n) const {
    // Covers the same tables as CheckState from the other side: the naive model keeps its own
    // blocks, undecided set and counters, computed by its own steps.
    RequireSame(naive_.lastAccepted, model_->lastAccepted, n, "lastAccepted");
    IdMap<const void*> blocks, naiveBlocks;
    for (const auto& [id, blk] : model_->blocks) blocks[id] = blk;
    for (const auto& [id, blk] : naive_.blocks) naiveBlocks[id] = blk;
    RequireSame(naiveBlocks, blocks, n, "the blocks table (identifier: the object stored)");
    IdSet processing;
    for (const auto& [id, flag] : model_->processing) {
      // Only keys go into the set compared below, so a stored false would otherwise go unnoticed.
      Require(flag, n,
              [&, &id = id] { return "processing stores true for " + Name(id) + ", found false"; });
      processing.insert(id);
    }
    RequireSame(naive_.processing, processing, n, "processing");
    RequireSame(Gathered{naive_.numProcessing, naive_.numAccepted, naive_.numRejected},
                Gather(registry_), n, "the gathered metrics");
  }

  const context::Context ctx_ = context::Background();
  // Declared ahead of the naive models, whose initialisers read it; members are initialised in the
  // order of their declaration.
  const ids::ID genesis_ = chaintest::Genesis().ID();
  // The last step's outcome: its errors, the model's calls, and whether it was a poll.
  Error err_, naiveErr_;
  // The naive model along the other order, when tracked, and its last error.
  std::optional<NaiveConsensus> other_;
  Error otherErr_;
  std::vector<Call> lastCalls_;
  bool polled_ = false;
  // Tells the naive models how a block would answer without calling Accept or Reject, so they add
  // nothing to the recorded calls. It must give the same answer as Decide. It reads the flags of
  // the object it is handed, so a copy answers for itself, and no flag changes between the model's
  // poll and theirs.
  static Error Outcome(const block::Block& b, bool accept) {
    const auto& r = static_cast<const RecordingBlock&>(b);
    if (accept) return r.failAccept ? r.acceptErr : Error{};
    return r.failReject ? r.rejectErr : Error{};
  }
  NaiveConsensus naive_{genesis_, genesis_, Outcome};
  // The naive model along fixed orders (its table and the bag by identifier), whatever the
  // model's hash tables do: the model's walks follow where each table happens to be allocated,
  // so only this one's state is a function of the history alone.
  NaiveConsensus fixed_{genesis_, genesis_, Outcome};
  metrics::Registry registry_;
  std::unique_ptr<Consensus> model_ = NewConsensus();
  // Every block holds a reference to this list, so it is declared before the vectors that own the
  // blocks and outlives them.
  std::vector<Call> calls_;
  std::vector<std::unique_ptr<RecordingBlock>> blocks_;
  // Objects made as copies of blocks_, which decide without failing.
  std::vector<std::unique_ptr<RecordingBlock>> copies_;
  // The object last added under each identifier, owned by blocks_ or copies_. Nothing is erased on
  // a decision, which keeps decided blocks available as parents, siblings and targets of a poll.
  absl::flat_hash_map<ids::ID, RecordingBlock*> table_;
  absl::flat_hash_set<ids::ID> processing_;
  // Events of the whole history: repeated adds and repeated decisions of one block each count.
  std::int64_t adds_ = 0, accepted_ = 0, rejected_ = 0;
};

}  // namespace

std::unique_ptr<ModelRun<Step>> NewConsensusRun() { return std::make_unique<ConsensusRun>(); }

}  // namespace lcc::chain::explore
