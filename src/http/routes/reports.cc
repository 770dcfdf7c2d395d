#include "http/routes/reports.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "text/messages.h"
#include "text/quote.h"
#include "time/rfc3339.h"

namespace lomvar::http {
namespace {

constexpr int64_t kDayNanos = int64_t{24} * 3600 * 1'000'000'000;

void appendInteger(std::string& out, int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

// Whether a and b name the same moment with the same offset rules, so that every day key taken
// from them is the same (a monotonic reading plays no part in one).
bool sameMoment(const Instant& a, const Instant& b) {
  return a.unixSeconds == b.unixSeconds && a.nanos == b.nanos && a.local == b.local &&
         a.offsetSeconds == b.offsetSeconds;
}

// Whether two day keys are equal. Keys are eight bytes ("dd.mm.yy"), compared as one word.
bool sameKey(std::string_view a, std::string_view b) {
  if (a.size() != 8 || b.size() != 8) return a == b;
  uint64_t x, y;
  std::memcpy(&x, a.data(), 8);
  std::memcpy(&y, b.data(), 8);
  return x == y;
}

// The seconds of days under each of keys, added up (wrapping, like the totals themselves rather
// than overflow); a key that comes twice (a day of 25 hours) counts twice. Most tags have few
// days, and going through them is cheaper than a lookup for each key.
uint64_t secondsOn(const DayTotals& days, std::span<const std::string* const> keys) {
  uint64_t sum = 0;
  if (days.size() <= keys.size()) {
    for (const auto& [day, seconds] : days) {
      for (const std::string* key : keys) {
        if (sameKey(*key, day)) sum += static_cast<uint64_t>(seconds);
      }
    }
  } else {
    for (const std::string* key : keys) {
      const auto entry = days.find(*key);
      if (entry != days.end()) sum += static_cast<uint64_t>(entry->second);
    }
  }
  return sum;
}

}  // namespace

bool SummaryTaker::takeSome(const StateTable& table, std::size_t tags) {
  if (!started_) {
    next_ = table.begin();
    figures_.lines.reserve(table.size());
    started_ = true;
  }
  for (; next_ != table.end() && tags > 0; ++next_, --tags) {
    const auto& [tag, days] = *next_;
    const std::string* today = &today_.of(clock_());
    const int64_t todays = static_cast<int64_t>(secondsOn(days, std::span(&today, 1)));
    // Today and the seven days before it, each found by going back whole multiples of 24 hours
    // from a fresh reading of the clock. A reading that equals the one before it at the same step
    // (the clock is coarse, and tags are many) has the same day key.
    for (int i = 0; i <= 7; ++i) {
      const Instant reading = clock_();
      if (!lastReading_[i] || !sameMoment(*lastReading_[i], reading)) {
        keys_[i] = &back_[i].of(addNanos(reading, -i * kDayNanos));
        lastReading_[i] = reading;
      }
    }
    figures_.lines.push_back({&tag, todays, static_cast<int64_t>(secondsOn(days, keys_))});
  }
  return next_ == table.end();
}

SummaryFigures summaryFigures(const StateTable& table, const std::function<Instant()>& clock) {
  SummaryTaker taker(clock);
  taker.takeSome(table, static_cast<std::size_t>(-1));
  return std::move(taker.figures());
}

std::string summaryText(const SummaryFigures& figures) {
  std::string body(msg::kPageTop);
  std::size_t size = body.size() + std::string_view(msg::kPageWeek).size();
  for (const SummaryFigures::Line& line : figures.lines) size += 2 * (line.tag->size() + 28);
  body.reserve(size);
  for (const SummaryFigures::Line& line : figures.lines) {
    text::appendHtmlEscaped(body, *line.tag);
    body += ": ";
    appendInteger(body, line.today);
    body += "<br>";
  }
  body += msg::kPageWeek;
  for (const SummaryFigures::Line& line : figures.lines) {
    text::appendHtmlEscaped(body, *line.tag);
    body += ": ";
    appendInteger(body, line.lastDays);
    body += "<br>";
  }
  // A body stays allocated while a slow reader takes it: it holds no more than a tenth over its
  // size.
  if (body.capacity() - body.size() > body.size() / 10) body.shrink_to_fit();
  return body;
}

std::string summaryPage(const StateTable& table, const std::function<Instant()>& clock) {
  return summaryText(summaryFigures(table, clock));
}

}  // namespace lomvar::http
