/*
 * Reads an event log in large chunks, cuts them into lines, parses each into one reused Event and
 * hands it to the callback. The overload for a path opens and checks the file, leaves the reading
 * to the overload for a descriptor, then adds the file's identity. Refusals, early stops and a
 * left-out last line come back in the ReplayOutcome; nothing is logged until a caller passes that
 * to warnAboutReplay or its refusal to fatalRefusal.
 */
#include "tracking/replay.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "text/messages.h"
#include "text/system_error.h"
#include "time/rfc3339.h"

namespace lomvar {
namespace {

// One line (line end removed) as an event, or the refusal it earns.
std::optional<ReplayRefusal> parseLine(std::string_view line, int64_t lineNumber, Event& e) {
  const std::size_t sep = line.find(';');
  // Without a ";" sep is npos and this takes the whole line. The time is checked first, so "abc"
  // is refused as badTime, and only a valid time standing alone as noSeparator.
  const std::string_view timeText = line.substr(0, sep);
  std::string error;
  if (!parseRfc3339(timeText, e.eventTimestamp, error)) {
    return ReplayRefusal{ReplayRefusal::Kind::badTime,
                         std::string(msg::kCantParseTimeFromEventlog),
                         std::move(error),
                         std::string(timeText),
                         lineNumber,
                         0};
  }
  if (sep == std::string_view::npos) {
    return ReplayRefusal{ReplayRefusal::Kind::noSeparator,
                         std::string(msg::kCantParseNameFromEventlog),
                         "no \";\" between time and name",
                         std::string(timeText),
                         lineNumber,
                         0};
  }
  const std::string_view rest = line.substr(sep + 1);
  // A line "TIME;coding;x" gives the name "coding", and "TIME;" gives an empty name, which is
  // accepted.
  e.name.assign(rest.substr(0, rest.find(';')));
  return std::nullopt;
}

}  // namespace

ReplayOutcome readEvents(const std::string& path, const EventCallback& onEvent,
                         ReplayOptions options) {
  ReplayOutcome outcome;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    outcome.fileMissing = true;
    return outcome;
  }
  const auto cantOpen = [&](std::string error, int err) {
    outcome.refusal = ReplayRefusal{ReplayRefusal::Kind::cantOpen,
                                    std::string(msg::kCantOpenFile),
                                    std::move(error),
                                    "",
                                    0,
                                    err};
    return outcome;
  };
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (options.regularFileOnly ? O_NONBLOCK : 0));
  if (fd < 0) {
    // Saved first, because building the error text may change errno.
    const int err = errno;
    return cantOpen(text::pathErrorText("open", path, err), err);
  }
  // A directory is let through: its read fails, which stops the replay early as any read error.
  if (::fstat(fd, &st) == 0 && options.regularFileOnly && !S_ISREG(st.st_mode) &&
      !S_ISDIR(st.st_mode)) {
    ::close(fd);
    return cantOpen("open " + path + ": not a regular file", 0);
  }
  outcome = readEvents(fd, path, onEvent, options);
  // Set after the inner call, whose result replaces the whole outcome. They come from the open
  // descriptor, so they name the file that was read even if the path has been replaced since.
  outcome.fileDevice = st.st_dev;
  outcome.fileInode = st.st_ino;
  ::close(fd);
  return outcome;
}

ReplayOutcome readEvents(int fd, const std::string& name, const EventCallback& onEvent,
                         ReplayOptions options) {
  ReplayOutcome outcome;
  // Lines are cut out of a large buffer; a partial line moves to its front before the next read.
  constexpr std::size_t kChunk = 1 << 20;
  // At most kMaxEventLineBytes are carried over between reads, so each read has room for at least
  // kChunk + 1 bytes. It must never ask for zero bytes: the 0 returned would look like the end of
  // the file.
  std::vector<char> buf(kChunk + kMaxEventLineBytes + 1);
  std::size_t filled = 0;
  int64_t lineNumber = 0;
  int64_t bufferOffset = 0;  // where buf begins in the file
  bool eof = false;
  Event e;
  const auto stopEarly = [&](std::string why) {
    outcome.stoppedEarly = std::move(why);
    outcome.stoppedAtLine = lineNumber + 1;
  };
  // Called only at the end of the input, where bufferOffset + filled is the length read. With a
  // 29-byte first line and a 15-byte piece after it, the offset is 29 and the end 44. The end
  // includes a carriage return already dropped from line.
  const auto leaveOut = [&](std::string_view line, std::size_t start, std::string why) {
    outcome.leftOutLastLine.assign(line);
    outcome.leftOutLine = lineNumber;
    outcome.leftOutOffset = bufferOffset + static_cast<int64_t>(start);
    outcome.leftOutEnd = bufferOffset + static_cast<int64_t>(filled);
    outcome.leftOutWhy = std::move(why);
  };
  while (!eof) {
    const ssize_t n = ::read(fd, buf.data() + filled, buf.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      stopEarly(text::pathErrorText("read", name, errno));
      break;
    }
    // Only a read of zero bytes is the end; a short read is not. The pass below then runs once
    // more, over a last line without a line end.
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
      // Checked before the carriage return is dropped, so that it counts towards the limit, and
      // before lineNumber moves on, as stopEarly relies on.
      if (length > kMaxEventLineBytes) {
        tooLong = true;
        break;
      }
      std::string_view line(begin, length);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      ++lineNumber;
      const bool unterminated = lf == nullptr;
      if (unterminated && options.skipUnterminatedLastLine) {
        leaveOut(line, start, "no line end");
        start = filled;
        break;
      }
      if (auto refusal = parseLine(line, lineNumber, e)) {
        // Only a last line without a line end can be left out here; a bad line that has one
        // refuses the file under any options. An unterminated last line that parses is an event
        // like the others.
        if (unterminated && options.skipTornLastLine) {
          leaveOut(line, start, std::move(refusal->error));
          // Marks the rest as used up, so that the length check after the loop sees nothing
          // pending.
          start = filled;
          break;
        }
        outcome.refusal = std::move(refusal);
        return outcome;
      }
      // The next line overwrites e, so onEvent must copy what it wants to keep.
      onEvent(lineNumber, e);
      ++outcome.events;
      start += length + (lf != nullptr ? 1 : 0);
    }
    // Catches a line whose line feed has not been read yet. Exactly 65535 pending bytes may still
    // be a valid line; one more cannot.
    if (!tooLong && filled - start > kMaxEventLineBytes) tooLong = true;
    if (tooLong) {
      stopEarly("line longer than " + std::to_string(kMaxEventLineBytes) + " bytes");
      break;
    }
    // The partial line moves to the front, and bufferOffset grows by what was dropped, so that
    // bufferOffset plus an index into buf stays the position in the input.
    std::memmove(buf.data(), buf.data() + start, filled - start);
    filled -= start;
    bufferOffset += static_cast<int64_t>(start);
  }
  return outcome;
}

void warnAboutReplay(LogSink& log, const ReplayOutcome& outcome) {
  if (!outcome.stoppedEarly.empty()) {
    log.write(log::Level::warn, msg::kReplayStoppedEarly,
              {{"error", outcome.stoppedEarly}, {"Line", outcome.stoppedAtLine}});
  }
  // The number is tested, not the text, which is empty when the line left out was a lone carriage
  // return.
  if (outcome.leftOutLine != 0) {
    log.write(log::Level::warn, msg::kReplayLeftOutTornLine,
              {{"error", outcome.leftOutWhy},
               {"Line", outcome.leftOutLine},
               {"Text", outcome.leftOutLastLine}});
  }
}

void fatalRefusal(LogSink& log, const ReplayRefusal& r) {
  // fatal does not return, so its cases need no break.
  switch (r.kind) {
    case ReplayRefusal::Kind::badTime:
      fatal(log, r.message, {{"error", r.error}, {"TimeString", r.timeText}});
    case ReplayRefusal::Kind::noSeparator:
      fatal(log, r.message, {{"error", r.error}, {"Line", r.line}, {"TimeString", r.timeText}});
    case ReplayRefusal::Kind::cantOpen:
      break;
  }
  fatal(log, r.message, {{"error", r.error}});
}

}  // namespace lomvar
