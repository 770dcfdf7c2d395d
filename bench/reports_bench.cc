// The reports over a large table: 1,000 tags with a total on each of the last 365 days, as after
// a year of use with many activities. Measures whole bodies of "/state" and of the summary page
// per second, and the bytes each body holds allocated. The benchmark's main is in replay_bench.cc;
// all bench/*.cc make one binary.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "http/handlers.h"
#include "time/instant.h"
#include "time/rfc3339.h"
#include "time/zone.h"
#include "tracking/state.h"

namespace {

constexpr int kTags = 1000;
constexpr int kDays = 365;
constexpr int64_t kDayNanos = int64_t{24} * 3600 * 1'000'000'000;

// Fills the table once, with the day keys of today and the 364 days before it; again when
// another benchmark has replaced it.
void fillTable() {
  static bool zoneReady = false;
  if (!zoneReady) {
    lomvar::initLocalZone();
    zoneReady = true;
  }
  std::unique_lock lock(lomvar::stateLock);
  if (lomvar::currentState.size() == kTags &&
      lomvar::currentState.begin()->second.size() == kDays) {
    return;
  }
  lomvar::resetStateForTesting();
  const lomvar::Instant today = lomvar::now();
  std::string keys[kDays];
  for (int d = 0; d < kDays; ++d) keys[d] = lomvar::dayKey(lomvar::addNanos(today, -d * kDayNanos));
  for (int t = 0; t < kTags; ++t) {
    lomvar::DayTotals& days = lomvar::currentState["tag-" + std::to_string(t)];
    for (int d = 0; d < kDays; ++d) days.emplace(keys[d], (int64_t{t} * 7919 + d * 104729) % 36000);
  }
}

void runReport(benchmark::State& state,
               lomvar::http::Response (*handler)(const lomvar::http::Request&)) {
  fillTable();
  const lomvar::http::Request request;
  std::size_t bytes = 0;
  std::size_t capacity = 0;
  for (auto _ : state) {
    lomvar::http::Response response = handler(request);
    bytes = response.body.size();
    capacity = response.body.capacity();
    benchmark::DoNotOptimize(response.body.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["body_bytes"] = static_cast<double>(bytes);
  // What a slow reader keeps allocated while the body goes out.
  state.counters["body_capacity"] = static_cast<double>(capacity);
}

void BM_StateReport(benchmark::State& state) { runReport(state, &lomvar::http::stateHandler); }
BENCHMARK(BM_StateReport)->Unit(benchmark::kMillisecond);

void BM_SummaryPage(benchmark::State& state) { runReport(state, &lomvar::http::summaryHandler); }
BENCHMARK(BM_SummaryPage)->Unit(benchmark::kMicrosecond);

}  // namespace
