/*
 * Checks the scenario format from both sides: in process, through the parser, the writers and a
 * replay on the models, and from outside, by running the harness binary on temporary files.
 * In-process cases pass text to Parse, replay the resulting scenario, and compare what Rewritten
 * makes of the settled states with the expected bytes. The harness cases compare exit status and
 * printed text: 0 for success, 1 for a failed expectation, 2 for refused input. Two environment
 * variables must be set, SCENARIO_DIR for the testdata folder and CHAIN_SCENARIOS for the binary;
 * without them the tests that need them fail at once.
 */
#include "engine/chain/explore/scenario.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>

#include "engine/chain/chaintest/test_block.h"
#include "engine/chain/explore/replay.h"

namespace lcc::chain::explore {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST(ScenarioParse, AMalformedFileIsOneLineNamingTheFileTheLineAndWhatWasExpected) {
  const struct {
    const char* what;
    // A std::string rather than a char pointer, because the binary case holds a NUL byte. Its
    // explicit length of 33 is 16 bytes for the model line, 6 for "add b1", 2 control bytes and 9
    // for " under b0"; a wrong count would cut the text or read past the literal.
    std::string text;
    int line;
    // Only a fragment of the message, so wording around it may change without touching the table.
    const char* says;
  } cases[] = {
      {"empty file", "", 1, "expected the model line"},
      {"no model line", "# only a comment\n", 1, "expected the model line, found none"},
      {"unknown model", "model dag\n", 1, "expected a model (consensus"},
      {"parameters where none are taken", "model consensus Beta 2\n", 1, "takes no parameters"},
      {"a parameter twice", "model transitive Beta 1 Beta 2\n", 1, "Beta again"},
      {"a parameter without a number", "model transitive Beta x\n", 1, "a whole number from 1"},
      {"a threshold of 0", "model transitive AlphaConfidence 0\n", 1, "from 1 to 2^31 after Alpha"},
      {"unknown step", "model consensus\nadd b1 under b0\nfrobnicate b1\n", 3,
       "expected a step of the model consensus (\"add bN under bM\""},
      {"a step of another model", "model consensus\nvoters 0..3 vote for b0\n", 2,
       "found a step of the model benchmark"},
      {"a voting step in a benchmark file", "model benchmark\nadd b1 under b0\npoll {b1: 1}\n", 3,
       "found a step of the model consensus"},
      {"unknown block name", "model transitive\nadd b1 under b0\npoll {b2: 1}\n", 3,
       "expected a block made so far (b0 to b1), found the unknown block name b2"},
      {"new block out of order", "model consensus\nadd b2 under b0\n", 2,
       "expected the new block to be b1"},
      {"malformed bag: no colon", "model consensus\npoll {b0 1}\n", 2, "\": COUNT\""},
      {"malformed bag: not a number", "model consensus\npoll {b0: x}\n", 2, "a whole number count"},
      {"malformed bag: count too large", "model consensus\npoll {b0: 9223372036854775808}\n", 2,
       "a whole number count"},
      {"malformed bag: unclosed", "model consensus\npoll {b0: 1, \n", 2, "a block name"},
      {"malformed bag: no braces", "model consensus\npoll b0: 1\n", 2, "a bag in braces"},
      {"voters backwards", "model benchmark\nvoters 5..2 vote for b0\n", 2, "a run of voters"},
      {"trailing words", "model benchmark\ncheck b0 twice\n", 2, "the end of the line"},
      {"a block with no step", "model consensus\n----\nresult: ok\n", 2,
       "expected a step before the expected block"},
      {"an unknown key", "model consensus\nadd b1 under b0\n----\nstatus: ok\n", 4,
       "KEY one of result, calls, blocks, processing, metrics"},
      {"a key twice", "model surface\nstart\n----\nresult: ok\nresult: ok\n", 5, "result again"},
      {"a second model line", "model surface\nmodel surface\n", 2, "one model line"},
      {"truncated", "model consensus\nadd b1 under b0\npoll {b1:", 3, "(a truncated file?)"},
      {"binary", std::string("model consensus\nadd b1\0\x01 under b0", 33), 2, "a binary file?"},
      {"windows line ends", "model consensus\r\n", 1, "the control byte \"\\x0d\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Parsed p = Parse("f.scenario", c.text);
    EXPECT_FALSE(p.scenario.has_value());
    EXPECT_THAT(p.error, StartsWith("f.scenario:" + std::to_string(c.line) + ": expected "));
    EXPECT_THAT(p.error, HasSubstr(c.says));
    EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
  }
}

// Well formed, but a replay needs more: an empty block, or none after the last step.
TEST(ScenarioParse, AFileMustCheckWhereItEnds) {
  // All three texts parse, so the error has to come from Unfinished. The line is that of the last
  // step in the first case, of the "----" in the second, and of the file's last line in the third,
  // which has no step to point at. The second case gives its last step a filled block, leaving the
  // empty one as the only complaint.
  const struct {
    std::string text;
    int line;
    const char* says;
  } cases[] = {
      {"model surface\nstart\n", 2, "after the last step"},
      {"model surface\nstart\n----\n\nstop\n----\nresult: ok\n", 3, "an empty block"},
      {"model surface\n# nothing\n", 2, "expected a step, found none"},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse("f.scenario", c.text);
    // Has to be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(p.scenario.has_value()) << p.error;
    const std::string err = Unfinished(*p.scenario);
    EXPECT_THAT(err, StartsWith("f.scenario:" + std::to_string(c.line) + ": expected ")) << c.text;
    EXPECT_THAT(err, HasSubstr(c.says));
  }
}

TEST(ScenarioParse, StepsReadBackAsTheExplorerWritesThem) {
  const std::string text =
      "model transitive AlphaConfidence 2 Beta 3 GenesisHeight 7\n"
      "add b1 under b0\n"
      "add b2 under an unknown parent\n"
      "add b3 under b1\n"
      "add b1 again\n"
      "add a copy of b3\n"
      "poll {b3: 2, unknown: -1, empty: 0, b1: 9223372036854775807}\n"
      "poll {}\n"
      "b3.Accept fails from now on\n"
      "b1.Reject fails from now on\n"
      "b3 decides without failing again\n";
  const Parsed p = Parse("f", text);
  ASSERT_TRUE(p.scenario.has_value()) << p.error;
  const Scenario& s = *p.scenario;
  // K and AlphaPreference are absent from the model line and keep their default of 1.
  EXPECT_EQ(s.transitive, (TransitiveConfig{1, 1, 2, 3, 7}));
  // Counts the blocks that exist, starting at 1 for b0, so it is also the number of the next new
  // block.
  int made = 1;
  std::string again = ModelLine(s.model, s.transitive) + "\n";
  for (const ScenarioStep& step : s.steps) {
    // Text needs the count from before the step, so made is raised only afterwards. The first step
    // is written with made = 1 and names its new block b1; raising made first would shift the
    // names.
    again += Text(std::get<Step>(step.step), made) + "\n";
    made += Makes(std::get<Step>(step.step));
  }
  // ModelLine writes out all the parameters, defaults included, so the first line differs from the
  // input and only the text after its newline is compared as written.
  EXPECT_EQ(again,
            "model transitive K 1 AlphaPreference 1 AlphaConfidence 2 Beta 3 GenesisHeight 7\n" +
                text.substr(text.find('\n') + 1));
  // References count back from the newest block.
  EXPECT_EQ(std::get<Step>(s.steps[2].step), (Step{Op::kAdd, 1, {}}));
  // The poll is the sixth step. The two adds before it, "again" and "a copy", bring no new name,
  // so b3 is still the newest block and its reference is 0, with 2 votes. In the third step b2 was
  // the newest, which put b1 at 1.
  EXPECT_EQ(std::get<Step>(s.steps[5].step).votes[0], (Vote{0, 2}));
}

// Binary mode keeps line ends as they are, which the byte-for-byte comparisons rely on. A file
// that can't be opened reads as an empty string, the same as an empty file.
std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every committed file is canonical: rewriting it from the models changes no byte.
TEST(ScenarioFiles, RewritingTheTestdataChangesNothing) {
  const char* dir = std::getenv("SCENARIO_DIR");
  // Stops the test here, because a null pointer can't be made into the path the iterator below
  // needs.
  ASSERT_NE(dir, nullptr) << "SCENARIO_DIR names the testdata folder";
  chaintest::Init();
  int files = 0;
  // Looks at the folder itself and not at its subfolders.
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() != ".scenario") continue;
    ++files;
    SCOPED_TRACE(e.path().string());
    const std::string text = Slurp(e.path());
    const Parsed p = Parse(e.path().string(), text);
    ASSERT_TRUE(p.scenario.has_value()) << p.error;
    EXPECT_EQ(Unfinished(*p.scenario), "");
    const Replayed r = Replay(*p.scenario);
    EXPECT_EQ(r.broke, 0) << r.broken;
    EXPECT_EQ(Rewritten(*p.scenario, Settled(r.model, r.unsettled)), text);
  }
  // Without this, a wrong or empty folder would pass with nothing checked.
  EXPECT_GT(files, 0);
}

TEST(ScenarioRewrite, FillsEmptyBlocksAndTheLastStepKeepingEverythingElse) {
  chaintest::Init();
  // Covers three kinds of block. The one after "start" lists a single key with a wrong value: the
  // value is corrected and no result line is added. The one after "clear the flag" is empty and
  // gets the whole state. "health check" has none and, as the last step, gets a new one. The line
  // of three spaces must survive, so layout isn't normalised.
  const std::string text =
      "# lifecycle\n"
      "model surface\n"
      "start\n"
      "----\n"
      "bootstrapped: false\n"
      "\n"
      "   \n"
      "clear the flag\n"
      "----\n"
      "\n"
      "# and again\n"
      "health check\n";
  const Parsed p = Parse("f", text);
  ASSERT_TRUE(p.scenario.has_value()) << p.error;
  const Replayed r = Replay(*p.scenario);
  ASSERT_EQ(r.broke, 0) << r.broken;
  EXPECT_EQ(Rewritten(*p.scenario, Settled(r.model, r.unsettled)),
            "# lifecycle\n"
            "model surface\n"
            "start\n"
            "----\n"
            "bootstrapped: true\n"
            "\n"
            "   \n"
            "clear the flag\n"
            "----\n"
            "result: ok\n"
            "bootstrapped: false\n"
            "\n"
            "# and again\n"
            "health check\n"
            "----\n"
            "result: healthy true\n"
            "bootstrapped: false\n");
}

// The harness end to end, as CTest and a reader run it.
class Harness : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* exe = std::getenv("CHAIN_SCENARIOS");
    ASSERT_NE(exe, nullptr) << "CHAIN_SCENARIOS names the harness";
    exe_ = exe;
    // The process id keeps test processes running at the same time out of each other's folders.
    dir_ = std::filesystem::temp_directory_path() / ("scenario_test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string File(const std::string& name, const std::string& text) {
    const std::filesystem::path p = dir_ / name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the harness is started on it.
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  // The exit status, and stdout and stderr together.
  std::pair<int, std::string> Run(const std::string& args) {
    // The shell splits args into words, so callers pass flags and paths in one string. Joining
    // stderr to stdout lets a test count every printed line.
    const std::string cmd = exe_ + " " + args + " 2>&1";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    // Reads to the end of output before closing the pipe, so the command isn't cut off while
    // writing. The buffer has no terminator, hence the append by length.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    const int status = ::pclose(pipe);
    // A command that didn't exit normally gives -1, which matches none of the statuses the tests
    // expect.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
  }

  std::string exe_;
  std::filesystem::path dir_;
};

constexpr const char* kPassing =
    "model transitive Beta 2\n"
    "\n"
    "add b1 under b0\n"
    "poll {b1: 1}\n"
    "----\n"
    "result: ok\n"
    "status: b0 accepted, b1 processing\n"
    "confidence: b1 1\n";

TEST_F(Harness, AnEditedLineFailsWithItsPlaceAndRewriteRestoresItByteForByte) {
  std::string edited = kPassing;
  // 13 is the length of "b1 processing".
  edited.replace(edited.find("b1 processing"), 13, "b1 accepted");
  const std::string path = File("t.scenario", edited);
  auto [status, out] = Run(path);
  EXPECT_EQ(status, 1) << out;
  EXPECT_THAT(out, HasSubstr(path + ":7: after step \"poll {b1: 1}\" (line 4): expected "
                                    "\"status: b0 accepted, b1 accepted\", found \"status: b0 "
                                    "accepted, b1 processing\" in the model and the naive model"));

  std::tie(status, out) = Run("--rewrite " + path);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(Slurp(path), kPassing);
  // A second rewrite must find the file already canonical and print nothing.
  std::tie(status, out) = Run("--rewrite " + path);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "") << "nothing to rewrite";
  std::tie(status, out) = Run(path);
  EXPECT_EQ(status, 0) << out;
}

TEST_F(Harness, RefusesBadInputWithOneLineAndExitStatusTwoReplayingNothing) {
  // Comes before the bad file on the command line, so the harness has to check all its files
  // before it replays the first.
  const std::string good = File("good.scenario", kPassing);
  const std::string bad = File("bad.scenario", "model benchmark\npoll {b0: 1}\n");
  const std::string empty = (dir_ / "none").string();
  std::filesystem::create_directories(empty);
  const struct {
    std::string args, says;
  } cases[] = {
      {good + " " + bad, bad + ":2: expected a step of the model benchmark"},
      {bad + " --rewrite", bad + ":2: expected"},
      {(dir_ / "missing.scenario").string(), "missing.scenario:1: expected a readable file"},
      {empty, "expected a folder holding *.scenario files"},
      {"--frobnicate " + good, "unknown flag --frobnicate"},
      {"", "expected a scenario file or folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto [status, out] = Run(c.args);
    EXPECT_EQ(status, 2);
    EXPECT_THAT(out, HasSubstr(c.says));
    // Exactly one newline over both streams, so any report on the good file next to the refusal
    // would fail here.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  }
  EXPECT_EQ(Slurp(bad), "model benchmark\npoll {b0: 1}\n") << "a refused rewrite writes nothing";
}

// A tie between top-voted blocks is decided by the bag's walk, which another process may take
// the other way: an expectation of what it decides is refused, and a rewrite drops it.
TEST_F(Harness, WhatAnOpenOrderDecidesIsNoExpectation) {
  const std::string path = File("tie.scenario",
                                "model consensus\n"
                                "add b1 under b0\n"
                                "add b2 under b0\n"
                                "poll {b1: 2, b2: 2}\n"
                                "----\n"
                                "calls: Accept b1, Reject {b2}\n"
                                "processing: none\n");
  auto [status, out] = Run(path);
  EXPECT_EQ(status, 1) << out;
  EXPECT_THAT(out, HasSubstr(path + ":6: after step \"poll {b1: 2, b2: 2}\" (line 4): expected "
                                    "\"calls\" to follow from the steps alone"));
  EXPECT_THAT(out, Not(HasSubstr(":7:"))) << "processing is none whichever block wins";

  std::tie(status, out) = Run("--rewrite " + path);
  EXPECT_EQ(status, 0) << out;
  // The settled state has no "calls" for this step, so the rewrite drops that line and keeps the
  // other listed key; the keys the block didn't list are not added.
  EXPECT_EQ(Slurp(path),
            "model consensus\n"
            "add b1 under b0\n"
            "add b2 under b0\n"
            "poll {b1: 2, b2: 2}\n"
            "----\n"
            "processing: none\n");
  std::tie(status, out) = Run(path);
  EXPECT_EQ(status, 0) << out;
}

TEST_F(Harness, HelpSaysHowToReviewARewrite) {
  const auto [status, out] = Run("--help");
  EXPECT_EQ(status, 0);
  EXPECT_THAT(out, HasSubstr("--rewrite"));
  EXPECT_THAT(out, HasSubstr("git diff"));
}

}  // namespace
}  // namespace lcc::chain::explore
