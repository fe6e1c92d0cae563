#include "testing/environment.h"

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

namespace lcc::testkit {

namespace {

struct Bridge {
  std::string_view name;
  std::string_view flagPrefix;  // the flag, up to where the value goes
  bool emptyIsNone = false;     // an empty value asks for nothing
};

constexpr Bridge kBridge[] = {
    {"XML_OUTPUT_FILE", "--gtest_output=xml:", true},
    {"TESTBRIDGE_TEST_ONLY", "--gtest_filter="},
    {"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "--gtest_fail_fast="},
    // The CPU profiler would start itself from it at load time, writing past every check.
    {"CPUPROFILE", "--cpuprofile=", true},
};

// Environment entries ("NAME=value") taken; they stay in memory where the environment had them.
constexpr std::size_t kMaxTaken = 128;
const char* taken[kMaxTaken];
std::size_t takenCount = 0;

bool Takes(std::string_view name) {
  for (const Bridge& b : kBridge) {
    if (b.name == name) return true;
  }
  return IsFlagVariable(name);
}

// Runs before the initialisers of the shared libraries and of the executable's own objects,
// which is where both libraries read their variables, and before environ is set: it is given
// the environment's array. Allocates nothing.
void TakeVariables(int, char**, char** environment) {
  for (char** e = environment; e && *e;) {
    const std::string_view entry = *e;
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos || !Takes(entry.substr(0, eq)) || takenCount == kMaxTaken) {
      ++e;
      continue;
    }
    taken[takenCount++] = *e;
    for (char** f = e; *f; ++f) f[0] = f[1];
  }
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const takeVariables)(int, char**,
                                                                          char**) = TakeVariables;

}  // namespace

std::vector<Variable> TakenVariables() {
  std::vector<Variable> bridge, own;
  for (std::size_t i = 0; i < takenCount; ++i) {
    const std::string_view entry = taken[i];
    const std::size_t eq = entry.find('=');
    const std::string name(entry.substr(0, eq));
    const std::string_view value = entry.substr(eq + 1);
    bool isBridge = false;
    for (const Bridge& b : kBridge) {
      if (b.name != name) continue;
      isBridge = true;
      if (!value.empty() || !b.emptyIsNone) {
        bridge.push_back(
            {name, std::string(value), std::string(b.flagPrefix) + std::string(value)});
      }
    }
    if (isBridge) continue;
    std::string flag = "--" + name + "=" + std::string(value);
    for (std::size_t c = 2; c < 2 + name.size(); ++c) {
      flag[c] = static_cast<char>(std::tolower(static_cast<unsigned char>(flag[c])));
    }
    own.push_back({name, std::string(value), std::move(flag)});
  }
  bridge.insert(bridge.end(), own.begin(), own.end());
  return bridge;
}

}  // namespace lcc::testkit
