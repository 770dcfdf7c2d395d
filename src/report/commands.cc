/*
 * Keeps a constant table of commands and answers questions about its rows: which command has a
 * name, whether the options suit it, and in which order its events are credited. The two refusal
 * checks return the text to show, or nullopt when the command may go on. A row's needs field
 * decides what --url means: a source to read, a second source to compare with, or an address for a
 * page. sourceRefusal takes the order as an argument because the one creditOrder works out can
 * differ from the one in the options.
 */
#include "report/commands.h"

#include "report/buttons_page.h"
#include "report/command_runs.h"

namespace lomvar::report {
namespace {

// The designators must follow the order of CommandInfo's fields, and a field left out takes its
// default there: the days row gets Needs::totals, the four table formats and this-week.
const CommandInfo kCommandTable[] = {
    {.name = "summary",
     .help = "Each tag's total over the range, largest first (the default)",
     .run = runSummary},
    {.name = "days", .help = "Timesheet: one row per tag, one column per day", .run = runDays},
    {.name = "weeks", .help = "Timesheet: one row per tag, one column per week", .run = runWeeks},
    {.name = "months",
     .help = "Timesheet: one row per tag, one column per month",
     .run = runMonths},
    {.name = "log",
     .help = "The intervals, one per line: start, end, duration, tag",
     .run = runLog,
     .needs = Needs::intervals,
     .formats = kTableFormats | formatBit(Format::ics)},
    {.name = "now",
     .help = "The running activity and today's total in one line (exit 1: none)",
     .run = runNow,
     .needs = Needs::intervals,
     .defaultRange = "today",
     .noRange = "always shows today: it takes no range",
     .own = kLongOption},
    {.name = "check",
     .help = "Find what spoils totals, with line numbers (exit 1: findings)",
     .run = runCheck,
     .needs = Needs::intervals,
     .defaultRange = "all",
     .own = kLongOption},
    {.name = "reconcile",
     .help = "Compare the file's totals with a running service's /state (--url; exit 1: "
             "differences)",
     .run = runReconcile,
     .needs = Needs::both,
     .defaultRange = "all",
     .noRange = "compares every day: it takes no range"},
    {.name = "html",
     .help = "One self-contained HTML page of the range: a chart, each tag's total, the "
             "timesheet and check's findings (-o FILE)",
     .run = runHtml,
     .formats = formatBit(Format::table) | formatBit(Format::html),
     .own = kOutputOption},
    {.name = "balance",
     .help = "Each target of the configuration file's [targets], week by week: target, done, "
             "difference and the running balance",
     .run = runBalance,
     .needs = Needs::intervals},
    {.name = "invoice",
     .help = "The billed time per tag at the rates of the configuration file's [rates], the "
             "amounts and the rules that made them (--format html: a printable page, -o FILE)",
     .run = runInvoice,
     .needs = Needs::intervals,
     .formats = kTableFormats | formatBit(Format::html),
     .defaultRange = "last-month",
     .own = kOutputOption | kRoundPerOption},
    {.name = "buttons",
     .help = "One self-contained HTML page for a phone: a button for each recent tag, one to "
             "stop, a field for a new one; a tap sends the event to --url (-o FILE)",
     .run = runButtons,
     .needs = Needs::eventsTo,
     .formats = formatBit(Format::table),
     .defaultRangeOf = recentDays,
     .own = kOutputOption,
     .rangeHelp = "The days whose events rank the buttons, as for the other commands; default "
                  "the last 28 days",
     .urlHelp = "Where a tap sends the event: the service's address as the phone reaches it, "
                "e.g. https://tracker.example.org; default http://localhost:8080"},
};

// Whether --url names the service that the command reads (not where its page sends events).
bool readsService(const CommandInfo& info, const Options& o) {
  // True for reconcile with --url too, so a caller that cares about the service as sole source
  // must rule out Needs::both itself.
  return !o.url.empty() && info.needs != Needs::eventsTo;
}

}  // namespace

std::span<const CommandInfo> commandTable() { return kCommandTable; }

// The match is exact and case-sensitive. The result points into the static table, so it stays
// valid and is not the caller's to free.
const CommandInfo* findCommand(std::string_view name) {
  for (const CommandInfo& info : kCommandTable) {
    if (name == info.name) return &info;
  }
  return nullptr;
}

// The checks run in the order format, range, --url, and the first that fails gives the text.
std::optional<std::string> usageRefusal(const CommandInfo& info, const Options& o) {
  if ((info.formats & formatBit(o.format)) == 0) {
    // A command that writes a page and no table takes no --format at all.
    if ((info.formats & kTableFormats) == formatBit(Format::table)) {
      return std::string(info.name) + " writes an HTML page: --format is for the other commands";
    }
    // The rows that get this far write all four table formats, so the refused one is none of
    // those: ics has its own text and what remains gets the html one.
    if (o.format == Format::ics) return std::string("--format ics is for the log command only");
    return std::string("--format html is for invoice; html writes the page of any range");
  }
  // noRange is the tail of a sentence that starts with the name: "now always shows today: it takes
  // no range".
  if (info.noRange != nullptr && (!o.range.empty() || !o.from.empty() || !o.to.empty())) {
    return std::string(info.name) + " " + info.noRange;
  }
  if (info.needs == Needs::both && o.url.empty()) {
    return std::string(info.name) + " compares the event log with a running service: give --url";
  }
  return std::nullopt;
}

// For summary with --url and orderGiven false the result is file, whatever o.order holds, so
// sourceRefusal's order check passes. A given time is kept and refused there.
Order creditOrder(const CommandInfo& info, const Options& o) {
  if (!o.orderGiven && (info.needs == Needs::both || readsService(info, o))) return Order::file;
  return o.order;
}

std::optional<std::string> sourceRefusal(const CommandInfo& info, const Options& o, Order order) {
  // Only where the service is the source does it limit what the command gets.
  if (!readsService(info, o) || info.needs == Needs::both) return std::nullopt;
  // Tested before the intervals, so log with --url and --order time hears about the order first.
  if (order == Order::time) {
    return "--order time needs the events, which only the event log holds: --url gives the "
           "service's totals, credited in the order the events arrived (--order file)";
  }
  if (info.needs == Needs::intervals) {
    return std::string(info.name) +
           " needs the intervals, which only the event log holds: --url gives totals only";
  }
  // From here on the command needs totals alone. These options change how intervals are added up,
  // which cannot be redone on sums a service has already made.
  if (o.splitDays) return "--split-days needs the intervals, which only the event log holds";
  if (!o.zone.empty()) return "--tz needs the intervals, which only the event log holds";
  if (o.roundSeconds > 0) return "--round needs the intervals, which only the event log holds";
  if (o.countRunning) return "--now needs the running activity, which only the event log holds";
  return std::nullopt;
}

}  // namespace lomvar::report
