// The tree of tag levels: subtotals before the rows they add up, largest first within each
// parent, a tag's own time beside the tags under it; and on generated histories, at every depth,
// every subtotal is the sum of the rows under it and every way of adding up gives the same grand
// total, to the second, per column too.
#include "report/tag_tree.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "report/rows_format.h"
#include "report/table_format.h"
#include "report/tag_levels.h"
#include "support/support.h"

namespace lomvar::report {
namespace {

DateRange week() {
  return {*parseIsoDate("2026-12-14"), *parseIsoDate("2026-12-20"), false, "2026-W51"};
}

TEST(TagTreeTest, SubtotalsComeBeforeTheirRowsLargestFirstWithinEachParent) {
  ReportContext context;
  context.range = week();
  Totals totals({Period::whole, WeekStart::monday, context.range, {}, {}, {}});
  const Day day = context.range.from;
  const struct {
    const char* tag;
    int64_t minutes;
  } credits[] = {{"client:acme:web", 300},
                 {"client:acme:api", 60},
                 {"client:acme", 30},
                 {"client:beta:support", 90},
                 {"internal:meeting", 60},
                 {"internal:admin:mail", 60},
                 {"lunch", 60}};
  for (const auto& c : credits) totals.addDay(c.tag, day, c.minutes * 60);
  totals.finish();
  const SheetResult built = buildSheet(
      totals, context, "Summary", {SheetShape::Columns::none, Period::day, true, SIZE_MAX, true});
  ASSERT_TRUE(built.sheet);
  EXPECT_EQ(summaryTable(*built.sheet, false),
            "Summary · 2026-12-14 to 2026-12-20 (2026-W51) · events in time order\n"
            "tag                 h:mm  hours  share\n"
            "client              8:00   8.00  72.7%  ████████████████████\n"
            "  acme              6:30   6.50  59.1%  ████████████████▎\n"
            "    web             5:00   5.00  45.5%  ████████████▌\n"
            "    api             1:00   1.00   9.1%  ██▌\n"
            "    (acme itself)   0:30   0.50   4.5%  █▎\n"
            "  beta              1:30   1.50  13.6%  ███▊\n"
            "    support         1:30   1.50  13.6%  ███▊\n"
            "internal            2:00   2.00  18.2%  █████\n"
            "  admin             1:00   1.00   9.1%  ██▌\n"
            "    mail            1:00   1.00   9.1%  ██▌\n"
            "  meeting           1:00   1.00   9.1%  ██▌\n"
            "lunch               1:00   1.00   9.1%  ██▌\n"
            "total              11:00  11.00\n"
            "1 day with time, on average 11:00 a day\n");
  // By name instead (the timesheets): parents still before their rows, a tag's own time first.
  const SheetResult byName = buildSheet(
      totals, context, "Days", {SheetShape::Columns::none, Period::day, false, SIZE_MAX, true});
  std::vector<std::string> order;
  for (const SheetRow& row : byName.sheet->rows) order.push_back(row.shown());
  EXPECT_EQ(order,
            (std::vector<std::string>{"client", "acme", "(acme itself)", "api", "web", "beta",
                                      "support", "internal", "admin", "mail", "meeting", "lunch"}));
}

// A history of intervals over tags of one to four levels, some negative, on random days of a week.
struct History {
  struct Credit {
    std::string tag;
    Day day;
    int64_t seconds;
  };
  std::vector<Credit> credits;

  explicit History(unsigned seed) {
    std::mt19937 random(seed);
    const char* names[] = {"client", "acme", "beta", "web", "api", "x", ""};
    const Day from = week().from;
    for (int i = 0; i < 300; ++i) {
      const int levels = 1 + static_cast<int>(random() % 4);
      std::string tag;
      for (int l = 0; l < levels; ++l) {
        tag += (l > 0 ? ":" : "") + std::string(names[random() % (l == 0 ? 3 : 7)]);
      }
      const int64_t seconds = static_cast<int64_t>(random() % 20000) - 2000;
      credits.push_back({tag, from + static_cast<Day>(random() % 7), seconds});
    }
  }
};

// Checks that each subtotal row holds the sum of the rows directly under it, per column and in
// all; returns the sum of the top-level rows.
int64_t checkSubtotals(const Sheet& sheet, std::size_t r, std::size_t end) {
  int64_t sum = 0;
  while (r < end) {
    const SheetRow& row = sheet.rows[r];
    std::size_t next = r + 1;
    while (next < end && sheet.rows[next].level > row.level) ++next;
    if (row.subtotal) {
      EXPECT_GT(next, r + 1) << row.tag;
      const int64_t under = checkSubtotals(sheet, r + 1, next);
      EXPECT_EQ(under, row.total.seconds) << row.tag;
      for (std::size_t c = 0; c < row.cells.size(); ++c) {
        int64_t cells = 0;
        for (std::size_t k = r + 1; k < next; ++k) {
          if (sheet.rows[k].level == row.level + 1) cells += sheet.rows[k].cells[c].seconds;
        }
        EXPECT_EQ(cells, row.cells[c].seconds) << row.tag << " column " << c;
      }
    } else {
      EXPECT_EQ(next, r + 1) << row.tag << " has rows under it but is no subtotal";
    }
    sum += row.total.seconds;
    r = next;
  }
  return sum;
}

TEST(TagTreeTest, AtEveryDepthEverySumGivesTheSameGrandTotal) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    const History h(seed);
    int64_t expected = 0;
    for (const auto& c : h.credits) expected += c.seconds;
    for (std::size_t depth = 0; depth <= 5; ++depth) {
      SCOPED_TRACE(depth);
      ReportContext context;
      context.range = week();
      context.options.depth = depth;
      Totals totals({Period::day, WeekStart::monday, context.range, {}, {}, {}, depth});
      for (const auto& c : h.credits) totals.addDay(c.tag, c.day, c.seconds);
      totals.finish();
      EXPECT_EQ(totals.grandTotal().seconds, expected);
      for (const std::string& tag : totals.tags()) {
        EXPECT_LE(tagLevels(tag).size(), depth > 0 ? depth : 4u) << tag;
      }
      for (const bool byTotal : {true, false}) {
        const SheetResult tree =
            buildSheet(totals, context, "Days",
                       {SheetShape::Columns::everyPeriod, Period::day, byTotal, SIZE_MAX, true});
        const Sheet& sheet = *tree.sheet;
        EXPECT_EQ(sheet.total.total.seconds, expected);
        EXPECT_EQ(checkSubtotals(sheet, 0, sheet.rows.size()), expected);
        int64_t columns = 0;
        for (const Cell& c : sheet.total.cells) columns += c.seconds;
        EXPECT_EQ(columns, expected);
      }
      // The exports: one row per tag and day, no subtotals, adding up to the same.
      const SheetResult rows =
          buildSheet(totals, context, "Days", {SheetShape::Columns::creditedPeriods, Period::day});
      int64_t exported = 0;
      std::istringstream tsv(sheetDelimited(*rows.sheet, '\t'));
      std::string date, tag, seconds, hours;
      std::getline(tsv, hours);  // the header
      while (std::getline(tsv, date, '\t') && std::getline(tsv, tag, '\t') &&
             std::getline(tsv, seconds, '\t') && std::getline(tsv, hours)) {
        exported += std::stoll(seconds);
      }
      EXPECT_EQ(exported, expected);
    }
  }
}

}  // namespace
}  // namespace lomvar::report
