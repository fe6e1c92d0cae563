/*
 * Makes voting histories in two ways and turns blocks, states and steps into text. VotingHistories
 * draws random histories for RapidCheck, while ShortVotingSteps lists the steps that may follow a
 * given prefix for the exhaustive walk. Both name blocks by back references, counted from the
 * newest block, so a step keeps a meaning when shrinking drops earlier ones. Name, Listed and
 * showValue print blocks by number instead, which needs a running count of the blocks made.
 */
#include "engine/chain/explore/history.h"

#include <algorithm>
#include <cctype>
#include <tuple>

#include "engine/chain/chaintest/test_block.h"
#include "engine/chain/explore/check.h"
#include "engine/chain/explore/runs.h"

namespace lcc::chain::explore {

namespace {

rc::Gen<Vote> Votes(bool signedCounts) {
  // inRange leaves out its upper bound: counts are 1 to 4, and with signedCounts about one in nine
  // is drawn from -2 to 0 instead.
  const rc::Gen<std::int64_t> counts =
      signedCounts
          ? rc::gen::weightedOneOf<std::int64_t>({{8, rc::gen::inRange<std::int64_t>(1, 5)},
                                                  {1, rc::gen::inRange<std::int64_t>(-2, 1)}})
          : rc::gen::inRange<std::int64_t>(1, 5);
  const rc::Gen<int> targets = rc::gen::weightedOneOf<int>(
      {{12, BackRefs()}, {1, rc::gen::just(kUnknownTarget)}, {1, rc::gen::just(kEmptyTarget)}});
  return rc::gen::build<Vote>(rc::gen::set(&Vote::target, targets),
                              rc::gen::set(&Vote::count, counts));
}

Step Referring(Op op, int ref) { return Step{.op = op, .ref = ref, .votes = {}}; }

}  // namespace

rc::Gen<int> BackRefs() {
  // Leans towards the newest block: 0 has weight 6 of 10, 0 to 3 weight 3, and 0 to 63 weight 1,
  // which may reach past the blocks a short history has.
  return rc::gen::weightedOneOf<int>(
      {{6, rc::gen::just(0)}, {3, rc::gen::inRange(0, 4)}, {1, rc::gen::inRange(0, 64)}});
}

ids::ID BlockID(int block) { return Tagged<ids::ID>(0xB0, static_cast<std::uint32_t>(block)); }
ids::ID UnknownID() { return Tagged<ids::ID>(0xEE, 0); }

std::string Name(const ids::ID& id) {
  if (id == ids::Empty) return "empty";
  if (id == UnknownID()) return "unknown";
  // The reference consensus's b0 is the process's genesis.
  if (id == chaintest::Genesis().ID()) return "b0";
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= std::uint32_t{id.bytes[1 + i]} << (8 * i);
  // The number read from the bytes is only a guess until the ID rebuilt from it matches; an ID of
  // another kind falls through and prints in full.
  if (id == BlockID(static_cast<int>(n))) return "b" + std::to_string(n);
  return id.String();
}

std::string Listed(std::vector<std::string> names) {
  // Block names by number (b2 before b10), other names after them.
  const auto key = [](const std::string& name) {
    std::size_t digits = 1;
    while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits]))) {
      ++digits;
    }
    const bool block = name.size() > 1 && name[0] == 'b' && digits > 1;
    // digits counts the leading b too, so b2 gives (false, 2) and b10 gives (false, 3): the
    // shorter number sorts first, and equal lengths compare as text.
    return std::tuple(!block, block ? digits : 0, name);
  };
  std::sort(names.begin(), names.end(),
            [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
  if (names.empty()) return "none";
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

std::string Result(const Error& err) {
  return err ? "error \"" + err.Message() + "\"" : std::string("ok");
}

std::vector<std::string> Differing(const State& a, const State& b) {
  std::vector<std::string> out;
  // Entries are paired by position and named after a; those past the end of the shorter state are
  // not compared.
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) out.push_back(a[i].first);
  }
  return out;
}

rc::Gen<History> VotingHistories(bool signedCounts) {
  const auto referring = [](Op op) {
    return rc::gen::map(BackRefs(), [op](int ref) { return Referring(op, ref); });
  };
  // A poll's bag is small next to the history: most polls name a few blocks.
  const auto polls =
      rc::gen::map(rc::gen::scale(0.1, rc::gen::container<std::vector<Vote>>(Votes(signedCounts))),
                   [](std::vector<Vote> votes) {
                     return Step{.op = Op::kPoll, .ref = 0, .votes = std::move(votes)};
                   });
  const auto steps = rc::gen::weightedOneOf<Step>({{10, referring(Op::kAdd)},
                                                   {1, rc::gen::just(Referring(Op::kAddOrphan, 0))},
                                                   {1, referring(Op::kReAdd)},
                                                   {1, referring(Op::kAddCopy)},
                                                   {8, polls},
                                                   {1, referring(Op::kFailAccept)},
                                                   {1, referring(Op::kFailReject)},
                                                   {1, referring(Op::kHeal)}});
  return rc::gen::map(rc::gen::container<std::vector<Step>>(steps),
                      [](std::vector<Step> s) { return History{std::move(s)}; });
}

// The result depends on the prefix and signedCounts alone, in a fixed order. The sharded walk
// relies on this, as it deals histories out by their index.
std::function<std::vector<Step>(const std::vector<Step>&)> ShortVotingSteps(bool signedCounts) {
  return [signedCounts](const std::vector<Step>& prefix) {
    int made = 1;
    // Counts the genesis and each added block, orphans included. After one kAdd and one kAddOrphan
    // made is 3, so ref(0) is 2 and ref(2), the newest, is 0.
    for (const Step& s : prefix) made += s.op == Op::kAdd || s.op == Op::kAddOrphan;
    // A back reference naming block i.
    const auto ref = [&](int i) { return made - 1 - i; };
    std::vector<Step> out;
    // Caps a history at the genesis and four more blocks, which keeps the number of next steps
    // bounded.
    if (made < 5) {
      for (int i = 0; i < made; ++i) out.push_back(Referring(Op::kAdd, ref(i)));
      out.push_back(Referring(Op::kAddOrphan, 0));
    }
    std::vector<int> targets{kUnknownTarget, kEmptyTarget};
    for (int i = 0; i < made; ++i) {
      out.push_back(Referring(Op::kReAdd, ref(i)));
      out.push_back(Referring(Op::kAddCopy, ref(i)));
      targets.push_back(ref(i));
      if (i == 0) continue;  // the genesis is never decided through its own object
      out.push_back(Referring(Op::kFailAccept, ref(i)));
      out.push_back(Referring(Op::kFailReject, ref(i)));
      out.push_back(Referring(Op::kHeal, ref(i)));
    }
    const auto poll = [&](std::vector<Vote> votes) {
      out.push_back(Step{.op = Op::kPoll, .ref = 0, .votes = std::move(votes)});
    };
    poll({});
    std::vector<std::int64_t> counts{1, 2};
    if (signedCounts) counts.insert(counts.end(), {0, -1});
    for (const int t : targets) {
      for (const std::int64_t c : counts) poll({Vote{t, c}});
    }
    // Ordered pairs, so equal votes come in both orders and the 2 to 1 split favours each side in
    // turn. With only the genesis there are 3 targets and 6 pairs, hence 12 polls here; without
    // signedCounts the whole list is 23 steps.
    for (const int a : targets) {
      for (const int b : targets) {
        if (a == b) continue;
        poll({Vote{a, 1}, Vote{b, 1}});
        poll({Vote{a, 2}, Vote{b, 1}});
      }
    }
    return out;
  };
}

void showValue(const History& history, std::ostream& os) {
  int made = 1;
  int n = 0;
  for (const Step& step : history.steps) {
    // Text gets the count from before the step, since its back reference points at blocks that
    // already exist; made grows only afterwards.
    os << "\n  " << ++n << ". " << Text(step, made);
    made += Makes(step);
  }
}

}  // namespace lcc::chain::explore
