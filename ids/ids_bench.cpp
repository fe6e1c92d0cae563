// What the identifier layer costs: the generator under every test block, the digest behind it,
// and the text form both ways.
#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "crypto/cb58/cb58.h"
#include "crypto/hashing/hashing.h"
#include "ids/id.h"
#include "platform/base58/base58.h"
#include "testing/alloc_counter.h"

namespace lcc::ids {
namespace {

ID RandomID() {
  std::mt19937_64 rng(1);
  ID id;
  for (auto& b : id.bytes) b = static_cast<std::uint8_t>(rng());
  return id;
}

// What GenerateTestID costs beside the digest: the atomic increment, alone and contended.
void BM_AtomicIncrement(benchmark::State& state) {
  static std::atomic<std::uint64_t> counter{0};
  for (auto _ : state) benchmark::DoNotOptimize(counter.fetch_add(1, std::memory_order_relaxed));
}
BENCHMARK(BM_AtomicIncrement)->Threads(1)->Threads(8);

void BM_ComputeHash256Array40(benchmark::State& state) {
  const std::uint8_t msg[40] = {0, 0, 0, 0, 0, 0, 0, 1};  // the message of counter value 1
  testkit::ScopedAllocReport allocs(state);
  for (auto _ : state) benchmark::DoNotOptimize(hashing::ComputeHash256Array(msg));
}
BENCHMARK(BM_ComputeHash256Array40);

void BM_GenerateTestID(benchmark::State& state) {
  // Threads share the counter of allocations, so only the single-threaded run reports them.
  std::optional<testkit::ScopedAllocReport> allocs;
  if (state.threads() == 1) allocs.emplace(state);
  for (auto _ : state) benchmark::DoNotOptimize(GenerateTestID());
}
BENCHMARK(BM_GenerateTestID)->Threads(1)->Threads(8);

void BM_IDString(benchmark::State& state) {
  const ID id = RandomID();
  testkit::ScopedAllocReport allocs(state);
  for (auto _ : state) benchmark::DoNotOptimize(id.String());
}
BENCHMARK(BM_IDString);

void BM_CB58DecodeID(benchmark::State& state) {
  const std::string text = RandomID().String();
  testkit::ScopedAllocReport allocs(state);
  for (auto _ : state) benchmark::DoNotOptimize(cb58::Decode(text));
}
BENCHMARK(BM_CB58DecodeID);

void BM_IDUnmarshalJSON(benchmark::State& state) {
  const std::string json = RandomID().MarshalJSON().value;
  ID id;
  testkit::ScopedAllocReport allocs(state);
  for (auto _ : state) {
    Error err = id.UnmarshalJSON(json);
    benchmark::DoNotOptimize(err);
  }
}
BENCHMARK(BM_IDUnmarshalJSON);

// The codec on longer inputs: per-character time should grow slowly (the conversion is
// quadratic with a small constant), never by a per-character allocation.
std::string RandomText(std::size_t n) {
  std::mt19937 rng(58);
  std::string text(n, '1');
  for (char& c : text) c = base58::kAlphabet[rng() % base58::kAlphabet.size()];
  return text;
}

void BM_Base58Decode(benchmark::State& state) {
  const std::string text = RandomText(static_cast<std::size_t>(state.range(0)));
  testkit::ScopedAllocReport allocs(state);
  for (auto _ : state) benchmark::DoNotOptimize(base58::Decode(text));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Base58Decode)->Arg(49)->Arg(512)->Arg(4096)->Arg(32768);

void BM_Base58Encode(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes =
      base58::Decode(RandomText(static_cast<std::size_t>(state.range(0)))).value;
  testkit::ScopedAllocReport allocs(state);
  for (auto _ : state) benchmark::DoNotOptimize(base58::Encode(bytes));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Base58Encode)->Arg(49)->Arg(512)->Arg(4096)->Arg(32768);

// A megabyte that cannot be decoded must be refused at the cost of reading it, not of converting
// it.
void BM_Base58DecodeBadFirstCharacter(benchmark::State& state) {
  std::string text = RandomText(1 << 20);
  text[0] = '0';
  for (auto _ : state) benchmark::DoNotOptimize(base58::Decode(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Base58DecodeBadFirstCharacter)->Unit(benchmark::kMicrosecond);

void BM_IDUnmarshalJSONMegabyte(benchmark::State& state) {
  const std::string json = '"' + RandomText(1 << 20) + '"';
  ID id;
  for (auto _ : state) {
    Error err = id.UnmarshalJSON(json);
    benchmark::DoNotOptimize(err);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(json.size()));
}
BENCHMARK(BM_IDUnmarshalJSONMegabyte)->Unit(benchmark::kMicrosecond);

// The hash that keys every map and set of identifiers.
void BM_IDHash(benchmark::State& state) {
  std::vector<ID> ids(1024);
  for (ID& id : ids) id = GenerateTestID();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(absl::Hash<ID>{}(ids[i++ % ids.size()]));
}
BENCHMARK(BM_IDHash);

// The hash's quality on identifiers that are not digests: for each family, the pairs that share
// the whole 64-bit hash, and the pairs that share a slot of a 2^16-slot table (the bits above
// the seven control bits) against what a uniform hash gives, which is about 1 for a good hash.
std::vector<ID> Family(int family) {
  std::vector<ID> ids;
  std::mt19937_64 rng(family);
  auto word = [](ID& id, std::size_t k, std::uint64_t v) {
    std::memcpy(id.bytes.data() + 8 * k, &v, 8);
  };
  switch (family) {
    case 0:  // the test generator's digests
      for (int n = 0; n < 65536; ++n) ids.push_back(GenerateTestID());
      break;
    case 1:  // a small counter in one of the four words, the others zero (Empty among them)
      for (int k = 0; k < 4; ++k) {
        for (std::uint64_t n = 0; n < 16384; ++n) {
          ID id;
          word(id, k, n + (k == 0 ? 0 : 1));
          ids.push_back(id);
        }
      }
      break;
    case 2:  // one or two bytes set, anywhere
      for (int p = 0; p < IDLen; ++p) {
        for (int v = 1; v < 256; ++v) {
          ID id;
          id.bytes[p] = static_cast<std::uint8_t>(v);
          ids.push_back(id);
          ID two;
          two.bytes[p] = static_cast<std::uint8_t>(v);
          two.bytes[(p + 1 + v % 31) % IDLen] ^= 1;
          ids.push_back(two);
        }
      }
      break;
    case 3:  // random words in every order, and one random word repeated
      for (int n = 0; n < 2048; ++n) {
        std::uint64_t w[4] = {rng(), rng(), rng(), rng()};
        std::sort(w, w + 4);
        do {
          ID id;
          for (int k = 0; k < 4; ++k) word(id, k, w[k]);
          ids.push_back(id);
        } while (std::next_permutation(w, w + 4));
        ID rep;
        for (int k = 0; k < 4; ++k) word(rep, k, w[0]);
        ids.push_back(rep);
      }
      break;
  }
  return ids;
}

void BM_IDHashCollisions(benchmark::State& state) {
  const std::vector<ID> ids = Family(static_cast<int>(state.range(0)));
  double full = 0, slots = 0;
  for (auto _ : state) {
    absl::flat_hash_map<std::uint64_t, int> byHash, bySlot;
    for (const ID& id : ids) {
      const std::size_t h = absl::Hash<ID>{}(id);
      ++byHash[h];
      ++bySlot[(h >> 7) & 0xffff];
    }
    auto pairs = [](const auto& counts) {
      double p = 0;
      for (const auto& [k, c] : counts) p += 0.5 * c * (c - 1);
      return p;
    };
    full = pairs(byHash);
    slots = pairs(bySlot);
  }
  const auto n = static_cast<double>(ids.size());
  state.counters["ids"] = n;
  state.counters["same_hash"] = full;
  state.counters["slot_vs_uniform"] = slots / (0.5 * n * (n - 1) / 65536);
}
BENCHMARK(BM_IDHashCollisions)->DenseRange(0, 3)->Iterations(1);

}  // namespace
}  // namespace lcc::ids
