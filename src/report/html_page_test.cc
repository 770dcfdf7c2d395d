/*
 * Checks the HTML page from the outside, by calling the public functions and searching the
 * returned string. One test pins the range lengths at which the bars change period. The other two
 * fill a day-by-day Totals, finish it, let htmlPageModel turn it into an input, set the findings
 * by hand and render with htmlPage. They cover the escaping of outside text and the wording of the
 * findings heading.
 */
#include "report/html_page.h"

#include <gtest/gtest.h>

#include <string>

namespace lomvar::report {
namespace {

// The pairs 62/63 and 731/732 sit on both sides of each limit, so a comparison off by one fails
// here; 731 is two years of which one is a leap year (365 + 366).
TEST(HtmlPageTest, BarsGrowCoarserWithTheRange) {
  const struct {
    int64_t days;
    Period bars;
  } cases[] = {{1, Period::day},     {31, Period::day},    {62, Period::day},
               {63, Period::week},   {366, Period::week},  {731, Period::week},
               {732, Period::month}, {3653, Period::month}};
  for (const auto& c : cases) EXPECT_EQ(barPeriodFor(c.days), c.bars) << c.days;
}

// Tags, the tag filters in the heading and the findings' texts all reach the page as text.
TEST(HtmlPageTest, NothingFromTheLogOrTheCommandLineBecomesMarkup) {
  // Written out raw, this tag would close the style or svg element it stands in and open a script.
  const std::string tag = "</style></svg><script>alert('x')</script>";
  ReportContext context;
  context.options.tags = {"<*"};
  context.eventlog = "/tmp/<log>";
  context.range = {*parseIsoDate("2026-12-14"), *parseIsoDate("2026-12-20"), false, "2026-W51"};
  Totals totals({Period::day, WeekStart::monday, context.range, {}, TagFilter({"<*"}, {}), {}});
  totals.addDay(tag, *parseIsoDate("2026-12-15"), 3600);
  // Does not match the filter "<*", so its name must not turn up anywhere in the page; the loop
  // below looks for it.
  totals.addDay("not shown", *parseIsoDate("2026-12-15"), 60);
  totals.finish();
  HtmlPageInput input = *htmlPageModel(totals, context).input;
  input.findings = std::vector<Finding>{{3, "long", "\"<i>\" ran 13:00:00"}};
  const std::string page = htmlPage(input);
  for (const std::string& raw : {tag, std::string("<*"), std::string("<log>"), std::string("<i>"),
                                 std::string("<script"), std::string("not shown")}) {
    EXPECT_EQ(page.find(raw), std::string::npos) << raw;
  }
  EXPECT_NE(page.find("&lt;/style&gt;&lt;/svg&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"),
            std::string::npos);
  EXPECT_NE(page.find("&#34;&lt;i&gt;&#34; ran 13:00:00"), std::string::npos);
}

// A long history's findings: the page lists the first of them and counts them all.
TEST(HtmlPageTest, ThePageListsTheFirstFindingsAndCountsThemAll) {
  ReportContext context;
  context.range = {*parseIsoDate("2026-12-14"), *parseIsoDate("2026-12-20"), false, "2026-W51"};
  Totals totals({Period::day, WeekStart::monday, context.range, {}, {}, {}});
  totals.addDay("coding", *parseIsoDate("2026-12-15"), 3600);
  totals.finish();
  HtmlPageInput input = *htmlPageModel(totals, context).input;
  input.findings = std::vector<Finding>{{3, "long", "a"}, {4, "correction", "b"}, {5, "undo", "c"}};
  // The three kinds add up to 1 + 1 + 1 = 3, as many as are listed, so no note about a longer list
  // is expected; the leading 10 plays no part in that.
  input.findingCounts = {10, 1, 1, 1};
  const std::string all = htmlPage(input);
  EXPECT_NE(all.find("<h2>What check found: 1 finding, 1 correction, 1 undo</h2>"),
            std::string::npos);
  EXPECT_EQ(all.find("lists all"), std::string::npos);
  // Now the kinds add up to 100000 while the list still holds 3, so the note must appear with both
  // numbers.
  input.findingCounts = {100000, 70000, 20000, 10000};
  const std::string first = htmlPage(input);
  EXPECT_NE(first.find("<h2>What check found: 70000 findings, 20000 corrections, 10000 undos</h2>"),
            std::string::npos);
  EXPECT_NE(first.find("The first 3 are listed; lomvar-report check lists all 100000."),
            std::string::npos);
}

}  // namespace
}  // namespace lomvar::report
