#include "log/log.h"

#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <mutex>

#include "text/utf8.h"
#include "time/rfc3339.h"

namespace lomvar::log {
namespace {

// A Batch writes its lines out once it holds more than this.
constexpr std::size_t kBatchLimit = 1 << 20;

std::atomic<int> outputFd{2};
std::mutex outputMutex;  // guards every write to outputFd and the switch of outputFd

// What one thread holds: the line being formatted, the lines of its Group and of its Batch, and
// the time text of the last second it wrote a line in.
struct ThreadState {
  std::string line;
  std::string group;
  std::string batch;
  int groupDepth = 0;
  int batchDepth = 0;

  bool timeValid = false;
  int64_t timeSecond = 0;
  int32_t timeOffset = 0;
  std::string timeText;
};

ThreadState& threadState() {
  thread_local ThreadState state;
  return state;
}

// Writes all of data to fd, going on after partial writes and interruptions; any other error
// loses what is left. The caller holds outputMutex.
void writeAllLocked(int fd, const char* data, std::size_t size) {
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
  std::lock_guard<std::mutex> lock(outputMutex);
  writeAllLocked(outputFd.load(std::memory_order_relaxed), data.data(), data.size());
}

std::string_view levelName(Level level) {
  switch (level) {
    case Level::trace: return "trace";
    case Level::debug: return "debug";
    case Level::info: return "info";
    case Level::warn: return "warn";
    case Level::error: return "error";
    case Level::fatal: return "fatal";
    case Level::panic: return "panic";
  }
  return "unknown";
}

// The RFC 3339 text of t, formatted once per second and offset on each thread.
std::string_view timeText(const Instant& t) {
  ThreadState& s = threadState();
  if (!s.timeValid || s.timeSecond != t.unixSeconds || s.timeOffset != t.offsetSeconds) {
    s.timeText.clear();
    appendRfc3339(s.timeText, t);
    s.timeSecond = t.unixSeconds;
    s.timeOffset = t.offsetSeconds;
    s.timeValid = true;
  }
  return s.timeText;
}

void appendQuoted(std::string& out, std::string_view s) {
  out.push_back('"');
  appendEscaped(out, s);
  out.push_back('"');
}

void appendLineWithTime(std::string& out, Level level, std::string_view message,
                        std::initializer_list<Field> fields, std::string_view time) {
  out.append("{\"level\":\"");
  out.append(levelName(level));
  out.push_back('"');
  for (const Field& f : fields) {
    out.push_back(',');
    appendQuoted(out, f.key);
    out.push_back(':');
    if (f.isNumber) {
      char digits[24];
      const auto r = std::to_chars(digits, digits + sizeof digits, f.number);
      out.append(digits, r.ptr);
    } else {
      appendQuoted(out, f.text);
    }
  }
  out.append(",\"time\":\"");
  out.append(time);
  out.push_back('"');
  if (!message.empty()) {
    out.append(",\"message\":");
    appendQuoted(out, message);
  }
  out.append("}\n");
}

void flushBatch(ThreadState& s) {
  writeOut(s.batch);
  s.batch.clear();
}

// Hands the finished lines of a Group on: into the Batch when one is open, else out in one write.
void releaseGroup(ThreadState& s) {
  if (s.batchDepth > 0) {
    s.batch.append(s.group);
    if (s.batch.size() >= kBatchLimit) flushBatch(s);
  } else {
    writeOut(s.group);
  }
  s.group.clear();
}

bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c >= 0x7f; }

}  // namespace

void appendEscaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t runStart = 0;
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (!needsEscape(c)) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const std::size_t len = text::utf8SequenceLength(s, i);
      if (len != 0) {
        i += len;
        continue;
      }
    }
    out.append(s.data() + runStart, i - runStart);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default:
        if (c >= 0x80) {
          out.append("\\ufffd");
        } else {
          const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xf]};
          out.append(esc, sizeof esc);
        }
        break;
    }
    ++i;
    runStart = i;
  }
  out.append(s.data() + runStart, n - runStart);
}

void appendLine(std::string& out, Level level, std::string_view message,
                std::initializer_list<Field> fields, const Instant& time) {
  appendLineWithTime(out, level, message, fields, timeText(time));
}

void write(Level level, std::string_view message, std::initializer_list<Field> fields) {
  const Instant t = now();
  ThreadState& s = threadState();
  if (s.groupDepth > 0) {
    appendLineWithTime(s.group, level, message, fields, timeText(t));
  } else if (s.batchDepth > 0) {
    appendLineWithTime(s.batch, level, message, fields, timeText(t));
    if (s.batch.size() >= kBatchLimit) flushBatch(s);
  } else {
    s.line.clear();
    appendLineWithTime(s.line, level, message, fields, timeText(t));
    writeOut(s.line);
  }
}

void fatal(std::string_view message, std::initializer_list<Field> fields) {
  const Instant t = now();
  ThreadState& s = threadState();
  // Everything held back goes first, in the order it was written, then the fatal line itself.
  std::string& out = s.batch;
  out.append(s.group);
  appendLineWithTime(out, Level::fatal, message, fields, timeText(t));
  writeOut(out);
  _exit(1);
}

Batch::Batch() { ++threadState().batchDepth; }

Batch::~Batch() {
  ThreadState& s = threadState();
  if (--s.batchDepth == 0) flushBatch(s);
}

Group::Group() { ++threadState().groupDepth; }

Group::~Group() {
  ThreadState& s = threadState();
  if (--s.groupDepth == 0) releaseGroup(s);
}

int setOutputFd(int fd) {
  std::lock_guard<std::mutex> lock(outputMutex);
  return outputFd.exchange(fd);
}

void writeRaw(std::string_view data) {
  // Lines batched on this thread were written before data, so they go out first.
  ThreadState& s = threadState();
  if (s.batchDepth > 0) flushBatch(s);
  writeOut(data);
}

}  // namespace lomvar::log
