// The generic hash set. A Set holds its elements by value and shares nothing with another set,
// so distinct sets may be used on distinct threads; its JSON form compiles only where the codec
// is included.

#pragma once

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors/error.h"

namespace lcc::set {

namespace internal {
// The JSON form, in math/set/set_json.h, so that only its users compile the JSON library.
struct JSONCodec;
}  // namespace internal

// A hash set of elements. Iteration order is the table's and unspecified. Not safe for use from
// several threads at once.
template <std::regular T>
class Set {
 public:
  using value_type = T;
  using const_iterator = typename absl::flat_hash_set<T>::const_iterator;
  using iterator = const_iterator;

  // Inserts each element; one already present stays once.
  template <typename... Elts>
  requires(std::convertible_to<Elts, T>&&...) void Add(Elts&&... elts) {
    (elements.emplace(std::forward<Elts>(elts)), ...);
  }

  void Remove(const T& elt) { elements.erase(elt); }
  void Clear() { elements.clear(); }
  bool Contains(const T& elt) const { return elements.contains(elt); }
  std::int64_t Len() const { return static_cast<std::int64_t>(elements.size()); }

  // Every element once, in iteration order; the vector holds exactly Len elements of room.
  std::vector<T> List() const {
    std::vector<T> out;
    out.reserve(elements.size());
    out.insert(out.end(), elements.begin(), elements.end());
    return out;
  }

  // Union, Intersection and Difference leave both operands unchanged.
  Set Union(const Set& other) const {
    Set out;
    out.elements.reserve(std::max(elements.size(), other.elements.size()));
    out.elements.insert(elements.begin(), elements.end());
    out.elements.insert(other.elements.begin(), other.elements.end());
    return out;
  }

  Set Intersection(const Set& other) const {
    const auto& [smaller, larger] = BySize(*this, other);
    Set out;
    for (const T& elt : smaller.elements) {
      if (larger.Contains(elt)) out.elements.insert(elt);
    }
    return out;
  }

  Set Difference(const Set& other) const {
    Set out;
    for (const T& elt : elements) {
      if (!other.Contains(elt)) out.elements.insert(elt);
    }
    return out;
  }

  bool Equals(const Set& other) const {
    if (elements.size() != other.elements.size()) return false;
    for (const T& elt : elements) {
      if (!other.Contains(elt)) return false;
    }
    return true;
  }

  // Whether any element is in both; an empty set overlaps nothing.
  bool Overlaps(const Set& other) const {
    const auto& [smaller, larger] = BySize(*this, other);
    for (const T& elt : smaller.elements) {
      if (larger.Contains(elt)) return true;
    }
    return false;
  }

  // The first element in iteration order and true; the zero element and false when empty.
  std::pair<T, bool> Peek() const {
    if (elements.empty()) return {T{}, false};
    return {*elements.begin(), true};
  }

  // Like Peek, and the element returned leaves the set.
  std::pair<T, bool> Pop() {
    if (elements.empty()) return {T{}, false};
    auto it = elements.begin();
    std::pair<T, bool> out{*it, true};
    elements.erase(it);
    return out;
  }

  // The two JSON operations need math/set/set_json.h; without it a call does not compile (the
  // codec is an incomplete type).
  //
  // A compact JSON array of the elements' own JSON forms, "[]" when empty. Text, signed 64-bit
  // and double elements come sorted ascending; any other element type in iteration order.
  template <typename Codec = internal::JSONCodec>
  Result<std::string> MarshalJSON() const {
    return Codec::Marshal(*this);
  }

  // Replaces the contents with the members of a JSON array (duplicates collapse; null gives an
  // empty set), each read by the element's own reader from the member's text as written.
  // Malformed JSON, a value that is not an array, or a member the element type cannot read gives
  // an error and leaves the set as it was.
  template <typename Codec = internal::JSONCodec>
  Error UnmarshalJSON(std::string_view data) {
    return Codec::Unmarshal(data, *this);
  }

  const_iterator begin() const { return elements.begin(); }
  const_iterator end() const { return elements.end(); }

  friend bool operator==(const Set& a, const Set& b) { return a.Equals(b); }

 private:
  friend struct internal::JSONCodec;

  static std::pair<const Set&, const Set&> BySize(const Set& a, const Set& b) {
    if (a.elements.size() <= b.elements.size()) return {a, b};
    return {b, a};
  }

  absl::flat_hash_set<T> elements;
};

}  // namespace lcc::set
