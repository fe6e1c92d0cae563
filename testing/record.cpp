#include "testing/record.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "testing/write_fully.h"

namespace lcc::testkit {

namespace {

// The length of the valid UTF-8 sequence at the start of s, or 0 when it is not one.
std::size_t Utf8Length(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  std::size_t n = 0;
  unsigned min = 0;
  if (c < 0x80) return 1;
  if (c >= 0xc2 && c <= 0xdf) n = 2, min = 0x80;
  else if (c >= 0xe0 && c <= 0xef) n = 3, min = 0x800;
  else if (c >= 0xf0 && c <= 0xf4) n = 4, min = 0x10000;
  else return 0;
  if (s.size() < n) return 0;
  unsigned cp = c & (0x7f >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xc0) != 0x80) return 0;
    cp = cp << 6 | (b(i) & 0x3f);
  }
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}

void AppendControl(std::string& out, unsigned char c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", c);
  out += buf;
}

}  // namespace

std::string JsonEscape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      AppendControl(out, c);
    } else if (const std::size_t n = Utf8Length(text.substr(i)); n > 1) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    } else if (n == 0) {
      out += "\\ufffd";
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out;
}

Record::Record(int fd, std::string name, std::string_view format)
    : fd_(fd), name_(std::move(name)), format_(format) {}

std::mutex& Record::Lock() {
  static std::mutex lock;
  return lock;
}

void Record::Write(std::string_view piece) {
  std::lock_guard<std::mutex> hold(Lock());
  if (format_ != "json") return WriteLocked(piece);
  // The reporter escapes quotes and a few control characters, not all, and passes bytes
  // through as they are: inside strings, what is left is escaped here.
  std::string valid;
  for (std::size_t i = 0; i < piece.size();) {
    const unsigned char c = static_cast<unsigned char>(piece[i]);
    if (!inString_) {
      inString_ = c == '"';
      valid += static_cast<char>(c);
      ++i;
    } else if (c == '\\' && i + 1 < piece.size()) {
      valid.append(piece.substr(i, 2));
      i += 2;
    } else if (c == '"') {
      inString_ = false;
      valid += '"';
      ++i;
    } else if (c < 0x20) {
      AppendControl(valid, c);
      ++i;
    } else if (const std::size_t n = Utf8Length(piece.substr(i)); n == 0) {
      valid += "\\ufffd";
      ++i;
    } else {
      valid.append(piece.substr(i, n));
      i += n;
    }
  }
  WriteLocked(valid);
}

void Record::WriteLocked(std::string_view piece) {
  if (error_ != 0 || piece.empty()) return;
  // What the tests printed comes first.
  if (fd_ == STDOUT_FILENO && std::fflush(stdout) != 0) {
    error_ = errno != 0 ? errno : EIO;
    return;
  }
  if (format_ == "csv" && csvColumns_ == 0) {
    const std::string_view header = piece.substr(0, piece.find('\n'));
    csvColumns_ = 1 + static_cast<std::size_t>(std::count(header.begin(), header.end(), ','));
  }
  written_ = true;
  error_ = WriteFully(fd_, piece);
}

void Record::Close() {
  std::lock_guard<std::mutex> hold(Lock());
  closed_ = true;
}

void Record::Fail(int error) {
  std::lock_guard<std::mutex> hold(Lock());
  if (error_ == 0) error_ = error;
}

void Record::WriteInterrupted(std::string_view reason) {
  if (closed_) return;
  const std::string why(reason);
  std::string ending;
  if (format_ == "json") {
    // After the context the benchmarks' array is open; each run written is a whole object.
    ending = written_ ? "\n  ],\n" : "{\n  \"benchmarks\": [],\n";
    ending += "  \"interrupted\": \"" + JsonEscape(why) + "\"\n}\n";
  } else if (format_ == "csv") {
    // A row of the header's shape: the name, then the error columns (the 9th and 10th).
    if (csvColumns_ >= 10) {
      ending = "\"(interrupted)\",,,,,,,,true,\"interrupted by " + why + "\"" +
               std::string(csvColumns_ - 10, ',') + "\n";
    }
  } else if (format_ == "console" && written_) {
    ending = "*** interrupted by " + why + "\n";
  } else if (!written_ && interruptedDocument_) {
    ending = interruptedDocument_(why);
  }
  WriteLocked(ending);
  closed_ = true;
}

}  // namespace lcc::testkit
