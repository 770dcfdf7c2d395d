#include "http/handlers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "http/json.h"
#include "http/reports.h"
#include "support/http_client.h"
#include "time/instant.h"
#include "tracking/state.h"

namespace lomvar::http {
namespace {

using testing::RawResponse;

// A Wednesday in winter: today is 12.01.22, and the eight day keys of the last days run from
// 12.01.22 back to 05.01.22.
constexpr const char* kNow = "2022-01-12T15:00:00+01:00";

constexpr const char* kEmptyPage = "<h1>Lomvar</h1><h3>Today</h3><h3>Last 7 Days</h3>";
constexpr const char* kOk = "HTTP/1.1 200 OK\r\nDate: DATE\r\n";
constexpr const char* kHtml = "Content-Type: text/html; charset=utf-8\r\n";
constexpr const char* kText = "Content-Type: text/plain; charset=utf-8\r\n";
constexpr const char* kOkEmpty = "HTTP/1.1 200 OK\r\nDate: DATE\r\nContent-Length: 0\r\n\r\n";

// The head of a 200 answer of the given type with a Content-Length.
std::string headWithLength(const char* type, std::size_t length) {
  return std::string(kOk) + type + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

std::string chunkedHead(const char* type) {
  return std::string(kOk) + type + "Transfer-Encoding: chunked\r\n\r\n";
}

std::string page(const std::string& today, const std::string& week) {
  return "<h1>Lomvar</h1><h3>Today</h3>" + today + "<h3>Last 7 Days</h3>" + week;
}


// Splits a list of the page into its entries ("tag: 12"), each ended by "<br>".
void splitEntries(std::string_view list, std::vector<std::string>& out) {
  while (!list.empty()) {
    const std::size_t end = list.find("<br>");
    if (end == std::string_view::npos) {
      ADD_FAILURE() << "a list ends without <br>: " << list;
      return;
    }
    out.emplace_back(list.substr(0, end));
    list.remove_prefix(end + 4);
  }
  std::sort(out.begin(), out.end());
}

// The entries of the two lists of a summary page, each list sorted, since the page visits the
// tags in no fixed order. Tags are escaped on the page, so the headings and "<br>" cannot occur
// inside an entry. Fails the test when the headings are not in place.
struct PageLists {
  std::vector<std::string> today;
  std::vector<std::string> week;
};

PageLists pageLists(const std::string& body) {
  PageLists lists;
  const std::string_view top = "<h1>Lomvar</h1><h3>Today</h3>";
  const std::string_view middle = "<h3>Last 7 Days</h3>";
  if (body.rfind(top, 0) != 0) {
    ADD_FAILURE() << "the page begins " << body.substr(0, 64);
    return lists;
  }
  const std::size_t m = body.find(middle, top.size());
  if (m == std::string::npos) {
    ADD_FAILURE() << "no second heading in " << body;
    return lists;
  }
  const std::string_view all = body;
  splitEntries(all.substr(top.size(), m - top.size()), lists.today);
  splitEntries(all.substr(m + middle.size()), lists.week);
  return lists;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The elements of a JSON array of strings as written (quotation marks and escapes kept), sorted,
// since the tags come in no fixed order. Fails the test on anything but such an array.
std::vector<std::string> arrayElements(const std::string& body) {
  std::vector<std::string> out;
  if (body.size() < 2 || body.front() != '[' || body.back() != ']') {
    ADD_FAILURE() << "not an array: " << body;
    return out;
  }
  const std::size_t end = body.size() - 1;
  std::size_t i = 1;
  while (i < end) {
    if (body[i] != '"') {
      ADD_FAILURE() << "no string at byte " << i << " of " << body;
      return out;
    }
    std::size_t j = i + 1;
    while (j < end && body[j] != '"') j += body[j] == '\\' ? 2 : 1;
    if (j >= end) {
      ADD_FAILURE() << "an unclosed string in " << body;
      return out;
    }
    out.push_back(body.substr(i, j + 1 - i));
    i = j + 1;
    if (i < end && (body[i] != ',' || i + 1 == end)) {
      ADD_FAILURE() << "a bad separator at byte " << i << " of " << body;
      return out;
    }
    if (i < end) ++i;
  }
  std::sort(out.begin(), out.end());
  return out;
}

class ReportsTest : public ::testing::Test {
 protected:
  RawResponse get(const std::string& target) {
    return testing::exchange(server->port(), "GET " + target + " HTTP/1.1\r\nHost: a\r\n\r\n");
  }

  RawResponse postEvent(const std::string& form) {
    return testing::exchange(server->port(),
                             "POST /event HTTP/1.1\r\nHost: a\r\nContent-Type: "
                             "application/x-www-form-urlencoded\r\nContent-Length: " +
                                 std::to_string(form.size()) + "\r\n\r\n" + form);
  }

  // Credits seconds to tag on the day of start as the duration rule does it: an event for tag at
  // start, then an event without a name that many seconds later (earlier when negative).
  void credit(const std::string& tag, const std::string& start, int64_t seconds) {
    const Instant begin = testing::at(start);
    server->tracker().update([&](State& s) {
      s.handleEvent({tag, begin});
      s.handleEvent({"", addNanos(begin, seconds * 1'000'000'000)});
    });
  }

  void emptyTable() { server = std::make_unique<testing::TestServer>(); }

  testing::LogCapture log;
  testing::PinnedClock clock{testing::at(kNow)};
  std::unique_ptr<testing::TestServer> server = std::make_unique<testing::TestServer>();
};

TEST_F(ReportsTest, EmptyTable) {
  const struct {
    const char* target;
    const char* type;
    std::string body;
  } cases[] = {
      {"/", kHtml, kEmptyPage},
      {"/favicon.ico", kHtml, kEmptyPage},
      {"/tags", kText, "null"},
      {"/state", kText, "{}"},
  };
  const auto expectEmpty = [&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.target);
      const RawResponse r = get(c.target);
      EXPECT_EQ(r.head, headWithLength(c.type, c.body.size()));
      EXPECT_EQ(r.body, c.body);
    }
  };
  expectEmpty();

  // The running activity has nothing credited yet and shows nowhere.
  EXPECT_EQ(postEvent("name=coding&time=2022-01-12T08%3A00%3A00%2B01%3A00").head, kOkEmpty);
  expectEmpty();
}

TEST_F(ReportsTest, OneTagTodayAndYesterday) {
  // An event without a name ends an interval and credits nothing itself.
  for (const char* form : {
           "name=coding&time=2022-01-11T10%3A00%3A00%2B01%3A00",
           "time=2022-01-11T10%3A30%3A00%2B01%3A00",
           "name=coding&time=2022-01-12T08%3A00%3A00%2B01%3A00",
           "time=2022-01-12T09%3A00%3A00%2B01%3A00",
       }) {
    SCOPED_TRACE(form);
    EXPECT_EQ(postEvent(form).head, kOkEmpty);
  }
  const struct {
    const char* target;
    const char* type;
    std::string body;
  } cases[] = {
      {"/", kHtml,
       "<h1>Lomvar</h1><h3>Today</h3>coding: 3600<br><h3>Last 7 Days</h3>coding: 5400<br>"},
      {"/tags", kText, R"(["coding"])"},
      {"/state", kText, R"({"coding":{"11.01.22":1800,"12.01.22":3600}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const RawResponse r = get(c.target);
    EXPECT_EQ(r.head, headWithLength(c.type, c.body.size()));
    EXPECT_EQ(r.body, c.body);
  }
}

TEST_F(ReportsTest, TodayAndTheSevenDaysBefore) {
  struct Credit {
    const char* start;
    int64_t seconds;
  };
  // Tags in byte order, so that /state lists them as here. Every tag of the table is on both
  // lists of the page, with 0 where nothing falls in the window.
  const struct {
    std::string tag;
    std::vector<Credit> credits;
    int64_t today;
    int64_t week;
    std::string days;  // the tag's object in /state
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
  std::vector<std::string> today, week;
  std::string state = "{";
  for (const auto& c : cases) {
    for (const Credit& k : c.credits) credit(c.tag, k.start, k.seconds);
    today.push_back(c.tag + ": " + std::to_string(c.today));
    week.push_back(c.tag + ": " + std::to_string(c.week));
    if (state.size() > 1) state += ',';
    state += '"' + c.tag + "\":" + c.days;
  }
  state += '}';

  const RawResponse r = get("/");
  EXPECT_EQ(r.head, headWithLength(kHtml, r.body.size()));
  const PageLists lists = pageLists(r.body);
  EXPECT_EQ(lists.today, sorted(today));
  EXPECT_EQ(lists.week, sorted(week));
  EXPECT_EQ(get("/state").body, state);
}

TEST_F(ReportsTest, DayKeysStepBackWholeDaysOfTwentyFourHours) {
  // One tag per day, 100 seconds at noon; week counts how many of the eight day keys are that
  // day's. The keys are those of now minus 0, 24, ... 168 hours in the local zone, so a day of
  // 23 hours can be skipped and a day of 25 hours met twice.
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
    clock.set(testing::at(c.now));
    emptyTable();
    std::vector<std::string> today, week;
    for (const Day& d : c.days) {
      credit(d.tag, d.noon, 100);
      today.push_back(std::string(d.tag) + ": " + std::to_string(d.today));
      week.push_back(std::string(d.tag) + ": " + std::to_string(d.week));
    }
    const PageLists lists = pageLists(get("/").body);
    EXPECT_EQ(lists.today, sorted(today));
    EXPECT_EQ(lists.week, sorted(week));
  }
}

TEST_F(ReportsTest, TagsAreEscapedForEachFormat) {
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
    emptyTable();
    credit(c.tag, "2022-01-12T08:00:00+01:00", 60);
    const struct {
      const char* target;
      const char* type;
      std::string body;
    } routes[] = {
        {"/", kHtml, page(c.onPage + ": 60<br>", c.onPage + ": 60<br>")},
        {"/tags", kText, "[" + c.inJson + "]"},
        {"/state", kText, "{" + c.inJson + R"(:{"12.01.22":60}})"},
    };
    for (const auto& route : routes) {
      SCOPED_TRACE(route.target);
      const RawResponse r = get(route.target);
      EXPECT_EQ(r.head, headWithLength(route.type, route.body.size()));
      EXPECT_EQ(r.body, route.body);
    }
  }
}

TEST_F(ReportsTest, TotalsAtTheLimitsOfSixtyFourBits) {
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
    EXPECT_EQ(summaryPage(table, now), c.page);
    EXPECT_EQ(stateJson(table), c.state);
  }
}

TEST_F(ReportsTest, KeysInByteOrder) {
  // Credited out of order; of these days only 10.01.22 is in the window.
  credit("a", "2022-01-02T10:00:00+01:00", 2);
  credit("b", "2022-01-01T10:00:00+01:00", 4);
  credit("a", "2022-02-01T10:00:00+01:00", 1);
  credit("\xc3\xa9", "2021-12-31T10:00:00+01:00", 5);
  credit("B", "2021-12-31T10:00:00+01:00", 3);
  credit("a", "2022-02-09T10:00:00+01:00", 6);
  credit("a", "2022-01-10T10:00:00+01:00", 7);
  credit("B", "2022-01-01T10:00:00+01:00", 8);

  // Day first: 01.02.22 before 02.01.22, 09.02.22 before 10.01.22; capitals before small letters;
  // bytes beyond ASCII last.
  EXPECT_EQ(get("/state").body,
            R"({"B":{"01.01.22":8,"31.12.21":3},"a":{"01.02.22":1,"02.01.22":2,"09.02.22":6,)"
            R"("10.01.22":7},"b":{"01.01.22":4},")"
            "\xc3\xa9"
            R"(":{"31.12.21":5}})");
  EXPECT_EQ(arrayElements(get("/tags").body), sorted({"\"B\"", "\"a\"", "\"b\"", "\"\xc3\xa9\""}));
  const PageLists lists = pageLists(get("/").body);
  EXPECT_EQ(lists.today, sorted({"B: 0", "a: 0", "b: 0", "\xc3\xa9: 0"}));
  EXPECT_EQ(lists.week, sorted({"B: 0", "a: 7", "b: 0", "\xc3\xa9: 0"}));
}

TEST_F(ReportsTest, LargeAnswersGoOutChunked) {
  // 100 tags: the page and /state go over 2,048 bytes, /tags stays under.
  std::vector<std::string> tags, today, week;
  std::string state = "{";
  for (int i = 0; i < 100; ++i) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "tag-%03d", i);
    credit(tag, "2022-01-12T09:00:00+01:00", i + 1);
    credit(tag, "2022-01-06T09:00:00+01:00", 1000);
    tags.push_back('"' + std::string(tag) + '"');
    today.push_back(std::string(tag) + ": " + std::to_string(i + 1));
    week.push_back(std::string(tag) + ": " + std::to_string(i + 1001));
    if (i > 0) state += ',';
    state +=
        '"' + std::string(tag) + R"(":{"06.01.22":1000,"12.01.22":)" + std::to_string(i + 1) + '}';
  }
  state += '}';
  ASSERT_GT(state.size(), 2048u);

  const RawResponse s = get("/state");
  EXPECT_EQ(s.head, chunkedHead(kText));
  EXPECT_EQ(s.body, state);

  const RawResponse p = get("/");
  EXPECT_EQ(p.head, chunkedHead(kHtml));
  EXPECT_GT(p.body.size(), 2048u);
  const PageLists lists = pageLists(p.body);
  EXPECT_EQ(lists.today, sorted(today));
  EXPECT_EQ(lists.week, sorted(week));

  const RawResponse t = get("/tags");
  EXPECT_EQ(t.head, headWithLength(kText, 100 * 10 + 1));
  EXPECT_EQ(arrayElements(t.body), sorted(tags));
}

TEST_F(ReportsTest, MethodQueryAndBodyPlayNoPart) {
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
    const RawResponse r = testing::exchange(server->port(), c.request);
    EXPECT_EQ(r.head, headWithLength(c.type, c.body.size()));
    EXPECT_EQ(r.body, c.body);
  }

  // HEAD: the same head, no body.
  const RawResponse head =
      testing::exchange(server->port(), "HEAD /state?x=1 HTTP/1.1\r\nHost: a\r\n\r\n", true);
  EXPECT_EQ(head.head, headWithLength(kText, state.size()));
  EXPECT_EQ(head.body, "");

  // Nothing was recorded.
  EXPECT_EQ(testing::readFile(server->eventlogPath()), "");
  EXPECT_EQ(get("/state").body, state);
}

}  // namespace
}  // namespace lomvar::http
