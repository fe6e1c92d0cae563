/*
 * Exercises capture, symbolisation and demangling on the test's own live stack. The inlining test
 * captures through two helpers that record the source lines of their calls, then resolves the
 * addresses and compares the innermost frames with those lines. The other tests cover names that
 * do not demangle, early stopping on both sides, and telling program code from library code.
 */
#include "platform/stack/stack.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace lcc::stack {
namespace {

struct Seen {
  std::string function;
  std::string file;
  int line;
};

std::vector<Seen> VisitAll(std::span<const std::uintptr_t> pcs) {
  std::vector<Seen> out;
  VisitFrames(pcs, [&](const Frame& f) {
    // Demangle may return a view into a per-thread buffer that the next frame's call overwrites,
    // so the text is copied at once.
    out.push_back({std::string(Demangle(f.function)), std::string(f.file), f.line});
    return true;
  });
  return out;
}

// Written while the helpers run, so they hold real lines only after OutOfLine has returned.
int captureLine = 0, inlineCallLine = 0;

[[gnu::always_inline]] inline std::size_t ExpandedInLine(std::span<std::uintptr_t> pcs) {
  // The + 1 names the line directly below; a line put between the two breaks the comparison.
  captureLine = __LINE__ + 1;
  return CaptureStack(pcs, 0);
}

[[gnu::noinline]] std::size_t OutOfLine(std::span<std::uintptr_t> pcs) {
  inlineCallLine = __LINE__ + 1;
  std::size_t n = ExpandedInLine(pcs);
  asm volatile("" ::: "memory");  // keeps the call above from being a tail call
  return n;
}

TEST(StackTest, InlinedCallsAreFramesOfTheirOwn) {
  std::array<std::uintptr_t, 64> pcs;
  const std::size_t n = OutOfLine(pcs);
  ASSERT_GT(n, 2u);
  const auto frames = VisitAll(std::span(pcs.data(), n));
  // Frames can outnumber addresses: ExpandedInLine and OutOfLine share one program counter.
  ASSERT_GE(frames.size(), 3u);
  EXPECT_NE(frames[0].function.find("ExpandedInLine"), std::string::npos) << frames[0].function;
  // g++ gives the path from the project root; clang puts its build folder in front.
  EXPECT_TRUE(frames[0].file.ends_with("platform/stack/stack_test.cpp")) << frames[0].file;
  EXPECT_EQ(frames[0].line, captureLine);
  EXPECT_NE(frames[1].function.find("OutOfLine"), std::string::npos) << frames[1].function;
  EXPECT_EQ(frames[1].line, inlineCallLine);
  // g++ gives functions of an unnamed namespace no qualified name in the debug information.
  EXPECT_NE(frames[2].function.find("TestBody"), std::string::npos) << frames[2].function;
  EXPECT_TRUE(frames[2].file.ends_with("platform/stack/stack_test.cpp")) << frames[2].file;
}

TEST(StackTest, DemangleReadsCxxNamesAndLeavesOthers) {
  EXPECT_EQ(Demangle("_ZN3lcc3log10baseLogger4InfoEv"), "lcc::log::baseLogger::Info()");
  EXPECT_EQ(Demangle("main"), "main");
  // The _Z prefix gets this past the early return; the demangler then rejects it and the input
  // comes back.
  EXPECT_EQ(Demangle("_Znot a name"), "_Znot a name");
  EXPECT_EQ(Demangle(""), "");
}

TEST(StackTest, CaptureStopsWhenFullAndVisitWhenAsked) {
  std::array<std::uintptr_t, 2> two;
  EXPECT_EQ(CaptureStack(two, 0), 2u);
  std::array<std::uintptr_t, 64> pcs;
  const std::size_t n = CaptureStack(pcs, 0);
  int visited = 0;
  // The first visit gives 1 < 2 and goes on; the second gives 2 < 2, which is false and stops the
  // walk.
  VisitFrames(std::span(pcs.data(), n), [&](const Frame&) { return ++visited < 2; });
  EXPECT_EQ(visited, 2);
}

TEST(StackTest, SharedLibraryCodeIsNotInTheProgram) {
  std::array<std::uintptr_t, 64> pcs;
  const std::size_t n = CaptureStack(pcs, 0);
  std::vector<bool> in;
  VisitFrames(std::span(pcs.data(), n), [&](const Frame& f) {
    in.push_back(f.inProgram);
    return true;
  });
  // Must stop the test when nothing was visited, since front() needs an element.
  ASSERT_FALSE(in.empty());
  EXPECT_TRUE(in.front());  // this test
  // The C library's start-up code lies outside the program.
  EXPECT_NE(std::find(in.begin(), in.end(), false), in.end());
}

}  // namespace
}  // namespace lcc::stack
