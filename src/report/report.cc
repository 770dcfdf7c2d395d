#include "report/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "report/check.h"
#include "report/context.h"
#include "report/durations.h"
#include "report/html_page.h"
#include "report/log_writer.h"
#include "report/reconcile.h"
#include "report/rows_format.h"
#include "report/service_source.h"
#include "report/table_format.h"
#include "report/text_width.h"
#include "report/totals.h"
#include "text/system_error.h"
#include "time/rfc3339.h"

namespace lomvar::report {
namespace {

RunResult refuse(int status, const std::string& why) {
  return {status, "lomvar-report: " + why + "\n"};
}

const char* commandName(Command c) {
  switch (c) {
    case Command::summary:
      return "summary";
    case Command::days:
      return "days";
    case Command::weeks:
      return "weeks";
    case Command::months:
      return "months";
    case Command::log:
      return "log";
    case Command::now:
      return "now";
    case Command::check:
      return "check";
    case Command::reconcile:
      return "reconcile";
    case Command::html:
      return "html";
  }
  return "";
}

// What --url cannot do: the service gives totals per day key and nothing else.
std::string serviceLimit(const Options& o) {
  if (o.command == Command::log || o.command == Command::now || o.command == Command::check) {
    return std::string(commandName(o.command)) +
           " needs the intervals, which only the event log holds: --url gives totals only";
  }
  if (o.splitDays) return "--split-days needs the intervals, which only the event log holds";
  if (!o.zone.empty()) return "--tz needs the intervals, which only the event log holds";
  if (o.roundSeconds > 0) return "--round needs the intervals, which only the event log holds";
  if (o.countRunning) return "--now needs the running activity, which only the event log holds";
  return "";
}

Period periodFor(const Options& o) {
  switch (o.command) {
    case Command::weeks:
      return Period::week;
    case Command::months:
      return Period::month;
    case Command::summary:
      return o.format == Format::table ? Period::whole : Period::day;
    default:
      return Period::day;
  }
}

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

// The html command's page, to -o's file or to standard output.
RunResult writeHtml(Totals& totals, const ReportContext& context, const DayRule& rule,
                    std::optional<std::vector<Finding>> findings, Output& out) {
  totals.finish();
  HtmlPageInput input;
  input.days = &totals;
  input.context = &context;
  input.rule = rule;
  input.findings = std::move(findings);
  const std::vector<Day> days = totals.shownPeriods();
  input.bars = barPeriodFor(days.empty() ? 0 : days.back() - days.front() + 1);
  const std::string page = htmlPage(input);
  if (context.options.output.empty()) {
    out.text() += page;
    return {};
  }
  if (auto error = writeWholeFile(context.options.output, page)) {
    return refuse(1, "cannot write " + context.options.output + ": " + *error);
  }
  return {};
}

RunResult writeTotals(Totals& totals, const ReportContext& context, Output& out) {
  totals.finish();
  switch (context.options.format) {
    case Format::csv:
      out.text() += totalsDelimited(totals, ',');
      break;
    case Format::tsv:
      out.text() += totalsDelimited(totals, '\t');
      break;
    case Format::json:
      out.text() += totalsJson(totals);
      break;
    default:
      out.text() += context.options.command == Command::summary ? summaryTable(totals, context)
                                                                : timesheetTable(totals, context);
  }
  return {};
}

RunResult runNow(const ReportContext& context, Day today, const DayRule& rule, Output& out,
                 Totals& totals) {
  if (!context.facts.running) {
    out.text() += "Nothing running.\n";
    return {1, ""};
  }
  totals.finish();
  const Event& e = *context.facts.running;
  const int64_t running = elapsedSeconds(difference(context.now, e.eventTimestamp));
  int64_t todayTotal = totals.grandTotal().seconds;
  if (creditDay(e.eventTimestamp, rule) == today) todayTotal += running;
  const std::string since = formatRfc3339(e.eventTimestamp);
  out.text() +=
      fmt::format("{} {} since {}, today {}\n", printable(e.name), hoursMinutes(running),
                  dayOf(e.eventTimestamp) == dayOf(context.now) ? since.substr(11, 5) : since,
                  hoursMinutes(todayTotal));
  return {};
}

}  // namespace

RunResult runReport(const Options& o, Output& out, const Instant& now, bool color) {
  DayRule rule;
  rule.splitDays = o.splitDays;
  if (!o.zone.empty()) {
    try {
      rule.zone = date::locate_zone(o.zone);
    } catch (const std::exception&) {
      return refuse(2,
                    "--tz: unknown time zone \"" + o.zone + "\" (an IANA name like Asia/Kolkata)");
    }
  }
  const Day today = creditDay(now, rule);
  std::string rangeName = o.range;
  if (o.command == Command::check && rangeName.empty() && o.from.empty() && o.to.empty())
    rangeName = "all";
  if (o.command == Command::now) rangeName = "today";
  const RangeResult range = resolveRange(rangeName, o.from, o.to, today, o.weekStart);
  if (!range.range) return refuse(2, range.error);
  if (o.command != Command::reconcile && !o.url.empty()) {
    if (const std::string limit = serviceLimit(o); !limit.empty()) return refuse(2, limit);
  }

  ReportContext context;
  context.options = o;
  context.range = *range.range;
  context.now = now;
  context.color = color;
  const TagFilter filter(o.tags, o.excludes);

  if (o.command == Command::reconcile) {
    StateTable service;
    if (auto error = fetchServiceState(o.url, service)) return refuse(error->status, error->text);
    StateSink sink;
    ReplayFacts facts;
    if (auto error = replayFile(o.eventlog, sink, facts, {}))
      return refuse(error->status, error->text);
    const auto differences = compareTables(sink.state.currentState(), service);
    out.text() += differencesText(differences, o.url);
    return {differences.empty() ? 0 : 1, facts.notes};
  }

  if (!o.url.empty()) {
    StateTable table;
    if (auto error = fetchServiceState(o.url, table)) return refuse(error->status, error->text);
    context.fromService = true;
    Totals totals({periodFor(o), o.weekStart, context.range, rule, filter, {}});
    if (!totals.addStateTable(table))
      return refuse(1, o.url + "/state holds a day that is no day key");
    if (o.command == Command::html) return writeHtml(totals, context, rule, std::nullopt, out);
    return writeTotals(totals, context, out);
  }

  const FileReplayOptions replay{o.countRunning && o.command != Command::now, now};
  if (o.command == Command::log) {
    // The log streams: the writer is fed while the file is read.
    LogWriter writer(out, context, rule, filter);
    if (auto error = replayFile(o.eventlog, writer, context.facts, replay)) {
      out.text().clear();
      return refuse(error->status, error->text);
    }
    writer.finish(context);
    return {out.flush() ? 0 : 1, context.facts.notes};
  }
  if (o.command == Command::check) {
    CheckSetup setup{o.longIntervalSeconds, now, context.range, rule, filter, rule.zone};
    Checker checker(setup);
    if (auto error = replayFile(o.eventlog, checker, context.facts, {})) {
      return refuse(error->status, error->text);
    }
    checker.scanSemicolons(o.eventlog, INT64_MAX);
    const auto findings = checker.findings();
    out.text() += findingsText(findings, context.facts.events);
    return {findings.empty() ? 0 : 1, context.facts.notes};
  }
  Totals totals({periodFor(o), o.weekStart, context.range, rule, filter,
                 Rounding(o.roundSeconds, o.roundMode)});
  if (o.command == Command::html) {
    // The page shows check's findings over its range beside the totals: one replay feeds both.
    Checker checker({o.longIntervalSeconds, now, context.range, rule, filter, rule.zone});
    TeeSink both(totals, checker);
    if (auto error = replayFile(o.eventlog, both, context.facts, replay)) {
      return refuse(error->status, error->text);
    }
    checker.scanSemicolons(o.eventlog, INT64_MAX);
    RunResult r = writeHtml(totals, context, rule, checker.findings(), out);
    r.errors = context.facts.notes + r.errors;
    return r;
  }
  if (auto error = replayFile(o.eventlog, totals, context.facts, replay)) {
    return refuse(error->status, error->text);
  }
  if (o.command == Command::now) {
    RunResult r = runNow(context, today, rule, out, totals);
    r.errors = context.facts.notes + r.errors;
    return r;
  }
  RunResult r = writeTotals(totals, context, out);
  r.errors = context.facts.notes;
  return r;
}

}  // namespace lomvar::report
