/*
 * Builds the two lines of text that describe a run to its reader. heading starts from the title
 * and appends one " · " part after another in a fixed order, leaving out parts that do not apply.
 * runningNote goes through its reasons to stay silent first and formats the activity only when
 * none holds. Both only read the context, so it must be filled before either is called.
 */
#include "report/context.h"

#include <fmt/format.h>

#include "report/durations.h"
#include "report/tag_filter.h"
#include "report/text_width.h"
#include "time/rfc3339.h"
#include "tracking/state.h"

namespace lomvar::report {
namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : ", ") + printable(i);
  return out;
}

}  // namespace

std::string heading(const ReportContext& context, const std::string& title) {
  const Options& o = context.options;
  std::string out = title;
  // The open-ended ranges come first because their from is not a day to print: with fromFirst it
  // can be INT64_MIN. A single day, with from equal to to, is written once.
  if (context.range.all) {
    out += " · all days";
  } else if (context.range.fromFirst) {
    out += " · from the first event to " + isoDate(context.range.to);
  } else if (context.range.from == context.range.to) {
    out += " · " + isoDate(context.range.from);
  } else {
    out += " · " + isoDate(context.range.from) + " to " + isoDate(context.range.to);
  }
  // The label is added only where it says more than the dates: "this-week" is shown, while
  // "2026-12-14 to today" is dropped for its " to ", and so is a label that is just the first
  // date.
  if (!context.range.all && context.range.label.find(" to ") == std::string::npos &&
      context.range.label != isoDate(context.range.from)) {
    out += " (" + context.range.label + ")";
  }
  if (context.fromService) out += " · from " + o.url;
  out += context.order == Order::time ? " · events in time order"
         : context.fromService        ? " · events in file order, as the service credits them"
                                      : " · events in file order";
  if (!o.zone.empty()) out += " · days in " + o.zone;
  if (o.splitDays) out += " · days split at midnight";
  if (o.countRunning) out += " · running activity counted up to now";
  // With 900 seconds, mode up and neither day nor range chosen, this adds "each interval rounded
  // up to 15m".
  if (o.roundSeconds > 0) {
    const char* mode = o.roundMode == RoundMode::up     ? "up"
                       : o.roundMode == RoundMode::down ? "down"
                                                        : "to the nearest";
    const char* what = o.roundPer == RoundPer::day     ? "each tag's total of a day"
                       : o.roundPer == RoundPer::range ? "each tag's total"
                                                       : "each interval";
    out += " · " + std::string(what) + " rounded " + mode + " to " + stepName(o.roundSeconds);
  }
  if (!o.tags.empty()) out += " · tags " + joined(o.tags);
  if (!o.excludes.empty()) out += " · without " + joined(o.excludes);
  if (o.depth > 0)
    out += fmt::format(" · tags cut to {} level{}", o.depth, o.depth == 1 ? "" : "s");
  return out;
}

std::string runningNote(const ReportContext& context) {
  // A counted activity gets no note, since its time is already in the totals. This test also
  // guards the dereference of running below.
  if (!context.facts.running || context.options.countRunning) return "";
  if (!context.range.holds(context.today)) return "";
  const Event& e = *context.facts.running;
  if (!context.filter.admits(e.name)) return "";
  const int64_t so = elapsedSeconds(difference(context.now, e.eventTimestamp));
  return "Running, not counted: " + printable(e.name) + " since " +
         formatRfc3339(e.eventTimestamp) + " (" + hoursMinutes(so) + " so far)";
}

}  // namespace lomvar::report
