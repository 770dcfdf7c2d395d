#include "report/recent_source.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "report/eventlog_file.h"
#include "time/rfc3339.h"
#include "tracking/credit_rule.h"
#include "tracking/replay.h"

namespace lomvar::report {
namespace {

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

// An interval found, kept until the whole file is scanned (a line that only the full replay
// reads right sends everything there instead).
struct Found {
  std::string tag, endTag;
  Instant start, end;
  int64_t seconds = 0, line = 0, endLine = 0;
};

// Looks at the lines one by one and keeps the intervals that can count for the days around today,
// reading as events only the lines of those days (and their neighbours).
class RecentScan {
 public:
  RecentScan(Day today, const DayRule& rule)
      : low_(isoDate(today - 2)), high_(isoDate(today + 2)), splitDays_(rule.splitDays) {}

  void line(int64_t number, std::string_view line) {
    if (refused) return;
    lastText.assign(line);
    // The date at the start of a line, compared as text: "YYYY-MM-DD" sorts as the dates do.
    const std::string_view date = line.substr(0, std::min<std::size_t>(line.size(), 10));
    const bool near = date >= low_ && date <= high_;
    const std::string_view before(previousDate_.data(), previousDateLength_);
    // The interval from the previous event to this one counts near today when it starts near
    // it, or (cut at midnights) when it runs across those days.
    const bool counts =
        havePrevious_ && (previousNear_ || (splitDays_ && before <= high_ && date >= low_));
    if (counts) {
      if (!previousRead_ || !readEvent(line, to_)) {
        refused = true;
        return;
      }
      if (const auto credit = creditBetween(from_.name, from_.eventTimestamp, to_.eventTimestamp)) {
        found.push_back({std::string(credit->tag), to_.name, *credit->start, to_.eventTimestamp,
                         credit->seconds, number - 1, number});
      }
    }
    // This line's event is wanted when an interval from it may count.
    const bool wanted = near || (splitDays_ && date <= high_);
    if (wanted && counts) {
      std::swap(from_, to_);
    } else if (wanted && !readEvent(line, from_)) {
      refused = true;
      return;
    }
    previousRead_ = wanted;
    previousNear_ = near;
    previousDateLength_ = date.size();
    std::copy(date.begin(), date.end(), previousDate_.begin());
    havePrevious_ = true;
  }

  bool refused = false;
  std::string lastText;  // the last line, for the running activity
  std::vector<Found> found;

 private:
  const std::string low_, high_;
  const bool splitDays_;
  // The line before the current one: its date, whether it lies near today, and its event when
  // an interval from it may count.
  std::array<char, 10> previousDate_{};
  std::size_t previousDateLength_ = 0;
  bool havePrevious_ = false, previousNear_ = false, previousRead_ = false;
  Event from_, to_;
};

}  // namespace

std::optional<SourceError> replayRecent(const std::string& path, Day today, const DayRule& rule,
                                        ReplaySink& sink, ReplayFacts& facts, ReadHook hook) {
  const auto full = [&] { return replayFile(path, sink, facts, {}); };
  EventlogFile file(path, std::move(hook));
  if (!file.seekable()) return full();
  RecentScan scan(today, rule);
  const LinesOutcome lines =
      file.readLines([&](int64_t number, std::string_view line) { scan.line(number, line); });
  if (!file.changed().empty()) return changedError(path, file.changed());
  // What the full replay reads as the service does: a line refused here, a last line without its
  // line end, a line over the limit, an empty file.
  if (scan.refused || lines.unterminated || lines.tooLong || lines.lines == 0) return full();
  Event last;
  if (!readEvent(scan.lastText, last)) return full();
  for (const Found& f : scan.found) {
    Interval i;
    i.tag = f.tag;
    i.start = f.start;
    i.end = f.end;
    i.seconds = f.seconds;
    i.line = f.line;
    i.endLine = f.endLine;
    i.endTag = f.endTag;
    sink.interval(i);
  }
  facts.events = lines.lines;
  if (!last.name.empty()) {
    facts.running = last;
    facts.runningLine = lines.lines;
  }
  return std::nullopt;
}

}  // namespace lomvar::report
