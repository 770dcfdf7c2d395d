// The replay of the days around today: today's figures equal a full replay's on histories in
// and out of order, across midnights and offsets, under every day rule; and anything out of the
// ordinary gets the full replay's answer.
#include "report/recent_source.h"

#include <gtest/gtest.h>

#include <random>

#include "report/totals.h"
#include "support/support.h"
#include "time/rfc3339.h"

namespace lomvar::report {
namespace {

// A history of n events around 2026-12-20: mostly forward, now and then back or far ahead,
// offsets from -09:30 to +05:45, stops between.
std::string history(int n, unsigned seed) {
  // The standard fixes the numbers mt19937 gives for a seed, and plain remainders are used instead
  // of the library's distributions, whose results may differ between implementations. A failing
  // seed can therefore be replayed anywhere.
  std::mt19937 random(seed);
  Instant t = testing::at("2026-12-17T08:00:00+01:00");
  const int32_t offsets[] = {3600, 3600, 7200, 19800, 20700, -34200, 0};
  const char* tags[] = {"coding", "review", "", "Kaffee ☕", "mail"};
  std::string out;
  for (int i = 0; i < n; ++i) {
    // One draw settles two things: its size picks the step (5 in 100 back by 1 to 30 hours, 2 in
    // 100 ahead by 2 to 4 days, otherwise ahead by 1 minute to about 2 hours), and below its
    // parity picks the line ending.
    const unsigned r = random() % 100;
    if (r < 5) {
      t.unixSeconds -= 3600 * (1 + random() % 30);  // back-dated
    } else if (r < 7) {
      t.unixSeconds += 86400 * (2 + random() % 3);  // a gap of days
    } else {
      t.unixSeconds += 60 + random() % 7200;
    }
    // The instant stays the same and only its written local time changes, so neighbouring lines
    // can carry dates out of step with their order in time.
    t.offsetSeconds = offsets[random() % std::size(offsets)];
    out += formatRfc3339(t) + ";" + tags[random() % std::size(tags)] + (r % 2 ? "\r\n" : "\n");
  }
  return out;
}

// What one replay yields, in a form that can be compared: cells has a line for each credited cell,
// such as "2026-12-20 coding 3600".
struct Figures {
  std::string cells;
  std::optional<Event> running;
  int64_t events = 0;
};

// Runs either replay into the same kind of Totals, limited to the one day. The recent replay may
// hand on intervals of neighbouring days too; the range keeps those out of the comparison.
Figures figures(const std::string& path, Day today, const DayRule& rule, bool recent) {
  const DateRange range{today, today, false, "today"};
  Totals totals({Period::day, WeekStart::monday, range, rule, {}, {}});
  ReplayFacts facts;
  const auto error =
      recent ? replayRecent(path, today, rule, totals, facts) : replayFile(path, totals, facts, {});
  EXPECT_FALSE(error) << error->text;
  totals.finish();
  Figures f;
  for (const auto& [day, cells] : totals.periods()) {
    for (std::size_t t = 0; t < cells.size(); ++t) {
      if (cells[t].credited)
        f.cells +=
            isoDate(day) + " " + totals.tags()[t] + " " + std::to_string(cells[t].seconds) + "\n";
    }
  }
  f.running = facts.running;
  f.events = facts.events;
  return f;
}

TEST(RecentSourceTest, TodaysFiguresEqualAFullReplays) {
  testing::TempDir dir;
  const std::string path = dir.file("eventlog");
  // Together with the default rule these cover both settings that can move time to another day,
  // splitting at midnight and a fixed zone, each alone and both at once.
  DayRule split;
  split.splitDays = true;
  DayRule kolkata;
  kolkata.zone = date::locate_zone("Asia/Kolkata");
  DayRule both = kolkata;
  both.splitDays = true;
  int compared = 0;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    testing::writeFile(path, history(120, seed));
    for (const char* day : {"2026-12-17", "2026-12-18", "2026-12-19", "2026-12-20", "2026-12-21",
                            "2026-12-23", "2026-12-26"}) {
      for (const DayRule& rule : {DayRule{}, split, kolkata, both}) {
        SCOPED_TRACE(std::string(day) + " seed " + std::to_string(seed));
        const Figures full = figures(path, *parseIsoDate(day), rule, false);
        const Figures recent = figures(path, *parseIsoDate(day), rule, true);
        EXPECT_EQ(recent.cells, full.cells);
        EXPECT_EQ(recent.events, full.events);
        // An assertion, because running is dereferenced below on both sides once the full replay
        // has one.
        ASSERT_EQ(recent.running.has_value(), full.running.has_value());
        if (full.running) {
          EXPECT_EQ(recent.running->name, full.running->name);
          EXPECT_EQ(formatRfc3339(recent.running->eventTimestamp),
                    formatRfc3339(full.running->eventTimestamp));
        }
        // Two empty results are equal without proving much, so only comparisons with credited time
        // count. There are 12 seeds, 7 days and 4 rules, 336 comparisons in all, and the check at
        // the end demands that more than 100 of them hold time.
        compared += !full.cells.empty();
      }
    }
  }
  EXPECT_GT(compared, 100);  // most of the days compared hold time
}

TEST(RecentSourceTest, AnythingOutOfTheOrdinaryNearTodayGetsTheFullReplaysAnswer) {
  testing::TempDir dir;
  const std::string path = dir.file("eventlog");
  const std::string good = "2026-12-20T09:00:00+01:00;a\r\n";
  const Day today = *parseIsoDate("2026-12-20");
  // Drops the intervals: this test compares only the refusals and the facts.
  struct Null : ReplaySink {
    void interval(const Interval&) override {}
  };
  // Each text has something unusual on or next to a line dated near today. In the first, the blank
  // line has no date, but it follows a near line, so it is read as an event, refused, and the file
  // goes to the full replay.
  for (const std::string& text :
       {good + "\r\n" + good, "2026-12-20T25:00:00+01:00;a\r\n" + good,
        "2026-12-20 09:00;a\r\n" + good, "2026-12-22T09:00:00+01:00x;a\r\n" + good,
        "2026-12-19T09:00:00+01:00x;a\r\n" + good, "2026-12-19T9:00:00.5,1+01:00;a\r\n" + good,
        "2026-12-19T09:00:00+24:00;a\r\n" + good, "2026-12-19T09:00:00+01:00\r\n" + good,
        good + "2026-12-20T10:0",
        good + "2026-12-20T10:00:00+01:00;" + std::string(70000, 'x') + "\r\n" + good,
        std::string("")}) {
    testing::writeFile(path, text);
    Null a, b;
    ReplayFacts fullFacts, recentFacts;
    const auto full = replayFile(path, a, fullFacts, {});
    const auto recent = replayRecent(path, today, {}, b, recentFacts);
    // The table does not say which texts are refused; the full replay's answer is the measure,
    // whatever it is.
    EXPECT_EQ(recent.has_value(), full.has_value()) << text.substr(0, 40);
    if (full && recent) {
      EXPECT_EQ(recent->text, full->text);
    }
    EXPECT_EQ(recentFacts.notes, fullFacts.notes);
    EXPECT_EQ(recentFacts.events, fullFacts.events);
  }
  // A bad line far from today is not read: today's figures come all the same.
  testing::writeFile(path, "2016-02-30T09:00:00+01:00;a\r\n" + good);
  // The rule matters here: with splitDays set, the interval from the 2016 line to the good one
  // would run across the days around today, and the bad line would be read after all.
  Null sink;
  ReplayFacts facts;
  EXPECT_FALSE(replayRecent(path, today, {}, sink, facts));
  EXPECT_EQ(facts.running->name, "a");
}

}  // namespace
}  // namespace lomvar::report
