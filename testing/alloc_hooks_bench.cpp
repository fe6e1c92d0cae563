// One 40-byte allocation and its release; built with and without the counting hooks, so the
// difference between the two executables is the hooks' cost per allocation.
#include <benchmark/benchmark.h>

static void BM_NewDelete40(benchmark::State& state) {
  for (auto _ : state) {
    void* p = ::operator new(40);  // a call, unlike a new-expression, is never elided
    benchmark::DoNotOptimize(static_cast<const void*>(p));
    ::operator delete(p);
  }
}
BENCHMARK(BM_NewDelete40);
BENCHMARK(BM_NewDelete40)->Threads(4);
