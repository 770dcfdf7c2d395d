/*
 * Streams intervals into an Output as log rows in the format the options name. The constructor
 * writes the heading or opening text, interval() drops what lies outside the range or the filter
 * and passes the rest to row(), and finish() adds an uncounted running activity and the closing
 * text, so the calls have to come in that order. row() fills one LogRow, from which the table,
 * delimited and JSON helpers write; iCalendar events are made from the interval itself. first_
 * carries over from row() to finish() for the JSON array.
 */
#include "report/log_writer.h"

#include <fmt/format.h>

#include "report/durations.h"
#include "report/ics.h"
#include "report/rows_format.h"
#include "report/tag_levels.h"
#include "report/text_width.h"
#include "text/json_string.h"
#include "time/rfc3339.h"
#include "tracking/state.h"

namespace lomvar::report {

LogWriter::LogWriter(Output& out, const ReportContext& context)
    : out_(out),
      format_(context.options.format),
      rule_(context.rule),
      filter_(context.filter),
      rounding_(context.options.roundSeconds, context.options.roundMode),
      range_(context.range),
      depth_(context.options.depth),
      color_(context.color) {
  std::string& t = out_.text();
  switch (format_) {
    case Format::table:
      t += (color_ ? "\x1b[1m" : "") + heading(context, "Log") + (color_ ? "\x1b[0m" : "") + "\n";
      break;
    case Format::csv:
      // The extra column depends on the same rounding_.active() that row() hands to
      // appendDelimitedRow; if the two differed, header and rows would have different numbers of
      // fields.
      t += rounding_.active() ? "start,end,seconds,tag,rounded_seconds\r\n"
                              : "start,end,seconds,tag\r\n";
      break;
    case Format::tsv:
      t += rounding_.active() ? "start\tend\tseconds\ttag\trounded_seconds\n"
                              : "start\tend\tseconds\ttag\n";
      break;
    case Format::json:
      t += "[";
      break;
    case Format::ics:
      t += icsBegin();
      break;
    case Format::html:  // refused on the command line
      break;
  }
}

void LogWriter::interval(const Interval& interval) {
  // Only the start decides, so an interval that begins in the range and ends after it is written
  // whole.
  if (!range_.holds(creditDay(interval.start, rule_))) return;
  // The filter sees the full tag; the cut to depth_ comes later, in row().
  if (filter_.active() && !filter_.admits(interval.tag)) return;
  row(interval, false);
}

namespace {

// One row of the log as every format writes it: the interval, whether it is the running
// activity shown apart (open: no end), and its seconds rounded (with --round).
struct LogRow {
  // A reference, so the interval must outlive the row; row() keeps its cut copy in a local for
  // that.
  const Interval& interval;
  bool open;
  bool rounding;
  int64_t rounded;
};

void appendTableRow(std::string& t, const LogRow& row) {
  const Interval& i = row.interval;
  appendRfc3339(t, i.start);
  t += "  ";
  if (row.open) {
    t += "running                  ";
  } else {
    const std::size_t at = t.size();
    appendRfc3339(t, i.end);
    // A time like 2026-12-14T09:00:00+01:00 takes 25 characters, and shorter ones are padded to
    // that so the following columns line up. The test also keeps the unsigned subtraction from
    // wrapping.
    if (t.size() - at < 25) t.append(25 - (t.size() - at), ' ');
  }
  t += "  ";
  t += padLeft(hoursMinutesSeconds(i.seconds), 10);
  if (row.rounding) t += "  " + padLeft(hoursMinutes(row.rounded), 7);
  t += "  ";
  t += printable(i.tag);
  if (i.running) t += row.open ? "  (not counted)" : "  (running)";
  t += "\n";
}

void appendDelimitedRow(std::string& t, const LogRow& row, char sep) {
  const Interval& i = row.interval;
  appendRfc3339(t, i.start);
  t.push_back(sep);
  if (!row.open) {
    appendRfc3339(t, i.end);
    t.push_back(sep);
    fmt::format_to(std::back_inserter(t), "{}", i.seconds);
  } else {
    // An open row keeps its separators and leaves end and seconds empty, as in start,,,tag, so the
    // tag stays in the fourth column.
    t.push_back(sep);
  }
  t.push_back(sep);
  appendDelimitedField(t, i.tag, sep);
  if (row.rounding) {
    t.push_back(sep);
    if (!row.open) fmt::format_to(std::back_inserter(t), "{}", row.rounded);
  }
  t += sep == ',' ? "\r\n" : "\n";
}

void appendJsonRow(std::string& t, const LogRow& row, bool first) {
  const Interval& i = row.interval;
  // The comma goes before a row, not after it, because while streaming it is not known whether
  // another follows.
  t += first ? "\n{\"start\":\"" : ",\n{\"start\":\"";
  appendRfc3339(t, i.start);
  if (row.open) {
    t += "\",\"end\":null,\"seconds\":null,\"tag\":";
  } else {
    t += "\",\"end\":\"";
    appendRfc3339(t, i.end);
    fmt::format_to(std::back_inserter(t), "\",\"seconds\":{},\"tag\":", i.seconds);
  }
  text::appendJsonString(t, i.tag);
  // An open row leaves this key out altogether, where CSV and TSV keep an empty field.
  if (row.rounding && !row.open) {
    fmt::format_to(std::back_inserter(t), ",\"rounded_seconds\":{}", row.rounded);
  }
  t += "}";
}

}  // namespace

void LogWriter::row(const Interval& whole, bool open) {
  std::string& t = out_.text();
  Interval i = whole;
  i.tag = tagAtDepth(whole.tag, depth_);
  const LogRow r{i, open, rounding_.active(), rounding_.apply(i.seconds)};
  switch (format_) {
    case Format::table:
      appendTableRow(t, r);
      break;
    case Format::csv:
    case Format::tsv:
      appendDelimitedRow(t, r, format_ == Format::csv ? ',' : '\t');
      break;
    case Format::json:
      appendJsonRow(t, r, first_);
      break;
    default:
      if (!open && i.seconds >= 0) appendIcsEvent(t, i, uids_.next(i));
      break;
  }
  first_ = false;
  out_.maybeFlush();
}

void LogWriter::finish(const ReportContext& context) {
  // When the running activity is counted, nothing is added here. Otherwise it is built as an
  // interval from its start to now and, since row() is called directly, has to pass the same range
  // and filter tests as in interval().
  if (context.facts.running && !context.options.countRunning) {
    Interval i;
    i.tag = context.facts.running->name;
    i.start = context.facts.running->eventTimestamp;
    i.end = context.now;
    i.seconds = elapsedSeconds(difference(context.now, i.start));
    i.line = context.facts.runningLine;
    i.running = true;
    if (range_.holds(creditDay(i.start, rule_)) && (!filter_.active() || filter_.admits(i.tag))) {
      row(i, true);
    }
  }
  std::string& t = out_.text();
  switch (format_) {
    case Format::json:
      // first_ is still true when no row was written, which gives [] on one line; otherwise the
      // bracket gets a line of its own.
      t += first_ ? "]\n" : "\n]\n";
      break;
    case Format::ics:
      t += icsEnd();
      break;
    default:
      break;
  }
}

}  // namespace lomvar::report
