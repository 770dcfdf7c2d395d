#include "log/log.h"

#include <errno.h>
#include <unistd.h>

#include "sync/mutex.h"

namespace lomvar::log {
namespace {

Mutex outputMutex;
int outputFd GUARDED_BY(outputMutex) = 2;

// Writes all of data to fd, going on after partial writes and interruptions; any other error
// loses what is left.
void writeAll(int fd, const char* data, std::size_t size) REQUIRES(outputMutex) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void writeOut(std::string_view data) {
  if (data.empty()) return;
  MutexLock lock(outputMutex);
  writeAll(outputFd, data.data(), data.size());
}

// The line being written and the time text of the last second this thread wrote a line in.
struct ThreadState {
  LineBuffer line;
  TimeText time;
};

ThreadState& threadState() {
  thread_local ThreadState state;
  return state;
}

}  // namespace

void write(Level level, std::string_view message, std::initializer_list<Field> fields) {
  const Instant t = coarseNow();
  ThreadState& s = threadState();
  s.line.clear();
  formatLine(s.line, level, message, fields, s.time.of(t));
  writeOut(s.line.view());
}

void fatal(std::string_view message, std::initializer_list<Field> fields) {
  write(Level::fatal, message, fields);
  _exit(1);
}

int setOutputFd(int fd) {
  MutexLock lock(outputMutex);
  const int previous = outputFd;
  outputFd = fd;
  return previous;
}

void writeRaw(std::string_view data) { writeOut(data); }

}  // namespace lomvar::log
