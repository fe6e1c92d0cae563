/*
 * Maps level values to names and names back to values through one constant table. Printing finds a
 * row by value and falls back to a fixed text. Parsing lets the JSON library decode the input,
 * then compares the result with the upper-case column, ignoring case.
 */
#include "log/level/level.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cctype>

namespace lcc::level {
namespace {

struct Name {
  Level level;
  std::string_view upper;
  std::string_view lower;
};

constexpr std::array<Name, 8> kNames{{
    {Level::kVerbo, "VERBO", "verbo"},
    {Level::kDebug, "DEBUG", "debug"},
    {Level::kTrace, "TRACE", "trace"},
    {Level::kInfo, "INFO", "info"},
    {Level::kWarn, "WARN", "warn"},
    {Level::kError, "ERROR", "error"},
    {Level::kFatal, "FATAL", "fatal"},
    {Level::kOff, "OFF", "off"},
}};

const Name* find(Level l) noexcept {
  for (const Name& n : kNames) {
    if (n.level == l) return &n;
  }
  return nullptr;
}

// The casts matter: std::tolower is undefined for a negative char value.
bool EqualFold(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string_view String(Level l) noexcept {
  const Name* n = find(l);
  return n ? n->upper : "UNKNO";
}

std::string_view LowerString(Level l) noexcept {
  const Name* n = find(l);
  return n ? n->lower : "unkno";
}

std::string MarshalJSON(Level l) { return nlohmann::json(String(l)).dump(); }

::lcc::Error UnmarshalJSON(std::string_view json, Level& out) {
  // With exceptions off, malformed text yields a discarded value whose is_string() is false, so it
  // shares the branch below with valid non-strings such as -6.
  nlohmann::json parsed = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_string()) {
    return errors::Join({"level is not a JSON string", json.substr(0, 64), ErrUnknownLevel});
  }
  const auto& text = parsed.get_ref<const std::string&>();
  // "UNKNO" has no row, so the text MarshalJSON writes for an unnamed level is refused here.
  for (const Name& n : kNames) {
    if (EqualFold(text, n.upper)) {
      out = n.level;
      return {};
    }
  }
  return ErrUnknownLevel;
}

}  // namespace lcc::level
