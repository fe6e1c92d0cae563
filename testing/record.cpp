#include "testing/record.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/jsontext/json_text.h"
#include "testing/write_fully.h"

namespace lcc::testkit {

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
    if (!inString_) {
      inString_ = piece[i] == '"';
      valid += piece[i++];
      continue;
    }
    // Up to the string's end or the reporter's next escape, everything is escaped here.
    const std::size_t stop = std::min(piece.find_first_of("\\\"", i), piece.size());
    jsontext::AppendEscaped(valid, piece.substr(i, stop - i));
    i = stop;
    if (i == piece.size()) break;
    if (piece[i] == '"') inString_ = false;
    const std::size_t kept = piece[i] == '\\' && i + 1 < piece.size() ? 2 : 1;
    valid.append(piece.substr(i, kept));
    i += kept;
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
    ending += "  \"interrupted\": \"" + jsontext::Escaped(why) + "\"\n}\n";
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
