// The reports over a large table: 1,000 tags with a total on each of the last 365 days, as after
// a year of use with many activities. Measures whole bodies of "/state" and of the summary page
// per second, and the bytes each body holds allocated. The benchmark's main is in replay_bench.cc;
// all bench/*.cc make one binary.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "http/routes/json.h"
#include "http/routes/reports.h"
#include "time/instant.h"
#include "time/rfc3339.h"
#include "time/zone.h"
#include "tracking/state.h"

namespace {

constexpr int kTags = 1000;
constexpr int kDays = 365;
constexpr int64_t kDayNanos = int64_t{24} * 3600 * 1'000'000'000;

// The table, made once: the day keys of today and the 364 days before it for every tag.
const lomvar::StateTable& table() {
  static const lomvar::StateTable filled = [] {
    lomvar::initLocalZone();
    lomvar::StateTable t;
    const lomvar::Instant today = lomvar::now();
    std::string keys[kDays];
    for (int d = 0; d < kDays; ++d)
      keys[d] = lomvar::dayKey(lomvar::addNanos(today, -d * kDayNanos));
    for (int tag = 0; tag < kTags; ++tag) {
      lomvar::DayTotals& days = t["tag-" + std::to_string(tag)];
      for (int d = 0; d < kDays; ++d) {
        days.emplace(keys[d], (int64_t{tag} * 7919 + d * 104729) % 36000);
      }
    }
    return t;
  }();
  return filled;
}

void runReport(benchmark::State& state, std::string (*report)(const lomvar::StateTable&)) {
  const lomvar::StateTable& t = table();
  std::size_t bytes = 0;
  std::size_t capacity = 0;
  for (auto _ : state) {
    std::string body = report(t);
    bytes = body.size();
    capacity = body.capacity();
    benchmark::DoNotOptimize(body.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["body_bytes"] = static_cast<double>(bytes);
  // What a slow reader keeps allocated while the body goes out.
  state.counters["body_capacity"] = static_cast<double>(capacity);
}

void BM_StateReport(benchmark::State& state) { runReport(state, &lomvar::http::stateJson); }
BENCHMARK(BM_StateReport)->Unit(benchmark::kMillisecond);

// The part of "/state" that holds the state lock: taking the figures.
void BM_StateSnapshot(benchmark::State& state) {
  const lomvar::StateTable& t = table();
  for (auto _ : state) {
    lomvar::http::StateSnapshot s = lomvar::http::snapshotOf(t);
    benchmark::DoNotOptimize(s.days.data());
  }
}
BENCHMARK(BM_StateSnapshot)->Unit(benchmark::kMillisecond);

std::string summary(const lomvar::StateTable& t) {
  return lomvar::http::summaryPage(t, lomvar::now);
}
void BM_SummaryPage(benchmark::State& state) { runReport(state, &summary); }
BENCHMARK(BM_SummaryPage)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The part of the summary page that holds the state lock, over many tags that each hold one day:
// 300,000 tags, as a client that sends a fresh name with every event leaves behind.
void BM_SummaryFiguresManyTags(benchmark::State& state) {
  static const lomvar::StateTable many = [] {
    lomvar::initLocalZone();
    lomvar::StateTable t;
    const std::string today = lomvar::dayKey(lomvar::now());
    for (int tag = 0; tag < 300000; ++tag) t["tag" + std::to_string(tag)].emplace(today, 1);
    return t;
  }();
  for (auto _ : state) {
    lomvar::http::SummaryFigures f = lomvar::http::summaryFigures(many, lomvar::coarseNow);
    benchmark::DoNotOptimize(f.lines.data());
  }
}
BENCHMARK(BM_SummaryFiguresManyTags)->Unit(benchmark::kMillisecond);

}  // namespace
