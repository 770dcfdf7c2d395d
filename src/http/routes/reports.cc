#include "http/routes/reports.h"

#include <charconv>
#include <cstdint>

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

SummaryFigures summaryFigures(const StateTable& table, const std::function<Instant()>& clock) {
  SummaryFigures figures;
  figures.lines.reserve(table.size());
  DayKeyCache today;
  for (const auto& [tag, days] : table) {
    const auto entry = days.find(today.of(clock()));
    figures.lines.push_back({&tag, entry == days.end() ? 0 : entry->second, 0});
  }
  // Today and the seven days before it, each found by going back whole multiples of 24 hours
  // from a fresh reading of the clock.
  DayKeyCache back[8];
  auto line = figures.lines.begin();
  for (const auto& [tag, days] : table) {
    int64_t sum = 0;
    for (int i = 0; i <= 7; ++i) {
      const auto entry = days.find(back[i].of(addNanos(clock(), -i * kDayNanos)));
      if (entry == days.end()) continue;
      // The sum wraps like the totals themselves rather than overflow.
      sum = static_cast<int64_t>(static_cast<uint64_t>(sum) + static_cast<uint64_t>(entry->second));
    }
    (line++)->lastDays = sum;
  }
  return figures;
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
