/*
 * Turns a report's totals into one HTML page that carries its own styles and SVG chart and uses no
 * script. htmlPageModel() comes first: it picks the bars' period and builds the sheets, or hands
 * back a refusal. htmlPage() then writes the page by passing one output string through the append
 * functions, one for each part. The chart is drawn into a string of its own before anything else,
 * because drawing it fills FitRules, whose CSS belongs in the head. One Palette, made from the
 * chart's rows, gives chart, legend and tables the same colour for the same tag. Vertical places
 * are in pixels and horizontal ones in percent, so the chart stretches without being drawn anew.
 */
#include "report/html_page.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "report/durations.h"
#include "report/tag_colors.h"
#include "report/text_width.h"
#include "text/quote.h"
#include "time/rfc3339.h"

namespace lomvar::report {
namespace {

using text::appendHtmlEscaped;

// The chart's frame in CSS pixels: a fixed height and the width of the page, so that its text
// has the size of the page's small type at any width. Across, everything is in percent of the
// plot's width.
constexpr double kPlotTop = 22;  // room for a bar's total above the plot
constexpr double kPlotHeight = 300;
constexpr double kLabelRow = 18;  // below the plot: the period labels
// 22 + 300 + 18 + 6 = 346 px. The period labels have their base line at 338, so the last 8 px
// leave room for what hangs below it.
constexpr double kChartHeight = kPlotTop + kPlotHeight + kLabelRow + 6;
// The rest of the pitch is split evenly: a tenth stays free on each side of a bar.
constexpr double kBarShare = 0.8;  // of each bar's pitch
// The small type in pixels on a screen (it is smaller in print), and a value's room around it.
constexpr double kSmallPx = 12;
constexpr double kPadEm = 0.3;
// A text turned on its side needs a bar this wide, in em.
constexpr double kLineEm = 1.3;

// Indexed by weekdayOf(), so the order must keep Sunday at 0. The timesheet's head takes the first
// two letters of each.
const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

std::string escaped(std::string_view s) {
  std::string out;
  appendHtmlEscaped(out, s);
  return out;
}

// A tag as the page shows it: printable, then escaped.
std::string tagText(std::string_view tag) { return escaped(printable(tag)); }

// A length with at most three decimals, without trailing zeros.
std::string num(double v) {
  // The fixed format writes a decimal point every time, and that is what stops the stripping of
  // zeros: 300 becomes "300.000", then "300.", then "300". A format without the point would turn
  // 300 into "3".
  std::string s = fmt::format("{:.3f}", v);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  // A tiny negative such as -0.0001 is rounded to "-0.000" and would end as "-0".
  return s == "-0" ? "0" : s;
}

// Takes a fraction, not a percentage: 0.125 gives "12.5%".
std::string percent(double v) { return num(v * 100) + "%"; }

// The width of a label of figures in em of a sans-serif font with tabular figures, a little
// generous: digits are about 0.64 em wide in the common ones.
double textEm(std::string_view s) {
  // "7:30" comes to 3 * 0.64 + 0.34 = 2.26 em. The loop goes over bytes, so a character outside
  // ASCII counts 0.7 for each of its bytes and is judged wider rather than narrower.
  double em = 0;
  for (const char c : s) {
    em += c >= '0' && c <= '9'               ? 0.64
          : c == ':' || c == '.' || c == ' ' ? 0.34
          : c == '-'                         ? 0.42
                                             : 0.7;
  }
  return em;
}

// The text of the chart that is drawn only where it fits: the plot's width, in whole em, from
// which it fits ("f" classes) and from which it is left out for a better one ("g" classes).
// Each class used gets one container query.
struct FitRules {
  // Keyed by the width, so that many labels asking for the same one share a rule. The bool carries
  // nothing; being in the map is what counts.
  std::map<int, bool> from, below;
  std::string extra;  // the period labels' rules

  // Registers the rule as well as naming the class, so call it only for text that is really
  // written. Rounding up errs towards hiding: text that needs 22.4 em gets "f23" and is hidden
  // below 23 em.
  std::string fromClass(double em) {
    const int n = static_cast<int>(std::ceil(em));
    from[n] = true;
    return fmt::format("f{}", n);
  }
  // Rounds as fromClass() does, so that the two meet without a gap or an overlap: at 22.4 em,
  // "f23" text shows from 23 em on and "g23" text shows below that.
  std::string belowClass(double em) {
    const int n = static_cast<int>(std::ceil(em));
    below[n] = true;
    return fmt::format("g{}", n);
  }
  // Has to run after the whole chart is drawn, since it knows just the classes handed out so far.
  // An em in these queries is that of the .plot container, which has the small type, the same unit
  // textEm() measures in.
  std::string css() const {
    std::string out;
    for (const auto& [n, used] : from)
      out += fmt::format("@container plot (width < {0}em){{.f{0}{{display:none}}}}\n", n);
    for (const auto& [n, used] : below)
      out += fmt::format("@container plot (width >= {0}em){{.g{0}{{display:none}}}}\n", n);
    return out + extra;
  }
};

// The page's colours: a slot per chart row (the largest tags, then "other"), each slot's colour
// (the palette's for the largest tags) and a pattern for a tag whose colour is alike to an
// earlier one's: the pattern means exactly that, so that two tags never look the same.
struct Palette {
  // std::less<> lets find() take a string_view without building a string for each lookup.
  std::map<std::string, int, std::less<>> slotOf;  // tag to its chart slot; others: "other"
  // colors and pattern are indexed by slot number and must stay in step with slotOf.
  std::vector<TagColor> colors;                    // per slot tag
  std::vector<int> pattern;  // per slot tag: 0 plain, 1 stripes, 2 dots, 3 cross-hatch
  std::size_t slotTags = 0;

  // -1 means that the tag has no slot of its own; slotClass() turns that into "other".
  int slot(std::string_view tag) const {
    const auto it = slotOf.find(tag);
    return it == slotOf.end() ? -1 : it->second;
  }
};

Palette paletteOf(const Sheet& chart) {
  Palette p;
  // Views into the chart's rows; they are needed no longer than this function runs.
  std::vector<std::string_view> tags;
  for (const SheetRow& row : chart.rows) {
    if (row.other) continue;
    // Slots are numbered in the order of the rows, and tags grows in the same order, so that entry
    // k of the colours belongs to slot k.
    p.slotOf.emplace(row.tag, static_cast<int>(p.slotTags++));
    tags.push_back(row.tag);
  }
  p.colors = pageColors(tags);
  const TagColor other{kOtherLight, kOtherDark};
  for (std::size_t k = 0; k < p.colors.size(); ++k) {
    // Counts how many colours already taken this one could be mistaken for, starting with the grey
    // or whatever "other" has. A colour alike to "other" and to one earlier tag counts 2 and gets
    // dots; one alike to none stays plain.
    int close = alike(p.colors[k], other) ? 1 : 0;
    for (std::size_t j = 0; j < k; ++j) close += alike(p.colors[j], p.colors[k]) ? 1 : 0;
    // There are three patterns, so a count of three or more ends at the cross-hatch.
    p.pattern.push_back(std::min(close, 3));
  }
  return p;
}

// The fill class of a chart slot, and of a tag in the totals table.
std::string slotClass(const Palette& m, int slot) {
  // Slot 2 gives "c2". -1, and a number past the last slot, give "other", so no class is written
  // that appendColorRules() has no rule for.
  return slot >= 0 && static_cast<std::size_t>(slot) < m.slotTags ? fmt::format("c{}", slot)
                                                                  : "other";
}

// The page's type scale, in rem of the body's size (14 px on a screen, 9.5 pt in print): small
// (the chart's text, the timesheet, notes), body, and three sizes of headings and figures.
const char* kStyle = R"css(
:root{color-scheme:light dark;--bg:#ffffff;--fg:#1d2025;--muted:#5b626d;--grid:#dde0e5;--panel:#f3f4f6;--warn:#9a3412;--ink:rgba(255,255,255,.85);
--small:calc(12rem/14);--body:1rem;--h2:calc(17rem/14);--h1:1.5rem;--big:2rem}
@media screen and (prefers-color-scheme:dark){:root{--bg:#17191e;--fg:#e8eaed;--muted:#a7adb7;--grid:#343841;--panel:#21242a;--warn:#fdba74;--ink:rgba(0,0,0,.55)}}
*{box-sizing:border-box}
html{background:var(--bg);color:var(--fg);font-size:14px}
body{margin:0;padding:20px clamp(12px,2.5vw,40px) 32px;font:var(--body)/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans","DejaVu Sans",sans-serif}
h1{font-size:var(--h1);margin:0 0 4px}
h2{font-size:var(--h2);margin:28px 0 8px}
p{margin:4px 0}
p:not(.running),ol{max-width:100ch}
.sub,.note,footer{color:var(--muted)}
.note,footer{font-size:var(--small)}
.big{font-size:var(--h2)}
.big b{font-size:var(--big)}
.running{background:var(--panel);border-left:4px solid var(--warn);padding:6px 10px;margin:12px 0}
.plot{container:plot/inline-size;padding-left:3.6em;font-size:var(--small);font-variant-numeric:tabular-nums}
svg.chart{display:block;width:100%;overflow:visible}
.grid line{stroke:var(--grid);stroke-width:1}
.grid line.zero{stroke:var(--muted)}
.axis text{fill:var(--muted)}
.axis text.we{fill:var(--warn)}
rect.s{stroke:var(--bg);stroke-width:.5}
rect.neg{opacity:.55}
.mark path{fill:var(--warn)}
g.target line{stroke:var(--fg);stroke-width:2;stroke-dasharray:6 3}g.t1 line{stroke-dasharray:2 2}g.t2 line{stroke-dasharray:8 2 2 2}g.t3 line{stroke-dasharray:1 4}
td.neg{color:var(--warn)}
text.tot{fill:var(--fg)}
text.v{pointer-events:none}
.legend{display:flex;flex-wrap:wrap;gap:4px 18px;list-style:none;margin:10px 0 0;padding:0}
.legend li{white-space:nowrap}
.n{color:var(--muted);font-variant-numeric:tabular-nums}
svg.sw{width:.86em;height:.86em;vertical-align:-.05em;margin-right:.4em}
.wrap{overflow-x:auto}
table{border-collapse:collapse;font-variant-numeric:tabular-nums}
th,td{padding:3px 8px;text-align:right;border-bottom:1px solid var(--grid);white-space:nowrap}
th{font-weight:600;color:var(--muted)}
th:first-child,td:first-child{text-align:left}
tr.sum td{font-weight:600;border-bottom:none;border-top:2px solid var(--muted)}
tr.sub td{font-weight:600}rect.sum{fill:var(--muted)}svg.sw rect.none{fill:none}
table tr td.l1{padding-left:calc(6px + 1.3em)}table tr td.l2{padding-left:calc(6px + 2.6em)}table tr td.l3{padding-left:calc(6px + 3.9em)}
table tr td.l4{padding-left:calc(6px + 5.2em)}table tr td.l5{padding-left:calc(6px + 6.5em)}table tr td.l6{padding-left:calc(6px + 7.8em)}
table.totals{width:100%}
table.totals th,table.totals td{width:1%}
table.totals .hb{width:100%;min-width:80px}
svg.hbar{display:block;width:100%;height:10px}
table.sheet{font-size:var(--small);width:max-content}
table.sheet th,table.sheet td{padding:2px 3px}
table.sheet col.d{width:3em}
table.sheet th:first-child,table.sheet td:first-child{position:sticky;left:0;background:var(--bg)}
table.sheet .we{background:var(--panel)}
table.sheet th.we{color:var(--warn)}
table.sheet .none{color:var(--grid)}
.findings li{margin:2px 0}
.findings .kind{font-weight:600}
footer{margin-top:28px}
@media (hover:hover){rect.s:hover{stroke:var(--fg);stroke-width:1.5}}
@media (hover:none){.hint{display:none}}
@page{size:A4;margin:12mm}
@page wide{size:A4 landscape;margin:10mm}
@media print{html{font-size:9.5pt}body{padding:0}.hint{display:none}*{-webkit-print-color-adjust:exact;print-color-adjust:exact}
section.chart,.running,tr{break-inside:avoid}h2{break-after:avoid}.wrap{overflow:visible}
section.timesheet.long{page:wide}table.sheet col.d{width:2.9em}table.sheet th,table.sheet td{padding:1px 2px}}
)css";

// The ink for a value written on a colour: black or white, whichever stands out more.
const char* inkOn(std::string_view color) {
  // A tie goes to black.
  return contrastRatio(color, "#000000") >= contrastRatio(color, "#ffffff") ? "#000" : "#fff";
}

// One rule per slot: the fill of its segments and swatches, and the ink of its values, light and
// dark.
void appendColorRules(std::string& out, const Palette& m) {
  // Collected apart so that all dark rules fit in one media query after the light ones. Both have
  // the same weight in CSS, so the later one wins on a dark screen; the other way round the light
  // colours would hold.
  std::string light, dark;
  for (std::size_t k = 0; k < m.colors.size(); ++k) {
    const TagColor& c = m.colors[k];
    // Classes by slot k: "c" is the fill of a segment or swatch, "b" the plain colour under a
    // pattern, "i" the ink of a value written on it.
    if (m.pattern[k] == 0) {
      light += fmt::format(".c{}{{fill:{}}}", k, c.light);
      dark += fmt::format(".c{}{{fill:{}}}", k, c.dark);
    } else {
      // A patterned slot is filled by reference to the pattern that appendPatterns() defines under
      // the same number. The dark rules change just the colour beneath it, as the reference stays
      // the same.
      light += fmt::format(".c{0}{{fill:url(#p{0})}}.b{0}{{fill:{1}}}", k, c.light);
      dark += fmt::format(".b{}{{fill:{}}}", k, c.dark);
    }
    // On a pattern, the value's letters keep a rim of the plain colour.
    const char* rim = m.pattern[k] == 0 ? "" : ";stroke:{};stroke-width:3px;paint-order:stroke";
    // The rule is left open by the first format and closed by the last brace, so that the rim can
    // go in between. The rim's format is chosen at run time, hence fmt::runtime; for a plain slot
    // it is empty and the colour passed to it is ignored. paint-order puts the stroke under the
    // letters, which keeps them from growing thin.
    light += fmt::format(".i{}{{fill:{}", k, inkOn(c.light)) +
             fmt::format(fmt::runtime(rim), c.light) + "}";
    dark += fmt::format(".i{}{{fill:{}", k, inkOn(c.dark)) +
            fmt::format(fmt::runtime(rim), c.dark) + "}";
  }
  out += light + fmt::format(".other{{fill:{}}}.io{{fill:{}}}\n", kOtherLight, inkOn(kOtherLight));
  // Of the five closing braces in the format, the first ends the field and the other four write
  // two: the end of the .io rule and the end of the media query.
  out += "@media screen and (prefers-color-scheme:dark){" + dark +
         fmt::format(".other{{fill:{}}}.io{{fill:{}}}}}\n", kOtherDark, inkOn(kOtherDark));
}

// The patterns of tags whose colours are alike: the tag's colour with lines or dots of ink on it.
void appendPatterns(std::string& out, const Palette& m) {
  // Gathered first, so that a page without patterned tags gets no empty svg element.
  std::string defs;
  for (std::size_t k = 0; k < m.pattern.size(); ++k) {
    if (m.pattern[k] == 0) continue;
    // A tile of 6 by 6 in user space keeps its size whatever the size of the segment, so stripes
    // look alike on tall and short ones. The rect takes its colour from the "b" class and so
    // follows the dark rules.
    defs += fmt::format(
        "<pattern id=\"p{0}\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\">"
        "<rect class=\"b{0}\" width=\"6\" height=\"6\"/>",
        k);
    switch (m.pattern[k]) {
      case 1:
        // The two short strokes at the corners carry on the long one from the neighbouring tiles;
        // without them the stripes would show notches where tiles meet.
        defs +=
            "<path d=\"M-1,1 l2,-2 M0,6 l6,-6 M5,7 l2,-2\" stroke=\"var(--ink)\" "
            "stroke-width=\"1.2\"/>";
        break;
      case 2:
        defs += "<circle cx=\"3\" cy=\"3\" r=\"1.3\" fill=\"var(--ink)\"/>";
        break;
      default:
        defs += "<path d=\"M0,3 h6 M3,0 v6\" stroke=\"var(--ink)\" stroke-width=\"1.2\"/>";
        break;
    }
    defs += "</pattern>";
  }
  if (!defs.empty())
    out += "<svg width=\"0\" height=\"0\" aria-hidden=\"true\" style=\"position:absolute\"><defs>" +
           defs + "</defs></svg>\n";
}

// An hour step for the axis that gives at most about six lines over span seconds.
int64_t axisStep(int64_t span) {
  // In seconds, from a quarter of an hour up, and in rising order, since the first that covers the
  // span in six steps is taken. A span of 30000 s is too long for 3600 (21600) and gets 7200
  // (43200).
  static const int64_t kSteps[] = {900,    1800,    3600,    7200,    10800,    14400,
                                   21600,  28800,   43200,   86400,   172800,   360000,
                                   720000, 1800000, 3600000, 7200000, 18000000, 36000000};
  for (int64_t s : kSteps) {
    if (span <= s * 6) return s;
  }
  // Spans beyond six of the largest step go on in powers of ten, so the number of grid lines stays
  // small for sums of any length.
  int64_t s = kSteps[std::size(kSteps) - 1];
  while (span > s * 6) s *= 10;
  return s;
}

std::string hoursLabel(int64_t seconds) {
  // Whole hours are written as integers; the steps below an hour need the fraction: 900 gives
  // "0.25 h" and 5400 gives "1.5 h".
  if (seconds % 3600 == 0) return fmt::format("{} h", seconds / 3600);
  return fmt::format("{:g} h", static_cast<double>(seconds) / 3600.0);
}

// The short name under a bar. It drops the first five characters, which in an ISO date are the
// year and its dash; barName() gives the full form for the tooltip.
std::string barLabel(Day bar, Period bars, WeekStart start) {
  switch (bars) {
    case Period::week:
      // ISO weeks begin on Monday, so a week can go by its ISO name just when the sheet's weeks do
      // too. Otherwise its first day stands for it.
      return start == WeekStart::monday ? isoWeekName(bar).substr(5) : isoDate(bar).substr(5);
    case Period::month:
      return monthName(bar);
    default:
      // The trip through an integer drops a leading zero: "2024-03-07" gives "7".
      return std::to_string(std::stoi(isoDate(bar).substr(8)));
  }
}

// The long name, for a segment's tooltip, where there is room for the year and the weekday.
std::string barName(Day bar, Period bars, WeekStart start) {
  switch (bars) {
    case Period::week:
      return start == WeekStart::monday ? isoWeekName(bar) : "week from " + isoDate(bar);
    case Period::month:
      return monthName(bar);
    default:
      return std::string(kWeekdays[weekdayOf(bar)]) + " " + isoDate(bar);
  }
}

// The chart's vertical scale: the axis' step and ends, and where a time is drawn.
struct ChartScale {
  // In seconds. Both ends are zero or more: bottom is how far the axis goes below zero, not a
  // negative time.
  int64_t step = 3600, top = 0, bottom = 0;
  double perSecond = 0, baseline = 0;
  // SVG's y grows downwards, so more time means a smaller y. With an axis from 0 to 8 h the
  // baseline is 322 and a second is 300 / 28800 px, so 4 h lies at 322 - 150 = 172.
  double y(int64_t seconds) const { return baseline - static_cast<double>(seconds) * perSecond; }
};

ChartScale chartScale(const Sheet& chart, const std::vector<ChartTarget>& targets) {
  // The largest reach above and below zero over all bars, both kept as positive numbers.
  int64_t up = 0, down = 0;
  for (const ChartTarget& t : targets) {
    // Targets count too, so that a line above the tallest bar still lies within the plot. A bar
    // without a value adds nothing.
    for (const auto& v : t.perBar) up = std::max(up, v.value_or(0));
  }
  for (std::size_t b = 0; b < chart.columns.size(); ++b) {
    // Gains and losses are summed apart because appendBar() stacks them in opposite directions.
    // Netted, a bar of +5 h and -2 h would count as 3 h and reach out of the plot on both sides.
    int64_t pos = 0, neg = 0;
    for (const SheetRow& row : chart.rows) {
      const int64_t s = row.cells[b].seconds;
      (s > 0 ? pos : neg) += s;
    }
    up = std::max(up, pos);
    down = std::max(down, -neg);
  }
  ChartScale sc;
  sc.step = axisStep(std::max<int64_t>(up + down, 1));
  // Rounded up to whole steps, and at least one step: with no time at all the axis still has a
  // height, which keeps the division below from being by zero. For up = 30000 the step is 7200 and
  // top is 5 * 7200 = 36000, a 10 h axis.
  sc.top = std::max<int64_t>((up + sc.step - 1) / sc.step, 1) * sc.step;
  // Also rounded up, but may stay 0, which puts the baseline at the bottom of the plot.
  sc.bottom = (down + sc.step - 1) / sc.step * sc.step;
  sc.perSecond = kPlotHeight / static_cast<double>(sc.top + sc.bottom);
  sc.baseline = kPlotTop + static_cast<double>(sc.top) * sc.perSecond;
  return sc;
}

void appendGrid(std::string& out, const ChartScale& sc) {
  out += "<g class=\"grid axis\">";
  // Both ends are whole multiples of the step, so the loop meets 0 exactly and the zero line gets
  // its class.
  for (int64_t v = -sc.bottom; v <= sc.top; v += sc.step) {
    const std::string y = num(sc.y(v));
    // The labels end at x = -6, left of the svg. They show because .plot has padding there and the
    // svg lets its overflow be seen.
    fmt::format_to(std::back_inserter(out),
                   "<line{} x1=\"0\" x2=\"100%\" y1=\"{}\" y2=\"{}\" data-seconds=\"{}\"/>"
                   "<text x=\"-6\" y=\"{}\" text-anchor=\"end\" dominant-baseline=\"central\">{}"
                   "</text>",
                   v == 0 ? " class=\"zero\"" : "", y, y, v, y, hoursLabel(v));
  }
  out += "</g>\n";
}

// The period labels, thinned out where they would run into each other: every one where all fit,
// else every second, every fourth and so on, each label carrying the steps it belongs to.
void appendPeriodLabels(std::string& out, const HtmlPageInput& in, FitRules& fit) {
  const Sheet& chart = in.chart;
  const std::size_t bars = chart.columns.size();
  std::vector<std::string> labels;
  // One width for all labels, as thinning treats them alike.
  double widest = 0;
  for (const SheetColumn& column : chart.columns) {
    labels.push_back(barLabel(column.first, in.bars, chart.weekStart));
    widest = std::max(widest, textEm(labels.back()));
  }
  // Each rule hides, below a width, the labels that do not belong to the next step. With 31 bars
  // and a widest label of 1.28 em, all fit from 1.88 * 31, rounded up 59 em; below that only those
  // with e2 stay, below 30 em those with e4, below 15 em those with e8. Rules for narrower plots
  // add to the wider ones. A single bar needs none.
  for (std::size_t step = 1; step < bars; step *= 2) {
    fit.extra += fmt::format(
        "@container plot (width < {}em){{.xl:not(.e{}){{display:none}}}}\n",
        num(std::ceil((widest + 0.6) * static_cast<double>(bars) / static_cast<double>(step))),
        step * 2);
  }
  out += "<g class=\"axis\">";
  for (std::size_t b = 0; b < bars; ++b) {
    // Steps are powers of two, so the search can stop at the first that does not divide b. Bar 4
    // gets "e2 e4". Bar 0 is divisible by all of them, so the first label stays at any width.
    std::string steps;
    for (std::size_t step = 2; step < bars * 2 && b % step == 0; step *= 2)
      steps += fmt::format(" e{}", step);
    fmt::format_to(std::back_inserter(out),
                   "<text class=\"xl{}{}\" x=\"{}\" y=\"{}\" text-anchor=\"middle\">{}</text>",
                   chart.columns[b].weekend ? " we" : "", steps,
                   percent((static_cast<double>(b) + 0.5) / static_cast<double>(bars)),
                   num(kPlotTop + kPlotHeight + kLabelRow - 2), labels[b]);
  }
  out += "</g>\n";
}

// A segment's value, written on it where it fits: across where the bar is wide enough, else on
// its side where the segment is tall enough and the bar at least a line wide.
void appendValue(std::string& out, FitRules& fit, const std::string& ink, const std::string& text,
                 double cx, double top, double height, std::size_t bars) {
  const double em = textEm(text);
  // How many em the plot must be wide for each em a bar must be wide. With 7 bars it is 7 / 0.8 =
  // 8.75, so "7:30", at 2.26 + 0.3 em, fits across from 22.4 em.
  const double perBar = static_cast<double>(bars) / kBarShare;
  const double across = (em + kPadEm) * perBar;
  const double cy = top + height / 2;
  // Height is known here in pixels and is decided now; width depends on the reader's window and is
  // left to the container queries.
  if (height >= kSmallPx + 3) {
    fmt::format_to(std::back_inserter(out),
                   "<text class=\"v {} {}\" x=\"{}\" y=\"{}\" text-anchor=\"middle\" "
                   "dominant-baseline=\"central\">{}</text>",
                   ink, fit.fromClass(across), percent(cx), num(cy), text);
  }
  // The text's length now runs along the height: "7:30" needs 2.56 * 12 = 30.72 px. Text so short
  // that it needs no more width across than on its side is not turned. A segment that passes has
  // also got the text across, as this asks for more than 15.6 px, so the two classes can hand over
  // to each other.
  if (height >= (em + kPadEm) * kSmallPx && kLineEm < em + kPadEm) {
    // The inner svg puts its origin at the segment's centre, and the text turns about that. A
    // rotation on a text placed by a percentage would swing it around the chart's corner instead.
    fmt::format_to(std::back_inserter(out),
                   "<svg class=\"v {} {}\" x=\"{}\" y=\"{}\" overflow=\"visible\"><text "
                   "class=\"{}\" transform=\"rotate(-90)\" text-anchor=\"middle\" "
                   "dominant-baseline=\"central\">{}</text></svg>",
                   fit.fromClass(kLineEm * perBar), fit.belowClass(across), percent(cx), num(cy),
                   ink, text);
  }
}

void appendBar(std::string& out, const HtmlPageInput& in, const Palette& m, const ChartScale& sc,
               std::size_t b, FitRules& fit) {
  const Sheet& chart = in.chart;
  const std::size_t bars = chart.columns.size();
  const double pitch = 1.0 / static_cast<double>(bars);
  // For bar 3 of 10 the pitch is 0.1, x is 0.1 * 3.1 = 0.31 and the centre is 0.31 + 0.04 = 0.35.
  const double x = pitch * (static_cast<double>(b) + (1 - kBarShare) / 2),
               cx = x + pitch * kBarShare / 2;
  const SheetColumn& column = chart.columns[b];
  const std::string name = barName(column.first, in.bars, chart.weekStart);
  const int64_t total = chart.total.cells[b].seconds;
  fmt::format_to(std::back_inserter(out),
                 "<g class=\"bar\" data-period=\"{}\" data-seconds=\"{}\">", isoDate(column.first),
                 total);
  // Written after all rects of the bar: SVG paints in document order, and the next segment would
  // otherwise cover part of a value that reaches over its edge.
  std::string values;
  // The outer edges of the two stacks, which grow away from the baseline as rows are added.
  double upY = sc.baseline, downY = sc.baseline;
  for (const SheetRow& row : chart.rows) {
    const int64_t s = row.cells[b].seconds;
    // A segment without height would have no place to be seen or hovered over, so nothing is
    // written for it.
    if (!row.cells[b].credited || s == 0) continue;
    const double h = static_cast<double>(s > 0 ? s : -s) * sc.perSecond;
    // A rect is placed by its top edge. Going up, the edge is moved first and the rect starts
    // there; going down, the rect starts at the old edge, which is moved afterwards. At 37.5 px an
    // hour, 2 h and then 1 h from a baseline of 322 start at 247 and 209.5.
    const double y = s > 0 ? (upY -= h) : downY;
    if (s < 0) downY += h;
    const std::string label =
        row.other ? fmt::format("other ({} tags)", row.tags) : tagText(row.tag);
    const int slot = row.other ? -1 : m.slot(row.tag);
    fmt::format_to(std::back_inserter(out), "<rect class=\"s {}{}\" ", slotClass(m, slot),
                   s < 0 ? " neg" : "");
    // "other" stands for several tags, so it carries no tag of its own.
    if (!row.other) out += "data-tag=\"" + label + "\" ";
    fmt::format_to(std::back_inserter(out),
                   "data-seconds=\"{}\" x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\"><title>{} · "
                   "{} · {}</title></rect>",
                   s, percent(x), num(y), percent(pitch * kBarShare), num(h), label, name,
                   hoursMinutes(s));
    appendValue(values, fit, slot >= 0 ? fmt::format("i{}", slot) : "io", hoursMinutes(s), cx, y, h,
                bars);
  }
  out += values;
  // The net sum of the bar, written above its upper stack. It may use the whole pitch and not just
  // the bar's share, hence the bare number of bars in its width. A bar that nets to zero gets no
  // figure.
  if (total != 0) {
    const std::string text = hoursMinutes(total);
    fmt::format_to(std::back_inserter(out),
                   "<text class=\"tot {}\" x=\"{}\" y=\"{}\" text-anchor=\"middle\">{}</text>",
                   fit.fromClass((textEm(text) + 0.3) * static_cast<double>(bars)), percent(cx),
                   num(upY - 5), text);
  }
  // runningNote is read without a test, so a sheet that has a runningColumn must have the note as
  // well.
  if (chart.runningColumn && *chart.runningColumn == b) {
    // A triangle whose tip is at the svg's origin, pointing down at the bar. It sits 18 px above
    // the stack where the total is written in between, else 2 px.
    fmt::format_to(std::back_inserter(out),
                   "<svg class=\"mark\" x=\"{}\" y=\"{}\" overflow=\"visible\"><title>{}</title>"
                   "<path d=\"M0,0 l-5,-8 h10 z\"/></svg>",
                   percent(cx), num(upY - (total != 0 ? 18 : 2)), escaped(*chart.runningNote));
  }
  out += "</g>\n";
}

// Each target as a dashed line across each bar, at what it wants of the bar's days.
void appendTargets(std::string& out, const HtmlPageInput& in, const ChartScale& sc) {
  // The lower bound of 1 avoids a division by zero for a chart without columns.
  const double pitch = 1.0 / static_cast<double>(std::max<std::size_t>(in.chart.columns.size(), 1));
  for (std::size_t k = 0; k < in.targets.size(); ++k) {
    const ChartTarget& t = in.targets[k];
    // There are four dash styles, t0 to t3; the fourth target and those after it share the last.
    // appendLegend() has to choose in the same way for the legend to match.
    fmt::format_to(std::back_inserter(out), "<g class=\"target t{}\">",
                   std::min<std::size_t>(k, 3));
    for (std::size_t b = 0; b < t.perBar.size(); ++b) {
      // No value (no day of the bar counts) and a target of zero both leave a gap in the line.
      if (!t.perBar[b] || *t.perBar[b] == 0) continue;
      const std::string y = num(sc.y(*t.perBar[b]));
      // Spans the full pitch, not the bar alone, so that the pieces of neighbouring bars with
      // equal targets join into one line.
      fmt::format_to(
          std::back_inserter(out),
          "<line x1=\"{}\" x2=\"{}\" y1=\"{}\" y2=\"{}\" data-seconds=\"{}\"><title>target "
          "{} · {}</title></line>",
          percent(pitch * static_cast<double>(b)), percent(pitch * static_cast<double>(b + 1)), y,
          y, *t.perBar[b], escaped(printable(t.label)), hoursMinutes(*t.perBar[b]));
    }
    out += "</g>\n";
  }
}

void appendChart(std::string& out, const HtmlPageInput& in, const Palette& m, FitRules& fit) {
  const ChartScale sc = chartScale(in.chart, in.targets);
  fmt::format_to(std::back_inserter(out),
                 "<div class=\"plot\"><svg class=\"chart\" width=\"100%\" height=\"{}\" "
                 "role=\"img\" aria-label=\"Hours per period and tag\">\n",
                 num(kChartHeight));
  // The order is the order of painting: the grid lies beneath the bars and the targets lie over
  // them, where a tall bar cannot hide them.
  appendGrid(out, sc);
  appendPeriodLabels(out, in, fit);
  for (std::size_t b = 0; b < in.chart.columns.size(); ++b) appendBar(out, in, m, sc, b, fit);
  appendTargets(out, in, sc);
  out += "</svg></div>\n";
}

// Takes the same fill class as the chart's rects, so that colour, pattern and dark mode agree
// without any work here.
void appendSwatch(std::string& out, const std::string& cls) {
  out += "<svg class=\"sw\" viewBox=\"0 0 12 12\" aria-hidden=\"true\"><rect class=\"" + cls +
         "\" width=\"12\" height=\"12\" rx=\"2\"/></svg>";
}

void appendLegend(std::string& out, const HtmlPageInput& in, const Palette& m) {
  const Sheet& chart = in.chart;
  out += "<ul class=\"legend\">";
  // Held back so that it is listed after the tags and the targets, wherever its row stands. It
  // points into the chart's rows.
  const SheetRow* other = nullptr;
  for (const SheetRow& row : chart.rows) {
    if (row.other) {
      other = &row;
      continue;
    }
    const std::string label = tagText(row.tag);
    out += "<li data-tag=\"" + label + "\">";
    appendSwatch(out, slotClass(m, m.slot(row.tag)));
    out += label + " <span class=\"n\">" + hoursMinutes(row.total.seconds) + "</span></li>";
  }
  for (std::size_t k = 0; k < in.targets.size(); ++k) {
    fmt::format_to(std::back_inserter(out),
                   "<li class=\"target\"><svg class=\"sw\" viewBox=\"0 0 12 12\" "
                   "aria-hidden=\"true\"><g class=\"target t{}\"><line x1=\"0\" x2=\"12\" "
                   "y1=\"6\" y2=\"6\"/></g></svg>target {}</li>",
                   std::min<std::size_t>(k, 3), escaped(printable(in.targets[k].label)));
  }
  if (other != nullptr) {
    out += "<li class=\"other\">";
    appendSwatch(out, "other");
    out += fmt::format("other ({} tags) <span class=\"n\">{}</span></li>", other->tags,
                       hoursMinutes(other->total.seconds));
  }
  out += "</ul>\n";
  // The note explains the gap between chart and table, and is needed only when tags were gathered
  // into "other".
  if (other != nullptr) {
    out += fmt::format(
        "<p class=\"note\">The chart draws the {} largest tags apart; the other {} are drawn as "
        "one "
        "segment, \"other\". The table below lists every tag.</p>\n",
        m.slotTags, other->tags);
  }
}

// A row's opening and its first cell: the tag's swatch and name, indented by its level in the
// tree; a subtotal (the sum of the rows after it that are indented further) has no swatch.
void appendTagCell(std::string& out, const SheetRow& row, const Palette& m, int64_t seconds) {
  // The attribute holds the row's tag, while the visible name is row.shown(), which may differ.
  const std::string tag = tagText(row.tag);
  // The row is left open; the caller adds its other cells and closes it. The style sheet has
  // indents l1 to l6, so deeper levels share the last.
  fmt::format_to(
      std::back_inserter(out), "<tr{} data-tag=\"{}\" data-seconds=\"{}\"><td{}>",
      row.subtotal ? " class=\"sub\" data-subtotal=\"\"" : "", tag, seconds,
      row.level > 0 ? fmt::format(" class=\"l{}\"", std::min<std::size_t>(row.level, 6)) : "");
  // A subtotal keeps the swatch's room, so that names of one level start at one place.
  appendSwatch(out, row.subtotal ? "none" : slotClass(m, m.slot(row.tag)));
  out += tagText(row.shown()) + "</td>";
}

void appendTotals(std::string& out, const HtmlPageInput& in, const Palette& m) {
  const Sheet& sheet = in.summary;
  // Rounding adds two columns. The head, the rows and the sum row each test it, and must go on
  // doing so together for the cells to line up.
  const bool rounding = sheet.rounding;
  out +=
      "<section class=\"totals\"><h2>Each tag's total</h2><div class=\"wrap\"><table "
      "class=\"totals\">"
      "<thead><tr><th>tag</th><th>h:mm</th><th>hours</th>";
  if (rounding) out += "<th>rounded</th><th>hours</th>";
  out += "<th>share</th><th class=\"hb\"></th></tr></thead><tbody>\n";
  for (const SheetRow& row : sheet.rows) {
    const Cell& c = row.total;
    // A tag that the chart put under "other" has no slot and gets that colour here too.
    const std::string cls = slotClass(m, m.slot(row.tag));
    appendTagCell(out, row, m, c.seconds);
    out += "<td>" + hoursMinutes(c.seconds) + "</td><td>" + decimalHours(c.seconds) + "</td>";
    if (rounding)
      out += "<td>" + hoursMinutes(c.rounded) + "</td><td>" + decimalHours(c.rounded) + "</td>";
    // The bar is drawn relative to the largest row, so that row's fills the cell, whereas the
    // column before it shows the share. A subtotal gets a neutral fill, as its time is shown again
    // in the rows beneath.
    out += "<td>" + row.share +
           "</td><td class=\"hb\"><svg class=\"hbar\" aria-hidden=\"true\"><rect class=\"" +
           (row.subtotal ? std::string("sum") : cls) + "\" width=\"" + percent(row.ofLargest) +
           "\" height=\"10\"/></svg></td></tr>\n";
  }
  const Cell& grand = sheet.total.total;
  out += "<tr class=\"sum\"><td>total</td><td>" + hoursMinutes(grand.seconds) + "</td><td>" +
         decimalHours(grand.seconds) + "</td>";
  if (rounding)
    out +=
        "<td>" + hoursMinutes(grand.rounded) + "</td><td>" + decimalHours(grand.rounded) + "</td>";
  out += "<td></td><td></td></tr></tbody></table></div>\n";
  const int64_t days = sheet.daysWithTime;
  out += fmt::format("<p class=\"note\">{} {} with time", days, days == 1 ? "day" : "days");
  // Without any day there is no average to give.
  if (days > 0) out += ", on average " + hoursMinutes(sheet.averagePerDay) + " a day";
  out += ".</p></section>\n";
}

// The timesheet: a row per tag and a column per day, every day column as wide as the others. One
// of more than two weeks is printed on a page of its own, turned to landscape.
void appendTimesheet(std::string& out, const HtmlPageInput& in, const Palette& m) {
  // The caller must have checked that there is a timesheet.
  const Sheet& sheet = *in.timesheet;
  const bool rounding = sheet.rounding;
  // The col elements have to match the cells of a row: one for the tag, one for each day, then one
  // total, or two with rounding. 15 columns are the first to count as long.
  fmt::format_to(std::back_inserter(out),
                 "<section class=\"timesheet{}\"><h2>Timesheet</h2><div class=\"wrap\"><table "
                 "class=\"sheet\"><colgroup><col><col class=\"d\" span=\"{}\"><col{}></colgroup>"
                 "<thead><tr><th>tag</th>",
                 sheet.columns.size() > 14 ? " long" : "", sheet.columns.size(),
                 rounding ? " span=\"2\"" : "");
  for (const SheetColumn& column : sheet.columns) {
    const Day d = column.first;
    fmt::format_to(std::back_inserter(out), "<th{} title=\"{}\">{}<br>{}</th>",
                   column.weekend ? " class=\"we\"" : "", isoDate(d),
                   std::string_view(kWeekdays[weekdayOf(d)]).substr(0, 2), isoDate(d).substr(8));
  }
  out += "<th>total</th>";
  if (rounding) out += "<th>rounded</th>";
  out += "</tr></thead><tbody>\n";
  // Tags and the sum row share this, so that their day cells cannot drift apart; just the first
  // cell and the end of the line differ.
  auto appendRow = [&](const SheetRow& row, bool sum) {
    if (sum) {
      out += "<tr class=\"sum\"><td>total</td>";
    } else {
      appendTagCell(out, row, m, row.total.seconds);
    }
    // Cells and columns run in parallel: cell c belongs to day column c, from which it takes the
    // weekend class.
    for (std::size_t c = 0; c < row.cells.size(); ++c) {
      const Cell& cell = row.cells[c];
      const char* we = sheet.columns[c].weekend ? "we" : "";
      // A dash means that nothing was credited that day. A credited cell shows its time even if
      // that is zero.
      if (cell.credited) {
        out += fmt::format("<td class=\"{}\">{}</td>", we,
                           hoursMinutes(rounding ? cell.rounded : cell.seconds));
      } else {
        out += fmt::format("<td class=\"none {}\">-</td>", we);
      }
    }
    out += "<td>" + hoursMinutes(row.total.seconds) + "</td>";
    if (rounding) out += "<td>" + hoursMinutes(row.total.rounded) + "</td>";
    out += sum ? "</tr>" : "</tr>\n";
  };
  for (const SheetRow& row : sheet.rows) appendRow(row, false);
  appendRow(sheet.total, true);
  out += "</tbody></table></div>\n";
  if (rounding) out += "<p class=\"note\">Cells show the rounded time; total is as credited.</p>\n";
  out += "</section>\n";
}

// Each target's weeks: what it wanted, what its tags got, the difference and the balance.
void appendBalances(std::string& out, const HtmlPageInput& in) {
  out += "<section class=\"balance\"><h2>Targets and balance</h2>\n";
  for (const TargetBalance& b : in.balances) {
    out += "<h3>" + escaped(printable(b.target->glob)) + ": " + escaped(b.target->text) +
           "</h3><div class=\"wrap\"><table class=\"balance\"><thead><tr><th>week</th><th>days"
           "</th><th>target</th><th>done</th><th>difference</th><th>balance</th></tr></thead>"
           "<tbody>\n";
    for (const BalanceWeek& w : b.weeks) {
      // A week below its target is marked in the difference column; the balance is marked by its
      // own sign, so a short week can stand beside a balance that is still positive.
      fmt::format_to(std::back_inserter(out),
                     "<tr data-balance=\"{}\"><td>{}</td><td>{} to {}</td><td>{}</td><td>{}</td>"
                     "<td{}>{}</td><td{}>{}</td></tr>\n",
                     w.balance, columnName(w.first, Period::week, in.chart.weekStart),
                     isoDate(w.from).substr(5), isoDate(w.to).substr(5), hoursMinutes(w.wanted),
                     hoursMinutes(w.done), w.done < w.wanted ? " class=\"neg\"" : "",
                     signedHoursMinutes(w.done - w.wanted), w.balance < 0 ? " class=\"neg\"" : "",
                     signedHoursMinutes(w.balance));
    }
    // The sums come ready from the balance. The last cell stays empty because balances of single
    // weeks are not something to add up.
    fmt::format_to(std::back_inserter(out),
                   "<tr class=\"sum\"><td>total</td><td></td><td>{}</td><td>{}</td><td>{}</td>"
                   "<td></td></tr></tbody></table></div>\n",
                   hoursMinutes(b.wanted), hoursMinutes(b.done),
                   signedHoursMinutes(b.done - b.wanted));
  }
  // One paragraph for each line of the note. Without a line feed, lf is npos and substr() takes
  // all that is left. A line feed at the very end leaves an empty view, which ends the loop
  // without an empty paragraph.
  for (std::string_view note = in.balanceNote; !note.empty();) {
    const std::size_t lf = note.find('\n');
    out += "<p class=\"note\">" + escaped(note.substr(0, lf)) + "</p>\n";
    note = lf == std::string_view::npos ? std::string_view{} : note.substr(lf + 1);
  }
  out += "</section>\n";
}

void appendFindings(std::string& out, const std::vector<Finding>& findings,
                    const CheckCounts& counts) {
  // Corrections and undos (in time order) are counted apart: they are no findings.
  const std::size_t proper = counts.findings;
  std::string count = fmt::format("{} {}", proper, proper == 1 ? "finding" : "findings");
  if (counts.corrections > 0) {
    count += fmt::format(", {} {}", counts.corrections,
                         counts.corrections == 1 ? "correction" : "corrections");
  }
  if (counts.undos > 0) {
    count += fmt::format(", {} {}", counts.undos, counts.undos == 1 ? "undo" : "undos");
  }
  fmt::format_to(std::back_inserter(out),
                 "<section class=\"findings\"><h2>What check found: {}</h2><p class=\"note\">Each "
                 "names the line of the event log it comes from.</p><ol>\n",
                 count);
  for (const Finding& f : findings) {
    fmt::format_to(std::back_inserter(out),
                   "<li data-line=\"{}\">line {}: <span class=\"kind\">{}</span>: ", f.line, f.line,
                   escaped(f.kind));
    out += escaped(printable(f.text)) + "</li>\n";
  }
  out += "</ol>";
  // The list may have been cut short by the caller, while the counts cover everything; the
  // difference decides whether the page says so.
  const std::size_t all = counts.findings + counts.corrections + counts.undos;
  if (all > findings.size()) {
    fmt::format_to(
        std::back_inserter(out),
        "<p class=\"note\">The first {} are listed; lomvar-report check lists all {}.</p>",
        findings.size(), all);
  }
  out += "</section>\n";
}

const char* barsWord(Period bars) {
  switch (bars) {
    case Period::week:
      return "week";
    case Period::month:
      return "month";
    default:
      return "day";
  }
}

// How the page's days are counted, in plain words; none when a zone is given (the heading names
// it).
std::string daysNote(const Options& options) {
  if (!options.zone.empty()) return "";
  if (options.splitDays) {
    return "Each activity is split at midnight, by the local time it was recorded in.";
  }
  return "Each activity counts on the day it started, by the local time it was recorded in, as "
         "the service counts it.";
}

}  // namespace

HtmlPageModel htmlPageModel(const Totals& days, const ReportContext& context, std::size_t chartTags,
                            std::optional<Period> bars) {
  const DateRange& range = days.setup().range;
  const auto& periods = days.periods();
  // Both ends count, hence the + 1: from day 10 to day 16 is 7 days. A range with an open start is
  // measured from the first day that has data, and when all is asked for, also to the last such
  // day. No data gives 0.
  const int64_t dayCount = !range.openStart() ? range.to - range.from + 1
                           : periods.empty()  ? 0
                                              : (range.all ? periods.rbegin()->first : range.to) -
                                                   periods.begin()->first + 1;
  HtmlPageInput in;
  // Just a pointer is kept, so the context has to outlive the model.
  in.context = &context;
  // A period the caller asked for wins over the one that suits the length.
  in.bars = bars ? *bars : barPeriodFor(dayCount);
  const char* title = "Time per tag";
  SheetResult chart = buildSheet(days, context, title,
                                 {SheetShape::Columns::everyPeriod, in.bars, true, chartTags});
  // The chart's sheet is the one whose refusal is passed on; the caller gets the reason in place
  // of a model.
  if (!chart.sheet) return {std::nullopt, chart.refusal};
  in.chart = std::move(*chart.sheet);
  // The table asks for no period columns and puts no limit on the number of tags, unlike the
  // chart, which is held to chartTags.
  in.summary = std::move(*buildSheet(days, context, title,
                                     {SheetShape::Columns::none, Period::day, true, SIZE_MAX, true})
                              .sheet);
  // Otherwise the timesheet stays empty and htmlPage() leaves the section out. Asking for weekly
  // or monthly bars thus also drops it.
  if (in.bars == Period::day && dayCount <= kTimesheetDays) {
    in.timesheet =
        buildSheet(days, context, title,
                   {SheetShape::Columns::everyPeriod, Period::day, false, SIZE_MAX, true})
            .sheet;
  }
  // Targets, balances and findings are not filled in here; the caller adds them before htmlPage()
  // if the page is to show them.
  return {std::move(in), ""};
}

std::vector<ChartTarget> chartTargets(const Sheet& chart,
                                      const std::vector<TargetBalance>& balances,
                                      const DaysOff& off, const BalanceDays& span) {
  std::vector<ChartTarget> out;
  for (const TargetBalance& b : balances) {
    ChartTarget t{b.target->glob + " (" + b.target->text + ")", {}};
    for (std::size_t c = 0; c < chart.columns.size(); ++c) {
      const Day first = chart.columns[c].first;
      // A column ends the day before the next one begins. The last column has no next, so its end
      // follows from the period: six days on for a week, the month's end for a month, the day
      // itself otherwise.
      const Day last = c + 1 < chart.columns.size()    ? chart.columns[c + 1].first - 1
                       : chart.period == Period::week  ? first + 6
                       : chart.period == Period::month ? nextMonthStart(first) - 1
                                                       : first;
      // Stays empty when no day of the column lies in the span, which appendTargets() must be able
      // to tell from a column outside it.
      std::optional<int64_t> wanted;
      // Cut to the span: for a March column and a span from the 10th to the 20th, the 11 days in
      // between are added up, not the whole month.
      for (Day d = std::max(first, span.from); d <= std::min(last, span.to); ++d) {
        wanted = wanted.value_or(0) + targetOn(*b.target, d, off);
      }
      // Pushed for every column, empty or not, because the index in perBar is the column's index.
      t.perBar.push_back(wanted);
    }
    out.push_back(std::move(t));
  }
  return out;
}

Period barPeriodFor(int64_t dayCount) {
  // Keeps the number of bars readable: 62 days give 62 bars, 63 days give about 9 weeks, and
  // beyond 731 days, about 105 weeks, months take over.
  if (dayCount <= 62) return Period::day;
  if (dayCount <= 731) return Period::week;
  return Period::month;
}

std::string htmlPage(const HtmlPageInput& in) {
  const ReportContext& context = *in.context;
  const Sheet& summary = in.summary;
  const Palette m = paletteOf(in.chart);
  const std::string& title = summary.heading;
  FitRules fit;
  std::string chart;
  // Must come before fit.css() below: the classes in the chart and the rules for them are made in
  // the same pass.
  appendChart(chart, in, m, fit);
  std::string out;
  out.reserve(64 * 1024 + chart.size());
  // The policy lets in inline styles and data: images and nothing else. A script, web font or
  // outside image added to the page would be blocked by the browser until this line allows it.
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
      "'unsafe-inline'; img-src data:\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"color-scheme\" content=\"light dark\">\n<link rel=\"icon\" "
      "href=\"data:,\">\n<title>";
  out += escaped(title) + "</title>\n<style>" + kStyle;
  appendColorRules(out, m);
  out += fit.css();
  out += "</style></head><body>\n";
  // The fills refer to these patterns by id within the page, so they have to be in the same
  // document.
  appendPatterns(out, m);
  out += "<header><h1>Where the time went</h1><p class=\"sub\">" + escaped(title) + "</p>";
  if (const std::string note = daysNote(context.options); !note.empty())
    out += "<p class=\"sub\">" + note + "</p>";
  const Cell& grand = summary.total.total;
  const int64_t days = summary.daysWithTime;
  fmt::format_to(std::back_inserter(out),
                 "<p class=\"big\"><b>{}</b> in all ({} hours) on {} {} with time</p></header>\n",
                 hoursMinutes(grand.seconds), decimalHours(grand.seconds), days,
                 days == 1 ? "day" : "days");
  // The note may be there without a marked column; the hint about the triangle is added just when
  // the chart has one.
  if (summary.runningNote) {
    out += "<p class=\"running\">" + escaped(*summary.runningNote) +
           (in.chart.runningColumn ? " <span class=\"note\">(▼ marks its day in the chart)</span>"
                                   : "") +
           "</p>\n";
  }
  fmt::format_to(std::back_inserter(out), "<section class=\"chart\"><h2>Hours per {}</h2>\n",
                 barsWord(in.bars));
  // Without any rows the chart still appears as an empty frame with its axis, while the totals and
  // the timesheet are left out.
  if (summary.rows.empty()) out += "<p class=\"note\">No time in this range.</p>\n";
  out += chart;
  appendLegend(out, in, m);
  out += "</section>\n";
  if (!summary.rows.empty()) appendTotals(out, in, m);
  if (!in.balances.empty()) appendBalances(out, in);
  if (!summary.rows.empty() && in.timesheet) appendTimesheet(out, in, m);
  // A null pointer means that the page has no findings to speak of, an empty list that there were
  // none; the second case is reported in the footer.
  if (in.findings && !in.findings->empty()) appendFindings(out, *in.findings, in.findingCounts);
  // Names the source of the data: the service's address with the path that was read, or the event
  // log.
  out +=
      "<footer>Made by lomvar-report at " + formatRfc3339(context.now) + " from " +
      escaped(printable(context.fromService ? context.options.url + "/state" : context.eventlog));
  if (in.findings && in.findings->empty()) out += "; check found nothing to report in this range";
  out +=
      ".<span class=\"hint\"> Hover over a segment for its tag and time.</span></footer>\n"
      "</body></html>\n";
  return out;
}

}  // namespace lomvar::report
