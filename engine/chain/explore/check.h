// The explorers' invariant checks: a requirement that fails ends the current history at a
// numbered step, so that RapidCheck shrinks it and shows where it broke. Call them only inside
// a property (or the exhaustive walk, which catches the same failure), on the thread that runs
// it.

#pragma once

#include <rapidcheck.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ids/id.h"
#include "platform/errors/error.h"

namespace lcc::chain::explore {

// Identifiers in byte order, for the naive models' ordered containers.
struct ByBytes {
  template <typename Id>
  bool operator()(const Id& a, const Id& b) const {
    return a.bytes < b.bytes;
  }
};
using IdSet = std::set<ids::ID, ByBytes>;
template <typename V>
using IdMap = std::map<ids::ID, V, ByBytes>;

// Step 0 stands for the end of a history, where the final state is checked.
inline constexpr int kEnd = 0;

// Ends the history at its step-th step (counting from 1, as the shown history does): what names
// the broken invariant and, where it helps, what was expected and what was found.
[[noreturn]] inline void Fail(int step, const std::string& what) {
  const std::string broken =
      (step == kEnd ? std::string("at the end") : "after step " + std::to_string(step)) + ": " +
      what;
  RC_FAIL(broken);
}

// A requirement's text: a string, or a callable that makes it. The checks run on every state of
// every history, and most texts name blocks and values: a callable is called only when the
// requirement fails, so that a check that holds builds no text. (A structured binding goes into
// such a callable by name, as in [&, &id = id]: clang 14 captures no binding implicitly.)
template <typename What>
std::string Text(const What& what) {
  if constexpr (std::is_invocable_v<const What&>) {
    return what();
  } else {
    return std::string(what);
  }
}

// Fails the history at its step-th step when an invariant does not hold.
template <typename What>
void Require(bool holds, int step, const What& what) {
  if (!holds) [[unlikely]] {
    Fail(step, Text(what));
  }
}

// What a failed requirement said, without the place of the macro that reported it.
inline std::string Broken(const rc::detail::CaseResult& r) {
  const std::string& d = r.description;
  const std::size_t at = d.find("RC_FAIL(broken)");
  if (at == std::string::npos) return d;
  std::size_t from = at + std::string("RC_FAIL(broken)").size();
  while (from < d.size() && d[from] == '\n') ++from;
  return d.substr(from);
}

// A block's name in a shown history (b0 is the genesis), or the identifier itself.
std::string Name(const ids::ID& id);

inline void Show(std::ostream& os, const ids::ID& id) { os << Name(id); }
inline void Show(std::ostream& os, const ids::NodeID& id) { os << id; }
template <typename T>
requires std::is_arithmetic_v<T>
void Show(std::ostream& os, T v) {
  if constexpr (std::is_same_v<T, bool>) {
    os << (v ? "true" : "false");
  } else {
    os << +v;
  }
}
// Codes with a printer of their own (gtest's PrintTo) print as it does.
template <typename T>
requires std::is_enum_v<T>
void Show(std::ostream& os, T v) {
  if constexpr (requires { PrintTo(v, &os); }) {
    PrintTo(v, &os);
  } else {
    os << +static_cast<std::underlying_type_t<T>>(v);
  }
}
inline void Show(std::ostream& os, const std::string& s) { os << '"' << s << '"'; }
template <typename T>
void Show(std::ostream& os, const T* p) {
  os << (p == nullptr ? "none" : "object@") << static_cast<const void*>(p);
}
// Containers of containers: each form may hold any other.
template <typename... T>
void Show(std::ostream& os, const std::tuple<T...>& t);
template <typename Range>
requires requires(const Range& r) { r.begin(); }
void Show(std::ostream& os, const Range& r);
template <typename A, typename B>
void Show(std::ostream& os, const std::pair<A, B>& p) {
  Show(os, p.first);
  os << ": ";
  Show(os, p.second);
}
template <typename... T>
void Show(std::ostream& os, const std::tuple<T...>& t) {
  os << '(';
  const char* sep = "";
  std::apply([&](const auto&... v) { ((os << sep, Show(os, v), sep = ", "), ...); }, t);
  os << ')';
}
template <typename Range>
requires requires(const Range& r) { r.begin(); }
void Show(std::ostream& os, const Range& r) {
  os << '{';
  const char* sep = "";
  for (const auto& v : r) {
    os << sep;
    sep = ", ";
    Show(os, v);
  }
  os << '}';
}

template <typename T>
std::string Shown(const T& v) {
  std::ostringstream os;
  Show(os, v);
  return os.str();
}

// Fails unless found equals expected, naming both.
template <typename T, typename What>
void RequireSame(const T& expected, const T& found, int step, const What& what) {
  if (expected == found) [[likely]] {
    return;
  }
  Fail(step, Text(what) + ": expected " + Shown(expected) + ", found " + Shown(found));
}

inline std::string Said(const Error& err) {
  return err ? "error \"" + err.Message() + "\"" : std::string("success");
}

// Fails unless found is expected itself (or, byMessage, an error with the same message: for
// errors made afresh on every call).
template <typename What>
void RequireSameError(const Error& expected, const Error& found, int step, const What& what,
                      bool byMessage = false) {
  const bool same = byMessage
                        ? (!expected == !found && (!found || expected.Message() == found.Message()))
                        : expected == found;
  if (same) [[likely]] {
    return;
  }
  Fail(step, Text(what) + ": expected " + Said(expected) + ", found " + Said(found) +
                 (byMessage || Said(expected) != Said(found)
                      ? ""
                      : " (another error value with the same message)"));
}

// The keys of table in the order a model walked its own table: those of order first, then the
// rest in key order. A naive model walks where the original leaves the order unspecified.
template <typename Table>
std::vector<typename Table::key_type> InOrder(const Table& table,
                                              const std::vector<typename Table::key_type>& order) {
  std::vector<typename Table::key_type> out;
  std::set<typename Table::key_type, ByBytes> seen;
  for (const auto& k : order) {
    if (table.contains(k) && seen.insert(k).second) out.push_back(k);
  }
  for (const auto& [k, v] : table) {
    if (!seen.contains(k)) out.push_back(k);
  }
  return out;
}

}  // namespace lcc::chain::explore
