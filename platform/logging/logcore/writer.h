// Byte sinks for log output. Standard error keeps no state but takes no lock, so long lines
// written from several threads may interleave; Lock serialises any sink, and BufferWriter locks
// itself.

#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/error.h"

namespace lcc::logcore {

// A byte sink that can be flushed.
class WriteSyncer {
 public:
  virtual ~WriteSyncer() = default;
  virtual ::lcc::Error Write(std::string_view p) = 0;
  virtual ::lcc::Error Sync() = 0;
};

// Serialises Write and Sync of w with a mutex.
std::shared_ptr<WriteSyncer> Lock(std::shared_ptr<WriteSyncer> w);

// The process's standard error, written without buffering (so Sync has nothing left to flush).
std::shared_ptr<WriteSyncer> Stderr();

// An in-memory sink that keeps everything written, safe for concurrent use.
class BufferWriter final : public WriteSyncer {
 public:
  ::lcc::Error Write(std::string_view p) override;
  ::lcc::Error Sync() override;

  std::string Text() const;
  // The text split at line feeds, without them (no empty last line).
  std::vector<std::string> Lines() const;
  int Syncs() const;

 private:
  mutable std::mutex mu_;
  std::string text_;
  int syncs_ = 0;
};

}  // namespace lcc::logcore
