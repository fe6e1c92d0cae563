/*
 * Decides which entries are logged and turns the admitted ones into writes. Check runs first and
 * may put a core into the caller's record; Write runs later on the recorded core, encodes into a
 * per-thread buffer and hands the line to the sink. A sampler sits in front of another core and
 * drops entries in Check by counting them in a table it shares with its children.
 */
#include "platform/logging/logcore/core.h"

#include <array>
#include <atomic>
#include <string>
#include <utility>

namespace lcc::logcore {
namespace {

class IOCore final : public Core {
 public:
  IOCore(std::shared_ptr<const Encoder> enc, std::shared_ptr<WriteSyncer> out, Level min)
      : enc_(std::move(enc)), out_(std::move(out)), min_(min) {}

  bool Enabled(Level l) const override { return l >= min_; }

  std::shared_ptr<Core> With(absl::Span<const Field> fields) const override {
    // The child gets its own encoder but the same sink, so parent and child lines end up in one
    // output.
    return std::make_shared<IOCore>(enc_->With(fields), out_, min_);
  }

  void Check(const Entry& ent, CheckedEntry& ce) override {
    // The record keeps a plain pointer to this core, so the core has to stay alive until the
    // record has been written.
    if (Enabled(ent.level)) ce.AddCore(ent, this);
  }

  Error Write(const Entry& ent, absl::Span<const Field> fields) override {
    // One line buffer per thread, taken out while in use so that a sink that logs itself
    // gets a buffer of its own.
    thread_local std::string spare;
    std::string buf = std::move(spare);
    // The reused buffer still holds the line of the previous write on this thread.
    buf.clear();
    enc_->EncodeEntry(ent, fields, buf);
    Error err = out_->Write(buf);
    spare = std::move(buf);
    if (ent.level > Level::kError) (void)out_->Sync();
    return err;
  }

  Error Sync() override { return out_->Sync(); }

 private:
  std::shared_ptr<const Encoder> enc_;
  std::shared_ptr<WriteSyncer> out_;
  Level min_;
};

class NopCore final : public Core {
 public:
  bool Enabled(Level) const override { return false; }
  std::shared_ptr<Core> With(absl::Span<const Field>) const override {
    return std::make_shared<NopCore>();
  }
  void Check(const Entry&, CheckedEntry&) override {}
  Error Write(const Entry&, absl::Span<const Field>) override { return {}; }
  Error Sync() override { return {}; }
};

// Admission counts of one (level, message slot) within the current tick.
struct Counter {
  // End of the current tick in nanoseconds. Zero lets the first entry at or after the epoch open a
  // tick.
  std::atomic<std::int64_t> resetAt{0};
  std::atomic<std::uint64_t> count{0};

  // Counts one entry at time now (nanoseconds) and gives its number within the tick.
  std::uint64_t IncCheckReset(std::int64_t now, std::int64_t tick) {
    std::int64_t resetAfter = resetAt.load();
    // With a tick opened at t and lasting 1s, t+999ms still counts in it, while t+1s exactly opens
    // the next one.
    if (resetAfter > now) return count.fetch_add(1) + 1;
    // Restarted before the new end time is published, so a thread that sees the new time does not
    // add to the old tick's count.
    count.store(1);
    if (!resetAt.compare_exchange_strong(resetAfter, now + tick)) {
      // Another thread started the new tick first; count within it.
      return count.fetch_add(1) + 1;
    }
    return 1;
  }
};

constexpr int kLevels = static_cast<int>(Level::kFatal) - static_cast<int>(Level::kDebug) + 1;
constexpr std::size_t kSlotsPerLevel = 1024;

struct Counters {
  std::array<std::array<Counter, kSlotsPerLevel>, kLevels> slots;

  Counter* Get(Level l, std::string_view msg) {
    const int li = static_cast<int>(l) - static_cast<int>(Level::kDebug);
    // A level outside the table has no counter, and Sampler::Check then passes its entry on
    // unsampled.
    if (li < 0 || li >= kLevels) return nullptr;
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (unsigned char c : msg) {
      h ^= c;
      h *= 16777619u;
    }
    // 1024 is a power of two, so the remainder is the low ten bits of the hash; an empty message
    // leaves 2166136261 unchanged and lands in slot 453.
    return &slots[static_cast<std::size_t>(li)][h % kSlotsPerLevel];
  }
};

class Sampler final : public Core {
 public:
  Sampler(std::shared_ptr<Core> core, std::shared_ptr<Counters> counts, std::int64_t tick,
          std::uint64_t first, std::uint64_t thereafter)
      : core_(std::move(core)),
        counts_(std::move(counts)),
        tick_(tick),
        first_(first),
        thereafter_(thereafter) {}

  bool Enabled(Level l) const override { return core_->Enabled(l); }

  std::shared_ptr<Core> With(absl::Span<const Field> fields) const override {
    return std::make_shared<Sampler>(core_->With(fields), counts_, tick_, first_, thereafter_);
  }

  void Check(const Entry& ent, CheckedEntry& ce) override {
    // Tested before counting, so that entries the inner core would refuse do not use up the tick's
    // admissions.
    if (!Enabled(ent.level)) return;
    if (Counter* c = counts_->Get(ent.level, ent.message)) {
      const std::int64_t now =
          std::chrono::duration_cast<std::chrono::nanoseconds>(ent.time.time_since_epoch()).count();
      const std::uint64_t n = c->IncCheckReset(now, tick_);
      // With first_ 100 and thereafter_ 100, number 150 is dropped (50 % 100 is not 0) and number
      // 200 passes. The zero test has to come first, as it keeps the remainder from dividing by
      // zero.
      if (n > first_ && (thereafter_ == 0 || (n - first_) % thereafter_ != 0)) return;
    }
    // The inner core gets the entry and may add itself to the record, so a later
    // CheckedEntry::Write goes to it without passing through the sampler.
    core_->Check(ent, ce);
  }

  Error Write(const Entry& ent, absl::Span<const Field> fields) override {
    return core_->Write(ent, fields);
  }

  Error Sync() override { return core_->Sync(); }

 private:
  std::shared_ptr<Core> core_;
  std::shared_ptr<Counters> counts_;
  std::int64_t tick_;
  std::uint64_t first_;
  std::uint64_t thereafter_;
};

}  // namespace

std::shared_ptr<Core> NewCore(std::shared_ptr<const Encoder> enc, std::shared_ptr<WriteSyncer> out,
                              Level min) {
  return std::make_shared<IOCore>(std::move(enc), std::move(out), min);
}

std::shared_ptr<Core> NewNopCore() { return std::make_shared<NopCore>(); }

std::shared_ptr<Core> NewSampler(std::shared_ptr<Core> core, std::chrono::nanoseconds tick,
                                 std::uint64_t first, std::uint64_t thereafter) {
  return std::make_shared<Sampler>(std::move(core), std::make_shared<Counters>(), tick.count(),
                                   first, thereafter);
}

}  // namespace lcc::logcore
