/*
 * Turns scenario text into typed steps with expected state lines, and back into text. Parse first
 * splits and checks the raw lines, then reads them in order: the model line, the steps, and the
 * expected blocks opened by "----". StepParser carries the number of blocks made from one step to
 * the next, so a step can only be read after those before it. Rewritten uses the line numbers
 * Parse stored to replace expected blocks and copy the other lines, while Written builds a file
 * from steps and states alone. The first error ends the parse and is returned as text.
 */
#include "engine/chain/explore/scenario.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <limits>

namespace lcc::chain::explore {

namespace {

// Far above any history worth reading, low enough that no count overflows.
constexpr int kMaxBlocks = 100000;
// The highest voter number, itself allowed: 0..9999 is the longest run, of 10000 voters.
constexpr int kMaxVoter = 9999;

// ModelNamed and the search for a step's true model in Parse both walk this list, so a model
// missing from it could not be named in a file.
constexpr std::array kModels{Model::kConsensus, Model::kTransitive, Model::kBenchmark,
                             Model::kSurface};

// A text quoted for an error line: printable, and short.
std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (const char c : s.substr(0, 60)) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control bytes; as
    // unsigned they pass through, so UTF-8 text stays as it is. A tab, 0x09, comes out as \x09
    // from its two halves 0 and 9. The limit of 60 counts bytes, not characters.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out + (s.size() > 60 ? "...\"" : "\"");
}

// Reads a line from the left.
class Reader {
 public:
  explicit Reader(std::string_view s) : rest_(s) {}

  // Takes the whole word or nothing, so callers can try one alternative after another from the
  // same place.
  bool Eat(std::string_view word) {
    if (!rest_.starts_with(word)) return false;
    rest_.remove_prefix(word.size());
    return true;
  }
  bool AtEnd() const { return rest_.empty(); }
  std::string_view Rest() const { return rest_; }

  // Digits as a number of type T, with an optional minus sign; false, reading nothing, when
  // there are none or they do not fit.
  template <typename T>
  bool Number(T& out) {
    const char* begin = rest_.data();
    // from_chars skips no blanks, takes no plus sign and stops at the first character that is not
    // part of the number: "2, b1" gives 2 and leaves ", b1". A value too large for T sets ec, and
    // then neither the reader nor out has changed.
    const auto [end, ec] = std::from_chars(begin, begin + rest_.size(), out);
    if (ec != std::errc() || end == begin) return false;
    rest_.remove_prefix(static_cast<std::size_t>(end - begin));
    return true;
  }

  // "b" and a block number without leading zeros.
  bool BlockName(int& out) {
    // Works on a copy that is assigned back only on success, so a failed attempt leaves this
    // reader where it was.
    Reader r = *this;
    if (!r.Eat("b") || r.rest_.empty() || r.rest_[0] == '-' || r.rest_[0] == '+') return false;
    // Each block has one spelling: "b0" and "b0 again" pass, "b01" does not. The sign is refused
    // above because Number would take "-1".
    if (r.rest_.size() > 1 && r.rest_[0] == '0' && std::isdigit(r.rest_[1])) return false;
    if (!r.Number(out)) return false;
    *this = r;
    return true;
  }

 private:
  // A view, not a copy: the text read must outlive the reader.
  std::string_view rest_;
};

// Carries no position; Parse puts the file and line number in front of it.
struct LineError {
  std::string what;  // "expected ..., found ..."
};

// Parses the steps of one model, keeping count of the blocks made.
class StepParser {
 public:
  explicit StepParser(Model model) : model_(model) {}

  // The step on line, or the error; noForm is set when no step of this model starts so.
  std::variant<AnyStep, LineError> Parse(std::string_view line, bool& noForm) {
    // When noForm comes back true the returned LineError is empty, so callers must look at noForm
    // before they use the error. Once a line's opening words match a form, noForm stays false and
    // the error says what is wrong within that form.
    noForm = false;
    std::variant<AnyStep, LineError> out = LineError{};
    switch (model_) {
      case Model::kConsensus:
      case Model::kTransitive: out = Voting(line, noForm); break;
      case Model::kBenchmark: out = Bench(line, noForm); break;
      case Model::kSurface: out = Surface(line, noForm); break;
    }
    // Blocks are counted only after the whole line was read, so a faulty line leaves made_ alone
    // and a step's own references are worked out against the blocks that existed before it.
    if (std::holds_alternative<AnyStep>(out)) {
      made_ += std::visit([](const auto& s) { return Makes(s); }, std::get<AnyStep>(out));
    }
    return out;
  }

  // The forms of this model's steps, for an error line.
  std::string Forms() const {
    switch (model_) {
      case Model::kConsensus:
      case Model::kTransitive:
        return "\"add bN under bM\", \"add bN under an unknown parent\", \"add bN again\", "
               "\"add a copy of bN\", \"poll {bN: COUNT, unknown: COUNT, empty: COUNT}\", "
               "\"bN.Accept fails from now on\", \"bN.Reject fails from now on\" or "
               "\"bN decides without failing again\"";
      case Model::kBenchmark:
        return "\"add bN under bM\", \"add bN again\", \"voters A..B vote for bN\" (or \"for an "
               "unknown block\"), \"reorganise to bN\", \"check bN\" (or \"check an unknown "
               "block\") or \"reset\"";
      case Model::kSurface:
        return "\"start\", \"stop\", \"health check\", \"request a block\" or \"clear the flag\"";
    }
    return {};
  }

 private:
  // Callers that read several pieces before failing save the position first and pass it as at, so
  // that the message shows the text from where the piece began.
  static LineError Found(std::string what, std::string_view at) {
    return {"expected " + std::move(what) + ", found " + Quoted(at)};
  }

  // A known block's name, as a back reference.
  std::variant<int, LineError> Known(Reader& r) const {
    const std::string_view at = r.Rest();
    int block = 0;
    if (!r.BlockName(block)) return Found("a block name (b0 is the genesis)", at);
    // Numbers run from 0 to made_ - 1: with three blocks made, b2 is known and b3 is not.
    if (block >= made_) {
      return LineError{"expected a block made so far (b0 to b" + std::to_string(made_ - 1) +
                       "), found the unknown block name b" + std::to_string(block)};
    }
    // The reference is relative to the present made_, so the same name gives another reference
    // after more blocks are made.
    return BackRef(block, made_);
  }

  // The name of the block a step makes: the next number.
  std::optional<LineError> New(Reader& r) const {
    const std::string_view at = r.Rest();
    int block = 0;
    if (!r.BlockName(block)) return Found("a block name", at);
    // Numbers must follow the order of making, because a step stores no number for its new block.
    // With made_ at 3 only b3 is accepted; "add b5 under b0" is refused.
    if (block != made_) {
      return LineError{"expected the new block to be b" + std::to_string(made_) +
                       " (blocks are numbered in the order made), found b" + std::to_string(block)};
    }
    // made_ includes the genesis, so the last block a file can make is b99999.
    if (made_ >= kMaxBlocks) {
      return LineError{"expected at most " + std::to_string(kMaxBlocks) + " blocks, found more"};
    }
    return std::nullopt;
  }

  // Even one trailing space counts as text after the step and is refused.
  static std::optional<LineError> End(const Reader& r, const char* what) {
    if (r.AtEnd()) return std::nullopt;
    return Found(std::string("the end of the line after ") + what, r.Rest());
  }

  std::variant<AnyStep, LineError> Voting(std::string_view line, bool& noForm) {
    Reader r(line);
    Step step;
    // Must be tried before "add ", which begins this form too and would then look for a block name
    // at "a copy of".
    if (r.Eat("add a copy of ")) {
      step.op = Op::kAddCopy;
      const auto ref = Known(r);
      if (const auto* e = std::get_if<LineError>(&ref)) return *e;
      step.ref = std::get<int>(ref);
      if (auto e = End(r, "the block")) return *e;
      return step;
    }
    if (r.Eat("add ")) {
      // "add b2 again" and "add b2 under b1" differ only after the name, and the name must be
      // known in one and new in the other. The probe looks ahead on a copy, so r still stands at
      // the name for Known or New.
      Reader probe = r;
      int block = 0;
      if (probe.BlockName(block) && probe.Eat(" again")) {
        const auto ref = Known(r);
        if (const auto* e = std::get_if<LineError>(&ref)) return *e;
        // The result can be ignored: the probe has already seen these words after the same name.
        r.Eat(" again");
        if (auto e = End(r, "\"again\"")) return *e;
        return Step{.op = Op::kReAdd, .ref = std::get<int>(ref), .votes = {}};
      }
      if (auto e = New(r)) return *e;
      if (!r.Eat(" under ")) return Found("\" under bM\" or \" again\"", r.Rest());
      if (r.Eat("an unknown parent")) {
        if (auto e = End(r, "the parent")) return *e;
        return Step{.op = Op::kAddOrphan, .ref = 0, .votes = {}};
      }
      const auto ref = Known(r);
      if (const auto* e = std::get_if<LineError>(&ref)) return *e;
      if (auto e = End(r, "the parent")) return *e;
      return Step{.op = Op::kAdd, .ref = std::get<int>(ref), .votes = {}};
    }
    if (r.Eat("poll ")) return Poll(r);
    Reader probe = r;
    int block = 0;
    if (probe.BlockName(block)) {
      // The remainder is compared whole, so no separate check for the end of the line is needed. A
      // block name followed by anything else falls through to noForm.
      const std::string_view rest = probe.Rest();
      const struct {
        std::string_view text;
        Op op;
      } forms[] = {{".Accept fails from now on", Op::kFailAccept},
                   {".Reject fails from now on", Op::kFailReject},
                   {" decides without failing again", Op::kHeal}};
      for (const auto& f : forms) {
        if (rest != f.text) continue;
        // Read again from r, since the probe checked only the spelling and Known also checks that
        // the block exists.
        const auto ref = Known(r);
        if (const auto* e = std::get_if<LineError>(&ref)) return *e;
        return Step{.op = f.op, .ref = std::get<int>(ref), .votes = {}};
      }
    }
    noForm = true;
    return LineError{};
  }

  std::variant<AnyStep, LineError> Poll(Reader& r) {
    Step step{.op = Op::kPoll, .ref = 0, .votes = {}};
    if (!r.Eat("{")) return Found("a bag in braces, \"{b1: 2, unknown: 1}\"", r.Rest());
    // "{}" is the empty poll and skips the loop. Inside the loop an element must follow each ", ",
    // so "{b1: 2, }" fails at the closing brace.
    if (!r.Eat("}")) {
      for (;;) {
        Vote v;
        if (r.Eat("unknown")) {
          v.target = kUnknownTarget;
        } else if (r.Eat("empty")) {
          v.target = kEmptyTarget;
        } else {
          const auto ref = Known(r);
          if (const auto* e = std::get_if<LineError>(&ref)) return *e;
          v.target = std::get<int>(ref);
        }
        if (!r.Eat(": ")) return Found("\": COUNT\" after the bag's element", r.Rest());
        // Number takes a minus sign, so counts of zero and below can be written.
        if (!r.Number(v.count)) return Found("a whole number count (64 bits)", r.Rest());
        // Votes keep the order in which they are written, and an element named twice is stored as
        // two votes, not summed here.
        step.votes.push_back(v);
        if (r.Eat("}")) break;
        if (!r.Eat(", ")) return Found("\", \" or \"}\" in the bag", r.Rest());
      }
    }
    if (auto e = End(r, "the bag")) return *e;
    return step;
  }

  // "bN" or the unknown block's words.
  std::variant<int, LineError> Target(Reader& r) const {
    if (r.Eat("an unknown block")) return kUnknownTarget;
    return Known(r);
  }

  std::variant<AnyStep, LineError> Bench(std::string_view line, bool& noForm) {
    Reader r(line);
    if (r.Eat("add ")) {
      Reader probe = r;
      int block = 0;
      if (probe.BlockName(block) && probe.Eat(" again")) {
        const auto ref = Known(r);
        if (const auto* e = std::get_if<LineError>(&ref)) return *e;
        r.Eat(" again");
        if (auto e = End(r, "\"again\"")) return *e;
        return BenchStep{.op = BenchOp::kReAdd, .ref = std::get<int>(ref), .first = 0, .count = 0};
      }
      if (auto e = New(r)) return *e;
      if (!r.Eat(" under ")) return Found("\" under bM\" or \" again\"", r.Rest());
      const auto ref = Known(r);
      if (const auto* e = std::get_if<LineError>(&ref)) return *e;
      if (auto e = End(r, "the parent")) return *e;
      return BenchStep{.op = BenchOp::kAdd, .ref = std::get<int>(ref), .first = 0, .count = 0};
    }
    if (r.Eat("voters ")) {
      int first = 0, last = 0;
      // The condition below may read part of the run before it fails, so the start is kept for the
      // message: "5..2" is shown from the 5.
      const std::string_view at = r.Rest();
      if (!r.Number(first) || !r.Eat("..") || !r.Number(last) || first < 0 || last < first ||
          last > kMaxVoter) {
        return Found("a run of voters A..B with 0 <= A <= B <= " + std::to_string(kMaxVoter), at);
      }
      if (!r.Eat(" vote for ")) return Found("\" vote for bN\"", r.Rest());
      const auto ref = Target(r);
      if (const auto* e = std::get_if<LineError>(&ref)) return *e;
      if (auto e = End(r, "the block")) return *e;
      // Both ends belong to the run, so 0..66 is first 0 and count 67. The bound on last also
      // keeps this sum far from overflow.
      return BenchStep{.op = BenchOp::kVote,
                       .ref = std::get<int>(ref),
                       .first = first,
                       .count = last - first + 1};
    }
    for (const auto& [word, op] :
         {std::pair{"reorganise to ", BenchOp::kReorg}, std::pair{"check ", BenchOp::kCheck}}) {
      if (!r.Eat(word)) continue;
      // Only a check may name the unknown block; reorganising needs one made so far.
      const auto ref = op == BenchOp::kCheck ? Target(r) : Known(r);
      if (const auto* e = std::get_if<LineError>(&ref)) return *e;
      if (auto e = End(r, "the block")) return *e;
      return BenchStep{.op = op, .ref = std::get<int>(ref), .first = 0, .count = 0};
    }
    if (line == "reset") return BenchStep{.op = BenchOp::kReset, .ref = 0, .first = 0, .count = 0};
    noForm = true;
    return LineError{};
  }

  std::variant<AnyStep, LineError> Surface(std::string_view line, bool& noForm) {
    // A line is compared with what Text writes for each operation, so files written by Written
    // read back. An operation left out of this list would be written but not read.
    for (const SurfaceOp op : {SurfaceOp::kStart, SurfaceOp::kStop, SurfaceOp::kHealthCheck,
                               SurfaceOp::kGetBlock, SurfaceOp::kClearFlag}) {
      if (line == Text(SurfaceStep{op}, 0)) return SurfaceStep{op};
    }
    noForm = true;
    return LineError{};
  }

  const Model model_;
  int made_ = 1;  // the genesis
};

// The inverse of ModelName. The match is exact, including case.
std::optional<Model> ModelNamed(std::string_view name) {
  for (const Model m : kModels) {
    if (ModelName(m) == name) return m;
  }
  return std::nullopt;
}

// "model NAME" and, for the transitive engine, "KEY VALUE" pairs.
std::optional<LineError> ModelHeader(std::string_view line, Scenario& s) {
  Reader r(line);
  if (!r.Eat("model ")) {
    return LineError{
        "expected the model line first (\"model consensus\", \"model transitive\", "
        "\"model benchmark\" or \"model surface\"), found " +
        Quoted(line)};
  }
  const std::string_view rest = r.Rest();
  // Without a space find gives npos and substr takes the whole rest, so "model consensus" works as
  // well as a name followed by parameters.
  const std::string_view name = rest.substr(0, rest.find(' '));
  const auto model = ModelNamed(name);
  if (!model) {
    return LineError{"expected a model (consensus, transitive, benchmark or surface), found " +
                     Quoted(name)};
  }
  s.model = *model;
  // Stops before the space, because each parameter pair below begins with its own.
  r.Eat(name);
  if (s.model != Model::kTransitive) {
    if (r.AtEnd()) return std::nullopt;
    return LineError{"expected the end of the line after the model " + std::string(name) +
                     ", which takes no parameters, found " + Quoted(r.Rest())};
  }
  // Pairs may come in any order but once each, and those left out keep the values the Scenario
  // started with. The views point at string literals, so they stay valid.
  std::vector<std::string_view> seen;
  while (!r.AtEnd()) {
    const struct {
      std::string_view key;
      std::int64_t* value;
    } params[] = {{"K", &s.transitive.K},
                  {"AlphaPreference", &s.transitive.AlphaPreference},
                  {"AlphaConfidence", &s.transitive.AlphaConfidence},
                  {"Beta", &s.transitive.Beta}};
    const std::string_view at = r.Rest();
    bool matched = false;
    for (const auto& p : params) {
      if (!r.Eat(" ") || !r.Eat(p.key) || !r.Eat(" ")) {
        // A failed attempt may already have eaten the space or the start of a longer word, so the
        // reader goes back before the next key is tried.
        r = Reader(at);
        continue;
      }
      if (std::find(seen.begin(), seen.end(), p.key) != seen.end()) {
        return LineError{"expected each parameter once, found " + std::string(p.key) + " again"};
      }
      // The invariants hold for thresholds of 1 or more, the explorer's range.
      if (!r.Number(*p.value) || *p.value < 1 || *p.value > (std::int64_t{1} << 31)) {
        return LineError{"expected a whole number from 1 to 2^31 after " + std::string(p.key) +
                         ", found " + Quoted(r.Rest())};
      }
      seen.push_back(p.key);
      matched = true;
      break;
    }
    if (matched) continue;
    // Handled apart from the table because its range differs: a height may be 0, the thresholds
    // may not.
    if (r.Eat(" GenesisHeight ")) {
      if (std::find(seen.begin(), seen.end(), "GenesisHeight") != seen.end()) {
        return LineError{"expected each parameter once, found GenesisHeight again"};
      }
      if (!r.Number(s.transitive.GenesisHeight) || s.transitive.GenesisHeight > (1ull << 62)) {
        return LineError{"expected a genesis height from 0 to 2^62, found " + Quoted(r.Rest())};
      }
      seen.emplace_back("GenesisHeight");
      continue;
    }
    return LineError{
        "expected \" K N\", \" AlphaPreference N\", \" AlphaConfidence N\", \" Beta N\" "
        "or \" GenesisHeight N\" after the model, found " +
        Quoted(at)};
  }
  return std::nullopt;
}

}  // namespace

std::string_view ModelName(Model model) {
  // These names are part of the file format, read by ModelHeader and written by ModelLine;
  // renaming one makes existing files unreadable.
  switch (model) {
    case Model::kConsensus: return "consensus";
    case Model::kTransitive: return "transitive";
    case Model::kBenchmark: return "benchmark";
    case Model::kSurface: return "surface";
  }
  return {};
}

std::string ModelLine(Model model, const TransitiveConfig& c) {
  std::string out = "model " + std::string(ModelName(model));
  if (model != Model::kTransitive) return out;
  // Writes each parameter, defaults too, with the single spaces ModelHeader insists on, for
  // example "model transitive K 1 AlphaPreference 1 AlphaConfidence 1 Beta 1 GenesisHeight 0".
  return out + " K " + std::to_string(c.K) + " AlphaPreference " +
         std::to_string(c.AlphaPreference) + " AlphaConfidence " +
         std::to_string(c.AlphaConfidence) + " Beta " + std::to_string(c.Beta) + " GenesisHeight " +
         std::to_string(c.GenesisHeight);
}

const std::vector<std::string>& StateKeys(Model model) {
  // The keys an expected block may use. They have to match the keys of the states handed to
  // Rewritten and Written, or the files those write would not parse. Being static, the lists
  // outlive any reference returned.
  static const std::vector<std::string> kConsensus{"result", "calls", "blocks", "processing",
                                                   "metrics"};
  static const std::vector<std::string> kTransitive{"result",       "status", "preference",
                                                    "lastAccepted", "tally",  "confidence"};
  static const std::vector<std::string> kBenchmark{"result", "blocks",    "heights",
                                                   "votes",  "finalized", "preferred"};
  static const std::vector<std::string> kSurface{"result", "bootstrapped"};
  switch (model) {
    case Model::kConsensus: return kConsensus;
    case Model::kTransitive: return kTransitive;
    case Model::kBenchmark: return kBenchmark;
    case Model::kSurface: return kSurface;
  }
  return kSurface;
}

Parsed Parse(std::string_view file, std::string_view text) {
  Parsed out;
  Scenario s;
  s.file = std::string(file);
  // Leaves out.scenario unset, so a result holds either an error or a scenario.
  const auto fail = [&](int line, const std::string& what) {
    out.error = s.file + ":" + std::to_string(line) + ": " + what;
    return out;
  };
  if (text.empty()) return fail(1, "expected the model line, found an empty file");
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t nl = text.find('\n', at);
    // Each line is stored once it passes the checks, so the count so far plus one is its number,
    // starting from 1.
    const int number = static_cast<int>(s.lines.size()) + 1;
    const std::string_view line =
        text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    for (const char c : line) {
      const auto u = static_cast<unsigned char>(c);
      if ((u < 0x20 && c != '\t') || u == 0x7f) {
        return fail(number, "expected a line of text, found the control byte " +
                                Quoted(std::string_view(&c, 1)) + " (a binary file?)");
      }
    }
    // Checked after the control bytes, so that a binary file is reported as such and not as
    // truncated.
    if (nl == std::string_view::npos) {
      return fail(number, "expected the last line to end with a newline, found " + Quoted(line) +
                              " (a truncated file?)");
    }
    // Blank and comment lines are kept as well, because Rewritten copies them back.
    s.lines.emplace_back(line);
    at = nl + 1;
  }

  bool haveModel = false;
  std::optional<StepParser> steps;
  // Points into s.steps, which may move its elements when it grows. That cannot happen while a
  // block is open, since lines then go to the block until a blank one resets this pointer.
  ScenarioStep* block = nullptr;  // the step whose expected block is open
  for (std::size_t i = 0; i < s.lines.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    const std::string_view line = s.lines[i];
    const bool blank = line.find_first_not_of(" \t") == std::string_view::npos;
    if (block != nullptr) {
      if (blank) {
        block = nullptr;
        continue;
      }
      // The first ": " splits the line, so a value may contain more of them. A comment placed
      // directly under a block is refused, as "#" starts no key; a blank line must come first.
      const std::size_t colon = line.find(": ");
      const std::string key(line.substr(0, colon == std::string_view::npos ? line.size() : colon));
      const auto& keys = StateKeys(s.model);
      if (colon == std::string_view::npos ||
          std::find(keys.begin(), keys.end(), key) == keys.end()) {
        std::string names;
        for (const std::string& k : keys) names += (names.empty() ? "" : ", ") + k;
        return fail(number, "expected \"KEY: VALUE\" with KEY one of " + names +
                                ", or a blank line ending the expected block, found " +
                                Quoted(line));
      }
      for (const ExpectedLine& e : block->expected) {
        if (e.key == key)
          return fail(number, "expected each key once in a block, found " + key + " again");
      }
      block->expected.push_back(ExpectedLine{number, key, std::string(line.substr(colon + 2))});
      block->blockEnd = number + 1;
      continue;
    }
    if (blank || line.starts_with("#")) continue;
    if (!haveModel) {
      if (auto e = ModelHeader(line, s)) return fail(number, e->what);
      haveModel = true;
      steps.emplace(s.model);
      continue;
    }
    if (line == "----") {
      // Line numbers start at 1, so a blockLine of 0 means the step has no block yet. A step takes
      // one block at most.
      if (s.steps.empty() || s.steps.back().blockLine != 0) {
        return fail(number, "expected a step before the expected block \"----\", found " +
                                std::string(s.steps.empty() ? "none" : "another block"));
      }
      block = &s.steps.back();
      block->blockLine = number;
      block->blockEnd = number + 1;
      continue;
    }
    // Caught before the step parser, which would call it an unknown step.
    if (line.starts_with("model ")) return fail(number, "expected one model line, found a second");
    bool noForm = false;
    auto step = steps->Parse(line, noForm);
    if (noForm) {
      for (const Model other : kModels) {
        bool otherNoForm = false;
        // A fresh parser knows only the genesis, which is enough: "check b7" in a consensus file
        // fails there on the block but still matches a benchmark form, and that alone is asked.
        // Consensus and transitive share one grammar, so neither is tried for the other.
        StepParser probe(other);
        if (other == s.model || ((s.model == Model::kConsensus || s.model == Model::kTransitive) &&
                                 (other == Model::kConsensus || other == Model::kTransitive))) {
          continue;
        }
        (void)probe.Parse(line, otherNoForm);
        if (!otherNoForm) {
          return fail(number, "expected a step of the model " + std::string(ModelName(s.model)) +
                                  ", found a step of the model " + std::string(ModelName(other)) +
                                  ": " + Quoted(line));
        }
      }
      return fail(number, "expected a step of the model " + std::string(ModelName(s.model)) + " (" +
                              steps->Forms() + "), found " + Quoted(line));
    }
    if (const auto* e = std::get_if<LineError>(&step)) return fail(number, e->what);
    s.steps.push_back(ScenarioStep{number, std::get<AnyStep>(step), std::string(line), 0, 0, {}});
  }
  if (!haveModel)
    return fail(static_cast<int>(s.lines.size()), "expected the model line, found none");
  // A file with a model line and no steps gets this far; Unfinished reports it.
  out.scenario = std::move(s);
  return out;
}

std::string Unfinished(const Scenario& s) {
  const auto at = [&](int line) { return s.file + ":" + std::to_string(line) + ": "; };
  // These gaps are kept apart from Parse's errors because a rewrite can fill the blocks in. Steps
  // before the last may go without a block, and an empty string means nothing is lacking.
  for (const ScenarioStep& step : s.steps) {
    if (step.blockLine != 0 && step.expected.empty()) {
      return at(step.blockLine) +
             "expected \"KEY: VALUE\" lines under \"----\", found an empty block (--rewrite "
             "fills it in)";
    }
  }
  if (s.steps.empty()) return at(static_cast<int>(s.lines.size())) + "expected a step, found none";
  if (s.steps.back().blockLine == 0) {
    return at(s.steps.back().line) +
           "expected an expected block (\"----\") after the last step, which every file checks, "
           "found none (--rewrite adds it)";
  }
  return {};
}

namespace {

// "KEY: VALUE\n" for the key; nothing when the state lacks it.
void AppendLine(std::string& out, const std::string& key, const State& state) {
  for (const auto& [k, v] : state) {
    if (k != key) continue;
    out += k;
    out += ": ";
    out += v;
    out += '\n';
  }
}

void AppendState(std::string& out, const State& state) {
  for (const auto& [k, v] : state) {
    out += k;
    out += ": ";
    out += v;
    out += '\n';
  }
}

}  // namespace

std::string Rewritten(const Scenario& s, const std::vector<State>& states) {
  std::string out;
  // An index from 0, while the stored line numbers start at 1. copyTo(n) therefore copies up to
  // and including line n.
  std::size_t next = 0;  // the next line to copy
  const auto copyTo = [&](std::size_t end) {
    for (; next < end && next < s.lines.size(); ++next) out += s.lines[next] + '\n';
  };
  // Stops at the shorter list: when a history broke early, the steps without a state are copied
  // unchanged by the last copyTo.
  for (std::size_t i = 0; i < s.steps.size() && i < states.size(); ++i) {
    const ScenarioStep& step = s.steps[i];
    const bool last = i + 1 == s.steps.size();
    if (step.blockLine == 0) {
      if (!last) continue;
      copyTo(static_cast<std::size_t>(step.line));
      out += "----\n";
      AppendState(out, states[i]);
      // What follows (comments) must not read as part of the block.
      if (next < s.lines.size() && !s.lines[next].empty()) out += '\n';
      continue;
    }
    copyTo(static_cast<std::size_t>(step.blockLine));
    std::string block;
    // Keeps the file's own choice and order of keys, with fresh values. A key the state lacks is
    // dropped, and if that leaves nothing, or the block was empty, the whole state is written.
    for (const ExpectedLine& e : step.expected) AppendLine(block, e.key, states[i]);
    if (block.empty()) AppendState(block, states[i]);
    out += block;
    next = static_cast<std::size_t>(step.blockEnd - 1);
  }
  copyTo(s.lines.size());
  return out;
}

std::string Written(const std::vector<std::string>& comment, Model model,
                    const TransitiveConfig& config, const std::vector<AnyStep>& steps,
                    const std::vector<State>& states) {
  std::string out;
  for (const std::string& c : comment) out += (c.empty() ? "#" : "# " + c) + '\n';
  out += ModelLine(model, config) + '\n';
  int made = 1;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // The blank line also closes the expected block of the step before, without which the next
    // step would be read as one of its keys.
    out += '\n';
    std::visit(
        [&](const auto& s) {
          // Text turns back references into names by the number of blocks made before the step, so
          // made may only grow afterwards.
          out += Text(s, made) + '\n';
          made += Makes(s);
        },
        steps[i]);
    // Steps beyond the known states are written without a block.
    if (i >= states.size()) continue;
    out += "----\n";
    AppendState(out, states[i]);
  }
  return out;
}

}  // namespace lcc::chain::explore
