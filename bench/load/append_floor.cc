// The floor under serving one event: what appending it costs at the least, with no server in the
// way. For a fixed time, each round opens the event log for appending (creating it), writes one
// event line, closes it, and writes the event's three log lines (the debug lines of crediting the
// previous event, as the service writes them) to standard error in one write, which the caller
// sends to /dev/null. Single-threaded, as the service's appends are: they are made one at a time
// under the state lock.
//
// Usage: append_floor FILE [SECONDS]   (SECONDS defaults to 10)
// Prints "iterations=N seconds=S per_second=R" on standard output; exit status 1 when an open or
// a write fails.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "event_bytes.h"

using floors::kEventLine;
using floors::kLogLines;
using floors::writeAll;

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s FILE [SECONDS]\n", argv[0]);
    return 2;
  }
  const char* path = argv[1];
  const double seconds = argc == 3 ? std::atof(argv[2]) : 10.0;
  if (!(seconds > 0)) {
    std::fprintf(stderr, "%s: SECONDS must be positive\n", argv[0]);
    return 2;
  }
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto end =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  long long iterations = 0;
  auto now = start;
  while (now < end) {
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      std::printf("error: open %s: %s\n", path, std::strerror(errno));
      return 1;
    }
    const bool written = writeAll(fd, kEventLine);
    ::close(fd);
    if (!written) {
      std::printf("error: write %s: %s\n", path, std::strerror(errno));
      return 1;
    }
    (void)writeAll(STDERR_FILENO, kLogLines);
    ++iterations;
    now = Clock::now();
  }
  const double elapsed = std::chrono::duration<double>(now - start).count();
  std::printf("iterations=%lld seconds=%.3f per_second=%.0f\n", iterations, elapsed,
              static_cast<double>(iterations) / elapsed);
  return 0;
}
