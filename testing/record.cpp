#include "testing/record.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/jsontext/json_text.h"
#include "testing/command_line.h"
#include "testing/write_fully.h"

namespace lcc::testkit {

namespace {

// The records open now, for a stop or a crash to complete; slots are taken and given back on
// the runner's thread only.
std::atomic<Record*> openRecords[16];

void Register(Record* r) {
  for (auto& slot : openRecords) {
    Record* none = nullptr;
    if (slot.compare_exchange_strong(none, r)) return;
  }
}

void Unregister(Record* r) {
  for (auto& slot : openRecords) {
    Record* self = r;
    slot.compare_exchange_strong(self, nullptr);
  }
}

// The permissions a new file gets: those of the file it replaces, or what creating it would
// give.
mode_t NewFileMode(const struct stat* existing) {
  if (existing) return existing->st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

Record::Record(int fd, std::string name, std::string_view format)
    : Record(fd, std::move(name), format, "", "") {}

Record::Record(int fd, std::string name, std::string_view format, std::string target,
               std::string temporary)
    : fd_(fd),
      name_(std::move(name)),
      format_(format),
      target_(std::move(target)),
      temporary_(std::move(temporary)) {
  Register(this);
}

std::unique_ptr<Record> Record::ToFile(const std::string& path, std::string_view format,
                                       std::string& why) {
  const std::filesystem::path target = ResolvedPath(path);
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    // A FIFO or a device takes the document as it comes; opening a FIFO waits for a reader.
    const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      why = errno == ENXIO ? "a FIFO that no process reads" : std::strerror(errno);
      return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::unique_ptr<Record>(new Record(fd, path, format, "", ""));
  }
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
  std::string temporary = folder + "/." + target.filename().string() + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0 || ::fchmod(fd, NewFileMode(exists ? &st : nullptr)) != 0) {
    why = std::strerror(errno);
    if (fd >= 0) ::close(fd), ::unlink(temporary.c_str());
    return nullptr;
  }
  return std::unique_ptr<Record>(new Record(fd, path, format, target, std::move(temporary)));
}

Record::~Record() {
  Unregister(this);
  if (closed_.load()) return;
  closed_.store(true);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  if (fd_ > STDERR_FILENO) ::close(fd_);
}

std::timed_mutex& Record::Lock() {
  static std::timed_mutex lock;
  return lock;
}

void Record::Write(std::string_view piece) {
  std::lock_guard<std::timed_mutex> hold(Lock());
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
  if (error_ != 0 || piece.empty() || closed_.load()) return;
  // What the tests printed comes first.
  if (fd_ == STDOUT_FILENO && std::fflush(stdout) != 0) return SetError(errno != 0 ? errno : EIO);
  if (format_ == "csv" && csvColumns_ == 0) {
    const std::string_view header = piece.substr(0, piece.find('\n'));
    csvColumns_ = 1 + static_cast<std::size_t>(std::count(header.begin(), header.end(), ','));
  }
  written_ = true;
  if (const int error = Put(piece); error != 0) SetError(error);
}

void Record::SetError(int error) {
  int none = 0;
  error_.compare_exchange_strong(none, error);
  // A reader that went away, or a file past its size limit, stops the run as the signal would
  // have: documents completed, the verdict said.
  if (error == EPIPE) ::kill(::getpid(), SIGPIPE);
  if (error == EFBIG) ::kill(::getpid(), SIGXFSZ);
}

void Record::WriteFrom(int fd) {
  std::string all;
  char buf[1 << 16];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(errno);
    all.append(buf, static_cast<std::size_t>(n));
  }
  Write(all);
}

int Record::Put(std::string_view piece) noexcept {
  writing_.store(true);
  const int error = WriteFully(fd_, piece);
  writing_.store(false);
  return error;
}

void Record::Close() {
  std::lock_guard<std::timed_mutex> hold(Lock());
  Complete();
}

void Record::Complete() noexcept {
  if (closed_.exchange(true)) return;
  if (fd_ <= STDERR_FILENO) return;  // the process's own stream stays open
  // Whatever the file system kept back is reported here, before the rename.
  if (!target_.empty() && error_ == 0 && ::fsync(fd_) != 0 && errno != EINVAL) error_ = errno;
  if (::close(fd_) != 0 && error_ == 0 && errno != EINTR) error_ = errno;
  if (target_.empty()) return;
  if (error_ == 0 && ::rename(temporary_.c_str(), target_.c_str()) != 0) error_ = errno;
  if (error_ != 0) ::unlink(temporary_.c_str());
}

void Record::Fail(int error) {
  std::lock_guard<std::timed_mutex> hold(Lock());
  SetError(error);
}

void Record::PrepareStoppedDocument(std::string head, std::string tail) {
  const int next = stoppedReady_.load() == 0 ? 1 : 0;
  stopped_[next][0] = std::move(head);
  stopped_[next][1] = std::move(tail);
  stoppedReady_.store(next);
}

namespace {

// text escaped for a JSON or CSV string or an XML attribute, written in pieces of fixed size.
int PutEscaped(int fd, std::string_view text, std::string_view format) noexcept {
  char buf[256];
  std::size_t n = 0;
  int error = 0;
  const auto add = [&](std::string_view s) {
    if (n + s.size() > sizeof buf) {
      if (error == 0) error = WriteFully(fd, {buf, n});
      n = 0;
    }
    std::memcpy(buf + n, s.data(), s.size());
    n += s.size();
  };
  for (const char c : text) {
    const bool control = static_cast<unsigned char>(c) < 0x20;
    if (format == "xml") {
      add(c == '&'   ? "&amp;"
          : c == '<' ? "&lt;"
          : c == '>' ? "&gt;"
          : c == '"' ? "&quot;"
          : control  ? " "
                     : std::string_view(&c, 1));
    } else if (format == "csv") {
      add(c == '"' ? "\"\"" : control ? " " : std::string_view(&c, 1));
    } else {
      add(c == '"' ? "\\\"" : c == '\\' ? "\\\\" : control ? " " : std::string_view(&c, 1));
    }
  }
  return error ? error : WriteFully(fd, {buf, n});
}

}  // namespace

void Record::WriteStopped(std::string_view key, std::string_view reason) noexcept {
  if (closed_.load()) return;
  const bool interrupted = key == "interrupted";
  const std::string_view said = interrupted ? "interrupted by " : "crashed: ";
  int error = error_;
  const auto put = [&](std::string_view s) {
    if (error == 0) error = Put(s);
  };
  const auto escaped = [&](std::string_view s, std::string_view format) {
    if (error == 0) error = PutEscaped(fd_, s, format);
  };
  if (format_ == "json") {
    // After the context the benchmarks' array is open; each run written is a whole object.
    put(written_ ? "\n  ],\n  \"" : "{\n  \"benchmarks\": [],\n  \"");
    put(key);
    put("\": \"");
    escaped(reason, "json");
    put("\"\n}\n");
  } else if (format_ == "csv" && csvColumns_ >= 10) {
    // A row of the header's shape: the name, then the error columns (the 9th and 10th).
    put("\"(");
    put(key);
    put(")\",,,,,,,,true,\"");
    put(said);
    escaped(reason, "csv");
    put("\"");
    for (std::size_t c = 10; c < csvColumns_; ++c) put(",");
    put("\n");
  } else if (format_ == "console" && written_) {
    put("*** ");
    put(said);
    put(reason);
    put("\n");
  } else if ((format_ == "tests-xml" || format_ == "tests-json") && !written_) {
    // GoogleTest's report of the tests that ended, with the reason on its root.
    if (const int ready = stoppedReady_.load(); ready < 0) {
      error = ECANCELED;  // nothing prepared that would make it whole
    } else {
      const bool xml = format_ == "tests-xml";
      put(stopped_[ready][0]);
      put(xml ? "" : "\"");
      put(key);
      put(xml ? "=\"" : "\": \"");
      escaped(reason, xml ? "xml" : "json");
      put(xml ? "\"" : "\",");
      put(stopped_[ready][1]);
    }
  } else if (format_ == "profile") {
    error = ECANCELED;  // a profile of part of the run is none
  }
  error_ = error;
  Complete();
}

bool Record::StopAll(std::string_view key, std::string_view reason) noexcept {
  // 0: running, 1: a stop is ending the records, 2: it has.
  static std::atomic<int> stopped{0};
  if (int running = 0; !stopped.compare_exchange_strong(running, 1)) {
    // The records are another stop's (a crash during an interruption, or the other way
    // round): wait for it to end them, within a bound, and leave them to it.
    for (int i = 0; i < 5000 && stopped.load() != 2; ++i) {
      const timespec ms{0, 1000000};
      ::nanosleep(&ms, nullptr);
    }
    return false;
  }
  for (auto& slot : openRecords) {
    Record* r = slot.load();
    // A write that does not return (a reader that stopped reading) keeps its record open.
    if (r && !r->writing_.load()) r->WriteStopped(key, reason);
  }
  stopped.store(2);
  return true;
}

}  // namespace lcc::testkit
