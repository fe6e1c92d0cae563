/*
 * Fans benchmark results out to several targets, each with its own inner library reporter that
 * prints into a string stream. The outer reporter first edits copies of what the library hands it,
 * then lets each inner reporter format them, and after each step moves the stream's text to the
 * target's record. Console targets use a subclass that turns the counters into label text, so the
 * library prints them untouched.
 */
#include "testing/reporters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "testing/record.h"

namespace lcc::testkit {

std::string PlainNumber(double v) {
  // The digit count below casts a logarithm to int, which is undefined for infinity or NaN.
  if (!std::isfinite(v)) return std::to_string(v);
  const double a = std::fabs(v);
  // 0.0072 has a logarithm of about -2.14, floored to -3, so 8 decimals; 1028.46 gets 2. The cap
  // of 12 makes 1e-13 print as 0.
  const int decimals =
      a == 0 || a >= 1e5 ? 0 : std::clamp(5 - static_cast<int>(std::floor(std::log10(a))), 0, 12);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s = buf;
  // Without a decimal point the zeros are part of the number: 100000 would shrink to 1.
  if (s.find('.') != std::string::npos) {
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
  }
  // Negative zero, or a negative value that rounds to zero, would otherwise keep its sign.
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
      // The library gives such an aggregate as a fraction: 0.0123 prints as 1.23%.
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
        // The inner min keeps the unsigned subtraction from wrapping when the value is wider than
        // its column; it then gets no padding.
        figures.append(width - std::min(width, value.size()), ' ').append(value);
      } else {
        figures.append(name).append("=").append(value);
      }
    }
    // With the counters cleared from the copy, the library has none to print in its own form; the
    // figures come first in the label, before the benchmark's own.
    Run plain = run;
    plain.counters.clear();
    plain.report_label = run.report_label.empty() ? figures : figures + " " + run.report_label;
    ConsoleReporter::PrintRunData(plain);
  }
};

class BareNameReporter : public benchmark::BenchmarkReporter {
 public:
  // Any format other than json or csv gets the console reporter. The records are held as plain
  // pointers, so they must be non-null and outlive this reporter's calls.
  BareNameReporter(const std::vector<ReportTarget>& targets, std::size_t suffix) : suffix_(suffix) {
    outputs_.reserve(targets.size());  // each inner reporter points at its output's text
    for (const ReportTarget& t : targets) {
      Output& o = outputs_.emplace_back();
      o.record = t.record;
      o.csv = t.format == "csv";
      if (t.format == "json") {
        o.inner = std::make_unique<benchmark::JSONReporter>();
      } else if (o.csv) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        o.inner = std::make_unique<benchmark::CSVReporter>();
#pragma GCC diagnostic pop
      } else {
        const int options = (t.color ? benchmark::ConsoleReporter::OO_Color : 0) |
                            (t.tabular ? benchmark::ConsoleReporter::OO_Tabular : 0);
        o.inner = std::make_unique<FigureConsoleReporter>(
            static_cast<benchmark::ConsoleReporter::OutputOptions>(options));
      }
      o.inner->SetOutputStream(&o.text);
    }
  }

  bool ReportContext(const Context& context) override {
    Context bare = context;
    // The width is unsigned, so the cut stops at zero: 30 less a suffix of 15 leaves 15, and 10
    // leaves 0.
    bare.name_field_width -= std::min(suffix_, bare.name_field_width);
    bool ok = true;
    for (Output& o : outputs_) {
      o.inner->SetErrorStream(&GetErrorStream());
      // The call stands left of the && so that every output gets its context even after one has
      // refused.
      ok = o.inner->ReportContext(bare) && ok;
      Pass(o);
    }
    return ok;
  }

  void ReportRuns(const std::vector<Run>& reports) override {
    std::vector<Run> bare;
    for (const Run& run : reports) {
      if (!run.run_name.function_name.starts_with(kWarmUpPrefix)) bare.push_back(run);
    }
    if (bare.empty()) return;
    for (Run& run : bare) {
      // The library builds the printed name from the parts that are not empty, so this drops the
      // iteration part.
      run.run_name.iterations.clear();
      if (run.run_type != Run::RT_Aggregate) continue;
      // The variation of a figure whose mean is zero (nothing allocated) is zero.
      for (auto& [name, c] : run.counters) {
        if (std::isnan(c.value)) c.value = 0;
      }
    }
    for (Output& o : outputs_) {
      if (!o.csv) {
        o.inner->ReportRuns(bare);
      } else {
        // The CSV reporter scales every time by the unit and the count, also a variation that
        // is a fraction already: it is given what, so scaled, is that fraction again.
        std::vector<Run> scaled = bare;
        // Scaled on a copy, because the other outputs need the unscaled fraction. With 5
        // iterations in nanoseconds, 0.02 becomes 0.02 * 5 / 1e9 = 1e-10, which the library turns
        // back into 1e-10 * 1e9 / 5 = 0.02.
        for (Run& run : scaled) {
          if (run.run_type != Run::RT_Aggregate ||
              run.aggregate_unit != benchmark::StatisticUnit::kPercentage) {
            continue;
          }
          const double per = (run.iterations != 0 ? static_cast<double>(run.iterations) : 1) /
                             benchmark::GetTimeUnitMultiplier(run.time_unit);
          run.real_accumulated_time *= per;
          run.cpu_accumulated_time *= per;
        }
        o.inner->ReportRuns(scaled);
      }
      Pass(o);
    }
  }

  void Finalize() override {
    for (Output& o : outputs_) {
      o.inner->Finalize();
      // The JSON reporter writes its closing brackets in Finalize, so the text must be passed on
      // once more.
      Pass(o);
    }
  }

 private:
  struct Output {
    std::unique_ptr<BenchmarkReporter> inner;
    std::ostringstream text;
    Record* record = nullptr;
    bool csv = false;
  };

  // Hands what the inner reporter wrote to its record, whole.
  static void Pass(Output& o) {
    o.record->Write(o.text.view());
    // Emptied only after the write, which reads a view of this buffer; text left here would be
    // written again by the next call.
    o.text.str("");
  }

  std::vector<Output> outputs_;
  std::size_t suffix_;
};

}  // namespace

std::unique_ptr<benchmark::BenchmarkReporter> MakeReporter(const std::vector<ReportTarget>& targets,
                                                           std::size_t nameSuffixLength) {
  return std::make_unique<BareNameReporter>(targets, nameSuffixLength);
}

}  // namespace lcc::testkit
