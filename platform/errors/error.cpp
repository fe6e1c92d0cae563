/*
 * Builds immutable error values and searches what they wrap. New, Wrap and Join each allocate a
 * fresh Rep, whose address is the error's identity. A Rep holds handles to the errors it wraps, so
 * they live at least as long as it does.
 */
#include "platform/errors/error.h"

#include <ostream>
#include <vector>

namespace lcc {

struct Error::Rep {
  std::string message;
  std::vector<Error> wrapped;
};

const std::string& Error::Message() const noexcept {
  // Success has no Rep, so the returned reference needs a string that outlives the call.
  static const std::string empty;
  return rep_ ? rep_->message : empty;
}

std::span<const Error> Error::Wrapped() const noexcept {
  if (!rep_) return {};
  return rep_->wrapped;
}

namespace errors {

Error New(std::string message) {
  return Error(std::make_shared<const Error::Rep>(Error::Rep{std::move(message), {}}));
}

Error Wrap(std::string message, std::initializer_list<Error> wrapped) {
  return Error(std::make_shared<const Error::Rep>(
      Error::Rep{std::move(message), std::vector<Error>(wrapped)}));
}

Error Join(std::initializer_list<Part> parts) {
  Error::Rep rep;
  for (const Part& part : parts) {
    // The address tells the first part from the rest, so the separator goes only between parts.
    if (&part != parts.begin()) rep.message += ": ";
    rep.message += part.text_;
    if (part.err_) rep.wrapped.push_back(*part.err_);
  }
  return Error(std::make_shared<const Error::Rep>(std::move(rep)));
}

bool Is(const Error& err, const Error& target) noexcept {
  // Success matches only success; an empty handle on one side alone gives false.
  if (!err || !target) return err == target;
  if (err == target) return true;
  // Depth first. The recursion ends because a Rep is complete before a handle to it exists, so no
  // error can wrap itself.
  for (const Error& inner : err.Wrapped()) {
    if (Is(inner, target)) return true;
  }
  return false;
}

}  // namespace errors

std::ostream& operator<<(std::ostream& os, const Error& err) {
  return os << (err ? err.Message() : std::string_view("<nil>"));
}

}  // namespace lcc
