/*
 * Runs one report: finds the command by name, works out its context from the options and the
 * environment, and hands over to the command's own function. A request that cannot be served ends
 * in a refusal before the command starts.
 */
#include "report/report.h"

#include "report/commands.h"
#include "report/run.h"

namespace lomvar::report {
namespace {

// What the run works out from the options once, before the command runs; the refusal instead
// when the options cannot be served.
std::optional<RunResult> resolve(const CommandInfo& info, const Options& o,
                                 const RunEnvironment& environment, ReportContext& c) {
  c.options = o;
  c.order = creditOrder(info, o);
  c.filter = TagFilter(o.tags, o.excludes);
  c.rule.splitDays = o.splitDays;
  if (!o.zone.empty()) {
    // locate_zone throws for a name it does not know; here that becomes a refusal.
    try {
      c.rule.zone = date::locate_zone(o.zone);
    } catch (const std::exception&) {
      return refuse(2,
                    "--tz: unknown time zone \"" + o.zone + "\" (an IANA name like Asia/Kolkata)");
    }
  }
  c.now = environment.now;
  // Needs the zone and day rule set above: the same instant can fall on different days in two
  // zones.
  c.today = creditDay(environment.now, c.rule);
  c.color = environment.color;
  c.width = environment.width;
  const bool named = !o.range.empty() || !o.from.empty() || !o.to.empty();
  // A command's own default applies only when neither a range nor --from/--to was given. The
  // fallback name is likewise used only then, so it never meets dates in resolveRange, which
  // refuses both together.
  if (!named && info.defaultRangeOf != nullptr) {
    c.range = info.defaultRangeOf(c.today);
  } else {
    const RangeResult range = resolveRange(named ? o.range : std::string(info.defaultRange), o.from,
                                           o.to, c.today, o.weekStart);
    if (!range.range) return refuse(2, range.error);
    c.range = *range.range;
  }
  if (auto why = sourceRefusal(info, o, c.order)) return refuse(2, *why);
  return std::nullopt;
}

}  // namespace

RunResult runReport(const Options& o, Output& out, const RunEnvironment& environment) {
  const CommandInfo* info = findCommand(o.command);
  if (info == nullptr) return refuse(2, "\"" + o.command + "\" is no command");
  Run run{{}, out};
  if (auto refusal = resolve(*info, o, environment, run.context)) return *refusal;
  return info->run(run);
}

}  // namespace lomvar::report
