/*
 * Builds one readable line per entry by appending to a string the caller owns. EncodeEntry decides
 * which items appear, and a ConsolePrimitive on its stack takes their values and puts the
 * separator between them. Both work on the same first flag, so the object of fields, which is
 * appended directly, follows the same separator rule. The encoder itself does not change while it
 * encodes.
 */
#include <cmath>
#include <memory>
#include <utility>

#include "platform/logging/logcore/encoder.h"
#include "platform/logging/logcore/encoding_internal.h"

namespace lcc::logcore {
namespace internal {
namespace {

// Puts each value as one element of a console line, separated from what is already there.
class ConsolePrimitive final : public PrimitiveEncoder {
 public:
  ConsolePrimitive(std::string& out, std::string_view sep, bool& first)
      : out_(out), sep_(sep), first_(first) {}
  void AppendString(std::string_view v) override {
    Separate();
    out_.append(v);
  }
  void AppendInt64(std::int64_t v) override {
    Separate();
    AppendNumber(out_, v);
  }
  void AppendFloat64(double v) override {
    Separate();
    if (std::isnan(v)) {
      out_ += "NaN";
    } else if (std::isinf(v)) {
      out_ += v > 0 ? "+Inf" : "-Inf";
    } else {
      AppendNumber(out_, v);
    }
  }
  void Separate() {
    // Reads and clears the flag in one step: the first element finds true and gets no separator,
    // later ones find false and do.
    if (!std::exchange(first_, false)) out_.append(sep_);
  }

 private:
  std::string& out_;
  std::string_view sep_;
  bool& first_;
};

class ConsoleEncoder final : public ContextEncoder<ConsoleEncoder> {
 public:
  using ContextEncoder::ContextEncoder;

  void EncodeEntry(const Entry& ent, absl::Span<const Field> fields,
                   std::string& out) const override {
    const std::string_view sep =
        cfg_.consoleSeparator.empty() ? std::string_view("\t") : cfg_.consoleSeparator;
    // Tracked apart from out, because the caller's string may already hold text before this line.
    bool first = true;
    ConsolePrimitive enc(out, sep, first);
    if (!cfg_.timeKey.empty()) EncodeTime(cfg_, ent.time, enc);
    if (!cfg_.levelKey.empty()) EncodeLevel(cfg_, ent.level, enc);
    if (!ent.loggerName.empty() && !cfg_.nameKey.empty()) enc.AppendString(ent.loggerName);
    if (ent.caller.defined) {
      if (!cfg_.callerKey.empty()) EncodeCaller(cfg_, ent.caller, enc);
      if (!cfg_.functionKey.empty() && !ent.caller.function.empty()) {
        enc.AppendString(ent.caller.function);
      }
    }
    if (!cfg_.messageKey.empty()) enc.AppendString(ent.message);
    if (!context_.empty() || !fields.empty()) {
      enc.Separate();
      out += '{';
      out += context_;
      // The context carries no leading comma, so the first field needs one exactly when the
      // context is not empty: context "ctx":true with field k gives {"ctx":true,"k":"v"}.
      bool firstField = context_.empty();
      for (const Field& f : fields) AppendJSONField(out, firstField, cfg_, f);
      out += '}';
    }
    if (!ent.stack.empty() && !cfg_.stacktraceKey.empty()) {
      out += '\n';
      out += ent.stack;
    }
    EndLine(out);
  }
};

}  // namespace
}  // namespace internal

std::shared_ptr<const Encoder> NewConsoleEncoder(const EncoderConfig& cfg) {
  return std::make_shared<internal::ConsoleEncoder>(cfg, std::string());
}

}  // namespace lcc::logcore
