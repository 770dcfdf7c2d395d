// The start-up replay of a large event log: 1,000,000 events over 200 tags, with the log lines
// (three per event) sent to /dev/null, as when the service starts with standard error discarded.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "log/sink.h"
#include "time/instant.h"
#include "time/rfc3339.h"
#include "time/zone.h"
#include "tracking/tracker.h"

namespace {

// Writes the event log once: events 37 seconds apart, tags in a fixed shuffle.
std::string generatedEventlog(int events, int tags) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "lomvar-bench-eventlog").string();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  lomvar::Instant t;
  std::string error;
  lomvar::parseRfc3339("2024-01-01T08:00:00+01:00", t, error);
  std::string line;
  for (int i = 0; i < events; ++i) {
    line.clear();
    lomvar::appendRfc3339(line, t);
    line += ";tag-" + std::to_string((static_cast<int64_t>(i) * 7919) % tags) + "\r\n";
    out << line;
    t.unixSeconds += 37;
  }
  return path;
}

// The service's replay: its log lines held back in large pieces, standard error on /dev/null.
void BM_ReplayMillionEvents(benchmark::State& state) {
  lomvar::initLocalZone();
  const std::string path =
      generatedEventlog(std::getenv("N") ? std::atoi(std::getenv("N")) : 1000000, 200);
  const int devNull = ::open("/dev/null", O_WRONLY);
  lomvar::FdLog log(devNull, false);
  std::size_t tags = 0;
  for (auto _ : state) {
    lomvar::Tracker tracker(path, log);
    benchmark::DoNotOptimize(tracker.readStateFromFile());
    tags = tracker.read([](const lomvar::State& s) { return s.currentState().size(); });
  }
  ::close(devNull);
  state.counters["tags"] = static_cast<double>(tags);
  std::remove(path.c_str());
}

// The same replay into a tracker whose lines go nowhere (the report tool's): the floor of a
// replay without the service's log lines.
void BM_ReplayMillionEventsQuiet(benchmark::State& state) {
  lomvar::initLocalZone();
  const std::string path =
      generatedEventlog(std::getenv("N") ? std::atoi(std::getenv("N")) : 1000000, 200);
  for (auto _ : state) {
    lomvar::Tracker tracker(path, lomvar::nullLog());
    benchmark::DoNotOptimize(tracker.readStateFromFile());
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_ReplayMillionEventsQuiet)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReplayMillionEvents)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
