/*
 * Provides the sinks that log bytes go to: a mutex wrapper around another sink, a file descriptor
 * writer and an in-memory buffer. Lock and Stderr return them as shared WriteSyncer pointers, so
 * callers can stack one on the other.
 */
#include "platform/logging/logcore/writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lcc::logcore {
namespace {

class LockedWriter final : public WriteSyncer {
 public:
  explicit LockedWriter(std::shared_ptr<WriteSyncer> w) : w_(std::move(w)) {}
  Error Write(std::string_view p) override {
    // Write and Sync share one mutex, so a flush never runs in the middle of a write made through
    // this wrapper.
    std::lock_guard lock(mu_);
    return w_->Write(p);
  }
  Error Sync() override {
    std::lock_guard lock(mu_);
    return w_->Sync();
  }

 private:
  std::mutex mu_;
  std::shared_ptr<WriteSyncer> w_;
};

class FDWriter final : public WriteSyncer {
 public:
  FDWriter(int fd, std::string_view name) : fd_(fd), name_(name) {}
  Error Write(std::string_view p) override {
    while (!p.empty()) {
      const ssize_t n = ::write(fd_, p.data(), p.size());
      if (n < 0) {
        // A signal stopped the call before any byte was written, so the same bytes are tried
        // again.
        if (errno == EINTR) continue;
        return errors::New("write " + std::string(name_) + ": " + std::strerror(errno));
      }
      // write may accept only part of the data; the loop goes on with the rest. Another thread's
      // output can land between two such calls.
      p.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }
  Error Sync() override { return {}; }

 private:
  int fd_;
  // A view, not a copy: the text must outlive the writer, as the literal in Stderr does.
  std::string_view name_;
};

}  // namespace

std::shared_ptr<WriteSyncer> Lock(std::shared_ptr<WriteSyncer> w) {
  return std::make_shared<LockedWriter>(std::move(w));
}

std::shared_ptr<WriteSyncer> Stderr() {
  return std::make_shared<FDWriter>(STDERR_FILENO, "stderr");
}

Error BufferWriter::Write(std::string_view p) {
  std::lock_guard lock(mu_);
  text_.append(p);
  return {};
}

Error BufferWriter::Sync() {
  std::lock_guard lock(mu_);
  ++syncs_;
  return {};
}

std::string BufferWriter::Text() const {
  std::lock_guard lock(mu_);
  return text_;
}

std::vector<std::string> BufferWriter::Lines() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text_.size()) {
    std::size_t end = text_.find('\n', start);
    // Text after the last line feed counts as a line too: "a\nb" gives a and b, as does "a\nb\n".
    if (end == std::string::npos) end = text_.size();
    lines.emplace_back(text_, start, end - start);
    start = end + 1;
  }
  return lines;
}

int BufferWriter::Syncs() const {
  std::lock_guard lock(mu_);
  return syncs_;
}

}  // namespace lcc::logcore
