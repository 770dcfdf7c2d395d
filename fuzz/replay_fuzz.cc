// Fuzz target: the replay's line handling. The input becomes an event log file; an independent
// reading of the line rules (a line ends at a line feed, one carriage return before it is
// dropped, a last line without a line end counts, a line of more than 65,535 bytes before its
// line feed ends the replay, the name is the piece between the first and the second ";") gives
// the events, and the state table and last event after readStateFromFile must be those that
// handing the same events to handleEvent gives. The replay only reads; a last line without a
// line end that cannot be read (a torn append) is left out, and cutTornLastLine cuts it off.
//
// Inputs with a line before the end of the replay that the replay refuses are not replayed. The
// first byte of the input picks a shape:
//   '1': the text is preceded by valid lines that fill the file up to a little before the end
//        of the replay's first read of 1 MiB and 64 KiB (the next two bytes give how much
//        before), so that the text's lines cross from one read into the next;
//   '2': the first line of the text is padded after its first ";" to 65,535 bytes plus or
//        minus a little (the next byte gives how much), the replay's line limit;
//   anything else: the text alone.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "log/sink.h"
#include "time/rfc3339.h"
#include "time/zone.h"
#include "tracking/eventlog.h"
#include "tracking/tracker.h"

namespace {

using lomvar::Event;
using lomvar::fuzz::printable;

std::string gDir;

// The events of a file by the line rules, or false when a line before the end of the replay
// would be fatal.
bool expectedEvents(std::string_view file, std::vector<Event>& events, std::size_t& tornAt) {
  std::size_t start = 0;
  while (start < file.size()) {
    const std::size_t lf = file.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? file.size() : lf;
    std::string_view line = file.substr(start, end - start);
    if (line.size() > lomvar::kMaxEventLineBytes) return true;  // the replay ends here
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t semicolon = line.find(';');
    const bool last = lf == std::string_view::npos;
    Event e;
    std::string error;
    if (semicolon == std::string_view::npos ||
        !lomvar::parseRfc3339(line.substr(0, semicolon), e.eventTimestamp, error)) {
      if (last) {
        tornAt = start;
        return true;
      }
      return false;
    }
    const std::string_view rest = line.substr(semicolon + 1);
    e.name = std::string(rest.substr(0, rest.find(';')));
    events.push_back(std::move(e));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return true;
}

bool sameInstant(const lomvar::Instant& a, const lomvar::Instant& b) {
  return a.unixSeconds == b.unixSeconds && a.nanos == b.nanos &&
         a.offsetSeconds == b.offsetSeconds && a.local == b.local &&
         a.hasMonotonic == b.hasMonotonic;
}

std::string describeState(const lomvar::State& state) {
  std::string out;
  for (const auto& [tag, days] : state.currentState()) {
    out += printable(tag, 40) + "{";
    for (const auto& [day, seconds] : days) out += day + ":" + std::to_string(seconds) + ",";
    out += "} ";
  }
  return out + "last=" + printable(state.lastEvent().name, 40);
}

std::string eventlogPath() { return gDir + "/eventlog"; }

std::string readAll(const std::string& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("TZ", "Europe/Berlin", 1);
  lomvar::initLocalZone();
  char dir[] = "/tmp/lomvar-fuzz-replay-XXXXXX";
  if (::mkdtemp(dir) == nullptr) std::abort();
  gDir = dir;
  std::atexit([] {
    ::unlink(eventlogPath().c_str());
    ::rmdir(gDir.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string file;
  if (data[0] == '1' && text.size() >= 2) {
    const std::size_t before =
        static_cast<unsigned char>(text[0]) << 8 | static_cast<unsigned char>(text[1]);
    text.remove_prefix(2);
    const std::size_t target = (std::size_t{1} << 20) + 65536 - before;
    // Lines of one tag, 60,000 bytes long, then two that land exactly on the target.
    const std::string head = "2022-01-05T10:00:00+01:00;";
    auto addLine = [&](std::size_t bytes) {
      file += head + std::string(bytes - head.size() - 2, 'p') + "\r\n";
    };
    while (target - file.size() > 120000) addLine(60000);
    const std::size_t rest = target - file.size();
    addLine(rest / 2);
    addLine(rest - rest / 2);
    file += text;
  } else if (data[0] == '2' && !text.empty()) {
    const int delta = static_cast<unsigned char>(text[0]) % 7 - 3;
    text.remove_prefix(1);
    file = std::string(text);
    const std::size_t lf = file.find('\n');
    const std::size_t semicolon = file.find(';');
    if (lf != std::string::npos && semicolon != std::string::npos && semicolon < lf) {
      const std::size_t length = lf;  // the line's bytes before its line feed
      const std::size_t wanted = lomvar::kMaxEventLineBytes + delta;
      if (length < wanted) file.insert(semicolon + 1, wanted - length, 'n');
    }
  } else {
    file = std::string(text);
  }

  std::vector<Event> events;
  std::size_t tornAt = std::string::npos;
  if (!expectedEvents(file, events, tornAt)) return 0;

  lomvar::State expected(lomvar::nullLog());
  for (const Event& e : events) expected.handleEvent(e);
  const std::string expectedDescription = describeState(expected);

  {
    const int fd = ::open(eventlogPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0, "the event log can be written");
    std::size_t done = 0;
    while (done < file.size()) {
      const ssize_t n = ::write(fd, file.data() + done, file.size() - done);
      FUZZ_CHECK(n > 0, "the event log can be written");
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  // The replay's log lines are not what is checked here: they are made, and go to /dev/null.
  static lomvar::FdLog devNull(::open("/dev/null", O_WRONLY | O_CLOEXEC), false);
  lomvar::Tracker tracker(eventlogPath(), devNull);
  const lomvar::ReplayOutcome outcome = tracker.readStateFromFile();
  FUZZ_CHECK(!outcome.refusal, "the replay refuses no file whose lines all read",
             printable(file, 300));
  tracker.read([&](const lomvar::State& got) {
    const Event& last = got.lastEvent();
    const Event& expectedLast = expected.lastEvent();
    FUZZ_CHECK(got.currentState() == expected.currentState(),
               "the replay credits what handing the file's events to handleEvent credits",
               "got " + describeState(got) + "\n  expected " + expectedDescription + "\n  file " +
                   printable(file, 300));
    FUZZ_CHECK(last.name == expectedLast.name &&
                   sameInstant(last.eventTimestamp, expectedLast.eventTimestamp),
               "the last event is the file's last replayed event",
               printable(last.name, 60) + " vs " + printable(expectedLast.name, 60));
  });
  FUZZ_CHECK(readAll(eventlogPath()) == file, "the replay only reads", printable(file, 300));
  const std::optional<std::string> cutError = lomvar::cutTornLastLine(eventlogPath(), outcome);
  FUZZ_CHECK(!cutError, "a torn last line can be cut", cutError.value_or(""));
  const std::size_t kept = tornAt == std::string::npos ? file.size() : tornAt;
  FUZZ_CHECK(readAll(eventlogPath()) == file.substr(0, kept),
             "the cut leaves the file as it was, but for a torn last line cut off",
             printable(file, 300));
  return 0;
}
