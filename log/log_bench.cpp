// What a logging call costs: at a disabled level, and writing an info entry with three fields
// to a discarding writer, in console and JSON form, with and without caller attribution.
#include <benchmark/benchmark.h>

#include "log/caller_internal.h"
#include "log/defaults.h"
#include "log/log.h"
#include "testing/alloc_counter.h"

// The call site of the entries: outside the logging packages (see the end of this file), as
// a caller of the logger is.
namespace app {
void LogBlockAccepted(const lcc::log::Logger& l);
}

namespace lcc::log {
namespace {

using app::LogBlockAccepted;

class Discard final : public logcore::WriteSyncer {
 public:
  ::lcc::Error Write(std::string_view p) override {
    benchmark::DoNotOptimize(p.data());
    return {};
  }
  ::lcc::Error Sync() override { return {}; }
};

enum class Form { kConsole, kJSON };

// The start-up loggers' settings (console), or the production ones (JSON), on a writer that
// drops everything; attributed as the start-up loggers are.
std::shared_ptr<Logger> Make(Form form, bool attributed) {
  const logging::Config cfg =
      form == Form::kConsole ? StartupConfig() : logging::NewProductionConfig();
  auto enc = form == Form::kConsole ? logcore::NewConsoleEncoder(cfg.encoderConfig)
                                    : logcore::NewJSONEncoder(cfg.encoderConfig);
  std::shared_ptr<logcore::Core> core = logcore::NewCore(
      std::move(enc), logcore::Lock(std::make_shared<Discard>()), logcore::Level::kInfo);
  std::vector<logging::Option> opts{logging::AddCaller()};
  if (attributed) {
    core = logcore::NewSampler(std::move(core), std::chrono::seconds(1), 100, 100);
    opts.push_back(logging::WrapCore([](std::shared_ptr<logcore::Core> c) {
      return std::shared_ptr<logcore::Core>(std::make_shared<callerCore>(std::move(c)));
    }));
  }
  return NewBaseLogger(logging::New(std::move(core), opts));
}

void BM_DisabledDebug(benchmark::State& state) {
  const auto l = Make(Form::kConsole, true);
  testkit::ScopedAllocReport allocs(state);
  for (auto _ : state) l->Debug("not written");
}
BENCHMARK(BM_DisabledDebug);

void BM_DisabledLogWithPairs(benchmark::State& state) {
  const auto l = Make(Form::kConsole, true);
  testkit::ScopedAllocReport allocs(state);
  for (auto _ : state) l->Log(-4, "not written", {"peer", "p1", "height", 42, "ratio", 0.5});
}
BENCHMARK(BM_DisabledLogWithPairs);

void InfoWithThreeFields(benchmark::State& state, Form form, bool attributed) {
  Init();  // the internal package list, for attribution
  const auto l = Make(form, attributed);
  LogBlockAccepted(*l);  // reads the debug information once
  testkit::ScopedAllocReport allocs(state);
  for (auto _ : state) LogBlockAccepted(*l);
}
BENCHMARK_CAPTURE(InfoWithThreeFields, console, Form::kConsole, false);
BENCHMARK_CAPTURE(InfoWithThreeFields, json, Form::kJSON, false);
BENCHMARK_CAPTURE(InfoWithThreeFields, console_attributed, Form::kConsole, true);
BENCHMARK_CAPTURE(InfoWithThreeFields, json_attributed, Form::kJSON, true);

}  // namespace
}  // namespace lcc::log

// Every file under log/ is internal to attribution, so the call site gets a name of its own.
#line 1 "example/node.cpp"
[[gnu::noinline]] void app::LogBlockAccepted(const lcc::log::Logger& l) {
  l.Info("block accepted", {"peer", "p1", "height", 42, "ratio", 0.5});
}
