// The counting bag and the text form of its element types. A Bag holds elements and counts by
// value and shares nothing with another bag; the reference consensus reads a poll's votes from
// one without changing it.

#pragma once

#include <absl/container/flat_hash_map.h>

#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ids/id.h"
#include "math/math/math.h"
#include "math/set/set.h"

namespace lcc::bag {

// How a bag prints its elements: kName is the element type's qualified name, for the header of
// the text form; Text(elt) is one element's text form. Specialise it for other element types.
template <typename T>
struct ElementText;

template <>
struct ElementText<ids::ID> {
  static constexpr std::string_view kName = "ids.ID";
  static std::string Text(const ids::ID& id) { return id.String(); }
};

template <>
struct ElementText<std::string> {
  static constexpr std::string_view kName = "string";
  static const std::string& Text(const std::string& s) { return s; }
};

// A counting multiset with a threshold: for each element the number of times it was added, the
// total of all counts, and the set of elements whose count reached the threshold when they were
// last added or when the threshold last changed. Removing an element leaves that set alone. Table
// order (of List, Mode, Filter, Split and the text form) is unspecified. Not safe for use from
// several threads at once.
template <std::regular T>
class Bag {
 public:
  // Each element's count rises by one, in argument order.
  template <typename... Elts>
  requires(std::convertible_to<const Elts&, const T&>&&...) void Add(const Elts&... elts) {
    (AddCount(elts, 1), ...);
  }

  // Counts of zero or less are dropped.
  void AddCount(const T& elt, std::int64_t count) {
    if (count <= 0) return;
    init();
    const auto [it, added] = counts.try_emplace(elt, 0);
    const std::int64_t oldCount = it->second;
    const std::int64_t totalCount = it->second = math::WrappingAdd(oldCount, count);
    size = math::WrappingAdd(size, count);
    // An element already counted at or above the threshold is in metThreshold: entering it
    // again would change nothing, so the second hash lookup is skipped.
    if (totalCount >= threshold && (added || oldCount < threshold)) metThreshold.Add(elt);
  }

  // 0 for an element that is not in the bag.
  std::int64_t Count(const T& elt) const {
    const auto it = counts.find(elt);
    return it == counts.end() ? 0 : it->second;
  }

  // The total of all counts.
  std::int64_t Len() const { return size; }

  // Every distinct element once, in table order; the vector holds exactly that many of room.
  std::vector<T> List() const {
    std::vector<T> out;
    out.reserve(counts.size());
    for (const auto& [elt, count] : counts) out.push_back(elt);
    return out;
  }

  // The element with the highest count and that count; among equal counts the first met in
  // table order. The zero element and 0 for an empty bag.
  std::pair<T, std::int64_t> Mode() const {
    T mode{};
    std::int64_t modeFreq = 0;
    for (const auto& [elt, count] : counts) {
      if (count > modeFreq) {
        mode = elt;
        modeFreq = count;
      }
    }
    return {mode, modeFreq};
  }

  // The same counts; thresholds are not compared.
  bool Equals(const Bag& other) const {
    if (size != other.size || counts.size() != other.counts.size()) return false;
    for (const auto& [elt, count] : counts) {
      if (other.Count(elt) != count) return false;
    }
    return true;
  }

  // The elements that met the threshold: the bag's own set, not a copy.
  const set::Set<T>& Threshold() const { return metThreshold; }

  // A new threshold rebuilds the set of elements that meet it; the same one changes nothing.
  void SetThreshold(std::int64_t newThreshold) {
    if (newThreshold == threshold) return;
    threshold = newThreshold;
    metThreshold.Clear();
    for (const auto& [elt, count] : counts) {
      if (count >= threshold) metThreshold.Add(elt);
    }
  }

  // A new bag (threshold 0) with the full count of each element the predicate accepts; the
  // predicate sees each distinct element once, in table order.
  template <std::predicate<const T&> F>
  Bag Filter(F&& filterFunc) const {
    Bag out;
    for (const auto& [elt, count] : counts) {
      if (std::invoke(filterFunc, elt)) out.AddCount(elt, count);
    }
    return out;
  }

  // Two new bags (threshold 0): an element's full count goes into bag 1 when the predicate
  // accepts it and into bag 0 otherwise.
  template <std::predicate<const T&> F>
  std::array<Bag, 2> Split(F&& splitFunc) const {
    std::array<Bag, 2> out;
    for (const auto& [elt, count] : counts) {
      out[std::invoke(splitFunc, elt) ? 1 : 0].AddCount(elt, count);
    }
    return out;
  }

  // Deletes the element's count; the set of elements that met the threshold keeps it.
  void Remove(const T& elt) {
    const auto it = counts.find(elt);
    if (it == counts.end()) return;
    size = math::WrappingSub(size, it->second);
    counts.erase(it);
  }

  // The same counts with threshold 0, so every element is in the clone's Threshold.
  Bag Clone() const {
    Bag out;
    for (const auto& [elt, count] : counts) out.AddCount(elt, count);
    return out;
  }

  std::string String() const { return PrefixedString(""); }

  // "Bag[<type>]: (Size = <size>)" and then, per element in table order, a line of the prefix,
  // four spaces, the element's text form, ": " and its count.
  std::string PrefixedString(std::string_view prefix) const {
    std::string out = "Bag[";
    out += ElementText<T>::kName;
    out += "]: (Size = ";
    out += std::to_string(size);
    out += ')';
    for (const auto& [elt, count] : counts) {
      out += '\n';
      out += prefix;
      out += "    ";
      out += ElementText<T>::Text(elt);
      out += ": ";
      out += std::to_string(count);
    }
    return out;
  }

 private:
  // Counts are not guarded against overflow; they wrap rather than being undefined.

  // The counts table is made on the first insertion, with room for 16 elements.
  void init() {
    if (counts.capacity() == 0) counts.reserve(16);
  }

  absl::flat_hash_map<T, std::int64_t> counts;
  std::int64_t size = 0;
  std::int64_t threshold = 0;
  set::Set<T> metThreshold;
};

}  // namespace lcc::bag
