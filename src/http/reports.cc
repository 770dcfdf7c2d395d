#include "http/reports.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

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

}  // namespace

std::string summaryText(const StateSnapshot& figures, const std::function<Instant()>& clock) {
  using Day = std::pair<const std::string*, int64_t>;
  // The seconds of tag t on day, 0 when it has none: its days are in byte order.
  auto secondsOn = [&](std::size_t t, const std::string& day) -> std::optional<int64_t> {
    const auto first = figures.days.begin() + static_cast<std::ptrdiff_t>(figures.tags[t].firstDay);
    const auto end =
        t + 1 < figures.tags.size()
            ? figures.days.begin() + static_cast<std::ptrdiff_t>(figures.tags[t + 1].firstDay)
            : figures.days.end();
    const auto entry = std::lower_bound(
        first, end, day, [](const Day& d, const std::string& key) { return *d.first < key; });
    if (entry == end || *entry->first != day) return std::nullopt;
    return entry->second;
  };
  std::string body(msg::kPageTop);
  std::size_t size = body.size() + msg::kPageWeek.size();
  for (const StateSnapshot::Tag& tag : figures.tags) size += 2 * (tag.name->size() + 28);
  body.reserve(size);
  DayKeyCache today;
  for (std::size_t t = 0; t < figures.tags.size(); ++t) {
    text::appendHtmlEscaped(body, *figures.tags[t].name);
    body += ": ";
    appendInteger(body, secondsOn(t, today.of(clock())).value_or(0));
    body += "<br>";
  }
  body += msg::kPageWeek;
  // Today and the seven days before it, each found by going back whole multiples of 24 hours
  // from a fresh reading of the clock.
  DayKeyCache back[8];
  for (std::size_t t = 0; t < figures.tags.size(); ++t) {
    int64_t sum = 0;
    for (int i = 0; i <= 7; ++i) {
      const std::optional<int64_t> seconds =
          secondsOn(t, back[i].of(addNanos(clock(), -i * kDayNanos)));
      if (!seconds) continue;
      // The sum wraps like the totals themselves rather than overflow.
      sum = static_cast<int64_t>(static_cast<uint64_t>(sum) + static_cast<uint64_t>(*seconds));
    }
    text::appendHtmlEscaped(body, *figures.tags[t].name);
    body += ": ";
    appendInteger(body, sum);
    body += "<br>";
  }
  // A body stays allocated while a slow reader takes it: it holds no more than a tenth over its
  // size.
  if (body.capacity() - body.size() > body.size() / 10) body.shrink_to_fit();
  return body;
}

std::string summaryPage(const StateTable& table, const std::function<Instant()>& clock) {
  return summaryText(snapshotOf(table), clock);
}

}  // namespace lomvar::http
