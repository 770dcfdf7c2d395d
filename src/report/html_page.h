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

#include "report/balance.h"
#include "report/check.h"
#include "report/context.h"
#include "report/sheet.h"

namespace lomvar::report {

// Tags drawn apart in the chart; the others are one segment, "other".
inline constexpr std::size_t kChartTags = 24;
// The longest range, in days, that gets a timesheet.
inline constexpr int64_t kTimesheetDays = 31;
// The findings of check listed at most; the page says how many more there are.
inline constexpr std::size_t kPageFindings = 500;

// A target drawn on the chart: for each bar, what it wants of the bar's days that count (none
// where no day counts).
struct ChartTarget {
  std::string label;  // "client:* (6h per weekday)"
  std::vector<std::optional<int64_t>> perBar;
};

struct HtmlPageInput {
  const ReportContext* context = nullptr;
  Sheet summary;                   // every credited tag, largest first, no columns
  Sheet chart;                     // a column per bar; the kChartTags largest rows and "other"
  std::optional<Sheet> timesheet;  // a column per day, rows by tag; none for longer ranges
  std::optional<std::vector<Finding>> findings;  // check over the range; none from a service
  CheckCounts findingCounts;                     // all of them, also those not listed
  Period bars = Period::day;
  std::vector<ChartTarget> targets;     // drawn on the chart
  std::vector<TargetBalance> balances;  // each target's weeks, shown under the chart
  std::string balanceNote;              // what the balances leave out or count early
};

// The targets of balances as the chart draws them over its bars (days that count: span).
std::vector<ChartTarget> chartTargets(const Sheet& chart,
                                      const std::vector<TargetBalance>& balances,
                                      const DaysOff& off, const BalanceDays& span);

// The page's sheets, made from day-by-day totals (finished); the refusal text instead when the
// chart would be too wide. The bars follow the range (barPeriodFor) unless given.
struct HtmlPageModel {
  std::optional<HtmlPageInput> input;
  std::string refusal;
};
HtmlPageModel htmlPageModel(const Totals& days, const ReportContext& context,
                            std::size_t chartTags = kChartTags,
                            std::optional<Period> bars = std::nullopt);

// The bars of a range of dayCount days: days up to 62, weeks up to two years (731), months beyond.
Period barPeriodFor(int64_t dayCount);

// The page, from <!DOCTYPE html> to </html>.
std::string htmlPage(const HtmlPageInput& input);

}  // namespace lomvar::report
