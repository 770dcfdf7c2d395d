#include "report/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "report/buttons_page.h"
#include "report/check.h"
#include "report/commands.h"
#include "report/context.h"
#include "report/durations.h"
#include "report/html_page.h"
#include "report/log_writer.h"
#include "report/recent_source.h"
#include "report/reconcile.h"
#include "report/records.h"
#include "report/rows_format.h"
#include "report/service_source.h"
#include "report/sheet.h"
#include "report/table_format.h"
#include "report/text_width.h"
#include "report/totals.h"
#include "text/system_error.h"
#include "time/rfc3339.h"

namespace lomvar::report {

// Everything a command's function works with: the options, the context its output shows, the
// day rule and tag filter, and where the report goes.
struct Run {
  const Options& options;
  ReportContext context;
  DayRule rule;
  TagFilter filter;
  Output& out;
  std::string eventlog;  // the event log's path, once located
};

namespace {

RunResult refuse(int status, const std::string& why) {
  return {status, "lomvar-report: " + why + "\n"};
}

RunResult refuse(const SourceError& error) { return refuse(error.status, error.text); }

// The service's own crediting of the replayed events, without its log lines.
class StateSink : public ReplaySink {
 public:
  void interval(const Interval&) override {}
  void event(int64_t, const Event& e) override { state.handleEvent(e); }
  State state{nullLog()};
};

// Hands each piece of the replay to both sinks: the page's totals and its check in one read.
// The running activity counted up to now (--now) goes to the first alone, as check never sees it.
class TeeSink : public ReplaySink {
 public:
  TeeSink(ReplaySink& a, ReplaySink& b) : a_(a), b_(b) {}
  void interval(const Interval& i) override {
    a_.interval(i);
    if (!i.running) b_.interval(i);
  }
  void event(int64_t line, const Event& e) override {
    a_.event(line, e);
    b_.event(line, e);
  }
  void superseded(int64_t line, const Event& e) override {
    a_.superseded(line, e);
    b_.superseded(line, e);
  }
  void correction(const Correction& c) override {
    a_.correction(c);
    b_.correction(c);
  }
  void undo(const Undo& u) override {
    a_.undo(u);
    b_.undo(u);
  }
  bool wantsRawLines() const override { return a_.wantsRawLines() || b_.wantsRawLines(); }
  void rawLine(int64_t line, std::string_view text) override {
    if (a_.wantsRawLines()) a_.rawLine(line, text);
    if (b_.wantsRawLines()) b_.rawLine(line, text);
  }

 private:
  ReplaySink& a_;
  ReplaySink& b_;
};

// Writes all of text to the file at path, made anew; the reason when that fails.
std::optional<std::string> writeWholeFile(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return text::systemErrorText(errno);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      return text::systemErrorText(e);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return text::systemErrorText(errno);
  return std::nullopt;
}

// Replays the event log into sink (the run's facts filled in); a refusal when it cannot.
std::optional<SourceError> replayEventlog(Run& run, ReplaySink& sink, bool countRunning) {
  if (auto error = locateEventlog(run.options, run.eventlog)) return error;
  run.context.eventlog = run.eventlog;
  return replayFile(
      run.eventlog, sink, run.context.facts,
      FileReplayOptions{countRunning, run.context.now, run.options.order == Order::time, {}});
}

// Fills totals from the source the options name: the service's /state or the event log.
std::optional<SourceError> fillTotals(Run& run, Totals& totals, ReplaySink* beside = nullptr) {
  if (!run.options.url.empty()) {
    StateTable table;
    if (auto error = fetchServiceState(run.options.url, table, &run.context.facts.notes))
      return error;
    run.context.fromService = true;
    if (!totals.addStateTable(table)) {
      return SourceError{run.options.url + "/state holds a day that is no day key", 1};
    }
    return std::nullopt;
  }
  if (beside == nullptr) return replayEventlog(run, totals, run.options.countRunning);
  TeeSink both(totals, *beside);
  return replayEventlog(run, both, run.options.countRunning);
}

Period periodFor(const Options& o) {
  switch (o.command) {
    case Command::weeks:
      return Period::week;
    case Command::months:
      return Period::month;
    case Command::summary:
      return Period::whole;
    default:
      return Period::day;
  }
}

TotalsSetup totalsSetup(const Run& run, Period period) {
  const Options& o = run.options;
  return {period,   o.weekStart, run.context.range,
          run.rule, run.filter,  Rounding(o.roundSeconds, o.roundMode)};
}

const char* titleOf(Command c) {
  switch (c) {
    case Command::days:
      return "Days";
    case Command::weeks:
      return "Weeks";
    case Command::months:
      return "Months";
    default:
      return "Summary";
  }
}

RunResult runTotals(Run& run) {
  const Options& o = run.options;
  const bool table = o.format == Format::table;
  Totals totals(totalsSetup(run, periodFor(o)));
  if (auto error = fillTotals(run, totals)) return refuse(*error);
  totals.finish();
  SheetShape shape;
  shape.period = totals.setup().period;
  if (o.command == Command::summary) {
    shape.byTotal = true;
  } else if (!table) {
    shape.columns = SheetShape::Columns::creditedPeriods;
  } else {
    shape.columns = SheetShape::Columns::everyPeriod;
  }
  SheetResult built = buildSheet(totals, run.context, titleOf(o.command), shape);
  if (!built.sheet) {
    RunResult r = refuse(1, std::string(commandInfo(o.command).name) + " " +
                                (o.range.empty() ? "this-week" : o.range) + ": " + built.refusal);
    r.errors = run.context.facts.notes + r.errors;
    return r;
  }
  const Sheet& sheet = *built.sheet;
  std::string& text = run.out.text();
  switch (o.format) {
    case Format::csv:
      text += sheetDelimited(sheet, ',');
      break;
    case Format::tsv:
      text += sheetDelimited(sheet, '\t');
      break;
    case Format::json:
      text += sheetJson(sheet);
      break;
    default:
      text += o.command == Command::summary
                  ? summaryTable(sheet, run.context.color)
                  : timesheetTable(sheet, run.context.color, run.context.width);
  }
  return {0, run.context.facts.notes};
}

RunResult runLog(Run& run) {
  // The log streams: the writer is fed while the file is read.
  LogWriter writer(run.out, run.context, run.rule, run.filter);
  if (auto error = replayEventlog(run, writer, run.options.countRunning)) {
    run.out.text().clear();
    return refuse(*error);
  }
  writer.finish(run.context);
  return {run.out.flush() ? 0 : 1, run.context.facts.notes};
}

RunResult runNow(Run& run) {
  Totals totals(totalsSetup(run, Period::whole));
  if (run.options.order == Order::time) {
    // A back-dated event on any line may change today's figures: the whole file is read.
    if (auto error = replayEventlog(run, totals, false)) return refuse(*error);
  } else {
    // Only the days around today count: the lines of other days are not read as events.
    if (auto error = locateEventlog(run.options, run.eventlog)) return refuse(*error);
    if (auto error =
            replayRecent(run.eventlog, run.context.today, run.rule, totals, run.context.facts)) {
      return refuse(*error);
    }
  }
  totals.finish();
  const ReportContext& context = run.context;
  std::optional<Event> running = context.facts.running;
  if (running && run.filter.active() && !run.filter.admits(running->name)) running.reset();
  int64_t today = totals.grandTotal().seconds;
  int64_t so = 0;
  if (running) {
    so = elapsedSeconds(difference(context.now, running->eventTimestamp));
    // Today's part of the running time, by the day rule (with --split-days: since midnight).
    Interval i;
    i.tag = running->name;
    i.start = running->eventTimestamp;
    i.end = context.now;
    i.seconds = so;
    creditInterval(i, run.rule, [&](Day day, int64_t seconds) {
      if (day == context.today) today += seconds;
    });
  }
  const int status = running ? 0 : 1;
  // Running for longer than check's limit: most likely a stop that was not sent.
  const bool forgotten = running && so > run.options.longIntervalSeconds;
  if (run.options.format != Format::table) {
    Records r{{"tag", "since", "seconds", "today_seconds", "forgotten_stop"}, {}};
    if (running) {
      r.rows.push_back({Field::of(running->name), Field::of(formatRfc3339(running->eventTimestamp)),
                        Field::of(so), Field::of(today), Field::truth(forgotten)});
    } else {
      r.rows.push_back({Field::nothing(), Field::nothing(), Field::nothing(), Field::of(today),
                        Field::nothing()});
    }
    run.out.text() += renderRecords(r, run.options.format, true);
    return {status, context.facts.notes};
  }
  if (!running) {
    run.out.text() += "Nothing running.\n";
    return {status, context.facts.notes};
  }
  const std::string since = formatRfc3339(running->eventTimestamp);
  run.out.text() += fmt::format(
      "{} {} since {}, today {}{}\n", printable(running->name), hoursMinutes(so),
      dayOf(running->eventTimestamp) == dayOf(context.now) ? since.substr(11, 5) : since,
      hoursMinutes(today),
      forgotten ? " (longer than " + hoursMinutes(run.options.longIntervalSeconds) +
                      ": a forgotten stop?)"
                : "");
  return {status, context.facts.notes};
}

CheckSetup checkSetup(const Run& run) {
  return {run.options.longIntervalSeconds,
          run.context.now,
          run.context.range,
          run.rule,
          run.filter,
          run.rule.zone};
}

RunResult runCheck(Run& run) {
  // The findings stream out as the replay finds them: a long history's are never all held.
  std::string& text = run.out.text();
  const bool table = run.options.format == Format::table;
  std::optional<RecordsWriter> records;
  if (table) {
    text += heading(run.context, "Check") + "\n";
  } else {
    records.emplace(std::vector<std::string>{"line", "kind", "text"}, run.options.format, text);
  }
  Checker checker(checkSetup(run), [&](const Finding& f) {
    if (table) {
      text += findingLine(f);
    } else {
      records->row({Field::of(f.line), Field::of(f.kind), Field::of(f.text)});
    }
    run.out.maybeFlush();
  });
  if (auto error = replayEventlog(run, checker, false)) {
    text.clear();
    return refuse(*error);
  }
  checker.finish();
  if (table) {
    text += closingLine(checker.counts());
  } else {
    records->finish();
  }
  return {checker.counts().findings > 0 ? 1 : 0, run.context.facts.notes};
}

// The note for the event log's tags that are compared as one.
std::string mergedTagsNote(std::vector<std::string> tags) {
  std::sort(tags.begin(), tags.end());
  tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
  std::string names;
  for (const std::string& t : tags) names += (names.empty() ? "\"" : ", \"") + printable(t) + "\"";
  return "note: the event log holds tags that differ only in bytes that are not UTF-8; the service "
         "sends such bytes as U+FFFD, so they are compared as one (" +
         names + "), their time added up\n";
}

RunResult runReconcile(Run& run) {
  StateTable service;
  std::string notes;
  if (auto error = fetchServiceState(run.options.url, service, &notes)) return refuse(*error);
  StateSink sink;
  if (auto error = replayEventlog(run, sink, false)) return refuse(*error);
  // Compared as the service sends its table: tags that are not UTF-8 as it writes them.
  std::vector<std::string> merged;
  const StateTable file = asTheServiceSendsIt(sink.state.currentState(), &merged);
  // The same tags come as one from the service: one note says so for both sides.
  if (!merged.empty()) notes = mergedTagsNote(merged);
  const auto differences = compareTables(file, service);
  if (run.options.format == Format::table) {
    run.out.text() += std::string("Reconcile · every tag and day · ") +
                      (run.options.order == Order::time
                           ? "events in time order, the service's in file order: each correction "
                             "shows as a difference"
                           : "events in file order, as the service credits them") +
                      "\n";
    run.out.text() += differencesText(differences, run.options.url);
  } else {
    run.out.text() += renderRecords(differencesRecords(differences), run.options.format);
  }
  return {differences.empty() ? 0 : 1, run.context.facts.notes + notes};
}

// A page of the html or buttons command to its file (-o), or else to standard output.
RunResult writePage(Run& run, const std::string& page) {
  const std::string& path = run.options.output;
  if (path.empty()) {
    run.out.text() += page;
    return {0, run.context.facts.notes};
  }
  if (auto error = writeWholeFile(path, page)) {
    RunResult r = refuse(1, "cannot write " + path + ": " + *error);
    r.errors = run.context.facts.notes + r.errors;
    return r;
  }
  return {0, run.context.facts.notes};
}

RunResult runHtml(Run& run) {
  Totals totals(totalsSetup(run, Period::day));
  // The page shows check's findings over its range beside the totals: one replay feeds both.
  // It lists the first of them; check lists them all.
  std::vector<Finding> listed;
  Checker checker(checkSetup(run), [&](const Finding& f) {
    if (listed.size() < kPageFindings) listed.push_back(f);
  });
  std::optional<std::vector<Finding>> findings;
  if (auto error = fillTotals(run, totals, &checker)) return refuse(*error);
  if (!run.context.fromService) {
    checker.finish();
    findings = std::move(listed);
  }
  totals.finish();
  HtmlPageModel model = htmlPageModel(totals, run.context);
  if (!model.input) {
    RunResult r = refuse(1, "html: " + model.refusal);
    r.errors = run.context.facts.notes + r.errors;
    return r;
  }
  HtmlPageInput& input = *model.input;
  input.findings = std::move(findings);
  input.findingCounts = checker.counts();
  return writePage(run, htmlPage(input));
}

RunResult runButtons(Run& run) {
  const Options& o = run.options;
  if (o.range.empty() && o.from.empty() && o.to.empty())
    run.context.range = recentDays(run.context.today);
  RecentTags recent(run.context.range, run.rule, run.filter);
  if (auto error = replayEventlog(run, recent, false)) return refuse(*error);
  const ButtonsPage page =
      buttonsPage(recent.mostUsed(), o.url.empty() ? kDefaultServiceUrl : o.url);
  if (!page.html) return refuse(2, page.refusal);
  return writePage(run, *page.html);
}

const CommandInfo kCommandTable[] = {
    {"summary", Command::summary, "Each tag's total over the range, largest first (the default)",
     Needs::totals, kTableFormats, true, runTotals},
    {"days", Command::days, "Timesheet: one row per tag, one column per day", Needs::totals,
     kTableFormats, true, runTotals},
    {"weeks", Command::weeks, "Timesheet: one row per tag, one column per week", Needs::totals,
     kTableFormats, true, runTotals},
    {"months", Command::months, "Timesheet: one row per tag, one column per month", Needs::totals,
     kTableFormats, true, runTotals},
    {"log", Command::log, "The intervals, one per line: start, end, duration, tag",
     Needs::intervals, kTableFormats | formatBit(Format::ics), true, runLog},
    {"now", Command::now, "The running activity and today's total in one line (exit 1: none)",
     Needs::intervals, kTableFormats, false, runNow},
    {"check", Command::check, "Find what spoils totals, with line numbers (exit 1: findings)",
     Needs::intervals, kTableFormats, true, runCheck},
    {"reconcile", Command::reconcile,
     "Compare the file's totals with a running service's /state (--url; exit 1: differences)",
     Needs::both, kTableFormats, false, runReconcile},
    {"html", Command::html,
     "One self-contained HTML page of the range: a chart, each tag's total, the timesheet and "
     "check's findings (-o FILE)",
     Needs::totals, formatBit(Format::table), true, runHtml},
    {"buttons", Command::buttons,
     "One self-contained HTML page for a phone: a button for each recent tag, one to stop, a "
     "field for a new one; a tap sends the event to --url (-o FILE)",
     Needs::eventsTo, formatBit(Format::table), true, runButtons},
};

}  // namespace

std::span<const CommandInfo> commandTable() { return kCommandTable; }

const CommandInfo& commandInfo(Command command) {
  for (const CommandInfo& info : kCommandTable) {
    if (info.command == command) return info;
  }
  return kCommandTable[0];
}

std::optional<std::string> usageRefusal(const CommandInfo& info, const Options& o) {
  if ((info.formats & formatBit(o.format)) == 0) {
    if (o.format == Format::ics) return std::string("--format ics is for the log command only");
    return std::string(info.name) + " writes an HTML page: --format is for the other commands";
  }
  if (!info.takesRange && (!o.range.empty() || !o.from.empty() || !o.to.empty())) {
    return std::string(info.name) + (info.command == Command::now
                                         ? " always shows today: it takes no range"
                                         : " compares every day: it takes no range");
  }
  if (info.needs == Needs::both && o.url.empty()) {
    return std::string("reconcile compares the event log with a running service: give --url");
  }
  return std::nullopt;
}

std::optional<std::string> sourceRefusal(const CommandInfo& info, const Options& o) {
  if (o.url.empty() || info.needs == Needs::both || info.needs == Needs::eventsTo)
    return std::nullopt;
  if (o.order == Order::time) {
    return "--order time needs the events, which only the event log holds: --url gives the "
           "service's totals, credited in the order the events arrived (--order file)";
  }
  if (info.needs == Needs::intervals) {
    return std::string(info.name) +
           " needs the intervals, which only the event log holds: --url gives totals only";
  }
  if (o.splitDays) return "--split-days needs the intervals, which only the event log holds";
  if (!o.zone.empty()) return "--tz needs the intervals, which only the event log holds";
  if (o.roundSeconds > 0) return "--round needs the intervals, which only the event log holds";
  if (o.countRunning) return "--now needs the running activity, which only the event log holds";
  return std::nullopt;
}

RunResult runReport(const Options& o, Output& out, const RunEnvironment& environment) {
  const CommandInfo& info = commandInfo(o.command);
  Run run{o, {}, {}, TagFilter(o.tags, o.excludes), out, {}};
  run.rule.splitDays = o.splitDays;
  if (!o.zone.empty()) {
    try {
      run.rule.zone = date::locate_zone(o.zone);
    } catch (const std::exception&) {
      return refuse(2,
                    "--tz: unknown time zone \"" + o.zone + "\" (an IANA name like Asia/Kolkata)");
    }
  }
  const Day today = creditDay(environment.now, run.rule);
  std::string rangeName = o.range;
  if (o.command == Command::check && rangeName.empty() && o.from.empty() && o.to.empty())
    rangeName = "all";
  if (o.command == Command::now) rangeName = "today";
  const RangeResult range = resolveRange(rangeName, o.from, o.to, today, o.weekStart);
  if (!range.range) return refuse(2, range.error);
  if (auto why = sourceRefusal(info, o)) return refuse(2, *why);

  run.context.options = o;
  run.context.range = *range.range;
  run.context.now = environment.now;
  run.context.today = today;
  run.context.color = environment.color;
  run.context.width = environment.width;
  return info.run(run);
}

}  // namespace lomvar::report
