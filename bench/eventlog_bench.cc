// One append to the event log, as the service makes it for every event (EventlogAppender: open
// without waiting, look at the file's status and last byte, one write, close), beside the bare
// open, write and close that is the floor under it. The file grows by one line per iteration;
// it is removed when the benchmark ends. The benchmark's main is in replay_bench.cc.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "tracking/eventlog.h"

namespace {

const std::string kLine = "2026-12-20T07:00:04+01:00;coding\r\n";

std::string benchPath(const char* name) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  std::filesystem::remove(path);
  return path;
}

void BM_AppendThroughTheAppender(benchmark::State& state) {
  const std::string path = benchPath("lomvar-bench-append");
  lomvar::EventlogAppender appender(path);
  for (auto _ : state) appender.append(kLine);
  std::filesystem::remove(path);
}

void BM_AppendOpenWriteClose(benchmark::State& state) {
  const std::string path = benchPath("lomvar-bench-append-floor");
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, kLine.data(), kLine.size()) != static_cast<ssize_t>(kLine.size())) {
      state.SkipWithError("append failed");
      break;
    }
    ::close(fd);
  }
  std::filesystem::remove(path);
}

}  // namespace

BENCHMARK(BM_AppendThroughTheAppender)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_AppendOpenWriteClose)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
