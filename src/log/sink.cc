#include "log/sink.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "time/instant.h"

namespace lomvar {
namespace {

class NullLog final : public LogSink {
 public:
  void write(log::Level, std::string_view, std::initializer_list<log::Field>) override {}
  void writeLines(std::string_view) override {}
  void writeText(log::Level, std::string_view) override {}
};

// Writes all of data to fd, going on after partial writes and interruptions; any other error
// loses what is left.
void writeAll(int fd, const char* data, std::size_t size) {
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

// The line being made and the time text of the last second this thread wrote a line in.
struct ThreadLine {
  log::LineBuffer line;
  log::TimeText time;
};

ThreadLine& threadLine() {
  thread_local ThreadLine state;
  return state;
}

// Reads a decimal number that ends at end or at stop; false when there is none or it overflows.
bool readNumber(const char*& p, const char* end, char stop, unsigned long long& out) {
  const char* last = std::find(p, end, stop);
  const auto [ptr, ec] = std::from_chars(p, last, out);
  if (ec != std::errc() || ptr != last || ptr == p) return false;
  p = last;
  return true;
}

}  // namespace

void fatal(LogSink& log, std::string_view message, std::initializer_list<log::Field> fields) {
  log.write(log::Level::fatal, message, fields);
  _exit(1);
}

LogSink& nullLog() {
  static NullLog sink;
  return sink;
}

namespace log {

std::string_view journalPrefix(Level level) {
  return kLevelTexts[static_cast<std::size_t>(level)].journal;
}

bool isJournalStream(int fd) {
  const char* named = ::getenv("JOURNAL_STREAM");
  if (named == nullptr) return false;
  const char* p = named;
  const char* end = named + std::strlen(named);
  unsigned long long device = 0, inode = 0;
  if (!readNumber(p, end, ':', device) || p == end) return false;
  ++p;
  if (!readNumber(p, end, '\0', inode)) return false;
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

}  // namespace log

void FdLog::write(log::Level level, std::string_view message,
                  std::initializer_list<log::Field> fields) {
  const Instant t = coarseNow();
  ThreadLine& s = threadLine();
  s.line.clear();
  const std::string_view prefix = linePrefix(level);
  if (!prefix.empty()) {
    char* p = s.line.reserveTail(prefix.size());
    s.line.commit(std::copy(prefix.begin(), prefix.end(), p));
  }
  log::formatLine(s.line, level, message, fields, s.time.of(t));
  writeBytes(s.line.view());
}

void FdLog::writeText(log::Level level, std::string_view text) {
  if (!journal_) return writeBytes(text);
  const std::string_view prefix = log::journalPrefix(level);
  std::string out;
  out.reserve(text.size() + 2 * prefix.size());
  // Each line is an entry of its own in the journal, and each carries the prefix.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size() - 1);
    out += prefix;
    out.append(text, start, end + 1 - start);
    start = end + 1;
  }
  writeBytes(out);
}

std::string_view FdLog::linePrefix(log::Level level) const {
  return journal_ ? log::journalPrefix(level) : std::string_view();
}

void FdLog::writeBytes(std::string_view data) {
  if (data.empty()) return;
  MutexLock lock(mutex_);
  writeAll(fd_, data.data(), data.size());
}

int FdLog::setFd(int fd) {
  MutexLock lock(mutex_);
  const int previous = fd_;
  fd_ = fd;
  return previous;
}

}  // namespace lomvar
