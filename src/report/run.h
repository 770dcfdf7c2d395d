// One run of a command, as its function in the command table (commands.h) gets it: the context
// that the run resolved from the options (context.h) and where the report goes; and the steps
// that the commands share: reading the source into a sink, the totals' and check's setup from
// the context, refusals, and writing a page to the file that -o names. Not thread-safe (one run
// at a time).
#pragma once

#include <optional>
#include <string>

#include "report/check.h"
#include "report/context.h"
#include "report/file_source.h"
#include "report/output.h"
#include "report/report.h"
#include "report/totals.h"

namespace lomvar::report {

struct Run {
  ReportContext context;
  Output& out;

  const Options& options() const { return context.options; }
};

// Hands each piece of the replay to both sinks: the page's totals and its check in one read.
// The running activity counted up to now (--now) goes to the first alone.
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

// The run's end with a complaint: "lomvar-report: why" on standard error, and status.
RunResult refuse(int status, const std::string& why);
RunResult refuse(const SourceError& error);
// The same after the notes the replay left (where it stopped early, etc.).
RunResult refuseAfterNotes(const Run& run, int status, const std::string& why);
// The run's end with status and the replay's notes on standard error.
RunResult done(const Run& run, int status = 0);

// Replays the event log into sink (the context's event log and facts filled in), the running
// activity counted up to now when countRunning; a refusal when it cannot.
std::optional<SourceError> replayEventlog(Run& run, ReplaySink& sink, bool countRunning);

// Fills totals from the source the options name: the service's /state or the event log (with
// --now, the running activity up to now); beside, when given, is fed the same replay (not the
// running activity).
std::optional<SourceError> fillTotals(Run& run, Totals& totals, ReplaySink* beside = nullptr);

// The totals of the run's range, day rule, filter, rounding and depth in periods.
TotalsSetup totalsSetup(const Run& run, Period period);
// check's setup for the run's range, day rule and filter.
CheckSetup checkSetup(const Run& run);

// Writes page to the file that -o names, else to standard output.
RunResult writePage(Run& run, const std::string& page);

}  // namespace lomvar::report
