// lomvar-report's commands over a generated event log of 1,000,000 events over 200 tags and ten
// years, in process, with the report written to /dev/null; in time order also over the same log
// with every 50th event back-dated by up to three days. Targets: summary all and months all
// within 0.3 s and 64 MiB; log all --format csv at 1,000,000 lines per second or more; now (the
// last event's day is taken as today, so that its figures are not empty) within 50 ms. The
// counter maxrss_MiB is the process's peak resident size so far (the benchmark's own included).
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "report/context.h"
#include "report/html_page.h"
#include "report/options.h"
#include "report/output.h"
#include "report/rates.h"
#include "report/report.h"
#include "report/targets.h"
#include "time/rfc3339.h"
#include "time/zone.h"

namespace {

constexpr int kEvents = 1000000;

// Written once per process: events 1 to 630 s apart (ten years in all), tags in a fixed shuffle,
// offsets switching between +01:00 and +02:00 with the seasons; with every > 0, each every-th
// event is back-dated by up to three days instead. Returns the file's path.
std::string writeTenYearLog(const char* name, int every) {
  const std::string p = (std::filesystem::temp_directory_path() / name).string();
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  lomvar::Instant t;
  std::string error;
  lomvar::parseRfc3339("2016-01-01T08:00:00+01:00", t, error);
  std::string line;
  for (int i = 0; i < kEvents; ++i) {
    line.clear();
    lomvar::Instant at = t;
    const bool backdated = every > 0 && i % every == every - 1;
    if (backdated) at.unixSeconds -= 60 + (static_cast<int64_t>(i) * 7919) % (3 * 86400);
    at.offsetSeconds =
        (at.unixSeconds / 86400 + 4) % 365 > 88 && (at.unixSeconds / 86400) % 365 < 300 ? 7200
                                                                                        : 3600;
    lomvar::appendRfc3339(line, at);
    line += ";tag-" + std::to_string((static_cast<int64_t>(i) * 7919) % 200) + "\r\n";
    out << line;
    if (!backdated) t.unixSeconds += 1 + (static_cast<int64_t>(i) * 104729) % 630;
  }
  return p;
}

const std::string& tenYearLog() {
  static const std::string path = writeTenYearLog("lomvar-report-bench-eventlog", 0);
  return path;
}

const std::string& backdatedLog() {
  static const std::string path = writeTenYearLog("lomvar-report-bench-backdated", 50);
  return path;
}

double maxRssMiB() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The same events with three levels of tags: 200 tags client-C:project-P:task-T (ten clients,
// four projects each, five tasks each).
const std::string& threeLevelLog() {
  static const std::string path = [] {
    const std::string p =
        (std::filesystem::temp_directory_path() / "lomvar-report-bench-levels").string();
    std::ifstream in(tenYearLog(), std::ios::binary);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t dash = line.rfind('-');
      const int n = std::stoi(line.substr(dash + 1));
      out << line.substr(0, line.find(';') + 1) << "client-" << n / 20 << ":project-" << n / 5 % 4
          << ":task-" << n % 5 << "\r\n";
    }
    return p;
  }();
  return path;
}

// The last event's time, taken as now by BM_Now and the three-level runs.
lomvar::Instant lastEventTime(const std::string& log) {
  std::ifstream in(log, std::ios::binary);
  in.seekg(-64, std::ios::end);
  std::string tail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  tail.pop_back();
  tail = tail.substr(tail.rfind('\n') + 1);
  lomvar::Instant t;
  std::string error;
  lomvar::parseRfc3339(tail.substr(0, tail.find(';')), t, error);
  t.unixSeconds += 600;
  return t;
}

void runCommand(benchmark::State& state, const std::string& command, lomvar::report::Format format,
                lomvar::report::Order order = lomvar::report::Order::file,
                const std::string& eventlog = tenYearLog()) {
  lomvar::initLocalZone();
  lomvar::report::Options o;
  o.command = command;
  o.format = format;
  o.order = order;
  o.range = command == "now" ? "" : "all";
  o.eventlog = eventlog;
  const lomvar::Instant now = command == "now" ? lastEventTime(tenYearLog()) : lomvar::now();
  const int devNull = ::open("/dev/null", O_WRONLY);
  for (auto _ : state) {
    lomvar::report::Output out(devNull);
    const auto r = lomvar::report::runReport(o, out, {now, false, 100});
    // check ends with 1 when it has findings, as it has here.
    if (r.status == 2 || (r.status == 1 && command != "check")) {
      state.SkipWithError(r.errors.c_str());
    }
  }
  ::close(devNull);
  state.counters["maxrss_MiB"] = maxRssMiB();
  if (command == "log") {
    state.counters["lines_per_s"] = benchmark::Counter(
        static_cast<double>(kEvents), benchmark::Counter::kIsIterationInvariantRate);
  }
}

void BM_SummaryAll(benchmark::State& state) {
  runCommand(state, "summary", lomvar::report::Format::table);
}
void BM_MonthsAll(benchmark::State& state) {
  runCommand(state, "months", lomvar::report::Format::table);
}
void BM_DaysAllCsv(benchmark::State& state) {
  runCommand(state, "days", lomvar::report::Format::csv);
}
void BM_LogAllCsv(benchmark::State& state) {
  runCommand(state, "log", lomvar::report::Format::csv);
}
void BM_Now(benchmark::State& state) { runCommand(state, "now", lomvar::report::Format::table); }
void BM_CheckAll(benchmark::State& state) {
  runCommand(state, "check", lomvar::report::Format::table);
}
// In time order the file is read two or three times, and the events out of place are kept and
// sorted (maxrss_MiB is the process's peak: run each alone, with --benchmark_filter, for its
// own).
void BM_SummaryAllTimeOrder(benchmark::State& state) {
  runCommand(state, "summary", lomvar::report::Format::table, lomvar::report::Order::time);
}
void BM_CheckAllTimeOrder(benchmark::State& state) {
  runCommand(state, "check", lomvar::report::Format::table, lomvar::report::Order::time);
}
void BM_SummaryAllTimeOrderBackdated(benchmark::State& state) {
  runCommand(state, "summary", lomvar::report::Format::table, lomvar::report::Order::time,
             backdatedLog());
}
void BM_CheckAllTimeOrderBackdated(benchmark::State& state) {
  runCommand(state, "check", lomvar::report::Format::table, lomvar::report::Order::time,
             backdatedLog());
}
void BM_SummaryAllBackdated(benchmark::State& state) {
  runCommand(state, "summary", lomvar::report::Format::table, lomvar::report::Order::file,
             backdatedLog());
}
// The html page's worst case: a year of daily bars with 200 tags each day, every tag a different
// share. The page is left in the temporary directory (lomvar-report-bench-year.html) for
// scripts/html-render-time to load in a browser; page_MiB is its size.
void BM_HtmlYearOfDailyBars(benchmark::State& state) {
  using namespace lomvar::report;
  const Day first = *parseIsoDate("2026-01-01");
  ReportContext context;
  context.range = {first, first + 364, false, "2026"};
  context.eventlog = "generated";
  Totals totals({Period::day, WeekStart::monday, context.range, {}, {}, {}});
  for (Day d = first; d <= first + 364; ++d) {
    for (int t = 0; t < 200; ++t)
      totals.addDay("tag-" + std::to_string(t), d, 30 + (t * 7919 + d * 104729) % 600);
  }
  totals.finish();
  HtmlPageInput input = *htmlPageModel(totals, context, kChartTags, Period::day).input;
  input.findings = std::vector<Finding>{};
  std::string page;
  for (auto _ : state) {
    page = htmlPage(input);
    benchmark::DoNotOptimize(page.data());
  }
  std::ofstream((std::filesystem::temp_directory_path() / "lomvar-report-bench-year.html").string(),
                std::ios::binary | std::ios::trunc)
      << page;
  state.counters["page_MiB"] = static_cast<double>(page.size()) / (1 << 20);
}

// Over three levels of tags, in one setup: summary all, the same at depth 2, balance all (a
// target of 6h per weekday for client-*, another of 2h per week for one client's project, and
// ten days off) and invoice this-year (a rate for client-*, one for a client, one for a task; each
// interval rounded up to 15m). now is the last event's time, so that this-year is the log's last
// year. Target: each of the three within 1.2 times summary all.
void runLevels(benchmark::State& state, const std::string& command, const std::string& range,
               std::size_t depth) {
  using namespace lomvar::report;
  lomvar::initLocalZone();
  Options o;
  o.command = command;
  o.order = Order::file;
  o.range = range;
  o.depth = depth;
  o.eventlog = threeLevelLog();
  o.targets.push_back(*parseTarget("client-*", "6h per weekday").target);
  o.targets.push_back(*parseTarget("client-3:project-1", "2h per week").target);
  for (const char* d : {"2024-12-24..2024-12-26", "2025-12-24..2025-12-26", "2025-05-01"}) {
    addDaysOff(d, o.daysOff);
  }
  o.rates.push_back(*parseRate("client-*", "80.00 EUR").rate);
  o.rates.push_back(*parseRate("client-3:*", "95.00 EUR").rate);
  o.rates.push_back(*parseRate("client-3:project-1:task-2", "120 EUR").rate);
  if (command == "invoice") o.roundSeconds = 900;
  const lomvar::Instant now = lastEventTime(threeLevelLog());
  const int devNull = ::open("/dev/null", O_WRONLY);
  for (auto _ : state) {
    Output out(devNull);
    const auto r = runReport(o, out, {now, false, 100});
    if (r.status != 0) state.SkipWithError(r.errors.c_str());
  }
  ::close(devNull);
  state.counters["maxrss_MiB"] = maxRssMiB();
}

void BM_LevelsSummaryAll(benchmark::State& state) { runLevels(state, "summary", "all", 0); }
void BM_LevelsSummaryAllDepth2(benchmark::State& state) { runLevels(state, "summary", "all", 2); }
void BM_LevelsBalanceAll(benchmark::State& state) { runLevels(state, "balance", "all", 0); }
void BM_LevelsInvoiceThisYear(benchmark::State& state) {
  runLevels(state, "invoice", "this-year", 0);
}

BENCHMARK(BM_LevelsSummaryAll)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LevelsSummaryAllDepth2)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LevelsBalanceAll)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LevelsInvoiceThisYear)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SummaryAll)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MonthsAll)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DaysAllCsv)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LogAllCsv)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Now)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CheckAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HtmlYearOfDailyBars)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SummaryAllTimeOrder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CheckAllTimeOrder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SummaryAllBackdated)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SummaryAllTimeOrderBackdated)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CheckAllTimeOrderBackdated)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
