#include "platform/logging/config.h"

#include <chrono>

namespace lcc::logging {
namespace {

::lcc::Error openSinks(const std::vector<std::string>& paths, const char* what,
                       std::shared_ptr<logcore::WriteSyncer>& out) {
  std::vector<std::shared_ptr<logcore::WriteSyncer>> sinks;
  for (const std::string& p : paths) {
    if (p == "stderr") {
      sinks.push_back(logcore::Stderr());
    } else if (p == "stdout") {
      sinks.push_back(logcore::Stdout());
    } else {
      return errors::New(std::string("unsupported ") + what + " path \"" + p +
                         "\" (want \"stderr\" or \"stdout\")");
    }
  }
  out = logcore::Lock(sinks.size() == 1 ? sinks.front() : logcore::Combine(std::move(sinks)));
  return {};
}

}  // namespace

logcore::EncoderConfig NewProductionEncoderConfig() {
  return {
      .messageKey = "msg",
      .levelKey = "level",
      .timeKey = "ts",
      .nameKey = "logger",
      .callerKey = "caller",
      .functionKey = "",
      .stacktraceKey = "stacktrace",
      .lineEnding = "\n",
      .encodeLevel = logcore::LowercaseLevelEncoder,
      .encodeTime = logcore::EpochTimeEncoder,
      .encodeDuration = logcore::SecondsDurationEncoder,
      .encodeCaller = logcore::ShortCallerEncoder,
      .consoleSeparator = "",
  };
}

Config NewProductionConfig() {
  Config c;
  c.level = logcore::Level::Info;
  c.development = false;
  c.sampling = SamplingConfig{.initial = 100, .thereafter = 100};
  c.encoding = "json";
  c.encoderConfig = NewProductionEncoderConfig();
  c.outputPaths = {"stderr"};
  c.errorOutputPaths = {"stderr"};
  return c;
}

::lcc::Error Config::Build(Logger& out, absl::Span<const Option> opts) const {
  std::shared_ptr<const logcore::Encoder> enc;
  if (encoding == "json") {
    enc = logcore::NewJSONEncoder(encoderConfig);
  } else if (encoding == "console") {
    enc = logcore::NewConsoleEncoder(encoderConfig);
  } else {
    return errors::New("unknown encoding \"" + encoding + "\" (want \"json\" or \"console\")");
  }
  std::shared_ptr<logcore::WriteSyncer> sink, errSink;
  if (::lcc::Error err = openSinks(outputPaths, "output", sink)) return err;
  if (::lcc::Error err = openSinks(errorOutputPaths, "error output", errSink)) return err;

  std::shared_ptr<logcore::Core> core = logcore::NewCore(std::move(enc), std::move(sink), level);
  if (sampling) {
    core = logcore::NewSampler(std::move(core), std::chrono::seconds(1), sampling->initial,
                               sampling->thereafter);
  }
  std::vector<Option> all{ErrorOutput(std::move(errSink))};
  if (!disableCaller) all.push_back(AddCaller());
  if (!disableStacktrace) {
    all.push_back(AddStacktrace(development ? logcore::Level::Warn : logcore::Level::Error));
  }
  all.insert(all.end(), opts.begin(), opts.end());
  out = New(std::move(core), all);
  return {};
}

}  // namespace lcc::logging
