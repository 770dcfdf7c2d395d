/*
 * Holds the steps that a command strings together: read a source into sinks, build the setups from
 * the run's context, and end with a page or a refusal. fillTotals picks between the service's
 * table and a replay of the event log, and both leave their notes in context.facts.notes. done and
 * refuseAfterNotes pass those notes on, so they belong after the reading, while plain refuse
 * leaves them out.
 */
#include "report/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "report/service_source.h"
#include "text/system_error.h"

namespace lomvar::report {
namespace {

// Writes all of text to the file at path, made anew; the reason when that fails.
std::optional<std::string> writeWholeFile(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return text::systemErrorText(errno);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A signal that came before any byte was written is no failure: the same rest is tried again.
    // A short write just moves done forward.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may change errno, so the write's reason is kept first.
      const int e = errno;
      ::close(fd);
      return text::systemErrorText(e);
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write no sooner than at close, so its result counts as well.
  if (::close(fd) != 0) return text::systemErrorText(errno);
  return std::nullopt;
}

}  // namespace

RunResult refuse(int status, const std::string& why) {
  return {status, "lomvar-report: " + why + "\n"};
}

RunResult refuse(const SourceError& error) { return refuse(error.status, error.text); }

RunResult refuseAfterNotes(const Run& run, int status, const std::string& why) {
  RunResult r = refuse(status, why);
  r.errors = run.context.facts.notes + r.errors;
  return r;
}

RunResult done(const Run& run, int status) { return {status, run.context.facts.notes}; }

std::optional<SourceError> replayEventlog(Run& run, ReplaySink& sink, bool countRunning) {
  ReportContext& c = run.context;
  if (auto error = locateEventlog(c.options, c.eventlog)) return error;
  return replayFile(c.eventlog, sink, c.facts,
                    FileReplayOptions{countRunning, c.now, c.order == Order::time, {}});
}

std::optional<SourceError> fillTotals(Run& run, Totals& totals, ReplaySink* beside) {
  const Options& o = run.options();
  // The service gives totals per day without intervals, so on this path beside is fed nothing and
  // countRunning has no effect.
  if (!o.url.empty()) {
    StateTable table;
    if (auto error = fetchServiceState(o.url, table, &run.context.facts.notes)) return error;
    // Set once the fetch has succeeded; a refused fetch leaves the context's flag as it was.
    run.context.fromService = true;
    if (!totals.addStateTable(table)) {
      return SourceError{o.url + "/state holds a day that is no day key", 1};
    }
    return std::nullopt;
  }
  if (beside == nullptr) return replayEventlog(run, totals, o.countRunning);
  // totals must be the first sink: TeeSink keeps the running activity from the second.
  TeeSink both(totals, *beside);
  return replayEventlog(run, both, o.countRunning);
}

TotalsSetup totalsSetup(const Run& run, Period period) {
  const Options& o = run.options();
  const ReportContext& c = run.context;
  return {period, o.weekStart, c.range, c.rule, c.filter, Rounding(o.roundSeconds, o.roundMode),
          o.depth};
}

CheckSetup checkSetup(const Run& run) {
  const ReportContext& c = run.context;
  return {c.options.longIntervalSeconds, c.now, c.range, c.rule, c.filter, c.rule.zone};
}

RunResult writePage(Run& run, const std::string& page) {
  const std::string& path = run.options().output;
  if (path.empty()) {
    run.out.text() += page;
    return done(run);
  }
  // The text goes straight to the file here and run.out gets nothing, so standard output stays
  // free of the page.
  if (auto error = writeWholeFile(path, page)) {
    return refuseAfterNotes(run, 1, "cannot write " + path + ": " + *error);
  }
  return done(run);
}

}  // namespace lomvar::report
