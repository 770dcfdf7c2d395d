// The commands made from the events themselves: log, now, check and reconcile.
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "report/command_runs.h"
#include "report/durations.h"
#include "report/log_writer.h"
#include "report/recent_source.h"
#include "report/reconcile.h"
#include "report/records.h"
#include "report/service_source.h"
#include "report/text_width.h"
#include "time/rfc3339.h"

namespace lomvar::report {
namespace {

// The service's own crediting of the replayed events, without its log lines.
class StateSink : public ReplaySink {
 public:
  void interval(const Interval&) override {}
  void event(int64_t, const Event& e) override { state.handleEvent(e); }
  State state{nullLog()};
};

// What now shows: the running activity (when the filter takes it), how long it has run, today's
// total with its part of that, and whether it has run longer than check's limit.
struct NowFigures {
  std::optional<Event> running;
  int64_t so = 0;
  int64_t today = 0;
  bool forgotten = false;
};

// Reads today's totals for now: in time order the whole file (a back-dated event on any line
// may change today's figures), in file order only the lines of the days around today.
std::optional<SourceError> readToday(Run& run, Totals& totals) {
  ReportContext& c = run.context;
  if (c.order == Order::time) return replayEventlog(run, totals, false);
  if (auto error = locateEventlog(c.options, c.eventlog)) return error;
  return replayRecent(c.eventlog, c.today, c.rule, totals, c.facts);
}

NowFigures nowFigures(const ReportContext& c, const Totals& totals) {
  NowFigures f;
  f.running = c.facts.running;
  if (f.running && !c.filter.admits(f.running->name)) f.running.reset();
  f.today = totals.grandTotal().seconds;
  if (!f.running) return f;
  f.so = elapsedSeconds(difference(c.now, f.running->eventTimestamp));
  // Today's part of the running time, by the day rule (with --split-days: since midnight).
  Interval i;
  i.tag = f.running->name;
  i.start = f.running->eventTimestamp;
  i.end = c.now;
  i.seconds = f.so;
  creditInterval(i, c.rule, [&](Day day, int64_t seconds) {
    if (day == c.today) f.today += seconds;
  });
  // Running for longer than check's limit: most likely a stop that was not sent.
  f.forgotten = f.so > c.options.longIntervalSeconds;
  return f;
}

Records nowRecords(const NowFigures& f) {
  Records r{{"tag", "since", "seconds", "today_seconds", "forgotten_stop"}, {}};
  if (f.running) {
    r.rows.push_back({Field::of(f.running->name),
                      Field::of(formatRfc3339(f.running->eventTimestamp)), Field::of(f.so),
                      Field::of(f.today), Field::truth(f.forgotten)});
  } else {
    r.rows.push_back({Field::nothing(), Field::nothing(), Field::nothing(), Field::of(f.today),
                      Field::nothing()});
  }
  return r;
}

std::string nowLine(const ReportContext& c, const NowFigures& f) {
  if (!f.running) return "Nothing running.\n";
  const std::string since = formatRfc3339(f.running->eventTimestamp);
  return fmt::format("{} {} since {}, today {}{}\n", printable(f.running->name), hoursMinutes(f.so),
                     dayOf(f.running->eventTimestamp) == dayOf(c.now) ? since.substr(11, 5) : since,
                     hoursMinutes(f.today),
                     f.forgotten ? " (longer than " + hoursMinutes(c.options.longIntervalSeconds) +
                                       ": a forgotten stop?)"
                                 : "");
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

}  // namespace

RunResult runLog(Run& run) {
  // The log streams: the writer is fed while the file is read.
  LogWriter writer(run.out, run.context);
  if (auto error = replayEventlog(run, writer, run.options().countRunning)) {
    run.out.text().clear();
    return refuse(*error);
  }
  writer.finish(run.context);
  return done(run, run.out.flush() ? 0 : 1);
}

RunResult runNow(Run& run) {
  Totals totals(totalsSetup(run, Period::whole));
  if (auto error = readToday(run, totals)) return refuse(*error);
  totals.finish();
  const NowFigures f = nowFigures(run.context, totals);
  run.out.text() += run.options().format == Format::table
                        ? nowLine(run.context, f)
                        : renderRecords(nowRecords(f), run.options().format, true);
  return done(run, f.running ? 0 : 1);
}

RunResult runCheck(Run& run) {
  // The findings stream out as the replay finds them: a long history's are never all held.
  std::string& text = run.out.text();
  const bool table = run.options().format == Format::table;
  std::optional<RecordsWriter> records;
  if (table) {
    text += heading(run.context, "Check") + "\n";
  } else {
    records.emplace(std::vector<std::string>{"line", "kind", "text"}, run.options().format, text);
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
  return done(run, checker.counts().findings > 0 ? 1 : 0);
}

RunResult runReconcile(Run& run) {
  StateTable service;
  std::string notes;
  const std::string& url = run.options().url;
  if (auto error = fetchServiceState(url, service, &notes)) return refuse(*error);
  StateSink sink;
  if (auto error = replayEventlog(run, sink, false)) return refuse(*error);
  // Compared as the service sends its table: tags that are not UTF-8 as it writes them.
  std::vector<std::string> merged;
  const StateTable file = asTheServiceSendsIt(sink.state.currentState(), &merged);
  // The same tags come as one from the service: one note says so for both sides.
  if (!merged.empty()) notes = mergedTagsNote(merged);
  const auto differences = compareTables(file, service);
  if (run.options().format == Format::table) {
    run.out.text() += std::string("Reconcile · every tag and day · ") +
                      (run.context.order == Order::time
                           ? "events in time order, the service's in file order: each correction "
                             "shows as a difference"
                           : "events in file order, as the service credits them") +
                      "\n";
    run.out.text() += differencesText(differences, url);
  } else {
    run.out.text() += renderRecords(differencesRecords(differences), run.options().format);
  }
  return {differences.empty() ? 0 : 1, run.context.facts.notes + notes};
}

}  // namespace lomvar::report
