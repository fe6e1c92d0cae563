// The per-element JSON readers and writers that a Set's JSON form is built from. Stateless
// templates: Read and Write touch only the element and the JSON value they are given.

#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/errors/error.h"

namespace lcc::set {

// How one element of a Set is written to and read from JSON: Write fills `out` with the
// element's JSON value; Read fills `elt`, a zero element, from the text of one member of an array
// exactly as it was written (valid JSON, without the whitespace around it), and leaves it as it
// was on error.
//
// Provided below: element types with a JSON form of their own (MarshalJSON and UnmarshalJSON
// members, as ids::ID has), which go through that form; text and numbers, which are plain JSON
// values read strictly (no number from text, no truncated fraction, nothing out of range), with a
// null member leaving the zero element, as the own-form readers do. Other element types
// specialise this template.
template <typename T>
struct ElementJSON;

template <typename T>
concept HasOwnJSON = requires(const T& value, T& target, std::string_view data) {
  { value.MarshalJSON() } -> std::same_as<Result<std::string>>;
  { target.UnmarshalJSON(data) } -> std::same_as<Error>;
};

template <HasOwnJSON T>
struct ElementJSON<T> {
  static Error Write(const T& elt, nlohmann::json& out) {
    auto [text, err] = elt.MarshalJSON();
    if (err) return err;
    out = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (out.is_discarded()) return errors::New("element wrote invalid JSON: " + text);
    return {};
  }

  static Error Read(std::string_view member, T& elt) { return elt.UnmarshalJSON(member); }
};

namespace internal {

// A member already checked to be valid JSON.
inline nlohmann::json ParseMember(std::string_view member) { return nlohmann::json::parse(member); }

inline Error CannotRead(const nlohmann::json& in, std::string_view member, std::string_view as) {
  std::string what = in.type_name();
  if (in.is_number()) what += " " + std::string(member);
  return errors::New("cannot read JSON " + what + " as " + std::string(as));
}

}  // namespace internal

template <>
struct ElementJSON<std::string> {
  static Error Write(const std::string& elt, nlohmann::json& out) {
    out = elt;
    return {};
  }

  static Error Read(std::string_view member, std::string& elt) {
    const nlohmann::json in = internal::ParseMember(member);
    if (in.is_null()) return {};
    if (!in.is_string()) return internal::CannotRead(in, member, "text");
    elt = in.get_ref<const std::string&>();
    return {};
  }
};

// The standard integer types; booleans and character types are not numbers here.
template <typename T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                  !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> &&
                  !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

template <Integer T>
struct ElementJSON<T> {
  static Error Write(const T& elt, nlohmann::json& out) {
    out = elt;
    return {};
  }

  static Error Read(std::string_view member, T& elt) {
    const nlohmann::json in = internal::ParseMember(member);
    if (in.is_null()) return {};
    // nlohmann keeps non-negative integers unsigned and negative ones signed.
    if (in.is_number_unsigned()) {
      if (const auto v = in.get<std::uint64_t>(); std::in_range<T>(v)) {
        elt = static_cast<T>(v);
        return {};
      }
    } else if (in.is_number_integer()) {
      if (const auto v = in.get<std::int64_t>(); std::in_range<T>(v)) {
        elt = static_cast<T>(v);
        return {};
      }
    }
    return internal::CannotRead(in, member,
                                std::string(std::is_signed_v<T> ? "a signed " : "an unsigned ") +
                                    std::to_string(sizeof(T) * 8) + "-bit integer");
  }
};

template <std::floating_point T>
struct ElementJSON<T> {
  static Error Write(const T& elt, nlohmann::json& out) {
    if (std::isnan(elt)) return errors::New("cannot write NaN as JSON");
    if (std::isinf(elt)) {
      return errors::New(elt > 0 ? "cannot write +Inf as JSON" : "cannot write -Inf as JSON");
    }
    out = elt;
    return {};
  }

  static Error Read(std::string_view member, T& elt) {
    const nlohmann::json in = internal::ParseMember(member);
    if (in.is_null()) return {};
    if (in.is_number()) {
      if (const auto v = in.get<double>(); std::abs(v) <= std::numeric_limits<T>::max()) {
        elt = static_cast<T>(v);
        return {};
      }
    }
    return internal::CannotRead(
        in, member, "a " + std::to_string(sizeof(T) * 8) + "-bit floating-point number");
  }
};

}  // namespace lcc::set
