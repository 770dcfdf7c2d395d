#include "http/routes/reports.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "http/routes/json.h"
#include "support/http_client.h"
#include "support/http_texts.h"
#include "time/instant.h"
#include "tracking/state.h"

namespace lomvar::http {
namespace {

using testing::chunkedHead;
using testing::headWithLength;
using testing::kEmptyPage;
using testing::kHtml;
using testing::kText;
using testing::RawResponse;

// A Wednesday in winter: today is 12.01.22, and the eight day keys of the last days run from
// 12.01.22 back to 05.01.22.
constexpr const char* kNow = "2022-01-12T15:00:00+01:00";

std::string page(const std::string& today, const std::string& week) {
  return "<h1>Lomvar</h1><h3>Today</h3>" + today + "<h3>Last 7 Days</h3>" + week;
}

// One entry of a list on the page.
std::string entry(const std::string& tag, int64_t seconds) {
  return tag + ": " + std::to_string(seconds) + "<br>";
}

// A clock that always reads t.
std::function<Instant()> fixedClock(const std::string& rfc3339) {
  const Instant t = testing::at(rfc3339);
  return [t] { return t; };
}

// Credits seconds to tag on the day of start as the duration rule does it: an event for tag at
// start, then an event without a name that many seconds later (earlier when negative).
void credit(State& state, const std::string& tag, const std::string& start, int64_t seconds) {
  const Instant begin = testing::at(start);
  state.handleEvent({tag, begin});
  state.handleEvent({"", addNanos(begin, seconds * 1'000'000'000)});
}

TEST(ReportsTest, NothingCreditedYet) {
  // The running activity has nothing credited yet and shows nowhere.
  const struct {
    const char* what;
    std::vector<Event> events;
  } cases[] = {
      {"no event", {}},
      {"one event", {{"coding", testing::at("2022-01-12T08:00:00+01:00")}}},
      {"events without a name",
       {{"", testing::at("2022-01-12T08:00:00+01:00")},
        {"", testing::at("2022-01-12T09:00:00+01:00")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    State state(nullLog());
    for (const Event& e : c.events) state.handleEvent(e);
    EXPECT_EQ(summaryPage(state.currentState(), fixedClock(kNow)), kEmptyPage);
    EXPECT_EQ(tagsJson(state.currentState()), "null");
    EXPECT_EQ(stateJson(state.currentState()), "{}");
  }
}

TEST(ReportsTest, OneTagTodayAndYesterday) {
  // An event without a name ends an interval and credits nothing itself.
  State state(nullLog());
  for (const Event& e : std::vector<Event>{{"coding", testing::at("2022-01-11T10:00:00+01:00")},
                                           {"", testing::at("2022-01-11T10:30:00+01:00")},
                                           {"coding", testing::at("2022-01-12T08:00:00+01:00")},
                                           {"", testing::at("2022-01-12T09:00:00+01:00")}}) {
    state.handleEvent(e);
  }
  EXPECT_EQ(summaryPage(state.currentState(), fixedClock(kNow)),
            "<h1>Lomvar</h1><h3>Today</h3>coding: 3600<br><h3>Last 7 Days</h3>coding: 5400<br>");
  EXPECT_EQ(tagsJson(state.currentState()), R"(["coding"])");
  EXPECT_EQ(stateJson(state.currentState()), R"({"coding":{"11.01.22":1800,"12.01.22":3600}})");
}

TEST(ReportsTest, TodayAndTheSevenDaysBefore) {
  struct Credit {
    const char* start;
    int64_t seconds;
  };
  // Rows in the byte order of their tags, the order of the table and so of both lists and of
  // the JSON texts. Every tag of the table is on both lists of the page, with 0 where nothing
  // falls in the window.
  const struct {
    std::string tag;
    std::vector<Credit> credits;
    int64_t today;
    int64_t week;
    std::string days;  // the tag's object in the JSON table
  } cases[] = {
      {"a-today", {{"2022-01-12T08:00:00+01:00", 10}}, 10, 10, R"({"12.01.22":10})"},
      {"b-yesterday", {{"2022-01-11T23:59:00+01:00", 20}}, 0, 20, R"({"11.01.22":20})"},
      // The whole day counts, though its start is more than seven times 24 hours ago.
      {"c-seven-days-ago", {{"2022-01-05T00:00:00+01:00", 30}}, 0, 30, R"({"05.01.22":30})"},
      {"d-eight-days-ago", {{"2022-01-04T23:59:00+01:00", 40}}, 0, 0, R"({"04.01.22":40})"},
      {"e-nine-days-ago", {{"2022-01-03T12:00:00+01:00", 50}}, 0, 0, R"({"03.01.22":50})"},
      {"f-tomorrow", {{"2022-01-13T09:00:00+01:00", 60}}, 0, 0, R"({"13.01.22":60})"},
      {"g-a-year-ago", {{"2021-01-12T09:00:00+01:00", 70}}, 0, 0, R"({"12.01.21":70})"},
      // The day key has a two-digit year.
      {"h-a-hundred-years-ago", {{"1922-01-12T09:00:00+01:00", 80}}, 80, 80, R"({"12.01.22":80})"},
      {"i-in-and-out",
       {{"2022-01-13T09:00:00+01:00", 16},
        {"2022-01-12T09:00:00+01:00", 1},
        {"2022-01-08T09:00:00+01:00", 2},
        {"2022-01-05T09:00:00+01:00", 4},
        {"2022-01-04T09:00:00+01:00", 8}},
       1,
       7,
       R"({"04.01.22":8,"05.01.22":4,"08.01.22":2,"12.01.22":1,"13.01.22":16})"},
      {"j-negative",
       {{"2022-01-12T10:00:00+01:00", -5}, {"2022-01-11T10:00:00+01:00", 3}},
       -5,
       -2,
       R"({"11.01.22":3,"12.01.22":-5})"},
      {"k-all-negative",
       {{"2022-01-10T10:00:00+01:00", -7}, {"2022-01-06T10:00:00+01:00", -9000}},
       0,
       -9007,
       R"({"06.01.22":-9000,"10.01.22":-7})"},
      // Several intervals on one day add up.
      {"l-twice-today",
       {{"2022-01-12T08:00:00+01:00", 100}, {"2022-01-12T14:00:00+01:00", 23}},
       123,
       123,
       R"({"12.01.22":123})"},
  };
  State state(nullLog());
  std::string today, week, tags = "[", json = "{";
  for (const auto& c : cases) {
    for (const Credit& k : c.credits) credit(state, c.tag, k.start, k.seconds);
    today += entry(c.tag, c.today);
    week += entry(c.tag, c.week);
    if (tags.size() > 1) tags += ',';
    tags += '"' + c.tag + '"';
    if (json.size() > 1) json += ',';
    json += '"' + c.tag + "\":" + c.days;
  }
  tags += ']';
  json += '}';

  EXPECT_EQ(summaryPage(state.currentState(), fixedClock(kNow)), page(today, week));
  EXPECT_EQ(tagsJson(state.currentState()), tags);
  EXPECT_EQ(stateJson(state.currentState()), json);
}

TEST(ReportsTest, DayKeysStepBackWholeDaysOfTwentyFourHours) {
  // One tag per day, 100 seconds at noon; week counts how many of the eight day keys are that
  // day's. The keys are those of now minus 0, 24, ... 168 hours in the local zone, so a day of
  // 23 hours can be skipped and a day of 25 hours met twice. Days in the byte order of their tags.
  struct Day {
    const char* tag;
    const char* noon;
    int64_t today;
    int64_t week;
  };
  const struct {
    const char* what;
    const char* now;
    std::vector<Day> days;
  } cases[] = {
      {// 24 hours before 00:30 CEST on 28 March is 23:30 CET on 26 March: the 27th, the day of
       // 23 hours, is skipped, and the eighth key reaches back to the 20th.
       "just after midnight after the change to summer time",
       "2022-03-28T00:30:00+02:00",
       {{"19.03", "2022-03-19T12:00:00+01:00", 0, 0},
        {"20.03", "2022-03-20T12:00:00+01:00", 0, 100},
        {"21.03", "2022-03-21T12:00:00+01:00", 0, 100},
        {"25.03", "2022-03-25T12:00:00+01:00", 0, 100},
        {"26.03", "2022-03-26T12:00:00+01:00", 0, 100},
        {"27.03", "2022-03-27T12:00:00+02:00", 0, 0},
        {"28.03", "2022-03-28T12:00:00+02:00", 100, 100}}},
      {// Later on the same day, 24 hours back is the same hour of the 27th: the usual eight days.
       "at noon after the change to summer time",
       "2022-03-28T12:00:00+02:00",
       {{"20.03", "2022-03-20T12:00:00+01:00", 0, 0},
        {"21.03", "2022-03-21T12:00:00+01:00", 0, 100},
        {"26.03", "2022-03-26T12:00:00+01:00", 0, 100},
        {"27.03", "2022-03-27T12:00:00+02:00", 0, 100},
        {"28.03", "2022-03-28T12:00:00+02:00", 100, 100}}},
      {// 24 hours before 23:30 CET on 30 October is 00:30 CEST on the same day: the 30th, the
       // day of 25 hours, gives two of the eight keys and counts twice; the 23rd drops out.
       "late on the day of the change to winter time",
       "2022-10-30T23:30:00+01:00",
       {{"23.10", "2022-10-23T12:00:00+02:00", 0, 0},
        {"24.10", "2022-10-24T12:00:00+02:00", 0, 100},
        {"29.10", "2022-10-29T12:00:00+02:00", 0, 100},
        {"30.10", "2022-10-30T12:00:00+01:00", 100, 200},
        {"31.10", "2022-10-31T12:00:00+01:00", 0, 0}}},
      {"at noon on the day of the change to winter time",
       "2022-10-30T12:00:00+01:00",
       {{"22.10", "2022-10-22T12:00:00+02:00", 0, 0},
        {"23.10", "2022-10-23T12:00:00+02:00", 0, 100},
        {"29.10", "2022-10-29T12:00:00+02:00", 0, 100},
        {"30.10", "2022-10-30T12:00:00+01:00", 100, 100}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    State state(nullLog());
    std::string today, week;
    for (const Day& d : c.days) {
      credit(state, d.tag, d.noon, 100);
      today += entry(d.tag, d.today);
      week += entry(d.tag, d.week);
    }
    EXPECT_EQ(summaryPage(state.currentState(), fixedClock(c.now)), page(today, week));
  }
}

// A tag with time on more days than the page has keys is summed as one with few days is. Day d
// holds 2 to the power of its place, so that every key met, and every key met twice, shows.
TEST(ReportsTest, ATagOfManyDaysIsSummedAlike) {
  const struct {
    const char* what;
    const char* now;
    const char* firstNoon;  // the first of eleven days, one a day at noon
    int64_t today;
    int64_t week;
  } cases[] = {
      // 03.01 to 13.01; today is the 12th (place 9), the keys the 12th back to the 5th (2 to 9).
      {"an ordinary week", kNow, "2022-01-03T12:00:00+01:00", 512, 1020},
      // 21.10 to 31.10; today is the 30th (place 9), the keys the 30th twice, then the 29th back
      // to the 24th (3 to 8).
      {"the day of the change to winter time", "2022-10-30T23:30:00+01:00",
       "2022-10-21T12:00:00+02:00", 512, 1024 + 504},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    State state(nullLog());
    Instant noon = testing::at(c.firstNoon);
    for (int place = 0; place < 11; ++place) {
      state.handleEvent({"many", noon});
      state.handleEvent({"", addNanos(noon, (int64_t{1} << place) * 1'000'000'000)});
      noon = addNanos(noon, int64_t{24} * 3600 * 1'000'000'000);
    }
    ASSERT_EQ(state.currentState().at("many").size(), 11u);
    EXPECT_EQ(summaryPage(state.currentState(), fixedClock(c.now)),
              page(entry("many", c.today), entry("many", c.week)));
  }
}

// A page taken in pieces, with events credited between them: each tag's two figures come from
// one state (its piece's), so a tag whose only day is today shows the same figure in both lists;
// the tags of an earlier piece show the state before the events, those of a later one the state
// after them; a tag that is new meanwhile shows when the walk has not passed it yet.
TEST(ReportsTest, EachTagOfAPageInPiecesShowsOneState) {
  State state(nullLog());
  Instant t = testing::at("2022-01-12T09:00:00+01:00");
  const auto second = [&] { return t = addNanos(t, 1'000'000'000); };
  for (const char* tag : {"a", "c", "d", "f"}) state.handleEvent({tag, second()});
  state.handleEvent({"", second()});
  SummaryTaker taker(fixedClock(kNow));
  ASSERT_FALSE(taker.takeSome(state.currentState(), 2));  // a and c
  // Between two pieces: a, already taken, and d, not yet, get ten seconds more; b, before the
  // walk's place, and e, after it, are new.
  for (const char* tag : {"a", "d", "b", "e"}) {
    state.handleEvent({tag, second()});
    state.handleEvent({"", addNanos(second(), 9'000'000'000)});
  }
  ASSERT_FALSE(taker.takeSome(state.currentState(), 2));  // d and e
  ASSERT_TRUE(taker.takeSome(state.currentState(), 2));   // f
  const std::string shown =
      entry("a", 1) + entry("c", 1) + entry("d", 11) + entry("e", 10) + entry("f", 1);
  EXPECT_EQ(summaryText(taker.figures()), page(shown, shown));
}

TEST(ReportsTest, ClockIsReadAfreshForEachTagAndEachDayKey) {
  // Each of the two tags holds 10^k seconds on the day k days after 04.01.22 (04.01.22 to
  // 13.01.22), so that digit k of a sum counts how many of the eight keys fell on that day.
  DayTotals days;
  int64_t seconds = 1;
  for (const char* day : {"04.01.22", "05.01.22", "06.01.22", "07.01.22", "08.01.22", "09.01.22",
                          "10.01.22", "11.01.22", "12.01.22", "13.01.22"}) {
    days.emplace(day, seconds);
    seconds *= 10;
  }
  const StateTable table{{"a", days}, {"b", days}};

  // The clock ticks one second with every reading; the page reads it for a's today and a's eight
  // day keys, then for b's.
  const struct {
    const char* what;
    const char* start;
    std::string page;
  } cases[] = {
      {"far from midnight", "2022-01-12T15:00:00+01:00",
       page(entry("a", 100000000) + entry("b", 100000000),
            entry("a", 111111110) + entry("b", 111111110))},
      {"midnight between a's today and its day keys", "2022-01-12T23:59:59+01:00",
       page(entry("a", 100000000) + entry("b", 1000000000),
            entry("a", 1111111100) + entry("b", 1111111100))},
      // a's first four keys are those of 23:59:56 to 23:59:59 (12.01.22 back to 09.01.22), its
      // last four those of 00:00:00 to 00:00:03 (09.01.22 back to 06.01.22); b's today is the 13th.
      {"midnight among a's day keys", "2022-01-12T23:59:55+01:00",
       page(entry("a", 100000000) + entry("b", 1000000000),
            entry("a", 111211100) + entry("b", 1111111100))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Instant start = testing::at(c.start);
    int readings = 0;
    const auto ticking = [&] { return addNanos(start, int64_t{readings++} * 1'000'000'000); };
    EXPECT_EQ(summaryPage(table, ticking), c.page);
    EXPECT_EQ(readings, 2 * 9);
  }
}

TEST(ReportsTest, TagsAreEscapedForEachFormat) {
  const struct {
    const char* what;
    std::string tag;
    std::string onPage;
    std::string inJson;
  } cases[] = {
      {"markup", R"(<b>x</b> & "q" 'a')", "&lt;b&gt;x&lt;/b&gt; &amp; &#34;q&#34; &#39;a&#39;",
       R"("\u003cb\u003ex\u003c/b\u003e \u0026 \"q\" 'a'")"},
      {"an entity stays literal", "&amp;", "&amp;amp;", R"("\u0026amp;")"},
      // The page keeps every other byte as it is.
      {"controls, backslash and bytes beyond ASCII", "a\tb\\c\x01\x7f\xe2\x80\xa8\xff\xc3\xa9",
       "a\tb\\c\x01\x7f\xe2\x80\xa8\xff\xc3\xa9",
       "\"a\\tb\\\\c\\u0001\x7f\\u2028\\ufffd\xc3\xa9\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const StateTable table{{c.tag, {{"12.01.22", 60}}}};
    EXPECT_EQ(summaryPage(table, fixedClock(kNow)),
              page(c.onPage + ": 60<br>", c.onPage + ": 60<br>"));
    EXPECT_EQ(tagsJson(table), "[" + c.inJson + "]");
    EXPECT_EQ(stateJson(table), "{" + c.inJson + R"(:{"12.01.22":60}})");
  }
}

TEST(ReportsTest, TotalsAtTheLimitsOfSixtyFourBits) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // Totals this large cannot be reached event by event in any reasonable time, so they are put
  // into the table directly. The sum of the last days wraps like the totals themselves.
  const struct {
    const char* what;
    DayTotals days;
    std::string page;
    std::string state;
  } cases[] = {
      {"the largest total",
       {{"12.01.22", kMax}},
       page("t: 9223372036854775807<br>", "t: 9223372036854775807<br>"),
       R"({"t":{"12.01.22":9223372036854775807}})"},
      {"the smallest total",
       {{"11.01.22", kMin}},
       page("t: 0<br>", "t: -9223372036854775808<br>"),
       R"({"t":{"11.01.22":-9223372036854775808}})"},
      {"a sum past the largest wraps",
       {{"12.01.22", kMax}, {"11.01.22", 1}},
       page("t: 9223372036854775807<br>", "t: -9223372036854775808<br>"),
       R"({"t":{"11.01.22":1,"12.01.22":9223372036854775807}})"},
      {"a sum past the smallest wraps",
       {{"06.01.22", kMin}, {"05.01.22", -2}},
       page("t: 0<br>", "t: 9223372036854775806<br>"),
       R"({"t":{"05.01.22":-2,"06.01.22":-9223372036854775808}})"},
      {"and back again",
       {{"12.01.22", kMax}, {"10.01.22", kMax}, {"08.01.22", 2}},
       page("t: 9223372036854775807<br>", "t: 0<br>"),
       R"({"t":{"08.01.22":2,"10.01.22":9223372036854775807,"12.01.22":9223372036854775807}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const StateTable table{{"t", c.days}};
    EXPECT_EQ(summaryPage(table, fixedClock(kNow)), c.page);
    EXPECT_EQ(stateJson(table), c.state);
  }
}

TEST(ReportsTest, KeysInByteOrder) {
  // Credited out of order; of these days only 10.01.22 is in the window.
  State state(nullLog());
  credit(state, "a", "2022-01-02T10:00:00+01:00", 2);
  credit(state, "b", "2022-01-01T10:00:00+01:00", 4);
  credit(state, "a", "2022-02-01T10:00:00+01:00", 1);
  credit(state, "\xc3\xa9", "2021-12-31T10:00:00+01:00", 5);
  credit(state, "B", "2021-12-31T10:00:00+01:00", 3);
  credit(state, "a", "2022-02-09T10:00:00+01:00", 6);
  credit(state, "a", "2022-01-10T10:00:00+01:00", 7);
  credit(state, "B", "2022-01-01T10:00:00+01:00", 8);
  const StateTable& table = state.currentState();

  // Day first: 01.02.22 before 02.01.22, 09.02.22 before 10.01.22; capitals before small letters;
  // bytes beyond ASCII last.
  EXPECT_EQ(stateJson(table),
            R"({"B":{"01.01.22":8,"31.12.21":3},"a":{"01.02.22":1,"02.01.22":2,"09.02.22":6,)"
            R"("10.01.22":7},"b":{"01.01.22":4},")"
            "\xc3\xa9"
            R"(":{"31.12.21":5}})");
  EXPECT_EQ(tagsJson(table), "[\"B\",\"a\",\"b\",\"\xc3\xa9\"]");
  EXPECT_EQ(summaryPage(table, fixedClock(kNow)), page("B: 0<br>a: 0<br>b: 0<br>\xc3\xa9: 0<br>",
                                                       "B: 0<br>a: 7<br>b: 0<br>\xc3\xa9: 0<br>"));
}

// What the HTTP layer adds to the reports: the routes, status, content type, framing, and that
// method, query and body play no part.

// A page stays allocated while a slow reader takes it: it holds no more than a tenth over its
// size, with short tags and with long ones.
TEST(ReportsTest, APageHoldsLittleMoreThanItsSize) {
  for (const std::size_t tagLength : {std::size_t{3}, std::size_t{200}}) {
    StateTable table;
    for (int t = 0; t < 1000; ++t) {
      table[std::string(tagLength, 'x') + std::to_string(t)]["12.01.22"] = t;
    }
    const std::string page = summaryPage(table, now);
    EXPECT_LE(page.capacity(), page.size() + page.size() / 10) << tagLength;
  }
}

class ReportsHttpTest : public ::testing::Test {
 protected:
  RawResponse get(const std::string& target) {
    return testing::exchange(server.port(), testing::get(target));
  }

  void credit(const std::string& tag, const std::string& start, int64_t seconds) {
    server.tracker().update([&](State& s) { http::credit(s, tag, start, seconds); });
  }

  testing::LogCapture log;
  testing::PinnedClock clock{testing::at(kNow)};
  testing::TestServer server;
};

TEST_F(ReportsHttpTest, EveryPathWithItsType) {
  const struct {
    const char* target;
    const char* type;
    std::string body;
  } cases[] = {
      {"/", kHtml, kEmptyPage},
      {"/favicon.ico", kHtml, kEmptyPage},
      {"/nothing/here", kHtml, kEmptyPage},
      {"/tags", kText, "null"},
      {"/state", kText, "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const RawResponse r = get(c.target);
    EXPECT_EQ(r.head, headWithLength(c.type, c.body.size()));
    EXPECT_EQ(r.body, c.body);
  }
}

TEST_F(ReportsHttpTest, LargeAnswersGoOutChunked) {
  // 100 tags: the page and /state go over 2,048 bytes, /tags stays under.
  std::string today, week, tags = "[", state = "{";
  for (int i = 0; i < 100; ++i) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "tag-%03d", i);
    credit(tag, "2022-01-12T09:00:00+01:00", i + 1);
    credit(tag, "2022-01-06T09:00:00+01:00", 1000);
    today += entry(tag, i + 1);
    week += entry(tag, i + 1001);
    if (i > 0) tags += ',';
    tags += '"' + std::string(tag) + '"';
    if (i > 0) state += ',';
    state +=
        '"' + std::string(tag) + R"(":{"06.01.22":1000,"12.01.22":)" + std::to_string(i + 1) + '}';
  }
  tags += ']';
  state += '}';
  ASSERT_GT(state.size(), 2048u);
  ASSERT_EQ(tags.size(), 100u * 10 + 1);

  const struct {
    const char* target;
    std::string head;
    std::string body;
  } cases[] = {
      {"/state", chunkedHead(kText), state},
      {"/", chunkedHead(kHtml), page(today, week)},
      {"/tags", headWithLength(kText, tags.size()), tags},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const RawResponse r = get(c.target);
    EXPECT_EQ(r.head, c.head);
    EXPECT_EQ(r.body, c.body);
  }
}

TEST_F(ReportsHttpTest, MethodQueryAndBodyPlayNoPart) {
  credit("coding", "2022-01-12T08:00:00+01:00", 3600);
  credit("coding", "2022-01-11T08:00:00+01:00", 1800);
  const std::string summary =
      "<h1>Lomvar</h1><h3>Today</h3>coding: 3600<br><h3>Last 7 Days</h3>coding: 5400<br>";
  const std::string tags = R"(["coding"])";
  const std::string state = R"({"coding":{"11.01.22":1800,"12.01.22":3600}})";
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  const std::string event = "name=coffee&time=2022-01-12T09%3A00%3A00Z";
  const struct {
    std::string request;
    const char* type;
    std::string body;
  } cases[] = {
      {"POST /state?x=1 HTTP/1.1\r\nHost: a\r\n" + form +
           "Content-Length: " + std::to_string(event.size()) + "\r\n\r\n" + event,
       kText, state},
      {"PUT /tags?name=z&time=bad HTTP/1.1\r\nHost: a\r\n" + form +
           "Transfer-Encoding: chunked\r\n\r\n6\r\nname=q\r\n0\r\n\r\n",
       kText, tags},
      {"DELETE /?name=x HTTP/1.1\r\nHost: a\r\n\r\n", kHtml, summary},
      {"BREW /favicon.ico?q HTTP/1.1\r\nHost: a\r\n\r\n", kHtml, summary},
      {"get /state HTTP/1.1\r\nHost: a\r\n\r\n", kText, state},
      {"OPTIONS /tags HTTP/1.1\r\nHost: a\r\n\r\n", kText, tags},
      {"GET /state?%zz HTTP/1.1\r\nHost: a\r\n\r\n", kText, state},
      {"GET /nothing/here?x=1 HTTP/1.1\r\nHost: a\r\n\r\n", kHtml, summary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const RawResponse r = testing::exchange(server.port(), c.request);
    EXPECT_EQ(r.head, headWithLength(c.type, c.body.size()));
    EXPECT_EQ(r.body, c.body);
  }

  // HEAD: the same head, no body.
  const RawResponse head =
      testing::exchange(server.port(), "HEAD /state?x=1 HTTP/1.1\r\nHost: a\r\n\r\n", true);
  EXPECT_EQ(head.head, headWithLength(kText, state.size()));
  EXPECT_EQ(head.body, "");

  // Nothing was recorded.
  EXPECT_EQ(testing::readFile(server.eventlogPath()), "");
  EXPECT_EQ(get("/state").body, state);
}

}  // namespace
}  // namespace lomvar::http
