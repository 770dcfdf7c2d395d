// The log command: the intervals one per line (start, end, duration, tag, the tag cut to --depth)
// as they come from the replay, kept when the day they are credited to lies in the range and
// their tag passes the filter; the running activity, when not counted, last and marked. Written as
// a table, CSV/TSV (start,end,seconds,tag; a running one has empty end and seconds), JSON (an array
// of objects with those keys; null for a running one's end and seconds) or iCalendar (closed
// intervals that are not negative). Each row is made once (the interval, whether it is shown apart,
// its rounded seconds) and each format writes that row. Streams to the output; not thread-safe.
#pragma once

#include "report/context.h"
#include "report/crediting.h"
#include "report/file_source.h"
#include "report/ics.h"
#include "report/output.h"
#include "report/rounding.h"
#include "report/tag_filter.h"

namespace lomvar::report {

class LogWriter : public ReplaySink {
 public:
  // The run's range, day rule, filter, depth, rounding and format.
  LogWriter(Output& out, const ReportContext& context);

  void interval(const Interval& interval) override;
  // Writes the running activity (when not counted) and the format's closing text.
  void finish(const ReportContext& context);

 private:
  void row(const Interval& interval, bool open);

  Output& out_;
  Format format_;
  DayRule rule_;
  TagFilter filter_;
  Rounding rounding_;
  DateRange range_;
  std::size_t depth_;
  bool color_;
  bool first_ = true;
  IcsUids uids_;
};

}  // namespace lomvar::report
