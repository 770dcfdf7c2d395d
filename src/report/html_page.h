// The html command's page: one self-contained HTML file that a person opens in any browser, mails
// or prints. Inline SVG and CSS only: no script, no request to any address, no font fetched; light
// and dark by prefers-color-scheme; A4 in print. It shows a stacked bar chart of the range (one bar
// per day, per week over 62 days, per month over two years; one segment per tag, the smallest
// tags beyond a limit grouped as "other"), each tag's total with its share, the timesheet for
// ranges up to a month and the findings of check. Every number comes from the same rows as
// --format json (the credited cells of a day-by-day Totals). Every tag is HTML-escaped.
// Pure; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/check.h"
#include "report/context.h"
#include "report/crediting.h"
#include "report/totals.h"

namespace lomvar::report {

// Tags drawn apart in the chart; the others are one segment, "other".
inline constexpr std::size_t kChartTags = 24;
// The longest range, in days, that gets a timesheet.
inline constexpr int64_t kTimesheetDays = 31;

struct HtmlPageInput {
  const Totals* days = nullptr;  // Period::day, finished
  const ReportContext* context = nullptr;
  DayRule rule;                                  // where the running activity's day is found
  std::optional<std::vector<Finding>> findings;  // check over the range; none from a service
  Period bars = Period::day;
  std::size_t chartTags = kChartTags;
};

// The bars of a range of dayCount days: days up to 62, weeks up to two years (731), months beyond.
Period barPeriodFor(int64_t dayCount);

// The page, from <!DOCTYPE html> to </html>.
std::string htmlPage(const HtmlPageInput& input);

}  // namespace lomvar::report
