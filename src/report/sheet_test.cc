// The report model and the tables made from it: a timesheet wider than the terminal comes in
// blocks of whole weeks, each with its header, the row totals in the last; the exports are
// never split; a timesheet of a mistyped year's thousands of days is refused.
#include "report/sheet.h"

#include <gtest/gtest.h>

#include <sstream>

#include "report/rows_format.h"
#include "report/table_format.h"
#include "report/text_width.h"

namespace lomvar::report {
namespace {

struct Month {
  ReportContext context;
  Totals totals;

  explicit Month(DateRange range) : totals({Period::day, WeekStart::monday, range, {}, {}, {}}) {
    context.range = range;
    for (Day d = range.from; d <= range.to; d += 3) {
      totals.addDay("coding", d, 3600 + d % 7 * 60);
      totals.addDay("Kaffee ☕", d, 900);
    }
    totals.finish();
  }
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(SheetTest, AWideTimesheetComesInBlocksOfWholeWeeks) {
  const Month m({*parseIsoDate("2026-12-01"), *parseIsoDate("2026-12-31"), false, "2026-12"});
  const SheetResult built = buildSheet(m.totals, m.context, "Days",
                                       {SheetShape::Columns::everyPeriod, Period::day, false});
  ASSERT_TRUE(built.sheet);
  const std::string wide = timesheetTable(*built.sheet, false, 1000);
  const std::string narrow = timesheetTable(*built.sheet, false, 100);
  EXPECT_EQ(linesOf(wide).size(), 1u + 4u);  // heading, header, two tags, total
  const auto lines = linesOf(narrow);
  std::vector<std::string> headers;
  for (const std::string& line : lines) {
    EXPECT_LE(displayWidth(line), 100u) << line;
    if (line.rfind("tag ", 0) == 0) headers.push_back(line);
  }
  // Tuesday the 1st to Sunday the 6th, then whole weeks from Monday; the row totals at the end.
  ASSERT_EQ(headers.size(), 5u) << narrow;
  EXPECT_EQ(headers[0].substr(11, 10), "2026-12-01");
  EXPECT_EQ(headers[0].substr(headers[0].size() - 10), "2026-12-06");
  for (std::size_t b = 1; b < 4; ++b) {
    const Day first = *parseIsoDate(headers[b].substr(11, 10));
    EXPECT_EQ(weekStartOf(first, WeekStart::monday), first) << headers[b];
    EXPECT_EQ(headers[b].find("total"), std::string::npos);
  }
  EXPECT_EQ(headers[4].substr(headers[4].size() - 5), "total");
  // Every block has its column totals; the grand total comes once.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("total ", 0) == 0; }),
            5);
  // Every figure of the wide table is in the blocks too.
  for (const std::string& line : linesOf(wide)) {
    for (std::size_t at = 0; (at = line.find(':', at)) != std::string::npos; ++at) {
      std::size_t from = line.rfind(' ', at) + 1;
      EXPECT_NE(narrow.find(line.substr(from, at - from + 3)), std::string::npos);
    }
  }
  // The exports of the same range are never split.
  const SheetResult rows = buildSheet(m.totals, m.context, "Days",
                                      {SheetShape::Columns::creditedPeriods, Period::day, false});
  EXPECT_EQ(linesOf(sheetDelimited(*rows.sheet, ',')).size(), 1u + 2u * 11u);
}

TEST(SheetTest, ATimesheetOfAMistypedYearIsRefusedAndNamesTheRange) {
  DateRange all;
  all.all = true;
  Totals totals({Period::day, WeekStart::monday, all, {}, {}, {}});
  totals.addDay("a", *parseIsoDate("2026-12-19"), 3600);
  totals.addDay("b", *parseIsoDate("0026-12-19"), -3600);
  totals.finish();
  ReportContext context;
  context.range = all;
  const struct {
    Period period;
    std::string refusal;
  } cases[] = {
      {Period::day,
       "a timesheet of 730486 days (0026-12-19 to 2026-12-19) is too wide: at most 400 columns. "
       "Use weeks or months, or --from and --to for a shorter range; if the history is not that "
       "long, check points at an event "
       "with a mistyped year"},
      {Period::month,
       "a timesheet of more than 400 months (0026-12-19 to 2026-12-19) is too wide: at most 400 "
       "columns. Use --from and --to for a shorter range; if the history is not that long, check "
       "points at an event with a "
       "mistyped year"},
  };
  for (const auto& c : cases) {
    const SheetResult r =
        buildSheet(totals, context, "Days", {SheetShape::Columns::everyPeriod, c.period, false});
    EXPECT_FALSE(r.sheet);
    EXPECT_EQ(r.refusal, c.refusal);
  }
  // The exports hold the two credited days alone.
  const SheetResult rows = buildSheet(totals, context, "Days",
                                      {SheetShape::Columns::creditedPeriods, Period::day, false});
  ASSERT_TRUE(rows.sheet);
  EXPECT_EQ(sheetDelimited(*rows.sheet, ','),
            "date,tag,seconds,hours\r\n0026-12-19,b,-3600,-1.00\r\n2026-12-19,a,3600,1.00\r\n");
}

TEST(SheetTest, TheFiguresAreWorkedOutOnceInTheModel) {
  const Month m({*parseIsoDate("2026-12-14"), *parseIsoDate("2026-12-20"), false, "2026-W51"});
  const SheetResult built =
      buildSheet(m.totals, m.context, "Summary", {SheetShape::Columns::none, Period::day, true});
  const Sheet& s = *built.sheet;
  ASSERT_EQ(s.rows.size(), 2u);
  EXPECT_EQ(s.rows[0].tag, "coding");
  EXPECT_EQ(s.rows[0].share, "80.6%");
  EXPECT_EQ(s.rows[0].ofLargest, 1.0);
  EXPECT_EQ(s.rows[1].share, "19.4%");
  // Monday, Thursday and Sunday: 4, 0 and 3 minutes over the hours.
  EXPECT_EQ(s.total.total.seconds, 3 * 900 + 3 * 3600 + 7 * 60);
  EXPECT_EQ(s.daysWithTime, 3);
  EXPECT_EQ(s.averagePerDay, s.total.total.seconds / 3);
  // The chart's rows beyond a limit are one, "other".
  const SheetResult chart = buildSheet(m.totals, m.context, "Chart",
                                       {SheetShape::Columns::everyPeriod, Period::day, true, 1});
  ASSERT_EQ(chart.sheet->rows.size(), 2u);
  EXPECT_TRUE(chart.sheet->rows[1].other);
  EXPECT_EQ(chart.sheet->rows[1].tags, 1u);
  EXPECT_EQ(chart.sheet->rows[1].total.seconds, 2700);
}

}  // namespace
}  // namespace lomvar::report
