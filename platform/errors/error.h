// Error results and their operations. Error values are immutable and reference-counted, so
// handles may be copied, compared and dropped on any number of threads at once. Sentinels are
// inline constants made during static initialisation.

#pragma once

#include <concepts>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace lcc {

class Error;

namespace errors {
class Part;
Error New(std::string message);
Error Wrap(std::string message, std::initializer_list<Error> wrapped);
Error Join(std::initializer_list<Part> parts);
}  // namespace errors

// An error result: empty on success. A handle to an immutable error value; copies share the
// value, and two handles compare equal only when they name the same value (identity, as for
// sentinel errors), never by message.
class [[nodiscard]] Error {
 public:
  Error() noexcept = default;

  explicit operator bool() const noexcept { return rep_ != nullptr; }

  // The message; empty for success.
  const std::string& Message() const noexcept;

  // The errors this one wraps directly (none for a plain error).
  std::span<const Error> Wrapped() const noexcept;

  friend bool operator==(const Error& a, const Error& b) noexcept { return a.rep_ == b.rep_; }

 private:
  struct Rep;
  explicit Error(std::shared_ptr<const Rep> rep) noexcept : rep_(std::move(rep)) {}

  friend Error errors::New(std::string message);
  friend Error errors::Wrap(std::string message, std::initializer_list<Error> wrapped);
  friend Error errors::Join(std::initializer_list<errors::Part> parts);

  std::shared_ptr<const Rep> rep_;
};

// A value or an error: what a fallible operation returns. Unpacks as `auto [value, err] = f();`.
// On failure value holds what the operation documents (usually the zero value).
template <typename T>
struct [[nodiscard]] Result {
  T value{};
  Error err;
};

namespace errors {

// A new error value with its own identity.
//   Error New(std::string message);

// A new error with its own message that wraps one or more errors (a "%w" each in the
// message format). Is() matches the new error and, through it, every wrapped one.
//   Error Wrap(std::string message, std::initializer_list<Error> wrapped);

// One piece of a Join message: a text, or an error that gives its message and is wrapped.
// Parts refer to their text or error, so they live only as long as the Join call's arguments.
class Part {
 public:
  // Implicit, so that a braced list of parts reads as the message does.
  template <typename Text>
  requires std::convertible_to<const Text&, std::string_view> Part(const Text& text)
  noexcept : text_(text) {}                                              // NOLINT
  Part(const Error& err) noexcept : text_(err.Message()), err_(&err) {}  // NOLINT

 private:
  friend Error Join(std::initializer_list<Part> parts);
  std::string_view text_;
  const Error* err_ = nullptr;
};

// The parts' texts joined by ": ", wrapping every error part in order: the "context: %w",
// "%w: detail" and "%w: %w" messages.
//   Error Join(std::initializer_list<Part> parts);

// Whether err is target or wraps it, at any depth and through every branch.
bool Is(const Error& err, const Error& target) noexcept;

}  // namespace errors

// Prints the message, or "<nil>" for success, so failures read well in test output.
std::ostream& operator<<(std::ostream& os, const Error& err);

}  // namespace lcc
