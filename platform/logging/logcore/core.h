// The output cores: a writing core, one that accepts nothing, and a sampling one. Cores are
// shared by pointer among a logger's children and may be called from several threads at once if
// the sink serialises writes; the sampler's counters are atomic but can miscount by a few
// entries when threads meet at a tick boundary.

#pragma once

#include <absl/types/span.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/errors/error.h"
#include "platform/logging/logcore/encoder.h"
#include "platform/logging/logcore/entry.h"
#include "platform/logging/logcore/writer.h"

namespace lcc::logcore {

// The pluggable writing stage of a logger.
class Core {
 public:
  virtual ~Core() = default;

  // Whether entries of this level are accepted.
  virtual bool Enabled(Level l) const = 0;
  // A core that adds fields to every entry it writes.
  virtual std::shared_ptr<Core> With(absl::Span<const Field> fields) const = 0;
  // Admits ent by adding the admitting core to ce (which it makes if absent), or leaves ce as
  // it is.
  virtual void Check(const Entry& ent, CheckedEntry& ce) = 0;
  // Encodes and emits ent with fields.
  virtual ::lcc::Error Write(const Entry& ent, absl::Span<const Field> fields) = 0;
  // Flushes what was written.
  virtual ::lcc::Error Sync() = 0;
};

// The writing core: entries at min or above, encoded by enc, written to out (which must
// serialise concurrent writes itself, see Lock). Entries above the error level are flushed at
// once, since the process may be about to end.
std::shared_ptr<Core> NewCore(std::shared_ptr<const Encoder> enc, std::shared_ptr<WriteSyncer> out,
                              Level min);

// A core that accepts nothing.
std::shared_ptr<Core> NewNopCore();

// The sampling core around core: within each tick, of the entries with the same level and
// message it admits the first `first`, then every `thereafter`-th (none if 0). Counters are
// kept per level in a fixed table indexed by a hash of the message, so messages that share a
// slot are counted together. Children made by With share the counters.
std::shared_ptr<Core> NewSampler(std::shared_ptr<Core> core, std::chrono::nanoseconds tick,
                                 std::uint64_t first, std::uint64_t thereafter);

}  // namespace lcc::logcore
