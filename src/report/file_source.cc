/*
 * Finds the event log, replays it into a ReplaySink and puts failures into words with an exit
 * status. replayFile() opens the file, hands on raw lines if the sink wants them, then turns
 * events into intervals, straight from the file's order or through TimeOrder. Its credit step
 * keeps the last event, since an interval is complete only when the next event arrives. The sink
 * is fed while reading goes on, so what it holds counts only when replayFile() returns no error.
 */
#include "report/file_source.h"

#include <errno.h>
#include <sys/stat.h>

#include <fstream>

#include "report/eventlog_places.h"
#include "report/text_width.h"
#include "time/rfc3339.h"
#include "tracking/replay.h"

namespace lomvar::report {

std::optional<SourceError> locateEventlog(const Options& o, std::string& path) {
  if (!o.eventlog.empty()) {
    path = o.eventlog;
    return std::nullopt;
  }
  if (auto found = firstExistingPlace(o.eventlogPlaces)) {
    path = *found;
    return std::nullopt;
  }
  return SourceError{"no event log at " + placesText(o.eventlogPlaces) +
                         " (give its path with --eventlog or LOMVAR_EVENTLOG)",
                     1};
}

namespace {

constexpr const char* kWillNotStart =
    "; the service will not start on this file. The service says: ";

std::string permissionText(const std::string& path) {
  return "cannot read the event log " + path +
         ": permission denied. The service's event log belongs to its own user: run with sudo, "
         "or ask the running service with --url http://localhost:8080 (totals only)";
}

// The text of line n of the file at path (without its line end); "" when it cannot be read.
std::string lineOf(const std::string& path, int64_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  for (int64_t k = 1; k <= n; ++k) {
    if (!std::getline(in, line)) return "";
  }
  // getline leaves the carriage return of a CRLF line in place; kept, it would make an empty line
  // look like one with text.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

SourceError refusalError(const std::string& path, const ReplayRefusal& r) {
  if (r.kind == ReplayRefusal::Kind::cantOpen) {
    if (r.errnoValue == EACCES || r.errnoValue == EPERM) return {permissionText(path), 1};
    return {"Cant open file: " + r.error, 1};
  }
  const std::string where = path + ": line " + std::to_string(r.line);
  const std::string service = r.message + ": " + r.error;
  if (r.kind == ReplayRefusal::Kind::noSeparator) {
    return {where + " has no \";\" between its time and a name (\"" + printable(r.timeText) +
                "\")" + kWillNotStart + service,
            1};
  }
  // The time text is empty both for an empty line and for one like ";name", so the line itself is
  // read again to tell them apart.
  if (r.timeText.empty() && lineOf(path, r.line).empty()) {
    return {where + " is empty" + kWillNotStart + service, 1};
  }
  return {where + ": \"" + printable(r.timeText) +
              "\" is not a time the service reads (RFC 3339, like 2026-12-19T09:00:00+01:00)" +
              kWillNotStart + service,
          1};
}

namespace {

// The interval that the named event `from` (on line fromLine) begins and that ends at `to`,
// credited by the crediting rule.
Interval intervalFrom(const Event& from, int64_t fromLine, const Instant& to) {
  // Neither the credit nor its start is checked before use, so from must have a name; replayFile()
  // tests that before both of its calls.
  const Credit credit = *creditBetween(from.name, from.eventTimestamp, to);
  Interval i;
  i.tag = credit.tag;
  i.start = *credit.start;
  i.end = to;
  i.seconds = credit.seconds;
  i.line = fromLine;
  return i;
}

}  // namespace

SourceError changedError(const std::string& path, const std::string& why) {
  return {
      "the event log " + path + " changed while it was read (" + why + "); run the report again",
      1};
}

SourceError missingError(const std::string& path) {
  // A directory on the way that may not be entered hides the file: not a missing one.
  struct stat st {};
  // The caller knows only that the file is missing, not why, so stat is asked again here for its
  // errno.
  if (::stat(path.c_str(), &st) != 0 && (errno == EACCES || errno == EPERM)) {
    return {permissionText(path), 1};
  }
  return {"no event log at " + path + " (give its path with --eventlog or LOMVAR_EVENTLOG)", 1};
}

namespace {

// Reads file's events into order, then credits them in time order through handlers (with
// reading again where the order needs it). The refusal when the file has too many lines.
std::optional<SourceError> replayInTimeOrder(EventlogFile& file, const std::string& path,
                                             const FileReplayOptions& options,
                                             const TimeOrder::Handlers& handlers,
                                             ReplayOutcome& outcome) {
  // All passes share these options, so a last line still being written is treated by the same rule
  // in each.
  const ReplayOptions reading{.skipUnterminatedLastLine = true, .skipTornLastLine = true};
  TimeOrder order(options.now, file.seekable());
  // The first pass only notes the events; the handlers, and so the sink, get nothing before
  // prepare() has run.
  outcome = file.readEvents([&](int64_t line, const Event& e) { order.note(line, e); }, reading);
  // No error here does not mean success: a refusal goes back in outcome and a change stays in
  // file, and replayFile() looks at both.
  if (outcome.refusal || !file.changed().empty()) return std::nullopt;
  if (order.tooManyLines()) {
    return SourceError{path + " has more than 4294967295 lines: give --order file", 1};
  }
  if (order.needsUndoPass()) {
    // The result of a later pass is dropped, as outcome must keep the first pass's refusal, counts
    // and notes.
    file.readEvents([&](int64_t line, const Event& e) { order.place(line, e); }, reading);
  }
  order.prepare();
  if (order.rereads()) {
    file.readEvents([&](int64_t line, const Event& e) { order.replay(line, e, handlers); },
                    reading);
  }
  order.finish(handlers);
  // Recording the difference on the file lets replayFile() report it through changedError(), just
  // as it does a file that was cut or replaced.
  if (!order.differs().empty()) file.markChanged(order.differs());
  return std::nullopt;
}

// The notes of a replay that stopped early or left its last line out.
void addNotes(const std::string& path, const ReplayOutcome& outcome, ReplayFacts& facts) {
  if (!outcome.stoppedEarly.empty()) {
    facts.notes += "warning: " + path + ": line " + std::to_string(outcome.stoppedAtLine) + ": " +
                   outcome.stoppedEarly +
                   "; the service's replay stops there too, later lines are left out\n";
  }
  if (outcome.leftOutLine > 0) {
    facts.notes += "note: " + path + ": line " + std::to_string(outcome.leftOutLine) +
                   " is left out: " + outcome.leftOutWhy + " (still being written?)\n";
  }
}

}  // namespace

std::optional<SourceError> replayFile(const std::string& path, ReplaySink& sink, ReplayFacts& facts,
                                      const FileReplayOptions& options) {
  EventlogFile file(path, options.hook);
  if (file.missing()) return missingError(path);
  if (file.openRefusal()) return refusalError(path, *file.openRefusal());
  Event last;
  int64_t lastLine = 0;
  // Each event closes the interval that the one before it began.
  const auto credit = [&](int64_t line, const Event& e) {
    // A nameless event begins no interval: coding at 09:00, a nameless event at 10:00 and mail at
    // 11:00 give one closed interval, 09:00 to 10:00, and the hour after it is credited to
    // nothing.
    if (!last.name.empty()) {
      Interval i = intervalFrom(last, lastLine, e.eventTimestamp);
      i.endLine = line;
      i.endTag = e.name;
      sink.interval(i);
    }
    sink.event(line, e);
    last = e;
    lastLine = line;
  };
  // A pipe can be read only once, and that pass has to go to the events, so its raw lines are not
  // handed on.
  if (sink.wantsRawLines() && file.seekable()) {
    file.readLines([&](int64_t line, std::string_view text) { sink.rawLine(line, text); });
  }
  ReplayOutcome outcome;
  if (!options.timeOrder) {
    outcome = file.readEvents(credit, {.skipUnterminatedLastLine = true, .skipTornLastLine = true});
  } else {
    const TimeOrder::Handlers handlers{
        credit, [&](int64_t line, const Event& e) { sink.superseded(line, e); },
        [&](const Correction& c) { sink.correction(c); }, [&](const Undo& u) { sink.undo(u); }};
    if (auto error = replayInTimeOrder(file, path, options, handlers, outcome)) return error;
  }
  // Looked at before the refusal, because a file cut or rewritten during the read can make a good
  // line look bad; the user should then run again, not mend the line.
  if (!file.changed().empty()) return changedError(path, file.changed());
  if (outcome.refusal) return refusalError(path, *outcome.refusal);
  facts.events = outcome.events;
  addNotes(path, outcome, facts);
  if (!last.name.empty()) {
    facts.running = last;
    facts.runningLine = lastLine;
    if (options.countRunning) {
      // No event closes the running activity, so options.now ends it, and endLine and endTag keep
      // their defaults.
      Interval i = intervalFrom(last, lastLine, options.now);
      i.running = true;
      sink.interval(i);
    }
  }
  return std::nullopt;
}

}  // namespace lomvar::report
