#include "tracking/eventlog.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "log/log.h"
#include "signals.h"
#include "text/system_error.h"
#include "time/rfc3339.h"

namespace lomvar {

std::string eventlog;

namespace {

std::string pathError(const char* op, int err) {
  return std::string(op) + " " + eventlog + ": " + text::systemErrorText(err);
}

// Hands one line of the file (line end removed) to the state. Fatal when it cannot be read.
void replayLine(std::string_view line, int64_t lineNumber) {
  const std::size_t sep = line.find(';');
  const std::string_view timeText = line.substr(0, sep);
  Event e;
  std::string error;
  if (!parseRfc3339(timeText, e.eventTimestamp, error)) {
    log::fatal("Cant parse time from eventlog", {{"error", error}, {"TimeString", timeText}});
  }
  if (sep == std::string_view::npos) {
    log::fatal("Cant parse name from eventlog", {{"error", "no \";\" between time and name"},
                                                 {"Line", lineNumber},
                                                 {"TimeString", timeText}});
  }
  const std::string_view rest = line.substr(sep + 1);
  e.name = rest.substr(0, rest.find(';'));
  handleEvent(e);
}

// Takes stateLock exclusively. Events queue on it while the holder appends; a short spin before
// sleeping passes it on without a trip through the scheduler when the holder is about to finish.
std::unique_lock<std::shared_mutex> lockForEvent() {
  for (int i = 0; i < 2000; ++i) {
    if (stateLock.try_lock()) return std::unique_lock(stateLock, std::adopt_lock);
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  return std::unique_lock(stateLock);
}

void warnReplayStopped(std::string_view why, int64_t lineNumber) {
  log::write(log::Level::warn, "Replay of eventlog stopped early, later lines are left out",
             {{"error", why}, {"Line", lineNumber}});
}

}  // namespace

std::string eventLine(const Event& e) {
  std::string line;
  line.reserve(28 + e.name.size());
  appendRfc3339(line, e.eventTimestamp);
  line.push_back(';');
  line += e.name;
  line += "\r\n";
  return line;
}

namespace {

// Appends one whole line to the file in one write; opened and closed for this line alone. A stop
// signal that comes meanwhile ends the process only once the file is closed again.
void appendLine(const std::string& line) {
  const signals::AppendInProgress appending;
  const int fd = ::open(eventlog.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw AppendError(pathError("open", errno));
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      throw AppendError(pathError("write", err));
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace

void saveEvent(const Event& e) { appendLine(eventLine(e)); }

std::optional<std::string> addEvent(const Event& e) {
  if (e.name.find_first_of("\r\n") != std::string::npos) {
    return "event name holds a carriage return or a line feed";
  }
  // Built before the lock is taken. Without its line feed it must fit the replay's line limit.
  const std::string line = eventLine(e);
  if (line.size() - 1 > kMaxEventLineBytes) {
    return "event name too long: its eventlog line would pass " +
           std::to_string(kMaxEventLineBytes) + " bytes";
  }
  // The event's log lines go out together once the lock is released.
  log::Group group;
  std::unique_lock lock = lockForEvent();
  appendLine(line);
  handleEvent(e);
  return std::nullopt;
}

void readStateFromFile() {
  struct stat st {};
  if (::stat(eventlog.c_str(), &st) != 0) return;
  const int fd = ::open(eventlog.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) log::fatal("Cant open file", {{"error", pathError("open", errno)}});

  log::Batch batch;
  // Lines are cut out of a large buffer; a partial line moves to its front before the next read.
  constexpr std::size_t kChunk = 1 << 20;
  std::vector<char> buf(kChunk + kMaxEventLineBytes + 1);
  std::size_t filled = 0;
  int64_t lineNumber = 0;
  bool eof = false;
  while (!eof) {
    const ssize_t n = ::read(fd, buf.data() + filled, buf.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      warnReplayStopped(pathError("read", errno), lineNumber + 1);
      break;
    }
    eof = n == 0;
    filled += static_cast<std::size_t>(n);
    std::size_t start = 0;
    bool tooLong = false;
    while (start < filled) {
      const char* begin = buf.data() + start;
      const void* lf = std::memchr(begin, '\n', filled - start);
      std::size_t length;
      if (lf != nullptr) {
        length = static_cast<std::size_t>(static_cast<const char*>(lf) - begin);
      } else if (eof) {
        length = filled - start;  // the last line, without a line end
      } else {
        break;
      }
      if (length > kMaxEventLineBytes) {
        tooLong = true;
        break;
      }
      std::string_view line(begin, length);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      replayLine(line, ++lineNumber);
      start += length + (lf != nullptr ? 1 : 0);
    }
    if (!tooLong && filled - start > kMaxEventLineBytes) tooLong = true;
    if (tooLong) {
      warnReplayStopped("line longer than " + std::to_string(kMaxEventLineBytes) + " bytes",
                        lineNumber + 1);
      break;
    }
    std::memmove(buf.data(), buf.data() + start, filled - start);
    filled -= start;
  }
  ::close(fd);
}

}  // namespace lomvar
