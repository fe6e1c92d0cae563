/*
 * Turns single items such as a level, a time or a caller into one append on a PrimitiveEncoder.
 * The functions in internal choose between the configured item encoder and a default for a null
 * pointer. Text may sit in a local buffer or a temporary, so an append must be done with its view
 * when it returns.
 */
#include "platform/logging/logcore/encoder.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "platform/logging/logcore/encoding_internal.h"

namespace lcc::logcore {

namespace internal {

void EncodeLevel(const EncoderConfig& cfg, Level l, PrimitiveEncoder& enc) {
  (cfg.encodeLevel ? cfg.encodeLevel : LowercaseLevelEncoder)(l, enc);
}

void EncodeTime(const EncoderConfig& cfg, TimePoint t, PrimitiveEncoder& enc) {
  if (cfg.encodeTime) {
    cfg.encodeTime(t, enc);
  } else {
    enc.AppendInt64(
        std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
  }
}

void EncodeCaller(const EncoderConfig& cfg, const EntryCaller& c, PrimitiveEncoder& enc) {
  (cfg.encodeCaller ? cfg.encodeCaller : ShortCallerEncoder)(c, enc);
}

}  // namespace internal

void LowercaseLevelEncoder(Level l, PrimitiveEncoder& enc) { enc.AppendString(LevelName(l)); }
void CapitalLevelEncoder(Level l, PrimitiveEncoder& enc) { enc.AppendString(CapitalLevelName(l)); }

void EpochTimeEncoder(TimePoint t, PrimitiveEncoder& enc) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch());
  // At present-day values neighbouring doubles lie about 0.24 microseconds apart, so single
  // nanoseconds are lost; the integer default in EncodeTime keeps them.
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
  // The 12 spare bytes hold the colon and the 11 characters of the longest 32-bit number,
  // -2147483648. A file of 148 bytes still fits into 160; one of 149 goes through TrimmedPath, as
  // does an undefined caller.
  if (!c.defined || file.size() + 12 > buf.size()) {
    enc.AppendString(c.TrimmedPath());
    return;
  }
  char* p = std::copy(file.begin(), file.end(), buf.data());
  *p++ = ':';
  p = std::to_chars(p, buf.data() + buf.size(), c.line).ptr;
  enc.AppendString(std::string_view(buf.data(), static_cast<std::size_t>(p - buf.data())));
}

}  // namespace lcc::logcore
