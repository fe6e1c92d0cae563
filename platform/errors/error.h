// Error results and their operations. Error values are immutable and reference-counted, so
// handles may be copied, compared and dropped on any number of threads at once. Sentinels are
// inline constants made during static initialisation.

#pragma once

#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>

namespace lcc {

class Error;

namespace errors {
Error New(std::string message);
Error Wrap(std::string message, std::initializer_list<Error> wrapped);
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

  std::shared_ptr<const Rep> rep_;
};

namespace errors {

// A new error value with its own identity.
//   Error New(std::string message);

// A new error with its own message that wraps one or more errors (a "%w" each in the
// message format). Is() matches the new error and, through it, every wrapped one.
//   Error Wrap(std::string message, std::initializer_list<Error> wrapped);

// Whether err is target or wraps it, at any depth and through every branch.
bool Is(const Error& err, const Error& target) noexcept;

}  // namespace errors

// Prints the message, or "<nil>" for success, so failures read well in test output.
std::ostream& operator<<(std::ostream& os, const Error& err);

}  // namespace lcc
