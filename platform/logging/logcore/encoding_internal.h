// What the two entry encoders share: JSON text for strings, numbers and fields, and the item
// encoders of a configuration with their defaults. For the encoders' own files only.

#pragma once

#include <absl/types/span.h>

#include <charconv>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/jsontext/json_text.h"
#include "platform/logging/logcore/encoder.h"

namespace lcc::logcore::internal {

using jsontext::AppendJSONString;

template <class T>
void AppendNumber(std::string& out, T v) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

// A float as a JSON value; NaN and the infinities, which JSON has no number for, as strings.
void AppendJSONFloat(std::string& out, double v);

// Appends `,"key":` (without the comma when first is set, clearing it).
void AppendJSONKey(std::string& out, bool& first, std::string_view key);
// Appends f as `,"key":value` in the same way.
void AppendJSONField(std::string& out, bool& first, const EncoderConfig& cfg, const Field& f);
// context, the fields an encoder already adds as `"k":v,...`, followed by fields.
std::string EncodeFields(const EncoderConfig& cfg, std::string context,
                         absl::Span<const Field> fields);

// The item encoders of cfg, or the defaults where it has none.
void EncodeLevel(const EncoderConfig& cfg, Level l, PrimitiveEncoder& enc);
void EncodeTime(const EncoderConfig& cfg, TimePoint t, PrimitiveEncoder& enc);
void EncodeCaller(const EncoderConfig& cfg, const EntryCaller& c, PrimitiveEncoder& enc);

// What both entry encoders keep: their configuration and the fields With added, already
// encoded. Self is the encoder itself, made again by With.
template <class Self>
class ContextEncoder : public Encoder {
 public:
  ContextEncoder(const EncoderConfig& cfg, std::string context)
      : cfg_(cfg), context_(std::move(context)) {}

  std::shared_ptr<const Encoder> With(absl::Span<const Field> fields) const final {
    return std::make_shared<Self>(cfg_, EncodeFields(cfg_, context_, fields));
  }

 protected:
  void EndLine(std::string& out) const {
    out.append(cfg_.lineEnding.empty() ? std::string_view("\n") : cfg_.lineEnding);
  }

  EncoderConfig cfg_;
  std::string context_;
};

}  // namespace lcc::logcore::internal
