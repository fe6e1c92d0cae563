/*
 * Turns a Config into a working Logger. Build picks the encoder, opens the two sinks, joins
 * encoder and sink into a core, puts a sampler around it if asked, and adds the options last.
 * Whatever can fail comes before the core is made, and out is assigned only at the end, so an
 * error leaves the caller's logger as it was.
 */
#include "platform/logging/config.h"

#include <chrono>

namespace lcc::logging {
namespace {

::lcc::Error OpenSink(const std::string& path, const char* what,
                      std::shared_ptr<logcore::WriteSyncer>& out) {
  // what only names the setting in the message: "stdout" for the output gives unsupported output
  // path "stdout" (want "stderr"). out is not touched on failure.
  if (path != "stderr") {
    return errors::New(std::string("unsupported ") + what + " path \"" + path +
                       "\" (want \"stderr\")");
  }
  out = logcore::Lock(logcore::Stderr());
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

// The encoding and both paths are values that Build accepts, so the result builds as it stands; a
// caller may change fields first.
Config NewProductionConfig() {
  Config c;
  c.level = logcore::Level::kInfo;
  c.sampling = SamplingConfig{.initial = 100, .thereafter = 100};
  c.encoding = "json";
  c.encoderConfig = NewProductionEncoderConfig();
  c.outputPath = "stderr";
  c.errorOutputPath = "stderr";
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
  // Each sink is opened separately, even when both paths are the same, and the first failure is
  // the one returned.
  if (::lcc::Error err = OpenSink(outputPath, "output", sink)) return err;
  if (::lcc::Error err = OpenSink(errorOutputPath, "error output", errSink)) return err;

  std::shared_ptr<logcore::Core> core = logcore::NewCore(std::move(enc), std::move(sink), level);
  // The sampler takes over the core and stands in its place, so the logger made below reaches the
  // core through it.
  if (sampling) {
    core = logcore::NewSampler(std::move(core), std::chrono::seconds(1), sampling->initial,
                               sampling->thereafter);
  }
  // The defaults go in first and the caller's opts after them, in the order given.
  std::vector<Option> all{ErrorOutput(std::move(errSink)), AddCaller()};
  // The flag is a negative one: stack traces are added unless it is set.
  if (!disableStacktrace) all.push_back(AddStacktrace(logcore::Level::kError));
  all.insert(all.end(), opts.begin(), opts.end());
  out = New(std::move(core), all);
  return {};
}

}  // namespace lcc::logging
