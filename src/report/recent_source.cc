#include "report/recent_source.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "time/rfc3339.h"
#include "tracking/credit_rule.h"
#include "tracking/replay.h"

namespace lomvar::report {
namespace {

// The file mapped for reading; empty when it cannot be.
class Mapped {
 public:
  explicit Mapped(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd_, 0);
    if (p == MAP_FAILED) return;
    data_ = static_cast<const char*>(p);
    size_ = static_cast<std::size_t>(st.st_size);
  }
  ~Mapped() {
    if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
    if (fd_ >= 0) ::close(fd_);
  }
  Mapped(const Mapped&) = delete;
  Mapped& operator=(const Mapped&) = delete;

  std::string_view text() const { return {data_, size_}; }

 private:
  int fd_ = -1;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

// line read as the shared reader reads it; false when it refuses it.
bool readEvent(std::string_view line, Event& e) {
  const std::size_t sep = line.find(';');
  if (sep == std::string_view::npos) return false;
  std::string error;
  if (!parseRfc3339(line.substr(0, sep), e.eventTimestamp, error)) return false;
  const std::string_view rest = line.substr(sep + 1);
  e.name.assign(rest.substr(0, rest.find(';')));
  return true;
}

struct Line {
  std::string_view text;
  int64_t number = 0;
  bool near = false;  // its date lies within two days of today
  std::string_view date;
};

}  // namespace

std::optional<SourceError> replayRecent(const std::string& path, Day today, const DayRule& rule,
                                        ReplaySink& sink, ReplayFacts& facts) {
  const auto full = [&] { return replayFile(path, sink, facts, {}); };
  const Mapped file(path);
  const std::string_view text = file.text();
  if (text.empty() || text.back() != '\n') return full();
  const std::string low = isoDate(today - 2), high = isoDate(today + 2);
  Line previous;
  Event from, to;
  bool fromRead = false;
  int64_t number = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    if (end - start > kMaxEventLineBytes) return full();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The date at the start of a line, compared as text: "YYYY-MM-DD" sorts as the dates do.
    Line current{line, ++number, false, line.substr(0, std::min<std::size_t>(line.size(), 10))};
    current.near = current.date >= low && current.date <= high;
    // The interval from the previous event to this one counts near today when it starts near
    // it, or (cut at midnights) when it runs across those days.
    const bool counts =
        previous.number > 0 &&
        (previous.near || (rule.splitDays && previous.date <= high && current.date >= low));
    if (counts) {
      if (!fromRead && !readEvent(previous.text, from)) return full();
      if (!readEvent(line, to)) return full();
      if (const auto credit = creditBetween(from.name, from.eventTimestamp, to.eventTimestamp)) {
        Interval i;
        i.tag = credit->tag;
        i.start = *credit->start;
        i.end = to.eventTimestamp;
        i.seconds = credit->seconds;
        i.line = previous.number;
        i.endLine = current.number;
        i.endTag = to.name;
        sink.interval(i);
      }
      std::swap(from, to);
      fromRead = true;
    } else {
      fromRead = false;
    }
    previous = current;
  }
  // The last event: running when it has a name.
  if (!fromRead && !readEvent(previous.text, from)) return full();
  facts.events = number;
  if (!from.name.empty()) {
    facts.running = from;
    facts.runningLine = previous.number;
  }
  return std::nullopt;
}

}  // namespace lomvar::report
