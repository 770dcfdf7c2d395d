/*
 * Reads an event log in large blocks and hands its events to a callback in file order. Each pass
 * fills the buffer behind the bytes left over, takes out the complete lines, and moves the
 * unfinished rest to the front. A malformed line ends the reading with a refusal, a read error or
 * an overlong line with stoppedEarly; events before that point have already been handed on.
 */
#include "report/replay_shim.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "text/system_error.h"
#include "time/rfc3339.h"
#include "tracking/eventlog.h"

namespace lomvar {

ReplayOutcome readEvents(const std::string& path,
                         const std::function<void(int64_t line, const Event& e)>& onEvent,
                         ReplayOptions options) {
  ReplayOutcome out;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    out.fileMissing = true;
    return out;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, since building the texts below may change errno.
    const int err = errno;
    out.refusal = ReplayRefusal{"Cant open file", "open " + path + ": " + text::systemErrorText(err),
                                "", 0, err};
    return out;
  }
  // At most kMaxEventLineBytes are left over from a pass, so read() has room for more than 1 MiB
  // each time. With no room it would return 0, which is taken for the end of the file.
  std::vector<char> buf((1 << 20) + kMaxEventLineBytes + 1);
  std::size_t filled = 0;
  int64_t lineNumber = 0;
  bool eof = false, done = false;
  while (!eof && !done) {
    const ssize_t n = ::read(fd, buf.data() + filled, buf.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.stoppedEarly = "read " + path + ": " + text::systemErrorText(errno);
      out.stoppedAtLine = lineNumber + 1;
      break;
    }
    eof = n == 0;
    filled += static_cast<std::size_t>(n);
    std::size_t start = 0;
    while (start < filled && !done) {
      const char* begin = buf.data() + start;
      const void* lf = std::memchr(begin, '\n', filled - start);
      std::size_t length;
      if (lf != nullptr) {
        length = static_cast<std::size_t>(static_cast<const char*>(lf) - begin);
      } else if (eof) {
        // The pass after the last bytes reads nothing and takes what is left as a line without a
        // line end.
        length = filled - start;
      } else {
        break;
      }
      if (length > kMaxEventLineBytes) {
        out.stoppedEarly = "line longer than " + std::to_string(kMaxEventLineBytes) + " bytes";
        out.stoppedAtLine = lineNumber + 1;
        done = true;
        break;
      }
      std::string_view line(begin, length);
      start += length + (lf != nullptr ? 1 : 0);
      ++lineNumber;
      if (lf == nullptr && options.skipUnterminatedLastLine) {
        out.unterminatedLastLine = std::string(line);
        break;
      }
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      const std::size_t sep = line.find(';');
      // Without a ";" this is the whole line, so a bad time is reported before a missing name.
      const std::string_view timeText = line.substr(0, sep);
      Event e;
      std::string error;
      if (!parseRfc3339(timeText, e.eventTimestamp, error)) {
        out.refusal = ReplayRefusal{"Cant parse time from eventlog", error, std::string(timeText),
                                    lineNumber, 0};
        done = true;
        break;
      }
      if (sep == std::string_view::npos) {
        out.refusal = ReplayRefusal{"Cant parse name from eventlog",
                                    "no \";\" between time and name", std::string(timeText),
                                    lineNumber, 0};
        done = true;
        break;
      }
      const std::string_view rest = line.substr(sep + 1);
      // The name ends at a second ";" if there is one: "a;b" after the time gives "a".
      e.name = rest.substr(0, rest.find(';'));
      ++out.lines;
      onEvent(lineNumber, e);
    }
    // Stops as soon as an unfinished line is over the limit, which also keeps the rest moved below
    // small enough for the next read.
    if (!done && filled - start > kMaxEventLineBytes) {
      out.stoppedEarly = "line longer than " + std::to_string(kMaxEventLineBytes) + " bytes";
      out.stoppedAtLine = lineNumber + 1;
      break;
    }
    // The two areas may overlap, which memcpy does not allow.
    std::memmove(buf.data(), buf.data() + start, filled - start);
    filled -= start;
  }
  ::close(fd);
  return out;
}

}  // namespace lomvar
