// Targets as written in [targets], days off as listed and in a file, and the balance week by
// week: partial weeks at the range's ends, days off, today, a range before the first event.
#include "report/targets.h"

#include <gtest/gtest.h>

#include "report/balance.h"
#include "report/interval.h"

namespace lomvar::report {
namespace {

using Week = std::array<int64_t, 7>;

// Covers what each form of unit adds up to, then one refusal for each check that addPart makes,
// and last the limit of 24 hours a day.
TEST(TargetsTest, ATargetIsReadAsSecondsOnEachDayOfTheWeek) {
  // The "1s per week" row pins the remainder rule: 1 / 5 is 0 and 1 % 5 is 1, so only Monday gets
  // the second. The row with a comma shows two parts filling different days of one target.
  const struct {
    const char* text;
    Week perDay;
  } cases[] = {
      {"8h per weekday", {28800, 28800, 28800, 28800, 28800, 0, 0}},
      {"6h per day", {21600, 21600, 21600, 21600, 21600, 21600, 21600}},
      {"40h per week", {28800, 28800, 28800, 28800, 28800, 0, 0}},
      {"1s per week", {1, 0, 0, 0, 0, 0, 0}},
      {"7h30m per mon-thu, 4h per fri", {27000, 27000, 27000, 27000, 14400, 0, 0}},
      {"2h per weekend", {0, 0, 0, 0, 0, 7200, 7200}},
      {"90m per saturday", {0, 0, 0, 0, 0, 5400, 0}},
  };
  for (const auto& c : cases) {
    const TargetRead read = parseTarget("work:*", c.text);
    // Must be an ASSERT: the next line dereferences the optional, which is empty when the text is
    // refused.
    ASSERT_TRUE(read.target) << c.text << ": " << read.error;
    EXPECT_EQ(read.target->perDay, c.perDay) << c.text;
  }
  // Each row stops at a later step: no " per ", then a blank where the unit letter of the length
  // belongs, then an unknown day name, then a span whose end (Monday, 0) lies before its start
  // (Friday, 4).
  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {"8h", "\"8h\" is not like \"8h per weekday\" or \"40h per week\""},
      {"8 hours per day", "\"8 hours\" is not a length like 8h or 7h30m"},
      {"8h per fortnight",
       "\"fortnight\" is not day, weekday, weekend, week, a day of the week (mon, tuesday) or a "
       "span of them (mon-thu)"},
      {"8h per fri-mon",
       "\"fri-mon\" is not day, weekday, weekend, week, a day of the week (mon, tuesday) or a "
       "span of them (mon-thu)"},
  };
  // 200 hours spread over five days are 40 a day. The days are checked from Monday on, so Monday
  // is the one named.
  const TargetRead tooMuch = parseTarget("x", "200h per week");
  EXPECT_EQ(tooMuch.error, "\"200h per week\" wants more than 24 hours on a monday");
  // The limit itself is allowed: 120 / 5 is 24 hours on each weekday, and the weekend part falls
  // on the two other days.
  EXPECT_TRUE(parseTarget("x", "120h per week, 24h per weekend").target);
  for (const auto& c : refused) EXPECT_EQ(parseTarget("x", c.text).error, c.error) << c.text;
}

TEST(TargetsTest, DaysOffComeAsDatesRangesAndLinesOfAFile) {
  DaysOff off;
  EXPECT_EQ(addDaysOff("2026-12-24..2026-12-26", off), std::nullopt);
  EXPECT_EQ(addDaysOff("2026-12-31", off), std::nullopt);
  // One text holds a comment line, a comment after a date, an empty line, a range of one day and a
  // line ending in a carriage return, which must not become part of the date.
  EXPECT_EQ(addDaysOffLines("# holidays\n2026-11-11   # taken\n\n2027-01-01..2027-01-01\r\n", off),
            std::nullopt);
  std::vector<std::string> days;
  // The set iterates in ascending order, so 2026-11-11 comes first although it was added after the
  // December days.
  for (Day d : off.days) days.push_back(isoDate(d));
  EXPECT_EQ(days, (std::vector<std::string>{"2026-11-11", "2026-12-24", "2026-12-25", "2026-12-26",
                                            "2026-12-31", "2027-01-01"}));
  EXPECT_EQ(addDaysOff("2026-12-26..2026-12-24", off),
            "\"2026-12-26..2026-12-24\" ends before it begins");
  // The first line is read and added before the second is refused, so 2026-12-01 is in off from
  // here on.
  EXPECT_EQ(addDaysOffLines("2026-12-01\nChristmas\n", off),
            "line 2: \"Christmas\" is not a day like 2026-12-24 or a range like "
            "2026-12-24..2026-12-31");
  const Target work = *parseTarget("work:*", "8h per weekday").target;
  EXPECT_EQ(targetOn(work, *parseIsoDate("2026-12-23"), off), 28800);  // a Wednesday
  EXPECT_EQ(targetOn(work, *parseIsoDate("2026-12-24"), off), 0);      // off
  EXPECT_EQ(targetOn(work, *parseIsoDate("2026-12-27"), off), 0);      // a Sunday
}

// December 2026 from Tuesday the 1st: the first week counts four weekdays, Christmas is off,
// and today (the 23rd) ends what counts.
TEST(TargetsTest, TheBalanceCountsTheWeeksDaysThatAreInTheRangeUpToToday) {
  const DateRange december{*parseIsoDate("2026-12-01"), *parseIsoDate("2026-12-31"), false,
                           "2026-12"};
  const std::vector<Target> targets{*parseTarget("work", "40h per week").target};
  TargetDone days(targets, {0, 0, true, "all"}, {}, {});
  for (Day d = december.from; d <= december.to; ++d) {
    const auto credit = [&](const char* tag, int64_t seconds) {
      Interval i;
      i.tag = tag;
      i.start.unixSeconds = d * 86400 + 8 * 3600;  // 09:00 at +01:00
      i.start.offsetSeconds = 3600;
      i.seconds = seconds;
      days.interval(i);
    };
    // Coding and mail make 25200 + 1800 = 27000 seconds a day for the target "work", which is 1800
    // less than a weekday wants; lunch must not count. Weekend days are credited as well, where
    // nothing is wanted.
    credit("work:coding", 7 * 3600);
    credit("work:mail", 1800);
    credit("lunch", 3600);
  }
  DaysOff off;
  // Both days lie after today, so they change none of the weeks below; they matter to the notes
  // further down.
  addDaysOff("2026-12-24..2026-12-25", off);
  const Day today = *parseIsoDate("2026-12-23");
  // The first event lies before December here, so the span starts with the range, on the 1st.
  const BalanceDays span = balanceDays(december, today, *parseIsoDate("2026-11-02"));
  const auto all = balances(days, targets, off, span, WeekStart::monday);
  ASSERT_EQ(all.size(), 1u);
  struct Row {
    const char* from;
    const char* to;
    int64_t wanted, done, balance;
  };
  // The balance runs on from week to week. The first week gives 162000 - 115200 = 46800; the third
  // ends at 136800, and the last, with three weekdays and no weekend, loses 3 * 1800 and ends at
  // 131400.
  const Row expected[] = {
      {"2026-12-01", "2026-12-06", 4 * 28800, 6 * 27000, 6 * 27000 - 4 * 28800},
      {"2026-12-07", "2026-12-13", 5 * 28800, 7 * 27000, 13 * 27000 - 9 * 28800},
      {"2026-12-14", "2026-12-20", 5 * 28800, 7 * 27000, 20 * 27000 - 14 * 28800},
      {"2026-12-21", "2026-12-23", 3 * 28800, 3 * 27000, 23 * 27000 - 17 * 28800},
  };
  // Stops the test on a wrong count, before the loop indexes weeks by the rows expected.
  ASSERT_EQ(all[0].weeks.size(), std::size(expected));
  for (std::size_t w = 0; w < std::size(expected); ++w) {
    const BalanceWeek& got = all[0].weeks[w];
    EXPECT_EQ(isoDate(got.from), expected[w].from);
    EXPECT_EQ(isoDate(got.to), expected[w].to);
    EXPECT_EQ(got.wanted, expected[w].wanted) << w;
    EXPECT_EQ(got.done, expected[w].done) << w;
    EXPECT_EQ(got.balance, expected[w].balance) << w;
  }
  EXPECT_EQ(all[0].done - all[0].wanted, all[0].weeks.back().balance);
  // Here the first event is given as the 2nd, a day after the range starts, which brings the
  // second note. The days off are not listed, being after today.
  EXPECT_EQ(balanceNotes(december, today, span, *parseIsoDate("2026-12-02"), off),
            "Counted up to today, 2026-12-23: the days after it want nothing yet.\n"
            "The range starts on 2026-12-01, before the first event (2026-12-02): its days "
            "before that want their targets too (--from 2026-12-02 starts there).\n");
  // The days off that count are listed; a range up to today says nothing of today.
  const Day last = *parseIsoDate("2026-12-31");
  // With today on the range's last day and the first event on its first, neither of the earlier
  // notes applies and only the days off remain.
  EXPECT_EQ(
      balanceNotes(december, last, balanceDays(december, last, december.from), december.from, off),
      "Days off, with no target: 2026-12-24, 2026-12-25.\n");
  // From the first event on, where the range begins with the events.
  const BalanceDays fromFirst =
      balanceDays({0, 0, true, "all"}, today, *parseIsoDate("2026-12-10"));
  // This range has 0 at both ends, so the start comes from the first event and the end from today.
  EXPECT_EQ(isoDate(fromFirst.from), "2026-12-10");
  EXPECT_EQ(isoDate(fromFirst.to), "2026-12-23");
}

}  // namespace
}  // namespace lomvar::report
