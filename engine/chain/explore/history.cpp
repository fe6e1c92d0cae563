#include "engine/chain/explore/history.h"

namespace lcc::chain::explore {

namespace {

rc::Gen<Vote> Votes(bool signedCounts) {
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

std::ostream& Block(std::ostream& os, int block) { return os << 'b' << block; }

}  // namespace

rc::Gen<int> BackRefs() {
  return rc::gen::weightedOneOf<int>(
      {{6, rc::gen::just(0)}, {3, rc::gen::inRange(0, 4)}, {1, rc::gen::inRange(0, 64)}});
}

ids::ID BlockID(int block) { return Tagged<ids::ID>(0xB0, static_cast<std::uint32_t>(block)); }
ids::ID UnknownID() { return Tagged<ids::ID>(0xEE, 0); }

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
                                                   {8, polls},
                                                   {1, referring(Op::kFailAccept)},
                                                   {1, referring(Op::kFailReject)},
                                                   {1, referring(Op::kHeal)}});
  return rc::gen::map(rc::gen::container<std::vector<Step>>(steps),
                      [](std::vector<Step> s) { return History{std::move(s)}; });
}

void showValue(const History& history, std::ostream& os) {
  int made = 1;
  int n = 0;
  for (const Step& step : history.steps) {
    os << "\n  " << ++n << ". ";
    switch (step.op) {
      case Op::kAdd:
        Block(os << "add ", made) << " under ";
        Block(os, Resolve(step.ref, made));
        ++made;
        break;
      case Op::kAddOrphan:
        Block(os << "add ", made++) << " under an unknown parent";
        break;
      case Op::kReAdd:
        Block(os << "add ", Resolve(step.ref, made)) << " again";
        break;
      case Op::kPoll: {
        os << "poll {";
        const char* sep = "";
        for (const Vote& v : step.votes) {
          os << sep;
          sep = ", ";
          if (v.target == kUnknownTarget) {
            os << "unknown";
          } else if (v.target == kEmptyTarget) {
            os << "empty";
          } else {
            Block(os, Resolve(v.target, made));
          }
          os << ": " << v.count;
        }
        os << '}';
        break;
      }
      case Op::kFailAccept:
        Block(os, Resolve(step.ref, made)) << ".Accept fails from now on";
        break;
      case Op::kFailReject:
        Block(os, Resolve(step.ref, made)) << ".Reject fails from now on";
        break;
      case Op::kHeal:
        Block(os, Resolve(step.ref, made)) << " decides without failing again";
        break;
    }
  }
}

}  // namespace lcc::chain::explore
