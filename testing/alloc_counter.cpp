#include "testing/alloc_counter.h"

#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>

namespace lcc::testkit {

namespace {

// Each thread counts into its own slot with plain (relaxed, non-RMW) stores, so an allocation
// costs a few instructions and no shared cache line. Slots are linked into a list that a
// reader sums under a lock; a thread that ends folds its counts into the retired totals.
struct Slot {
  std::atomic<std::uint64_t> allocs{0};
  std::atomic<std::uint64_t> bytes{0};
  Slot* prev = nullptr;
  Slot* next = nullptr;
  enum : std::uint8_t { kNew, kLinked, kGone } state = kNew;
};

struct Registry {
  std::mutex mu;
  Slot* head = nullptr;
  std::atomic<std::uint64_t> retiredAllocs{0};
  std::atomic<std::uint64_t> retiredBytes{0};
};

// Never destroyed: threads may allocate while the process ends.
Registry& GetRegistry() {
  alignas(Registry) static unsigned char storage[sizeof(Registry)];
  static auto* const r = new (storage) Registry;
  return *r;
}

constinit thread_local Slot tlsSlot;

struct SlotRetirer {
  ~SlotRetirer() {
    Registry& r = GetRegistry();
    std::lock_guard lock(r.mu);
    r.retiredAllocs.fetch_add(tlsSlot.allocs.load(std::memory_order_relaxed),
                              std::memory_order_relaxed);
    r.retiredBytes.fetch_add(tlsSlot.bytes.load(std::memory_order_relaxed),
                             std::memory_order_relaxed);
    if (tlsSlot.prev)
      tlsSlot.prev->next = tlsSlot.next;
    else
      r.head = tlsSlot.next;
    if (tlsSlot.next) tlsSlot.next->prev = tlsSlot.prev;
    tlsSlot.state = Slot::kGone;
  }
};
thread_local SlotRetirer tlsRetirer;

[[gnu::noinline]] void LinkSlot(Slot& s) {
  s.state = Slot::kLinked;  // first, so that allocations made below do not recurse here
  Registry& r = GetRegistry();
  {
    std::lock_guard lock(r.mu);
    s.next = r.head;
    if (r.head) r.head->prev = &s;
    r.head = &s;
  }
  (void)&tlsRetirer;  // arms the retirer for this thread's exit
}

// Sampling for the memory profile: on only inside a reported window, and only when asked.
internal::AllocSampler sampler = nullptr;
double sampleRate = 0;
std::atomic<bool> sampling{false};
thread_local double untilSample = -1;  // bytes until this thread's next sample; < 0: not drawn
thread_local bool inSampler = false;
thread_local std::uint64_t sampleSeed = 0;

// Exponentially distributed, with the rate as mean: samples then fall as a Poisson process
// over the bytes allocated.
double NextSampleDistance() {
  if (sampleSeed == 0) sampleSeed = reinterpret_cast<std::uintptr_t>(&sampleSeed) | 1;
  sampleSeed ^= sampleSeed << 13;
  sampleSeed ^= sampleSeed >> 7;
  sampleSeed ^= sampleSeed << 17;
  const double u = (static_cast<double>(sampleSeed >> 11) + 0.5) / 9007199254740992.0;
  return -std::log(u) * sampleRate;
}

[[gnu::noinline]] void Sample(std::size_t n) noexcept {
  inSampler = true;
  if (untilSample < 0) untilSample = NextSampleDistance();
  untilSample -= static_cast<double>(n);
  if (untilSample < 0) {
    untilSample = NextSampleDistance();
    sampler(n);
  }
  inSampler = false;
}

inline void Count(std::size_t n) noexcept {
  if (sampling.load(std::memory_order_relaxed)) [[unlikely]] {
    if (inSampler) return;
    Sample(n);
  }
  Slot& s = tlsSlot;
  if (s.state != Slot::kLinked) [[unlikely]] {
    if (s.state == Slot::kGone) {
      Registry& r = GetRegistry();
      r.retiredAllocs.fetch_add(1, std::memory_order_relaxed);
      r.retiredBytes.fetch_add(n, std::memory_order_relaxed);
      return;
    }
    LinkSlot(s);
  }
  s.allocs.store(s.allocs.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  s.bytes.store(s.bytes.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}

void* Allocate(std::size_t n) {
  Count(n);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

void* AllocateAligned(std::size_t n, std::align_val_t al) {
  Count(n);
  const auto a = static_cast<std::size_t>(al);
  if (void* p = std::aligned_alloc(a, (n + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}

// The benchmark run whose allocations are being reported, if any. Benchmarks run one at a
// time on the runner's thread.
struct Report {
  benchmark::State* state = nullptr;
  AllocStats start;
};
Report currentReport;

void SetAllocCounters(benchmark::State& state, const AllocStats& start) {
  const AllocStats end = CurrentAllocs();
  const auto iters = static_cast<double>(state.iterations());
  if (iters <= 0) return;
  state.counters["B/op"] = benchmark::Counter(static_cast<double>(end.bytes - start.bytes) / iters);
  state.counters["allocs/op"] =
      benchmark::Counter(static_cast<double>(end.allocs - start.allocs) / iters);
}

}  // namespace

AllocStats CurrentAllocs() {
  Registry& r = GetRegistry();
  std::lock_guard lock(r.mu);
  AllocStats total{r.retiredAllocs.load(std::memory_order_relaxed),
                   r.retiredBytes.load(std::memory_order_relaxed)};
  for (Slot* s = r.head; s; s = s->next) {
    total.allocs += s->allocs.load(std::memory_order_relaxed);
    total.bytes += s->bytes.load(std::memory_order_relaxed);
  }
  return total;
}

void WarmTimerClocks() {
  for (const clockid_t id : {CLOCK_THREAD_CPUTIME_ID, CLOCK_PROCESS_CPUTIME_ID, CLOCK_MONOTONIC}) {
    timespec t;
    clock_gettime(id, &t);
  }
}

void ReportAllocs(benchmark::State& state) {
  currentReport.state = &state;
  currentReport.start = CurrentAllocs();
  WarmTimerClocks();
  if (sampler) sampling.store(true, std::memory_order_relaxed);
}

ScopedAllocReport::~ScopedAllocReport() { SetAllocCounters(state_, start_); }

namespace internal {

// Called by the runner when a benchmark body returns.
void SetAllocSampler(AllocSampler s, std::int64_t rate) {
  sampling.store(false, std::memory_order_relaxed);
  sampleRate = static_cast<double>(rate);
  sampler = s;
}

void FinishAllocReport(benchmark::State& state) {
  if (currentReport.state != &state) return;
  sampling.store(false, std::memory_order_relaxed);
  currentReport.state = nullptr;
  SetAllocCounters(state, currentReport.start);
}

}  // namespace internal

}  // namespace lcc::testkit

// These operators are the allocation functions: their delete frees what their new took from
// malloc, which g++ mistakes for a mismatched pair when it inlines the library's callers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

using lcc::testkit::Allocate;
using lcc::testkit::AllocateAligned;

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t n, std::align_val_t al) { return AllocateAligned(n, al); }
void* operator new[](std::size_t n, std::align_val_t al) { return AllocateAligned(n, al); }
void* operator new(std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  try {
    return AllocateAligned(n, al);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  try {
    return AllocateAligned(n, al);
  } catch (...) {
    return nullptr;
  }
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
