/*
 * Turns replayed intervals into rows of the chosen format, appended to the text buffer of the
 * shared Output. The constructor writes the opening text, interval() filters and passes on what it
 * keeps, and finish() adds the uncounted running activity and the closing text. The order is
 * therefore construction, the intervals, then one finish(). Both paths meet in row(), whose open
 * flag marks the uncounted activity.
 */
#include "report/log_writer.h"

#include <fmt/format.h>

#include "http/routes/json.h"
#include "report/durations.h"
#include "report/ics.h"
#include "report/rows_format.h"
#include "report/text_width.h"
#include "time/rfc3339.h"
#include "tracking/state.h"

namespace lomvar::report {

LogWriter::LogWriter(Output& out, const ReportContext& context, DayRule rule, TagFilter filter)
    : out_(out),
      format_(context.options.format),
      rule_(rule),
      filter_(std::move(filter)),
      rounding_(context.options.roundSeconds, context.options.roundMode),
      range_(context.range),
      color_(context.color) {
  std::string& t = out_.text();
  switch (format_) {
    case Format::table:
      t += (color_ ? "\x1b[1m" : "") + heading(context, "Log") + (color_ ? "\x1b[0m" : "") + "\n";
      break;
    case Format::csv:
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
  }
}

// An interval is kept or dropped whole by the day its start is credited to; nothing is cut at the
// edges of the range.
void LogWriter::interval(const Interval& interval) {
  if (!range_.holds(creditDay(interval.start, rule_))) return;
  if (filter_.active() && !filter_.admits(interval.tag)) return;
  row(interval, false);
}

// open is not the same as i.running: a running activity that is counted has running set but open
// false, and so shows its end and seconds like a closed one.
void LogWriter::row(const Interval& i, bool open) {
  std::string& t = out_.text();
  switch (format_) {
    case Format::table: {
      appendRfc3339(t, i.start);
      t += "  ";
      if (open) {
        t += "running                  ";
      } else {
        // The time is appended in place, so its width is measured from this offset. A time with a
        // numeric offset, such as 2026-12-15T13:00:00+01:00, takes 25 characters; one ending in Z
        // takes 20 and gets 5 spaces. Longer ones are not cut.
        const std::size_t at = t.size();
        appendRfc3339(t, i.end);
        if (t.size() - at < 25) t.append(25 - (t.size() - at), ' ');
      }
      t += "  ";
      t += padLeft(hoursMinutesSeconds(i.seconds), 10);
      if (rounding_.active()) t += "  " + padLeft(hoursMinutes(rounding_.apply(i.seconds)), 7);
      t += "  ";
      t += printable(i.tag);
      if (i.running) t += open ? "  (not counted)" : "  (running)";
      t += "\n";
      break;
    }
    case Format::csv:
    case Format::tsv: {
      const char sep = format_ == Format::csv ? ',' : '\t';
      appendRfc3339(t, i.start);
      t.push_back(sep);
      if (!open) {
        appendRfc3339(t, i.end);
        t.push_back(sep);
        fmt::format_to(std::back_inserter(t), "{}", i.seconds);
      } else {
        // Together with the separators before and after, this leaves end and seconds empty:
        // start,,,tag.
        t.push_back(sep);
      }
      t.push_back(sep);
      appendDelimitedField(t, i.tag, sep);
      if (rounding_.active()) {
        t.push_back(sep);
        // The separator above is written even for an open row, so every row has as many fields as
        // the header.
        if (!open) fmt::format_to(std::back_inserter(t), "{}", rounding_.apply(i.seconds));
      }
      t += sep == ',' ? "\r\n" : "\n";
      break;
    }
    case Format::json: {
      // The comma goes before each object but the first, as a row cannot know whether another
      // follows.
      t += first_ ? "\n{\"start\":\"" : ",\n{\"start\":\"";
      appendRfc3339(t, i.start);
      if (open) {
        t += "\",\"end\":null,\"seconds\":null,\"tag\":";
      } else {
        t += "\",\"end\":\"";
        appendRfc3339(t, i.end);
        fmt::format_to(std::back_inserter(t), "\",\"seconds\":{},\"tag\":", i.seconds);
      }
      http::appendJsonString(t, i.tag);
      // An open row leaves this key out altogether, whereas its end and seconds are null.
      if (rounding_.active() && !open) {
        fmt::format_to(std::back_inserter(t), ",\"rounded_seconds\":{}",
                       rounding_.apply(i.seconds));
      }
      t += "}";
      break;
    }
    case Format::ics:
      if (!open && i.seconds >= 0) appendIcsEvent(t, i);
      break;
  }
  first_ = false;
  // Flushing waits until the row is complete, because the table's padding relies on an offset into
  // this buffer.
  out_.maybeFlush();
}

// With countRunning set, no row is added here and only the closing text is written.
void LogWriter::finish(const ReportContext& context) {
  if (context.facts.running && !context.options.countRunning) {
    Interval i;
    // The tag is a view of the name held by the context, which outlives this call.
    i.tag = context.facts.running->name;
    i.start = context.facts.running->eventTimestamp;
    i.end = context.now;
    i.seconds = elapsedSeconds(difference(context.now, i.start));
    i.line = context.facts.runningLine;
    i.running = true;
    // The same tests as in interval(), repeated because this row goes straight to row().
    if (range_.holds(creditDay(i.start, rule_)) && (!filter_.active() || filter_.admits(i.tag))) {
      row(i, true);
    }
  }
  std::string& t = out_.text();
  switch (format_) {
    case Format::json:
      // With no rows this closes the opening bracket directly, giving [] on one line.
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
