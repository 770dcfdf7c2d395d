// End-to-end tests of lomvar-report's html page in a real browser: headless Chromium loads the
// file that the tool wrote and the rendered DOM is held against the rows of --format json: one bar
// per period, one segment per tag with time, each segment's height in proportion to its seconds,
// the legend's tags, escaped tags, and a page that logs no error and requests nothing. At a
// phone's, a laptop's and a wide screen's width: the page's width used, each value written inside
// its own segment, one type scale, and day columns of one width. The largest tags' colours stay
// apart and stand out in light and dark.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "report/calendar.h"
#include "report/durations.h"
#include "report/tag_colors.h"
#include "support/headless_browser.h"
#include "support/process.h"
#include "support/programs.h"
#include "support/support.h"
#include "time/rfc3339.h"

namespace lomvar {
namespace {

namespace json = boost::json;
using report::Day;
using testing::HeadlessBrowser;
using testing::ProgramRun;
using testing::runReport;

constexpr std::size_t kNamedTags = 24;  // the page's stated limit of tags drawn apart
// The page marks its grouped segment and legend entry with a class instead of a tag; kMeasure
// returns null for them and text() turns that null into this name, so the expected and the
// rendered side share one key. No tag in a test log may carry this name itself, or the two would
// fall together.
const std::string kOther = "(other)";

// An event log of (time, tag) pairs; an empty tag stops.
std::string eventLog(const std::vector<std::pair<std::string, std::string>>& events) {
  std::string out;
  for (const auto& [time, tag] : events) out += time + ";" + tag + "\r\n";
  return out;
}

// Events every day from first for days days: each tag of tags in turn for minutes[i % n]
// minutes from 08:00, then a stop.
std::string dailyLog(const std::string& first, int days, const std::vector<std::string>& tags,
                     const std::vector<int>& minutes) {
  std::string out;
  Instant day = testing::at(first + "T08:00:00+01:00");
  // The day moves on by a fixed 86400 seconds while the offset stays +01:00, so each day starts at
  // 08:00 in the log's own offset, whatever the season.
  for (int d = 0; d < days; ++d, day.unixSeconds += 86400) {
    Instant t = day;
    for (std::size_t i = 0; i < tags.size(); ++i) {
      // A skipped tag takes no time: t stays put and the next tag starts where the last one ended.
      // On day 0 the tags 2, 5, 8 are left out, on day 1 the tags 1, 4, 7, so neighbouring bars
      // hold different sets of segments.
      if ((d + i) % 3 == 2) continue;  // not every tag every day
      out += formatRfc3339(t) + ";" + tags[i] + "\r\n";
      // The day is part of the index, so a tag's length changes from one day to the next. With
      // {30, 50, 70}, tag 0 gets 30 minutes on day 0 and 50 on day 1.
      t.unixSeconds += 60 * minutes[(d + i) % minutes.size()];
    }
    // The empty tag ends the day's last interval; without it that tag would run on until the next
    // morning.
    out += formatRfc3339(t) + ";\r\n";
  }
  return out;
}

enum class Bars { day, week, month };

// Gives the first day of the bar that a day falls in, the form in which the page names its
// periods. Wednesday 2026-12-16 stays itself for day bars, becomes Monday 2026-12-14 for week bars
// and 2026-12-01 for month bars.
Day barOf(Day day, Bars bars) {
  switch (bars) {
    case Bars::week:
      return report::weekStartOf(day, report::WeekStart::monday);
    case Bars::month:
      return report::monthStartOf(day);
    default:
      return day;
  }
}

// What the page must show, from the rows of --format json: every bar's first day, each bar's
// seconds by tag (the largest tags by name, the rest as kOther) and the legend's tags in order.
struct Expected {
  // Holds the periods without any time too, whereas segments has no entry for such a bar.
  std::vector<std::string> bars;
  std::map<std::string, std::map<std::string, int64_t>> segments;  // bar -> tag -> seconds
  std::vector<std::string> legend;
};

// Builds the chart anew from day rows: it ranks the tags by total, folds the small ones into
// kOther, sums the seconds by bar and tag, then walks the calendar for the list of bars. from and
// to are the range's days, or empty to take them from the first and last row.
Expected expectedFromJson(const std::string& rows, Bars bars, std::string from, std::string to) {
  std::map<std::string, int64_t> totals;
  const json::array parsed = json::parse(rows).as_array();
  for (const auto& row : parsed) {
    totals[std::string(row.at("tag").as_string())] += row.at("seconds").as_int64();
    const std::string date(row.at("date").as_string());
    // ISO dates of equal length sort as strings in calendar order, so plain comparison finds the
    // earliest and latest day.
    if (from.empty() || date < from) from = date;
    if (to.empty() || date > to) to = date;
  }
  std::vector<std::string> order;
  for (const auto& [tag, seconds] : totals) order.push_back(tag);
  // totals is a map, so order comes in by name; the stable sort by falling total keeps that name
  // order between tags with equal totals.
  std::stable_sort(order.begin(), order.end(),
                   [&](const auto& a, const auto& b) { return totals[a] > totals[b]; });
  // Grouping starts at the 25th tag. The case of thirty tags keeps 24 names and puts six into
  // kOther, which makes 25 legend entries with kOther at the end whatever its total.
  const bool grouped = order.size() > kNamedTags;
  if (grouped) order.resize(kNamedTags);
  Expected e;
  e.legend = order;
  if (grouped) e.legend.push_back(kOther);
  auto named = [&](const std::string& tag) {
    return std::find(order.begin(), order.end(), tag) != order.end();
  };
  std::map<std::string, std::map<std::string, int64_t>> sums;
  for (const auto& row : parsed) {
    const std::string tag(row.at("tag").as_string());
    const Day day = *report::parseIsoDate(std::string(row.at("date").as_string()));
    sums[report::isoDate(barOf(day, bars))][named(tag) ? tag : kOther] +=
        row.at("seconds").as_int64();
  }
  for (const auto& [bar, tags] : sums) {
    for (const auto& [tag, seconds] : tags) {
      // Positive and negative intervals can cancel to zero, and such a sum is expected to draw no
      // segment. A negative sum stays.
      if (seconds != 0) e.segments[bar][tag] = seconds;
    }
  }
  // Still empty here means no range was given and there were no rows, so there are no dates to
  // parse.
  if (from.empty()) return e;
  for (Day d = *report::parseIsoDate(from); d <= *report::parseIsoDate(to); ++d) {
    const std::string bar = report::isoDate(barOf(d, bars));
    // The days come in order, so comparing with the last bar is enough to list each period once.
    // The quarter from 2026-10-01, a Thursday, starts with the week bar 2026-09-28, a date before
    // the range itself.
    if (e.bars.empty() || e.bars.back() != bar) e.bars.push_back(bar);
  }
  return e;
}

// The rendered chart as the browser laid it out.
const char* kMeasure = R"js((() => {
  const px = el => el.getBoundingClientRect();
  return {
    bars: [...document.querySelectorAll('svg.chart g.bar')].map(g => ({
      period: g.dataset.period,
      segments: [...g.querySelectorAll('rect.s')].map(r => ({
        tag: r.classList.contains('other') ? null : r.getAttribute('data-tag'),
        seconds: Number(r.dataset.seconds), height: px(r).height, fill: getComputedStyle(r).fill}))})),
    grid: [...document.querySelectorAll('svg.chart .grid line')].map(l => ({seconds: Number(l.dataset.seconds), y: px(l).top})),
    legend: [...document.querySelectorAll('.legend li')].map(li => li.classList.contains('other') ? null : li.dataset.tag),
    charts: document.querySelectorAll('svg.chart').length,
    scripts: document.scripts.length,
    markup: document.querySelectorAll('svg.chart b, .legend b, table b, svg.chart script').length,
    background: getComputedStyle(document.documentElement).backgroundColor,
    values: [...document.querySelectorAll('svg.chart .v')].filter(v => getComputedStyle(v).display != 'none').map(v => {
      const t = v.tagName == 'svg' ? v.querySelector('text') : v, b = px(t);
      const cx = b.left + b.width / 2, cy = b.top + b.height / 2;
      const r = [...v.closest('g.bar').querySelectorAll('rect.s')].find(r => {
        const q = px(r); return cx >= q.left && cx <= q.right && cy >= q.top && cy <= q.bottom; });
      const q = r ? px(r) : null;
      return {text: t.textContent, seconds: r ? Number(r.dataset.seconds) : null,
              inside: !!q && b.left >= q.left - .5 && b.right <= q.right + .5 && b.top >= q.top - .5 && b.bottom <= q.bottom + .5};
    }),
    fonts: [...new Set([...document.querySelectorAll('body *')].filter(e =>
      [...e.childNodes].some(n => n.nodeType == 3 && n.textContent.trim()) && e.getClientRects().length > 0 &&
      getComputedStyle(e).display != 'none').map(e => getComputedStyle(e).fontSize))],
    days: [...document.querySelectorAll('table.sheet thead th[title]')].map(th => px(th).width),
    chartWidth: px(document.querySelector('div.plot')).width,
    pageWidth: document.documentElement.clientWidth,
  };
})())js";

// dom stays empty when the page could not be measured, so callers check that first. errors and
// requests are the browser's whole lists at that moment, earlier pages included.
struct Rendered {
  json::object dom;
  std::vector<std::string> errors, requests;
};

Rendered render(HeadlessBrowser& browser, const std::string& path) {
  Rendered r;
  EXPECT_TRUE(browser.open("file://" + path));
  const json::value v = browser.evaluate(kMeasure);
  if (v.is_object()) r.dom = v.as_object();
  r.errors = browser.errors();
  r.requests = browser.requests();
  return r;
}

// Any value that is not a string, such as the null of a grouped segment or legend entry, reads as
// kOther.
std::string text(const json::value& v) {
  return v.is_string() ? std::string(v.as_string()) : kOther;
}

// "rgb(12, 34, 56)" as "#0c2238".
std::string hexOf(std::string_view rgb) {
  int r = 0, g = 0, b = 0;
  // Another notation, such as rgba(...) or a url(...) fill, gives an empty string.
  if (std::sscanf(std::string(rgb).c_str(), "rgb(%d, %d, %d)", &r, &g, &b) != 3) return "";
  char out[8];
  std::snprintf(out, sizeof out, "#%02x%02x%02x", r, g, b);
  return out;
}

// One log with its range and the chart expected of it. bars is an expectation, not an argument: no
// option in range asks for it, so the html command has to pick days, weeks or months from the
// length of the range.
struct PageCase {
  const char* name;
  std::string log;
  std::vector<std::string> range;  // the html command's range arguments
  std::string from, to;            // the range's first and last day; empty for all
  Bars bars;
};

std::vector<PageCase> pageCases() {
  // Unescaped, these tags would close attributes or become elements of the page; the markup and
  // scripts counts of kMeasure would then rise above zero. None holds a semicolon, which would end
  // the tag in the event log.
  const std::vector<std::string> hostile{
      "coding",  "<b>bold</b>", "a & b", "\"quoted\" 'single'", "</svg><script>alert(1)</script>",
      "Kaffee ☕"};
  std::vector<std::string> many;
  for (int i = 0; i < 30; ++i) many.push_back("tag-" + std::to_string(i));
  std::vector<int> spread;
  // Seven and fifty share no factor, so the thirty lengths all differ and lie between 3 and 52
  // minutes: 3, 10, 17 and so on, back to 9 at i = 8.
  for (int i = 0; i < 30; ++i) spread.push_back(3 + i * 7 % 50);
  // In the first case "a & b" starts at 10:00 on 2026-12-20 and coding at 09:40, so that day holds
  // -1200 seconds of "a & b" and 8400 of coding.
  return {
      {"a week of escaped tags and a negative interval",
       dailyLog("2026-12-14", 6, hostile, {95, 20, 45, 5, 130, 15, 61}) +
           eventLog({{"2026-12-20T10:00:00+01:00", "a & b"},
                     {"2026-12-20T09:40:00+01:00", "coding"},
                     {"2026-12-20T12:00:00+01:00", ""}}),
       {"2026-W51"},
       "2026-12-14",
       "2026-12-20",
       Bars::day},
      {"a quarter in weeks",
       dailyLog("2026-10-03", 80, {"coding", "review", "mail"}, {120, 45, 30, 200}),
       {"--from", "2026-10-01", "--to", "2026-12-31"},
       "2026-10-01",
       "2026-12-31",
       Bars::week},
      {"three years in months",
       dailyLog("2024-01-10", 1050, {"coding", "review"}, {300, 100, 20}),
       {"all"},
       "",
       "",
       Bars::month},
      {"thirty tags, the smallest grouped",
       dailyLog("2026-12-14", 7, many, spread),
       {"2026-W51"},
       "2026-12-14",
       "2026-12-20",
       Bars::day},
  };
}

// Runs html and days --format json over the same log and range, so the page is checked against the
// tool's own rows. One browser serves all cases.
TEST(ReportHtmlTest, TheRenderedChartShowsTheJsonRows) {
  HeadlessBrowser browser;
  ASSERT_TRUE(browser.ok()) << browser.error();
  for (const PageCase& c : pageCases()) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::writeFile(dir.file("eventlog"), c.log);
    std::vector<std::string> args{"html"};
    args.insert(args.end(), c.range.begin(), c.range.end());
    args.insert(args.end(), {"--eventlog", dir.file("eventlog"), "-o", dir.file("page.html")});
    const ProgramRun page = runReport(args);
    ASSERT_EQ(page.status, 0) << page.err;
    EXPECT_EQ(page.out, "");
    args = {"days"};
    args.insert(args.end(), c.range.begin(), c.range.end());
    args.insert(args.end(), {"--format", "json", "--eventlog", dir.file("eventlog")});
    const ProgramRun rows = runReport(args);
    ASSERT_EQ(rows.status, 0) << rows.err;
    const Expected want = expectedFromJson(rows.out, c.bars, c.from, c.to);

    // The browser's lists go on growing from case to case, so the checks below look at the entries
    // added after these counts.
    const std::size_t errorsBefore = browser.errors().size(),
                      requestsBefore = browser.requests().size();
    const Rendered got = render(browser, dir.file("page.html"));
    ASSERT_FALSE(got.dom.empty()) << ::testing::PrintToString(got.errors);
    EXPECT_EQ(std::vector<std::string>(got.errors.begin() + errorsBefore, got.errors.end()),
              std::vector<std::string>{});
    // The page's own file is the only thing loaded.
    EXPECT_EQ(std::vector<std::string>(got.requests.begin() + requestsBefore, got.requests.end()),
              std::vector<std::string>{"file://" + dir.file("page.html")});
    EXPECT_EQ(got.dom.at("charts").as_int64(), 1);
    EXPECT_EQ(got.dom.at("scripts").as_int64(), 0);
    EXPECT_EQ(got.dom.at("markup").as_int64(), 0);

    // The axis: pixels per second from the lines at zero and at the top.
    double zeroY = 0, topY = 0;
    int64_t topSeconds = 0;
    // Lines below zero carry negative seconds and are passed over; the scale needs the zero line
    // and the highest line.
    for (const auto& line : got.dom.at("grid").as_array()) {
      const int64_t s = line.at("seconds").to_number<int64_t>();
      const double y = line.at("y").to_number<double>();
      if (s == 0) zeroY = y;
      if (s > topSeconds) topSeconds = s, topY = y;
    }
    // Without a line above zero the division below would have no valid divisor.
    ASSERT_GT(topSeconds, 0);
    // y grows downwards on a page, so zeroY is the larger one. With zero at 300 px and 7200
    // seconds at 60 px the scale is 240 / 7200, and a segment of 1800 seconds should be 60 px
    // tall.
    const double perSecond = (zeroY - topY) / static_cast<double>(topSeconds);

    std::vector<std::string> bars;
    std::map<std::string, std::map<std::string, int64_t>> segments;
    for (const auto& bar : got.dom.at("bars").as_array()) {
      const std::string period = text(bar.at("period"));
      bars.push_back(period);
      for (const auto& s : bar.at("segments").as_array()) {
        const std::string tag = text(s.at("tag"));
        const int64_t seconds = s.at("seconds").to_number<int64_t>();
        // Checked before the assignment, which would otherwise hide a second segment by
        // overwriting the first.
        EXPECT_EQ(segments[period].count(tag), 0u) << "two segments of " << tag << " on " << period;
        segments[period][tag] = seconds;
        // The height follows the size of the sum, so -1200 seconds is as tall as 1200. One pixel
        // of difference is allowed.
        EXPECT_NEAR(s.at("height").to_number<double>(),
                    static_cast<double>(std::abs(seconds)) * perSecond, 1.0)
            << tag << " on " << period;
      }
      // The lookup itself creates an entry for a bar without segments; it is taken out again
      // because want.segments has none, while bars keeps the period.
      if (segments[period].empty()) segments.erase(period);
    }
    EXPECT_EQ(bars, want.bars);
    EXPECT_EQ(segments, want.segments);
    std::vector<std::string> legend;
    for (const auto& tag : got.dom.at("legend").as_array()) legend.push_back(text(tag));
    EXPECT_EQ(legend, want.legend);
  }
}

// At each width (a phone's, a small laptop's, a laptop's and a wide screen's): the chart takes the
// page's width (less its margins), every value written on the chart is its own segment's time and
// lies inside it, the text comes in the page's type sizes only, and the timesheet's day columns,
// weekends too, are of one width.
TEST(ReportHtmlTest, ThePageReadsAtEveryWidth) {
  HeadlessBrowser browser;
  ASSERT_TRUE(browser.ok()) << browser.error();
  testing::TempDir dir;
  // Weekdays only, so that the weekend columns are empty.
  std::string log;
  for (const char* monday : {"2026-11-30", "2026-12-07", "2026-12-14", "2026-12-21", "2026-12-28"})
    log += dailyLog(monday, 5, {"coding", "review", "mail", "gym"}, {200, 45, 95, 30, 130, 610});
  testing::writeFile(dir.file("eventlog"), log);
  for (const char* range : {"2026-12", "2026-W51"}) {
    const ProgramRun r = runReport({"html", range, "--eventlog", dir.file("eventlog"), "-o",
                                    dir.file(std::string(range) + ".html")});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const std::vector<std::string> scale{"12px", "14px", "17px", "21px", "28px"};
  for (const int width : {390, 1100, 1366, 1920}) {
    browser.viewport(width, 900);
    for (const char* range : {"2026-12", "2026-W51"}) {
      SCOPED_TRACE(std::to_string(width) + " " + range);
      const Rendered got = render(browser, dir.file(std::string(range) + ".html"));
      ASSERT_FALSE(got.dom.empty());
      // The window less its scroll bar.
      const double page = got.dom.at("pageWidth").to_number<double>();
      EXPECT_GT(page, width - 20);
      EXPECT_GT(got.dom.at("chartWidth").to_number<double>(), 0.9 * page);
      std::size_t values = 0;
      for (const auto& v : got.dom.at("values").as_array()) {
        const std::string shown = text(v.at("text"));
        ASSERT_FALSE(v.at("seconds").is_null()) << shown << " is on no segment";
        EXPECT_EQ(shown, report::hoursMinutes(v.at("seconds").to_number<int64_t>()));
        EXPECT_TRUE(v.at("inside").as_bool()) << shown << " runs out of its segment";
        ++values;
      }
      // Where the bars are wide enough, every segment of an hour or more shows its value.
      std::size_t hourLong = 0;
      for (const auto& bar : got.dom.at("bars").as_array()) {
        for (const auto& seg : bar.at("segments").as_array())
          hourLong += std::abs(seg.at("seconds").to_number<int64_t>()) >= 3600 ? 1 : 0;
      }
      ASSERT_GE(hourLong, 5u);
      if (width >= 1100 || std::string(range) == "2026-W51") {
        EXPECT_GE(values, hourLong);
      }
      for (const auto& size : got.dom.at("fonts").as_array()) {
        EXPECT_NE(std::find(scale.begin(), scale.end(), text(size)), scale.end()) << text(size);
      }
      const auto& days = got.dom.at("days").as_array();
      ASSERT_EQ(days.size(), std::string(range) == "2026-12" ? 31u : 7u);
      for (const auto& day : days)
        EXPECT_NEAR(day.to_number<double>(), days[0].to_number<double>(), 0.5);
    }
  }
  EXPECT_EQ(browser.errors(), std::vector<std::string>{});
}

// The twelve largest tags take twelve colours of the palette, in light and dark alike, which lie
// apart and stand out from the page; the tags after them their own colour from the tag, or a
// pattern where that is alike to a colour before it.
TEST(ReportHtmlTest, TheLargestTagsColoursStayApartAndStandOutInLightAndDark) {
  HeadlessBrowser browser;
  ASSERT_TRUE(browser.ok()) << browser.error();
  testing::TempDir dir;
  std::vector<std::string> tags;
  std::vector<int> minutes;
  for (int i = 0; i < 20; ++i) {
    tags.push_back("project " + std::to_string(i * 37));
    minutes.push_back(10 + 5 * i);
  }
  testing::writeFile(dir.file("eventlog"), dailyLog("2026-11-20", 40, tags, minutes));
  for (const char* range : {"2026-11", "2026-12"}) {
    const ProgramRun r = runReport({"html", range, "--eventlog", dir.file("eventlog"), "-o",
                                    dir.file(std::string(range) + ".html")});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  for (const char* scheme : {"light", "dark"}) {
    browser.colorScheme(scheme);
    const bool dark = std::string(scheme) == "dark";
    std::vector<std::string> palette;
    for (const report::TagColor& c : report::palette()) palette.push_back(dark ? c.dark : c.light);
    for (const char* range : {"2026-11", "2026-12"}) {
      SCOPED_TRACE(std::string(scheme) + " " + range);
      const Rendered got = render(browser, dir.file(std::string(range) + ".html"));
      ASSERT_FALSE(got.dom.empty());
      const std::string background = hexOf(text(got.dom.at("background")));
      EXPECT_EQ(background, dark ? report::kDarkBackground : report::kLightBackground);
      std::map<std::string, std::string> fills;  // tag -> fill
      for (const auto& bar : got.dom.at("bars").as_array()) {
        for (const auto& s : bar.at("segments").as_array()) {
          const std::string fill = text(s.at("fill"));
          auto [it, fresh] = fills.emplace(text(s.at("tag")), fill);
          EXPECT_EQ(it->second, fill) << it->first << " in two colours";
        }
      }
      std::vector<std::string> largest;
      const auto& legend = got.dom.at("legend").as_array();
      ASSERT_EQ(legend.size(), tags.size());
      for (std::size_t i = 0; i < legend.size(); ++i) {
        const std::string tag = text(legend[i]);
        const std::string fill = fills.at(tag);
        if (i < report::kPaletteSize) {
          const std::string hex = hexOf(fill);
          EXPECT_NE(std::find(palette.begin(), palette.end(), hex), palette.end()) << tag << hex;
          EXPECT_GE(report::contrastRatio(hex, background), 3.0) << tag << " " << hex;
          for (const std::string& before : largest)
            EXPECT_GE(report::colorDistance(before, hex), 17.0) << tag << " " << hex << before;
          largest.push_back(hex);
        } else if (fill.rfind("url(", 0) != 0) {
          const report::TagColor own = report::tagColor(tag);
          EXPECT_EQ(hexOf(fill), dark ? own.dark : own.light) << tag;
        }
      }
      EXPECT_EQ(largest.size(), report::kPaletteSize);
    }
  }
  EXPECT_EQ(browser.errors(), std::vector<std::string>{});
}

}  // namespace
}  // namespace lomvar
