#include "testing/reporters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace lcc::testkit {

std::string PlainNumber(double v) {
  if (!std::isfinite(v)) return std::to_string(v);
  const double a = std::fabs(v);
  const int decimals =
      a == 0 || a >= 1e5 ? 0 : std::clamp(5 - static_cast<int>(std::floor(std::log10(a))), 0, 12);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s = buf;
  if (s.find('.') != std::string::npos) {
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
  }
  return s == "-0" ? "0" : s;
}

namespace {

// The console layout of the library, with the figures written by PlainNumber: the library's
// own form ("7.2m", "1028.46k") reads as milli- and kilo-allocations.
class FigureConsoleReporter : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;

 protected:
  void PrintRunData(const Run& run) override {
    if (run.counters.empty() || run.error_occurred) return ConsoleReporter::PrintRunData(run);
    const bool percent = run.run_type == Run::RT_Aggregate &&
                         run.aggregate_unit == benchmark::StatisticUnit::kPercentage;
    std::string figures;
    for (const auto& [name, c] : run.counters) {
      std::string value;
      if (percent) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2f%%", 100 * c.value);
        value = buf;
      } else {
        value = PlainNumber(c.value);
        if (c.flags & benchmark::Counter::kIsRate) {
          value += (c.flags & benchmark::Counter::kInvert) ? "s" : "/s";
        }
      }
      if (!figures.empty()) figures += ' ';
      if (output_options_ & OO_Tabular) {
        // Right-aligned under the header's column, as the library aligns them.
        const std::size_t width = std::max<std::size_t>(10, name.size());
        figures += std::string(width - std::min(width, value.size()), ' ') + value;
      } else {
        figures += name + "=" + value;
      }
    }
    Run plain = run;
    plain.counters.clear();
    plain.report_label = run.report_label.empty() ? figures : figures + " " + run.report_label;
    ConsoleReporter::PrintRunData(plain);
  }
};

class BareNameReporter : public benchmark::BenchmarkReporter {
 public:
  BareNameReporter(std::unique_ptr<BenchmarkReporter> inner, std::size_t suffix)
      : inner_(std::move(inner)), suffix_(suffix) {}

  bool ReportContext(const Context& context) override {
    inner_->SetOutputStream(&GetOutputStream());
    inner_->SetErrorStream(&GetErrorStream());
    Context bare = context;
    bare.name_field_width -= std::min(suffix_, bare.name_field_width);
    return inner_->ReportContext(bare);
  }

  void ReportRuns(const std::vector<Run>& reports) override {
    std::vector<Run> bare;
    for (const Run& run : reports) {
      if (!run.run_name.function_name.starts_with(kWarmUpPrefix)) bare.push_back(run);
    }
    if (bare.empty()) return;
    for (Run& run : bare) {
      run.run_name.iterations.clear();
      if (run.run_type != Run::RT_Aggregate) continue;
      // The variation of a figure whose mean is zero (nothing allocated) is zero.
      for (auto& [name, c] : run.counters) {
        if (std::isnan(c.value)) c.value = 0;
      }
    }
    inner_->ReportRuns(bare);
  }

  void Finalize() override { inner_->Finalize(); }

 private:
  std::unique_ptr<BenchmarkReporter> inner_;
  std::size_t suffix_;
};

}  // namespace

std::unique_ptr<benchmark::BenchmarkReporter> MakeReporter(std::string_view format, bool color,
                                                           bool tabular,
                                                           std::size_t nameSuffixLength) {
  std::unique_ptr<benchmark::BenchmarkReporter> inner;
  if (format == "json") {
    inner = std::make_unique<benchmark::JSONReporter>();
  } else if (format == "csv") {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    inner = std::make_unique<benchmark::CSVReporter>();
#pragma GCC diagnostic pop
  } else {
    const int options = (color ? benchmark::ConsoleReporter::OO_Color : 0) |
                        (tabular ? benchmark::ConsoleReporter::OO_Tabular : 0);
    inner = std::make_unique<FigureConsoleReporter>(
        static_cast<benchmark::ConsoleReporter::OutputOptions>(options));
  }
  return std::make_unique<BareNameReporter>(std::move(inner), nameSuffixLength);
}

}  // namespace lcc::testkit
