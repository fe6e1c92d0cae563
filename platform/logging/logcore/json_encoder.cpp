/*
 * Encodes log entries as JSON objects, appending straight to the caller's string. EncodeEntry
 * writes the configured entry keys, then the context's already encoded fields, then the call's own
 * fields, and last the stack. EncodeFields prepares text in the same form as that context, without
 * braces. A shared first flag decides where commas go, so whatever adds a member must go through
 * AppendJSONKey or update the flag itself.
 */
#include <cmath>
#include <memory>
#include <utility>

#include "platform/logging/logcore/encoder.h"
#include "platform/logging/logcore/encoding_internal.h"

namespace lcc::logcore {
namespace internal {
namespace {

// Puts exactly one JSON value into out, whatever the encoder it is handed to does.
class JSONPrimitive final : public PrimitiveEncoder {
 public:
  // Keeps a reference, so out must outlive this object.
  explicit JSONPrimitive(std::string& out) : out_(out) {}
  void AppendString(std::string_view v) override {
    if (Take()) AppendJSONString(out_, v);
  }
  void AppendInt64(std::int64_t v) override {
    if (Take()) AppendNumber(out_, v);
  }
  void AppendFloat64(double v) override {
    if (Take()) AppendJSONFloat(out_, v);
  }
  // Writes null if the encoder appended nothing.
  void Finish() {
    // Succeeds only if no append came before. The key and colon are already in out by then, so
    // leaving the value out would break the object.
    if (Take()) out_ += "null";
  }

 private:
  // True on the first call only. Later appends are dropped, so a configured encoder that appends
  // twice cannot put two values under one key.
  bool Take() { return !std::exchange(used_, true); }
  std::string& out_;
  bool used_ = false;
};

}  // namespace

void AppendJSONFloat(std::string& out, double v) {
  if (std::isnan(v)) {
    // JSON numbers cannot express NaN or the infinities, so these go out as strings.
    out += "\"NaN\"";
  } else if (std::isinf(v)) {
    out += v > 0 ? "\"+Inf\"" : "\"-Inf\"";
  } else {
    AppendNumber(out, v);
  }
}

void AppendJSONKey(std::string& out, bool& first, std::string_view key) {
  // Reads the old flag and clears it in one step: no comma before the first key, one before each
  // later key. Keys are not compared, so a key given twice appears twice.
  if (!std::exchange(first, false)) out += ',';
  AppendJSONString(out, key);
  out += ':';
}

void AppendJSONField(std::string& out, bool& first, const EncoderConfig& cfg, const Field& f) {
  AppendJSONKey(out, first, f.key);
  const Value& v = f.value;
  switch (v.Kind()) {
    case ValueKind::kString:
    case ValueKind::kError: AppendJSONString(out, v.Str()); return;
    case ValueKind::kInt64: AppendNumber(out, v.Int()); return;
    case ValueKind::kUint64: AppendNumber(out, v.Uint()); return;
    case ValueKind::kFloat64: AppendJSONFloat(out, v.Float()); return;
    case ValueKind::kBool: out += v.Bool() ? "true" : "false"; return;
    case ValueKind::kDuration: {
      JSONPrimitive enc(out);
      (cfg.encodeDuration ? cfg.encodeDuration : NanosDurationEncoder)(v.Dur(), enc);
      enc.Finish();
      return;
    }
    case ValueKind::kTime: {
      JSONPrimitive enc(out);
      EncodeTime(cfg, v.Time(), enc);
      enc.Finish();
      return;
    }
  }
}

std::string EncodeFields(const EncoderConfig& cfg, std::string context,
                         absl::Span<const Field> fields) {
  // A non-empty context already holds members, so the next one needs a comma: "a":1 with b = 2
  // added becomes "a":1,"b":2. Neither end gets a comma, which lets EncodeEntry splice the text in
  // whole.
  bool first = context.empty();
  for (const Field& f : fields) AppendJSONField(context, first, cfg, f);
  return context;
}

namespace {

class JSONEncoder final : public ContextEncoder<JSONEncoder> {
 public:
  using ContextEncoder::ContextEncoder;

  void EncodeEntry(const Entry& ent, absl::Span<const Field> fields,
                   std::string& out) const override {
    bool first = true;
    out += '{';
    // Serves the parts whose form the configuration decides. Plain text parts below skip it and
    // write their string directly.
    const auto item = [&](std::string_view key, auto&& encode) {
      AppendJSONKey(out, first, key);
      JSONPrimitive enc(out);
      encode(enc);
      enc.Finish();
    };
    if (!cfg_.levelKey.empty()) {
      item(cfg_.levelKey, [&](PrimitiveEncoder& e) { EncodeLevel(cfg_, ent.level, e); });
    }
    if (!cfg_.timeKey.empty()) {
      item(cfg_.timeKey, [&](PrimitiveEncoder& e) { EncodeTime(cfg_, ent.time, e); });
    }
    if (!ent.loggerName.empty() && !cfg_.nameKey.empty()) {
      AppendJSONKey(out, first, cfg_.nameKey);
      AppendJSONString(out, ent.loggerName);
    }
    if (ent.caller.defined) {
      if (!cfg_.callerKey.empty()) {
        item(cfg_.callerKey, [&](PrimitiveEncoder& e) { EncodeCaller(cfg_, ent.caller, e); });
      }
      if (!cfg_.functionKey.empty() && !ent.caller.function.empty()) {
        AppendJSONKey(out, first, cfg_.functionKey);
        AppendJSONString(out, ent.caller.function);
      }
    }
    if (!cfg_.messageKey.empty()) {
      AppendJSONKey(out, first, cfg_.messageKey);
      AppendJSONString(out, ent.message);
    }
    if (!context_.empty()) {
      // The context text has no leading comma of its own. The flag is cleared even when no comma
      // is written, so the first field after the context gets one.
      if (!std::exchange(first, false)) out += ',';
      out += context_;
    }
    for (const Field& f : fields) AppendJSONField(out, first, cfg_, f);
    if (!ent.stack.empty() && !cfg_.stacktraceKey.empty()) {
      AppendJSONKey(out, first, cfg_.stacktraceKey);
      AppendJSONString(out, ent.stack);
    }
    out += '}';
    EndLine(out);
  }
};

}  // namespace
}  // namespace internal

std::shared_ptr<const Encoder> NewJSONEncoder(const EncoderConfig& cfg) {
  return std::make_shared<internal::JSONEncoder>(cfg, std::string());
}

}  // namespace lcc::logcore
