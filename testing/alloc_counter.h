// Allocation accounting for benchmarks. Counting is per thread, so any thread may allocate and
// CurrentAllocs sums all of them; ReportAllocs keeps a single pending report, so it serves only
// benchmarks run one at a time on the runner's thread (threads a body starts count too).

#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

namespace lcc::testkit {

// Heap allocations made through operator new in this process so far, over all threads. The
// counting operator new lives with this function, so whatever links the runner counts.
struct AllocStats {
  std::uint64_t allocs = 0;
  std::uint64_t bytes = 0;
};
AllocStats CurrentAllocs();

// Makes the running benchmark report "B/op" and "allocs/op": what the code allocates from
// this call until the benchmark body returns, per iteration. Call it after the set-up; it
// marks where the measured part starts in the runner's AllocWindow. It also calls
// WarmTimerClocks.
void ReportAllocs(benchmark::State& state);

// The allocation window of one run of a benchmark body: the runner of the registration tables
// opens it around the body; it reports what was allocated from the body's ReportAllocs to
// its end. One at a time, on the runner's thread.
class AllocWindow {
 public:
  explicit AllocWindow(benchmark::State& state);
  ~AllocWindow();
  AllocWindow(const AllocWindow&) = delete;
  AllocWindow& operator=(const AllocWindow&) = delete;
};

// Reads the clocks that open and close a benchmark's timed window once, so that a large set-up
// (or benchmark) before does not leave their system calls cold in the window, where their first
// cost would be charged to the iterations.
void WarmTimerClocks();

// The same for benchmarks registered with Google Benchmark's own macros and main: reports
// what is allocated from its construction to its destruction, per iteration.
namespace internal {
// Calls sampler for a sample of the allocations made while a benchmark's allocations are
// being reported (see ReportAllocs): on average one per rate bytes, at random, so that an
// allocation of n bytes is sampled with probability 1 - exp(-n / rate). The sampler runs on
// the allocating thread; what it allocates is neither counted nor sampled. nullptr stops it.
using AllocSampler = void (*)(std::size_t bytes);
void SetAllocSampler(AllocSampler sampler, std::int64_t rate);
}  // namespace internal

class ScopedAllocReport {
 public:
  explicit ScopedAllocReport(benchmark::State& state) : state_(state), start_(CurrentAllocs()) {}
  ~ScopedAllocReport();
  ScopedAllocReport(const ScopedAllocReport&) = delete;
  ScopedAllocReport& operator=(const ScopedAllocReport&) = delete;

 private:
  benchmark::State& state_;
  const AllocStats start_;
};

}  // namespace lcc::testkit
