/*
 * Compares encoded entries with exact expected text, and for difficult strings and numbers parses
 * the JSON back with an independent library. The fixture supplies one fixed entry and a set of
 * fields; tests alter their own copy and pass it through Encode. Configurations are varied to show
 * how missing keys, missing encoders and added fields change the line.
 */
#include "platform/logging/logcore/encoder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <random>

namespace lcc::logcore {
namespace {

using namespace std::chrono_literals;

// The production settings of the logger package, restated so that this package's tests stand
// alone.
constexpr EncoderConfig kProduction{
    .messageKey = "msg",
    .levelKey = "level",
    .timeKey = "ts",
    .nameKey = "logger",
    .callerKey = "caller",
    .stacktraceKey = "stacktrace",
    .lineEnding = "\n",
    .encodeLevel = LowercaseLevelEncoder,
    .encodeTime = EpochTimeEncoder,
    .encodeDuration = SecondsDurationEncoder,
    .encodeCaller = ShortCallerEncoder,
};

// GoogleTest makes a new fixture object for each test, so changes a test makes to ent do not reach
// the next one.
class EncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pins the process to UTC so that any local-time formatting gives the same text on every
    // machine; tzset makes the C library read the new value.
    setenv("TZ", "UTC", 1);
    tzset();
    ent.level = Level::kInfo;
    ent.time = std::chrono::system_clock::time_point(1710408413589ms);
    ent.message = "hello";
    ent.caller = {.defined = true, .file = "engine/chain/transitive.cpp", .line = 42};
  }

  static std::string Encode(const std::shared_ptr<const Encoder>& enc, const Entry& e,
                            absl::Span<const Field> fields) {
    // EncodeEntry appends, so a fresh string leaves exactly one line to compare.
    std::string out;
    enc->EncodeEntry(e, fields, out);
    return out;
  }

  Entry ent;
  const std::vector<Field> fields{String("k", "v"), Int64("n", -3), Duration("d", 1500ms)};
};

// The time of 1710408413589ms is written in seconds as 1710408413.589, the 1500ms duration as 1.5,
// and the caller path loses its leading engine directory.
TEST_F(EncoderTest, ExactJSONLine) {
  EXPECT_EQ(Encode(NewJSONEncoder(kProduction), ent, fields),
            R"({"level":"info","ts":1710408413.589,"caller":"chain/transitive.cpp:42",)"
            R"("msg":"hello","k":"v","n":-3,"d":1.5})"
            "\n");
}

TEST_F(EncoderTest, ExactConsoleLine) {
  EncoderConfig cfg = kProduction;
  cfg.encodeLevel = CapitalLevelEncoder;
  cfg.encodeTime = ISO8601TimeEncoder;
  EXPECT_EQ(Encode(NewConsoleEncoder(cfg), ent, fields),
            "2024-03-14T09:26:53.589Z\tINFO\tchain/transitive.cpp:42\thello\t"
            R"({"k":"v","n":-3,"d":1.5})"
            "\n");
  // Without fields, caller or time: only what is there, still separated.
  ent.caller = {};
  // The caller key is still set here; the caller is left out because the entry's caller is no
  // longer defined. With the time gone too, the level comes first and has no separator before it.
  cfg.timeKey = "";
  cfg.consoleSeparator = " | ";
  EXPECT_EQ(Encode(NewConsoleEncoder(cfg), ent, {}), "INFO | hello\n");
}

TEST_F(EncoderTest, AddedFieldsComeBeforeTheEntrysAndEveryItemCanBeLeftOut) {
  ent.loggerName = "net.peer";
  ent.caller.function = "lcc::x::F()";
  // The line break and tab show the difference between the encoders: JSON escapes them to stay on
  // one line, the console form writes them as they are.
  ent.stack = "f\n\tx.cpp:1";
  EncoderConfig cfg = kProduction;
  cfg.functionKey = "func";
  // Each With copies the configuration and the encoded context, so the encoders in the middle of
  // the chain may be destroyed at the end of the statement.
  const auto enc = NewJSONEncoder(cfg)->With({Bool("ctx", true)})->With({Uint64("u", 9)});
  EXPECT_EQ(Encode(enc, ent, {String("k", "v")}),
            R"x({"level":"info","ts":1710408413.589,"logger":"net.peer",)x"
            R"x("caller":"chain/transitive.cpp:42","func":"lcc::x::F()","msg":"hello",)x"
            R"x("ctx":true,"u":9,"k":"v","stacktrace":"f\n\tx.cpp:1"})x"
            "\n");
  const EncoderConfig bare{.lineEnding = "\r\n"};
  EXPECT_EQ(Encode(NewJSONEncoder(bare), ent, {}), "{}\r\n");
  // An added field and an entry field must be joined by a single comma, although they are encoded
  // at different times.
  EXPECT_EQ(Encode(NewJSONEncoder(bare)->With({Int64("a", 1)}), ent, {Int64("b", 2)}),
            "{\"a\":1,\"b\":2}\r\n");
  // The entry has no fields of its own here; the context alone is enough to bring out the object.
  EXPECT_EQ(Encode(NewConsoleEncoder(cfg)->With({Bool("ctx", true)}), ent, {}),
            "1710408413.589\tinfo\tnet.peer\tchain/transitive.cpp:42\tlcc::x::F()\thello\t"
            "{\"ctx\":true}\nf\n\tx.cpp:1\n");
}

TEST_F(EncoderTest, EmptyEncodersWriteDefaultForms) {
  const EncoderConfig cfg{.messageKey = "m", .levelKey = "l", .timeKey = "t", .callerKey = "c"};
  // Without encoders both kinds of value become integer nanoseconds: 2s is 2000000000, and
  // 1710408413589ms times 1000000 is 1710408413589000000, for the entry's time and the time field
  // alike.
  EXPECT_EQ(Encode(NewJSONEncoder(cfg), ent, {Duration("d", 2s), Time("at", ent.time)}),
            R"({"l":"info","t":1710408413589000000,"c":"chain/transitive.cpp:42","m":"hello",)"
            R"("d":2000000000,"at":1710408413589000000})"
            "\n");
}

TEST_F(EncoderTest, NumbersJSONCannotHoldAreText) {
  const auto line = Encode(NewJSONEncoder(kProduction), ent,
                           {Float64("nan", std::nan("")), Float64("inf", HUGE_VAL),
                            Float64("ninf", -HUGE_VAL), Float64("x", 0.1)});
  const auto j = nlohmann::json::parse(line);
  EXPECT_EQ(j["nan"], "NaN");
  EXPECT_EQ(j["inf"], "+Inf");
  EXPECT_EQ(j["ninf"], "-Inf");
  // Exact equality holds because std::to_chars writes the shortest text that reads back as the
  // same double.
  EXPECT_EQ(j["x"], 0.1);
}

TEST_F(EncoderTest, AnyTextGivesValidJSON) {
  // Invalid input is replaced byte by byte, not once per sequence: the two overlong bytes give two
  // U+FFFD, the surrogate's three bytes three, and the four bytes beyond the last code point four.
  // The text with a NUL passes its length of 7, since construction from a plain literal would stop
  // after three characters.
  const struct {
    std::string in;
    std::string want;  // the text read back
  } cases[] = {
      {"quote \" backslash \\ slash /", "quote \" backslash \\ slash /"},
      {"\n\r\t\b\f", "\n\r\t\b\f"},
      {std::string("nul\0end", 7), std::string("nul\0end", 7)},
      {"\x01\x1f\x7f", "\x01\x1f\x7f"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xff", "\xEF\xBF\xBD"},
      {"\xC3", "\xEF\xBF\xBD"},                                                  // cut short
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
  };
  for (const auto& c : cases) {
    Entry e = ent;
    e.message = c.in;
    e.loggerName = c.in;
    // Puts the same text through every place that takes free text here: message, logger name, a
    // field of the context as key and value, and a field of the entry.
    const std::string line =
        Encode(NewJSONEncoder(kProduction)->With({String(c.in, c.in)}), e, {String("f", c.in)});
    // Stops the test with the offending line shown; parse would throw instead.
    ASSERT_TRUE(nlohmann::json::accept(line)) << line;
    const auto j = nlohmann::json::parse(line);
    EXPECT_EQ(j["msg"], c.want);
    EXPECT_EQ(j["logger"], c.want);
    EXPECT_EQ(j["f"], c.want);
    // Keys are repaired like values, so the field is found under the repaired text.
    EXPECT_EQ(j[c.want], c.want);
  }
  // And arbitrary bytes.
  std::mt19937 gen(7);
  // The generator has a fixed seed, so a failing string comes up again on the next run. Lengths
  // are 0 to 23, which includes empty messages and keys.
  for (int i = 0; i < 2000; ++i) {
    std::string s(gen() % 24, '\0');
    for (char& ch : s) ch = static_cast<char>(gen());
    Entry e = ent;
    e.message = s;
    const std::string line = Encode(NewJSONEncoder(kProduction), e, {String(s, s)});
    ASSERT_TRUE(nlohmann::json::accept(line)) << line;
  }
}

TEST_F(EncoderTest, CallersOfAnyLengthInShortForm) {
  const EncoderConfig cfg{.callerKey = "c"};
  // Longer than any small fixed buffer for the path would be: the short form comes to 313
  // characters, 300 for the directory, 6 for /x.cpp and 7 for the line number with its colon.
  const std::string longDir(300, 'd');
  const std::string file = "a/" + longDir + "/x.cpp";
  // The caller holds a view, so file has to stay alive until the entry is encoded.
  ent.caller.file = file;
  ent.caller.line = 123456;
  EXPECT_EQ(Encode(NewJSONEncoder(cfg), ent, {}), "{\"c\":\"" + longDir + "/x.cpp:123456\"}\n");
}

TEST(CallerTest, ShortForm) {
  // Covers paths with more than one directory, with one, with none and with just a leading slash,
  // which is kept. A caller that is not defined gives a fixed word instead of a path and line.
  const struct {
    EntryCaller c;
    const char* want;
  } cases[] = {
      {{.defined = true, .file = "platform/logging/logger.cpp", .line = 7}, "logging/logger.cpp:7"},
      {{.defined = true, .file = "log/log.cpp", .line = 1}, "log/log.cpp:1"},
      {{.defined = true, .file = "main.cpp", .line = 3}, "main.cpp:3"},
      {{.defined = true, .file = "/abs.cpp", .line = 3}, "/abs.cpp:3"},
      {{}, "undefined"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.c.TrimmedPath(), c.want);
}

}  // namespace
}  // namespace lcc::logcore
