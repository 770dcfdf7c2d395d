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

// The chart's frame in SVG user units.
constexpr double kChartWidth = 960;
constexpr double kPlotLeft = 48, kPlotRight = 952, kPlotTop = 14, kPlotHeight = 280;
constexpr double kLabelRow = 16;  // below the plot: the period labels
constexpr double kChartHeight = kPlotTop + kPlotHeight + kLabelRow + 14;
constexpr const char* kOtherLight = "#6e737c";
constexpr const char* kOtherDark = "#9ba1ab";

const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

int weekday(Day day) { return static_cast<int>(((day + 4) % 7 + 7) % 7); }  // 0 Sunday

std::string escaped(std::string_view s) {
  std::string out;
  appendHtmlEscaped(out, s);
  return out;
}

// A tag as the page shows it: printable, then escaped.
std::string tagText(std::string_view tag) { return escaped(printable(tag)); }

// A length in user units with at most three decimals, without trailing zeros.
std::string num(double v) {
  std::string s = fmt::format("{:.3f}", v);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

// The page's colours: a slot per chart row (the largest tags, then "other"), each tag's slot for
// its swatch, and a pattern for a tag whose colour is close to an earlier one's.
struct Palette {
  std::map<std::string, int, std::less<>> slotOf;  // tag to its chart slot; others: "other"
  std::vector<TagColor> colors;                    // per slot tag
  std::vector<int> pattern;  // per slot tag: 0 plain, 1 stripes, 2 dots, 3 cross-hatch
  std::size_t slotTags = 0;

  int slot(std::string_view tag) const {
    const auto it = slotOf.find(tag);
    return it == slotOf.end() ? -1 : it->second;
  }
};

Palette paletteOf(const Sheet& chart) {
  Palette p;
  for (const SheetRow& row : chart.rows) {
    if (row.other) continue;
    const int k = static_cast<int>(p.slotTags++);
    p.slotOf.emplace(row.tag, k);
    p.colors.push_back(tagColor(row.tag));
    int close = 0;
    for (int j = 0; j < k; ++j) close += alike(p.colors[j], p.colors[k]) ? 1 : 0;
    p.pattern.push_back(std::min(close, 3));
  }
  return p;
}

// The fill class of a chart slot, and of a tag in the totals table.
std::string slotClass(const Palette& m, int slot) {
  return slot >= 0 && static_cast<std::size_t>(slot) < m.slotTags ? fmt::format("c{}", slot)
                                                                  : "other";
}

const char* kStyle = R"css(
:root{color-scheme:light dark;--bg:#ffffff;--fg:#1d2025;--muted:#5b626d;--grid:#dde0e5;--panel:#f3f4f6;--warn:#9a3412;--ink:rgba(255,255,255,.85)}
@media screen and (prefers-color-scheme:dark){:root{--bg:#17191e;--fg:#e8eaed;--muted:#a7adb7;--grid:#343841;--panel:#21242a;--warn:#fdba74;--ink:rgba(0,0,0,.55)}}
*{box-sizing:border-box}
html{background:var(--bg);color:var(--fg)}
body{margin:0 auto;max-width:1180px;padding:20px 24px 32px;font:14px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans","DejaVu Sans",sans-serif}
h1{font-size:22px;margin:0 0 2px}
h2{font-size:16px;margin:26px 0 8px}
p{margin:4px 0}
.sub,.note,footer{color:var(--muted)}
.big{font-size:18px}
.big b{font-size:26px}
.running{background:var(--panel);border-left:4px solid var(--warn);padding:6px 10px;margin:12px 0}
svg.chart{display:block;width:100%;height:auto}
.grid line{stroke:var(--grid);stroke-width:1}
.grid line.zero{stroke:var(--muted)}
.axis text{fill:var(--muted);font-size:11px}
.axis text.we{fill:var(--warn)}
rect.s{stroke:var(--bg);stroke-width:.5}
rect.neg{opacity:.55}
.mark path{fill:var(--warn)}
text.tot{fill:var(--fg);font-size:10px}
.legend{display:flex;flex-wrap:wrap;gap:4px 16px;list-style:none;margin:8px 0 0;padding:0}
.legend li{white-space:nowrap}
.legend .n{color:var(--muted);font-variant-numeric:tabular-nums}
svg.sw{width:12px;height:12px;vertical-align:-1px;margin-right:5px}
.wrap{overflow-x:auto}
table{border-collapse:collapse;font-variant-numeric:tabular-nums}
th,td{padding:3px 8px;text-align:right;border-bottom:1px solid var(--grid);white-space:nowrap}
th{font-weight:600;color:var(--muted)}
th:first-child,td:first-child{text-align:left}
tr.sum td{font-weight:600;border-bottom:none;border-top:2px solid var(--muted)}
td.hb{width:40%;min-width:120px}
svg.hbar{display:block;width:100%;height:10px}
table.sheet{font-size:11px}
table.sheet th,table.sheet td{padding:2px 3px}
table.sheet .none{color:var(--grid)}
table.sheet th.we{color:var(--warn)}
.findings li{margin:2px 0}
.findings .kind{font-weight:600}
footer{margin-top:28px;font-size:12px}
@page{size:A4;margin:12mm}
@media print{body{max-width:none;padding:0;font-size:10pt}*{-webkit-print-color-adjust:exact;print-color-adjust:exact}
section,.running,tr{break-inside:avoid}.wrap{overflow:visible}table.sheet{font-size:6.5pt}}
)css";

// One rule per slot: the fill of its segments and swatches, light and dark.
void appendColorRules(std::string& out, const Palette& m) {
  std::string light, dark;
  for (std::size_t k = 0; k < m.colors.size(); ++k) {
    if (m.pattern[k] == 0) {
      light += fmt::format(".c{}{{fill:{}}}", k, m.colors[k].light);
      dark += fmt::format(".c{}{{fill:{}}}", k, m.colors[k].dark);
    } else {
      light += fmt::format(".c{0}{{fill:url(#p{0})}}.b{0}{{fill:{1}}}", k, m.colors[k].light);
      dark += fmt::format(".b{}{{fill:{}}}", k, m.colors[k].dark);
    }
  }
  out += light + fmt::format(".other{{fill:{}}}\n", kOtherLight);
  out += "@media screen and (prefers-color-scheme:dark){" + dark +
         fmt::format(".other{{fill:{}}}}}\n", kOtherDark);
}

// The patterns of tags whose colours are alike: the tag's colour with lines or dots of ink on it.
void appendPatterns(std::string& out, const Palette& m) {
  std::string defs;
  for (std::size_t k = 0; k < m.pattern.size(); ++k) {
    if (m.pattern[k] == 0) continue;
    defs += fmt::format(
        "<pattern id=\"p{0}\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\">"
        "<rect class=\"b{0}\" width=\"6\" height=\"6\"/>",
        k);
    switch (m.pattern[k]) {
      case 1:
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
  static const int64_t kSteps[] = {900,    1800,    3600,    7200,    10800,    14400,
                                   21600,  28800,   43200,   86400,   172800,   360000,
                                   720000, 1800000, 3600000, 7200000, 18000000, 36000000};
  for (int64_t s : kSteps) {
    if (span <= s * 6) return s;
  }
  int64_t s = kSteps[std::size(kSteps) - 1];
  while (span > s * 6) s *= 10;
  return s;
}

std::string hoursLabel(int64_t seconds) {
  if (seconds % 3600 == 0) return fmt::format("{} h", seconds / 3600);
  return fmt::format("{:g} h", static_cast<double>(seconds) / 3600.0);
}

std::string barLabel(Day bar, Period bars, WeekStart start) {
  switch (bars) {
    case Period::week:
      return start == WeekStart::monday ? isoWeekName(bar).substr(5) : isoDate(bar).substr(5);
    case Period::month:
      return monthName(bar);
    default:
      return std::to_string(std::stoi(isoDate(bar).substr(8)));
  }
}

std::string barName(Day bar, Period bars, WeekStart start) {
  switch (bars) {
    case Period::week:
      return start == WeekStart::monday ? isoWeekName(bar) : "week from " + isoDate(bar);
    case Period::month:
      return monthName(bar);
    default:
      return std::string(kWeekdays[weekday(bar)]) + " " + isoDate(bar);
  }
}

void appendChart(std::string& out, const HtmlPageInput& in, const Palette& m) {
  const Sheet& chart = in.chart;
  const WeekStart start = chart.weekStart;
  const std::size_t bars = chart.columns.size();
  int64_t up = 0, down = 0;
  for (std::size_t b = 0; b < bars; ++b) {
    int64_t pos = 0, neg = 0;
    for (const SheetRow& row : chart.rows) {
      const int64_t s = row.cells[b].seconds;
      (s > 0 ? pos : neg) += s;
    }
    up = std::max(up, pos);
    down = std::max(down, -neg);
  }
  const int64_t step = axisStep(std::max<int64_t>(up + down, 1));
  const int64_t top = std::max<int64_t>((up + step - 1) / step, 1) * step;
  const int64_t bottom = (down + step - 1) / step * step;
  const double perSecond = kPlotHeight / static_cast<double>(top + bottom);
  const double baseline = kPlotTop + static_cast<double>(top) * perSecond;
  const double pitch =
      (kPlotRight - kPlotLeft) / static_cast<double>(std::max<std::size_t>(bars, 1));
  const double width = pitch >= 3 ? pitch * 0.74 : pitch;

  fmt::format_to(std::back_inserter(out),
                 "<svg class=\"chart\" viewBox=\"0 0 {} {}\" role=\"img\" aria-label=\"Hours per "
                 "period and tag\">"
                 "\n<g class=\"grid axis\">",
                 num(kChartWidth), num(kChartHeight));
  for (int64_t v = -bottom; v <= top; v += step) {
    const double y = baseline - static_cast<double>(v) * perSecond;
    fmt::format_to(std::back_inserter(out),
                   "<line{} x1=\"{}\" x2=\"{}\" y1=\"{}\" y2=\"{}\" data-seconds=\"{}\"/>"
                   "<text x=\"{}\" y=\"{}\" text-anchor=\"end\">{}</text>",
                   v == 0 ? " class=\"zero\"" : "", num(kPlotLeft), num(kPlotRight), num(y), num(y),
                   v, num(kPlotLeft - 6), num(y + 4), hoursLabel(v));
  }
  out += "</g>\n<g class=\"axis\">";
  // Period labels, thinned out so that they do not run into each other.
  const double labelWidth = in.bars == Period::month ? 48 : in.bars == Period::week ? 30 : 16;
  const std::size_t every = static_cast<std::size_t>(std::ceil(labelWidth / pitch));
  for (std::size_t b = 0; b < bars; b += every) {
    const SheetColumn& column = chart.columns[b];
    fmt::format_to(std::back_inserter(out),
                   "<text{} x=\"{}\" y=\"{}\" text-anchor=\"middle\">{}</text>",
                   column.weekend ? " class=\"we\"" : "",
                   num(kPlotLeft + pitch * (static_cast<double>(b) + 0.5)),
                   num(kPlotTop + kPlotHeight + kLabelRow), barLabel(column.first, in.bars, start));
  }
  out += "</g>\n";

  for (std::size_t b = 0; b < bars; ++b) {
    const SheetColumn& column = chart.columns[b];
    const double x = kPlotLeft + pitch * static_cast<double>(b) + (pitch - width) / 2;
    const std::string name = barName(column.first, in.bars, start);
    const int64_t total = chart.total.cells[b].seconds;
    fmt::format_to(std::back_inserter(out),
                   "<g class=\"bar\" data-period=\"{}\" data-seconds=\"{}\">",
                   isoDate(column.first), total);
    double upY = baseline, downY = baseline;
    for (std::size_t k = 0; k < chart.rows.size(); ++k) {
      const SheetRow& row = chart.rows[k];
      const int64_t s = row.cells[b].seconds;
      if (!row.cells[b].credited || s == 0) continue;
      const double h = static_cast<double>(s > 0 ? s : -s) * perSecond;
      double y;
      if (s > 0) {
        upY -= h;
        y = upY;
      } else {
        y = downY;
        downY += h;
      }
      const std::string label =
          row.other ? fmt::format("other ({} tags)", row.tags) : tagText(row.tag);
      fmt::format_to(std::back_inserter(out), "<rect class=\"s {}{}\" ",
                     slotClass(m, row.other ? -1 : m.slot(row.tag)), s < 0 ? " neg" : "");
      if (!row.other) out += "data-tag=\"" + label + "\" ";
      fmt::format_to(std::back_inserter(out),
                     "data-seconds=\"{}\" x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\"><title>{} · "
                     "{} · {}</title></rect>",
                     s, num(x), num(y), num(width), num(h), label, name, hoursMinutes(s));
    }
    const bool labelled = pitch >= 24 && total != 0;
    if (labelled) {
      fmt::format_to(std::back_inserter(out),
                     "<text class=\"tot\" x=\"{}\" y=\"{}\" text-anchor=\"middle\">{}</text>",
                     num(x + width / 2), num(upY - 4), hoursMinutes(total));
    }
    if (chart.runningColumn && *chart.runningColumn == b) {
      const double cx = x + width / 2, tip = upY - (labelled ? 16 : 2);
      fmt::format_to(std::back_inserter(out),
                     "<g class=\"mark\"><title>{}</title><path d=\"M{},{} l-5,-8 h10 z\"/></g>",
                     escaped(*chart.runningNote), num(cx), num(tip));
    }
    out += "</g>\n";
  }
  out += "</svg>\n";
}

void appendSwatch(std::string& out, const std::string& cls) {
  out += "<svg class=\"sw\" viewBox=\"0 0 12 12\" aria-hidden=\"true\"><rect class=\"" + cls +
         "\" width=\"12\" height=\"12\" rx=\"2\"/></svg>";
}

void appendLegend(std::string& out, const HtmlPageInput& in, const Palette& m) {
  const Sheet& chart = in.chart;
  out += "<ul class=\"legend\">";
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
  if (other != nullptr) {
    out += "<li class=\"other\">";
    appendSwatch(out, "other");
    out += fmt::format("other ({} tags) <span class=\"n\">{}</span></li>", other->tags,
                       hoursMinutes(other->total.seconds));
  }
  out += "</ul>\n";
  if (other != nullptr) {
    out += fmt::format(
        "<p class=\"note\">The chart draws the {} largest tags apart; the other {} are drawn as "
        "one "
        "segment, \"other\". The table below lists every tag.</p>\n",
        m.slotTags, other->tags);
  }
}

void appendTotals(std::string& out, const HtmlPageInput& in, const Palette& m) {
  const Sheet& sheet = in.summary;
  const bool rounding = sheet.rounding;
  out +=
      "<section class=\"totals\"><h2>Each tag's total</h2><div class=\"wrap\"><table "
      "class=\"totals\">"
      "<thead><tr><th>tag</th><th>h:mm</th><th>hours</th>";
  if (rounding) out += "<th>rounded</th><th>hours</th>";
  out += "<th>share</th><th></th></tr></thead><tbody>\n";
  for (const SheetRow& row : sheet.rows) {
    const Cell& c = row.total;
    const std::string cls = slotClass(m, m.slot(row.tag));
    const std::string label = tagText(row.tag);
    out += "<tr data-tag=\"" + label + "\" data-seconds=\"" + std::to_string(c.seconds) + "\"><td>";
    appendSwatch(out, cls);
    out += label + "</td><td>" + hoursMinutes(c.seconds) + "</td><td>" + decimalHours(c.seconds) +
           "</td>";
    if (rounding)
      out += "<td>" + hoursMinutes(c.rounded) + "</td><td>" + decimalHours(c.rounded) + "</td>";
    out += "<td>" + row.share +
           "</td><td class=\"hb\"><svg class=\"hbar\" viewBox=\"0 0 100 10\" "
           "preserveAspectRatio=\"none\" "
           "aria-hidden=\"true\"><rect class=\"" +
           cls + "\" width=\"" + num(row.ofLargest * 100) + "\" height=\"10\"/></svg></td></tr>\n";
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
  if (days > 0) out += ", on average " + hoursMinutes(sheet.averagePerDay) + " a day";
  out += ".</p></section>\n";
}

void appendTimesheet(std::string& out, const HtmlPageInput& in, const Palette& m) {
  const Sheet& sheet = *in.timesheet;
  const bool rounding = sheet.rounding;
  out +=
      "<section class=\"timesheet\"><h2>Timesheet</h2><div class=\"wrap\"><table "
      "class=\"sheet\"><thead><tr><th>tag</th>";
  for (const SheetColumn& column : sheet.columns) {
    const Day d = column.first;
    fmt::format_to(std::back_inserter(out), "<th{} title=\"{}\">{}<br>{}</th>",
                   column.weekend ? " class=\"we\"" : "", isoDate(d),
                   std::string_view(kWeekdays[weekday(d)]).substr(0, 2), isoDate(d).substr(8));
  }
  out += "<th>total</th>";
  if (rounding) out += "<th>rounded</th>";
  out += "</tr></thead><tbody>\n";
  auto cellText = [&](const Cell& c) {
    return c.credited ? "<td>" + hoursMinutes(rounding ? c.rounded : c.seconds) + "</td>"
                      : std::string("<td class=\"none\">-</td>");
  };
  auto appendRow = [&](const SheetRow& row, bool sum) {
    if (sum) {
      out += "<tr class=\"sum\"><td>total</td>";
    } else {
      out += "<tr><td>";
      appendSwatch(out, slotClass(m, m.slot(row.tag)));
      out += tagText(row.tag) + "</td>";
    }
    for (const Cell& c : row.cells) out += cellText(c);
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

}  // namespace

HtmlPageModel htmlPageModel(const Totals& days, const ReportContext& context, std::size_t chartTags,
                            std::optional<Period> bars) {
  const DateRange& range = days.setup().range;
  const auto& periods = days.periods();
  const int64_t dayCount = !range.openStart() ? range.to - range.from + 1
                           : periods.empty()  ? 0
                                              : (range.all ? periods.rbegin()->first : range.to) -
                                                   periods.begin()->first + 1;
  HtmlPageInput in;
  in.context = &context;
  in.bars = bars ? *bars : barPeriodFor(dayCount);
  const char* title = "Time per tag";
  SheetResult chart = buildSheet(days, context, title,
                                 {SheetShape::Columns::everyPeriod, in.bars, true, chartTags});
  if (!chart.sheet) return {std::nullopt, chart.refusal};
  in.chart = std::move(*chart.sheet);
  in.summary = std::move(
      *buildSheet(days, context, title, {SheetShape::Columns::none, Period::day, true}).sheet);
  if (in.bars == Period::day && dayCount <= kTimesheetDays) {
    in.timesheet =
        buildSheet(days, context, title, {SheetShape::Columns::everyPeriod, Period::day, false})
            .sheet;
  }
  return {std::move(in), ""};
}

Period barPeriodFor(int64_t dayCount) {
  if (dayCount <= 62) return Period::day;
  if (dayCount <= 731) return Period::week;
  return Period::month;
}

std::string htmlPage(const HtmlPageInput& in) {
  const ReportContext& context = *in.context;
  const Sheet& summary = in.summary;
  const Palette m = paletteOf(in.chart);
  const std::string& title = summary.heading;
  std::string out;
  out.reserve(64 * 1024);
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
      "'unsafe-inline'; img-src data:\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"color-scheme\" content=\"light dark\">\n<link rel=\"icon\" "
      "href=\"data:,\">\n<title>";
  out += escaped(title) + "</title>\n<style>" + kStyle;
  appendColorRules(out, m);
  out += "</style></head><body>\n";
  appendPatterns(out, m);
  out += "<header><h1>Where the time went</h1><p class=\"sub\">" + escaped(title) + "</p>";
  if (context.options.zone.empty()) {
    out +=
        "<p class=\"sub\">Days as the service counts them: each interval on the day it starts, in "
        "the UTC offset its time was written with.</p>";
  }
  const Cell& grand = summary.total.total;
  const int64_t days = summary.daysWithTime;
  fmt::format_to(std::back_inserter(out),
                 "<p class=\"big\"><b>{}</b> in all ({} hours) on {} {} with time</p></header>\n",
                 hoursMinutes(grand.seconds), decimalHours(grand.seconds), days,
                 days == 1 ? "day" : "days");
  if (summary.runningNote) {
    out += "<p class=\"running\">" + escaped(*summary.runningNote) +
           (in.chart.runningColumn ? " <span class=\"note\">(▼ marks its day in the chart)</span>"
                                   : "") +
           "</p>\n";
  }
  fmt::format_to(std::back_inserter(out), "<section class=\"chart\"><h2>Hours per {}</h2>\n",
                 barsWord(in.bars));
  if (summary.rows.empty()) out += "<p class=\"note\">No time in this range.</p>\n";
  appendChart(out, in, m);
  appendLegend(out, in, m);
  out += "</section>\n";
  if (!summary.rows.empty()) appendTotals(out, in, m);
  if (!summary.rows.empty() && in.timesheet) appendTimesheet(out, in, m);
  if (in.findings && !in.findings->empty()) appendFindings(out, *in.findings, in.findingCounts);
  out +=
      "<footer>Made by lomvar-report at " + formatRfc3339(context.now) + " from " +
      escaped(printable(context.fromService ? context.options.url + "/state" : context.eventlog));
  if (in.findings && in.findings->empty()) out += "; check found nothing to report in this range";
  out += ". Hover over a segment for its tag and time.</footer>\n</body></html>\n";
  return out;
}

}  // namespace lomvar::report
