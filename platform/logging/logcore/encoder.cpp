#include "platform/logging/logcore/encoder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace lcc::logcore {
namespace {

// Length of the valid UTF-8 sequence at s[i] (a byte of 0x80 or above), or 0 if invalid.
std::size_t utf8Length(std::string_view s, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = at(i);
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  if (at(i + 1) < lo || at(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  }
  return len;
}

// Bytes that go into a JSON string as they are.
constexpr auto kPlain = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
  return t;
}();

void appendJSONString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    // Runs that need no escaping go in at once.
    std::size_t run = i;
    while (run < s.size() && kPlain[static_cast<unsigned char>(s[run])]) ++run;
    out.append(s.data() + i, run - i);
    i = run;
    if (i == s.size()) break;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t len = utf8Length(s, i);
      if (len == 0) {
        out += "\xEF\xBF\xBD";  // U+FFFD for each byte that is not valid UTF-8
        ++i;
      } else {
        out.append(s.data() + i, len);
        i += len;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default: {
        const char esc[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, sizeof esc);
      }
    }
    ++i;
  }
  out += '"';
}

template <class T>
void appendNumber(std::string& out, T v) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

// A float as a JSON value; NaN and the infinities, which JSON has no number for, as strings.
void appendJSONFloat(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "\"NaN\"";
  } else if (std::isinf(v)) {
    out += v > 0 ? "\"+Inf\"" : "\"-Inf\"";
  } else {
    appendNumber(out, v);
  }
}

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

// Puts each value as one element of a console line, separated from what is already there.
class consolePrimitive final : public PrimitiveEncoder {
 public:
  consolePrimitive(std::string& out, std::string_view sep, bool& first)
      : out_(out), sep_(sep), first_(first) {}
  void AppendString(std::string_view v) override {
    separate();
    out_.append(v);
  }
  void AppendInt64(std::int64_t v) override {
    separate();
    appendNumber(out_, v);
  }
  void AppendFloat64(double v) override {
    separate();
    if (std::isnan(v)) {
      out_ += "NaN";
    } else if (std::isinf(v)) {
      out_ += v > 0 ? "+Inf" : "-Inf";
    } else {
      appendNumber(out_, v);
    }
  }
  void separate() {
    if (!std::exchange(first_, false)) out_.append(sep_);
  }

 private:
  std::string& out_;
  std::string_view sep_;
  bool& first_;
};

void encodeLevel(const EncoderConfig& cfg, Level l, PrimitiveEncoder& enc) {
  (cfg.encodeLevel ? cfg.encodeLevel : LowercaseLevelEncoder)(l, enc);
}

void encodeTime(const EncoderConfig& cfg, TimePoint t, PrimitiveEncoder& enc) {
  if (cfg.encodeTime) {
    cfg.encodeTime(t, enc);
  } else {
    enc.AppendInt64(
        std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
  }
}

void encodeCaller(const EncoderConfig& cfg, const EntryCaller& c, PrimitiveEncoder& enc) {
  (cfg.encodeCaller ? cfg.encodeCaller : ShortCallerEncoder)(c, enc);
}

// Appends `,"key":value` (without the comma when first is set, clearing it).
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

// The fields added by With, already encoded as `"k":v,...`.
std::string encodeFields(const EncoderConfig& cfg, std::string context,
                         absl::Span<const Field> fields) {
  bool first = context.empty();
  for (const Field& f : fields) appendJSONField(context, first, cfg, f);
  return context;
}

class jsonEncoder final : public Encoder {
 public:
  jsonEncoder(const EncoderConfig& cfg, std::string context)
      : cfg_(cfg), context_(std::move(context)) {}

  std::shared_ptr<const Encoder> With(absl::Span<const Field> fields) const override {
    return std::make_shared<jsonEncoder>(cfg_, encodeFields(cfg_, context_, fields));
  }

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
    out.append(cfg_.lineEnding.empty() ? std::string_view("\n") : cfg_.lineEnding);
  }

 private:
  EncoderConfig cfg_;
  std::string context_;
};

class consoleEncoder final : public Encoder {
 public:
  consoleEncoder(const EncoderConfig& cfg, std::string context)
      : cfg_(cfg), context_(std::move(context)) {}

  std::shared_ptr<const Encoder> With(absl::Span<const Field> fields) const override {
    return std::make_shared<consoleEncoder>(cfg_, encodeFields(cfg_, context_, fields));
  }

  void EncodeEntry(const Entry& ent, absl::Span<const Field> fields,
                   std::string& out) const override {
    const std::string_view sep =
        cfg_.consoleSeparator.empty() ? std::string_view("\t") : cfg_.consoleSeparator;
    bool first = true;
    consolePrimitive enc(out, sep, first);
    if (!cfg_.timeKey.empty()) encodeTime(cfg_, ent.time, enc);
    if (!cfg_.levelKey.empty()) encodeLevel(cfg_, ent.level, enc);
    if (!ent.loggerName.empty() && !cfg_.nameKey.empty()) enc.AppendString(ent.loggerName);
    if (ent.caller.defined) {
      if (!cfg_.callerKey.empty()) encodeCaller(cfg_, ent.caller, enc);
      if (!cfg_.functionKey.empty() && !ent.caller.function.empty()) {
        enc.AppendString(ent.caller.function);
      }
    }
    if (!cfg_.messageKey.empty()) enc.AppendString(ent.message);
    if (!context_.empty() || !fields.empty()) {
      enc.separate();
      out += '{';
      out += context_;
      bool firstField = context_.empty();
      for (const Field& f : fields) appendJSONField(out, firstField, cfg_, f);
      out += '}';
    }
    if (!ent.stack.empty() && !cfg_.stacktraceKey.empty()) {
      out += '\n';
      out += ent.stack;
    }
    out.append(cfg_.lineEnding.empty() ? std::string_view("\n") : cfg_.lineEnding);
  }

 private:
  EncoderConfig cfg_;
  std::string context_;
};

}  // namespace

void LowercaseLevelEncoder(Level l, PrimitiveEncoder& enc) { enc.AppendString(LevelName(l)); }
void CapitalLevelEncoder(Level l, PrimitiveEncoder& enc) { enc.AppendString(CapitalLevelName(l)); }

void EpochTimeEncoder(TimePoint t, PrimitiveEncoder& enc) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch());
  enc.AppendFloat64(static_cast<double>(ns.count()) / 1e9);
}

void ISO8601TimeEncoder(TimePoint t, PrimitiveEncoder& enc) {
  std::array<char, 32> buf;
  enc.AppendString(std::string_view(buf.data(), FormatTimeISO8601(t, buf)));
}

void SecondsDurationEncoder(std::chrono::nanoseconds d, PrimitiveEncoder& enc) {
  enc.AppendFloat64(static_cast<double>(d.count()) / 1e9);
}

void NanosDurationEncoder(std::chrono::nanoseconds d, PrimitiveEncoder& enc) {
  enc.AppendInt64(d.count());
}

void StringDurationEncoder(std::chrono::nanoseconds d, PrimitiveEncoder& enc) {
  enc.AppendString(FormatDuration(d));
}

void ShortCallerEncoder(const EntryCaller& c, PrimitiveEncoder& enc) {
  // Made on the stack when it fits, as it nearly always does.
  const std::string_view file = c.TrimmedFile();
  std::array<char, 160> buf;
  if (!c.defined || file.size() + 12 > buf.size()) {
    enc.AppendString(c.TrimmedPath());
    return;
  }
  char* p = std::copy(file.begin(), file.end(), buf.data());
  *p++ = ':';
  p = std::to_chars(p, buf.data() + buf.size(), c.line).ptr;
  enc.AppendString(std::string_view(buf.data(), static_cast<std::size_t>(p - buf.data())));
}

std::shared_ptr<const Encoder> NewJSONEncoder(const EncoderConfig& cfg) {
  return std::make_shared<jsonEncoder>(cfg, std::string());
}

std::shared_ptr<const Encoder> NewConsoleEncoder(const EncoderConfig& cfg) {
  return std::make_shared<consoleEncoder>(cfg, std::string());
}

}  // namespace lcc::logcore
