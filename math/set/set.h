#pragma once

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <compare>
#include <concepts>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "math/set/element_json.h"
#include "platform/errors/error.h"

namespace lcc::set {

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
    requires(std::convertible_to<Elts, T> && ...)
  void Add(Elts&&... elts) {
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

  // A compact JSON array of the elements' own JSON forms, "[]" when empty. Text, signed 64-bit
  // and double elements come sorted ascending; any other element type in iteration order.
  Result<std::string> MarshalJSON() const;

  // Replaces the contents with the members of a JSON array (duplicates collapse; null gives an
  // empty set). Malformed JSON, a value that is not an array, or a member the element type cannot
  // read gives an error and leaves the set as it was.
  Error UnmarshalJSON(std::string_view data);

  const_iterator begin() const { return elements.begin(); }
  const_iterator end() const { return elements.end(); }

  friend bool operator==(const Set& a, const Set& b) { return a.Equals(b); }

 private:
  static std::pair<const Set&, const Set&> BySize(const Set& a, const Set& b) {
    if (a.elements.size() <= b.elements.size()) return {a, b};
    return {b, a};
  }

  absl::flat_hash_set<T> elements;
};

namespace detail {

// The element types whose JSON arrays are written sorted.
template <typename T>
inline constexpr bool kSortedJSON = std::same_as<T, std::string> || std::same_as<T, double> ||
                                    (std::signed_integral<T> && sizeof(T) == 8);

// Deeper members are refused: writing a member back out for an element's own reader recurses
// once per level.
inline constexpr int kMaxJSONDepth = 512;

// nlohmann's messages start with a tag such as "[json.exception.parse_error.101] ".
inline std::string JSONErrorText(const std::exception& e) {
  std::string_view text = e.what();
  if (text.starts_with("[json.exception.")) {
    if (const auto end = text.find("] "); end != std::string_view::npos) {
      text.remove_prefix(end + 2);
    }
  }
  return std::string(text);
}

}  // namespace detail

template <std::regular T>
Result<std::string> Set<T>::MarshalJSON() const {
  try {
    std::vector<T> list = List();
    if constexpr (detail::kSortedJSON<T>) {
      // strong_order is a total order for doubles too, so a NaN cannot break the sort.
      std::ranges::sort(list, [](const T& a, const T& b) { return std::strong_order(a, b) < 0; });
    }
    nlohmann::json array = nlohmann::json::array();
    auto& members = array.get_ref<nlohmann::json::array_t&>();
    members.reserve(list.size());
    for (const T& elt : list) {
      if (Error err = ElementJSON<T>::Write(elt, members.emplace_back())) return {"", err};
    }
    return {array.dump(), {}};
  } catch (const nlohmann::json::exception& e) {
    return {"", errors::New("cannot write JSON: " + detail::JSONErrorText(e))};
  } catch (const std::exception& e) {
    return {"", errors::New(std::string("cannot write JSON: ") + e.what())};
  }
}

template <std::regular T>
Error Set<T>::UnmarshalJSON(std::string_view data) {
  try {
    bool tooDeep = false;
    const nlohmann::json::parser_callback_t limitDepth =
        [&tooDeep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
          const bool opens = event == nlohmann::json::parse_event_t::array_start ||
                             event == nlohmann::json::parse_event_t::object_start;
          if (opens && depth >= detail::kMaxJSONDepth) {
            tooDeep = true;
            return false;
          }
          return true;
        };
    const nlohmann::json doc = nlohmann::json::parse(data, limitDepth);
    if (tooDeep) {
      return errors::New("invalid JSON: nested deeper than " +
                         std::to_string(detail::kMaxJSONDepth) + " levels");
    }
    if (!doc.is_null() && !doc.is_array()) {
      return errors::New(std::string("cannot read JSON ") + doc.type_name() + " as an array");
    }
    absl::flat_hash_set<T> fresh;
    fresh.reserve(doc.size());
    for (const nlohmann::json& member : doc) {
      T elt{};
      if (Error err = ElementJSON<T>::Read(member, elt)) return err;
      fresh.insert(std::move(elt));
    }
    elements = std::move(fresh);
    return {};
  } catch (const nlohmann::json::exception& e) {
    return errors::New("invalid JSON: " + detail::JSONErrorText(e));
  } catch (const std::exception& e) {
    return errors::New(std::string("cannot read JSON: ") + e.what());
  }
}

}  // namespace lcc::set
