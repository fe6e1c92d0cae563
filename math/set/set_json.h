// The JSON form of a Set: Set::MarshalJSON and Set::UnmarshalJSON, for the users that include
// this header. Each member is read by its element's own reader from the member's text as it
// was written, so a reader that refuses an escape refuses it inside a set too.

#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <compare>
#include <concepts>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "math/set/element_json.h"
#include "math/set/set.h"
#include "platform/errors/error.h"

namespace lcc::set::internal {

// The element types whose JSON arrays are written sorted.
template <typename T>
inline constexpr bool kSortedJSON = std::same_as<T, std::string> || std::same_as<T, double> ||
                                    (std::signed_integral<T> && sizeof(T) == 8);

// Deeper documents are refused before any member is read, which bounds the nesting that an
// element's own reader (which may recurse) has to cope with.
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

// Reads a whole document without building it: whether it is valid JSON, how deep it nests,
// what its top-level value is and how many members that value has.
class DocumentShape {
 public:
  using json = nlohmann::json;

  bool null() { return Value("null"); }
  bool boolean(bool) { return Value("boolean"); }
  bool number_integer(json::number_integer_t) { return Value("number"); }
  bool number_unsigned(json::number_unsigned_t) { return Value("number"); }
  bool number_float(json::number_float_t, const json::string_t&) { return Value("number"); }
  bool string(json::string_t&) { return Value("string"); }
  bool binary(json::binary_t&) { return Value("binary"); }
  bool start_object(std::size_t) { return Open("object"); }
  bool key(json::string_t&) { return true; }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open("array"); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t, const std::string&, const json::exception& e) {
    error = JSONErrorText(e);
    return false;
  }

  std::string_view top;  // the type name of the top-level value
  std::size_t members = 0;
  bool tooDeep = false;
  std::string error;  // of malformed JSON

 private:
  bool Value(std::string_view type) {
    if (depth_ == 0) top = type;
    if (depth_ == 1) ++members;
    return true;
  }
  // Reading goes on past the limit, so that malformed JSON is reported as such.
  bool Open(std::string_view type) {
    Value(type);
    if (++depth_ > kMaxJSONDepth) tooDeep = true;
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
};

// Calls each(member) with the text of every member of doc, a valid JSON array, without the
// whitespace around it; stops at the first error and returns it. Validity is what keeps this
// short: only strings and brackets need tracking to find the commas between members.
template <typename Each>
Error ForEachMember(std::string_view doc, Each&& each) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t start = std::string_view::npos;
  std::size_t end = 0;  // one past the last byte of the member so far
  int depth = 0;        // inside the member
  // Only whitespace and a byte order mark come before the array's bracket.
  for (std::size_t i = doc.find('[') + 1; i < doc.size(); ++i) {
    const char c = doc[i];
    if (space(c)) continue;
    if (depth == 0 && (c == ',' || c == ']')) {
      if (start != std::string_view::npos) {
        if (Error err = each(doc.substr(start, end - start))) return err;
      }
      if (c == ']') break;
      start = std::string_view::npos;
      continue;
    }
    if (start == std::string_view::npos) start = i;
    if (c == '"') {
      for (++i; doc[i] != '"'; ++i) {
        if (doc[i] == '\\') ++i;
      }
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      --depth;
    }
    end = i + 1;
  }
  return {};
}

struct JSONCodec {
  template <typename T>
  static Result<std::string> Marshal(const Set<T>& s) {
    try {
      std::vector<T> list = s.List();
      if constexpr (kSortedJSON<T>) {
        // strong_order is a total order for doubles too, so a NaN cannot break the sort.
        std::ranges::sort(
            list, [](const T& a, const T& b) { return std::is_lt(std::strong_order(a, b)); });
      }
      nlohmann::json array = nlohmann::json::array();
      auto& members = array.get_ref<nlohmann::json::array_t&>();
      members.reserve(list.size());
      for (const T& elt : list) {
        if (Error err = ElementJSON<T>::Write(elt, members.emplace_back())) return {"", err};
      }
      return {array.dump(), {}};
    } catch (const nlohmann::json::exception& e) {
      return {"", errors::New("cannot write JSON: " + JSONErrorText(e))};
    } catch (const std::exception& e) {
      return {"", errors::New(std::string("cannot write JSON: ") + e.what())};
    }
  }

  template <typename T>
  static Error Unmarshal(std::string_view data, Set<T>& s) {
    try {
      DocumentShape shape;
      if (!nlohmann::json::sax_parse(data, &shape))
        return errors::New("invalid JSON: " + shape.error);
      if (shape.tooDeep) {
        return errors::New("invalid JSON: nested deeper than " + std::to_string(kMaxJSONDepth) +
                           " levels");
      }
      if (shape.top == "null") {
        s.elements = {};
        return {};
      }
      if (shape.top != "array") {
        return errors::New("cannot read JSON " + std::string(shape.top) + " as an array");
      }
      std::vector<T> list;
      list.reserve(shape.members);
      if (Error err = ForEachMember(data, [&list](std::string_view member) {
            return ElementJSON<T>::Read(member, list.emplace_back());
          })) {
        return err;
      }
      absl::flat_hash_set<T> fresh;
      fresh.reserve(list.size());
      for (T& elt : list) fresh.insert(std::move(elt));
      s.elements = std::move(fresh);
      return {};
    } catch (const nlohmann::json::exception& e) {
      return errors::New("invalid JSON: " + JSONErrorText(e));
    } catch (const std::exception& e) {
      return errors::New(std::string("cannot read JSON: ") + e.what());
    }
  }
};

}  // namespace lcc::set::internal
