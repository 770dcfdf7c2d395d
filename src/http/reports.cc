#include "http/reports.h"

#include <charconv>
#include <cstdint>
#include <memory>

#include "http/handlers.h"
#include "http/json.h"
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

std::string summaryPage(const StateTable& table, const std::function<Instant()>& clock) {
  std::string body(msg::kPageTop);
  body.reserve(body.size() + table.size() * 64 + 32);
  DayKeyCache today;
  for (const auto& [tag, days] : table) {
    text::appendHtmlEscaped(body, tag);
    body += ": ";
    const auto entry = days.find(today.of(clock()));
    appendInteger(body, entry == days.end() ? 0 : entry->second);
    body += "<br>";
  }
  body += msg::kPageWeek;
  // Today and the seven days before it, each found by going back whole multiples of 24 hours
  // from a fresh reading of the clock.
  DayKeyCache back[8];
  for (const auto& [tag, days] : table) {
    int64_t sum = 0;
    for (int i = 0; i <= 7; ++i) {
      const auto entry = days.find(back[i].of(addNanos(clock(), -i * kDayNanos)));
      if (entry == days.end()) continue;
      // The sum wraps like the totals themselves rather than overflow.
      sum = static_cast<int64_t>(static_cast<uint64_t>(sum) + static_cast<uint64_t>(entry->second));
    }
    text::appendHtmlEscaped(body, tag);
    body += ": ";
    appendInteger(body, sum);
    body += "<br>";
  }
  // A body stays allocated while a slow reader takes it: it holds no more than a tenth over its
  // size.
  if (body.capacity() - body.size() > body.size() / 10) body.shrink_to_fit();
  return body;
}

ReportBody summaryBody(const State& state) {
  return [page = summaryPage(state.currentState(), now)]() mutable { return std::move(page); };
}

ReportBody tagsBody(const State& state) {
  return [tags = tagsJson(state.currentState())]() mutable { return std::move(tags); };
}

ReportBody stateBody(const State& state) {
  return [s = std::make_shared<const StateSnapshot>(snapshotOf(state.currentState()))] {
    return snapshotJson(*s);
  };
}

}  // namespace lomvar::http
