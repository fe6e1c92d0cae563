#include "platform/logging/logcore/encoder.h"

#include <cmath>
#include <memory>
#include <utility>

#include "platform/logging/logcore/encoding.h"

namespace lcc::logcore {
namespace internal {
namespace {

// Puts exactly one JSON value into out, whatever the encoder it is handed to does.
class jsonPrimitive final : public PrimitiveEncoder {
 public:
  explicit jsonPrimitive(std::string& out) : out_(out) {}
  void AppendString(std::string_view v) override {
    if (take()) appendJSONString(out_, v);
  }
  void AppendInt64(std::int64_t v) override {
    if (take()) appendNumber(out_, v);
  }
  void AppendFloat64(double v) override {
    if (take()) appendJSONFloat(out_, v);
  }
  // Writes null if the encoder appended nothing.
  void finish() {
    if (take()) out_ += "null";
  }

 private:
  bool take() { return !std::exchange(used_, true); }
  std::string& out_;
  bool used_ = false;
};

}  // namespace

void appendJSONFloat(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "\"NaN\"";
  } else if (std::isinf(v)) {
    out += v > 0 ? "\"+Inf\"" : "\"-Inf\"";
  } else {
    appendNumber(out, v);
  }
}

void appendJSONKey(std::string& out, bool& first, std::string_view key) {
  if (!std::exchange(first, false)) out += ',';
  appendJSONString(out, key);
  out += ':';
}

void appendJSONField(std::string& out, bool& first, const EncoderConfig& cfg, const Field& f) {
  appendJSONKey(out, first, f.key);
  const Value& v = f.value;
  switch (v.Kind()) {
    case ValueKind::String:
    case ValueKind::Error:
      appendJSONString(out, v.Str());
      return;
    case ValueKind::Int64:
      appendNumber(out, v.Int());
      return;
    case ValueKind::Uint64:
      appendNumber(out, v.Uint());
      return;
    case ValueKind::Float64:
      appendJSONFloat(out, v.Float());
      return;
    case ValueKind::Bool:
      out += v.Bool() ? "true" : "false";
      return;
    case ValueKind::Duration: {
      jsonPrimitive enc(out);
      (cfg.encodeDuration ? cfg.encodeDuration : NanosDurationEncoder)(v.Dur(), enc);
      enc.finish();
      return;
    }
    case ValueKind::Time: {
      jsonPrimitive enc(out);
      encodeTime(cfg, v.Time(), enc);
      enc.finish();
      return;
    }
  }
}

std::string encodeFields(const EncoderConfig& cfg, std::string context,
                         absl::Span<const Field> fields) {
  bool first = context.empty();
  for (const Field& f : fields) appendJSONField(context, first, cfg, f);
  return context;
}

namespace {

class jsonEncoder final : public contextEncoder<jsonEncoder> {
 public:
  using contextEncoder::contextEncoder;

  void EncodeEntry(const Entry& ent, absl::Span<const Field> fields,
                   std::string& out) const override {
    bool first = true;
    out += '{';
    const auto item = [&](std::string_view key, auto&& encode) {
      appendJSONKey(out, first, key);
      jsonPrimitive enc(out);
      encode(enc);
      enc.finish();
    };
    if (!cfg_.levelKey.empty()) {
      item(cfg_.levelKey, [&](PrimitiveEncoder& e) { encodeLevel(cfg_, ent.level, e); });
    }
    if (!cfg_.timeKey.empty()) {
      item(cfg_.timeKey, [&](PrimitiveEncoder& e) { encodeTime(cfg_, ent.time, e); });
    }
    if (!ent.loggerName.empty() && !cfg_.nameKey.empty()) {
      appendJSONKey(out, first, cfg_.nameKey);
      appendJSONString(out, ent.loggerName);
    }
    if (ent.caller.defined) {
      if (!cfg_.callerKey.empty()) {
        item(cfg_.callerKey, [&](PrimitiveEncoder& e) { encodeCaller(cfg_, ent.caller, e); });
      }
      if (!cfg_.functionKey.empty() && !ent.caller.function.empty()) {
        appendJSONKey(out, first, cfg_.functionKey);
        appendJSONString(out, ent.caller.function);
      }
    }
    if (!cfg_.messageKey.empty()) {
      appendJSONKey(out, first, cfg_.messageKey);
      appendJSONString(out, ent.message);
    }
    if (!context_.empty()) {
      if (!std::exchange(first, false)) out += ',';
      out += context_;
    }
    for (const Field& f : fields) appendJSONField(out, first, cfg_, f);
    if (!ent.stack.empty() && !cfg_.stacktraceKey.empty()) {
      appendJSONKey(out, first, cfg_.stacktraceKey);
      appendJSONString(out, ent.stack);
    }
    out += '}';
    endLine(out);
  }
};

}  // namespace
}  // namespace internal

std::shared_ptr<const Encoder> NewJSONEncoder(const EncoderConfig& cfg) {
  return std::make_shared<internal::jsonEncoder>(cfg, std::string());
}

}  // namespace lcc::logcore
