// Reading the event log for the figures of the days around today alone (the now command, a
// shell prompt's call): the whole file is read in large pieces and scanned for line ends (nothing
// is mapped, so a file cut short under it ends the scan early and is reported as changed, never
// with a signal), but only the lines whose date
// (the text before the "T") lies within two days of today, and the lines next to them, are read
// as events; of every other line only those first ten bytes are looked at. The intervals handed
// on are exactly those a full replay hands on that can count for those days, so that figures
// made from them equal a full replay's. A line that is read and refused, a last line without a
// line end, a line over the replay's limit and a file that is not a regular one are left to the
// full replay of file_source.h, which reads them as the service does. A bad line far from today
// is not seen: check and the other commands refuse such a file, now shows today's figures. Not
// thread-safe: one replay per sink.
#pragma once

#include <optional>
#include <string>

#include "report/calendar.h"
#include "report/crediting.h"
#include "report/file_source.h"

namespace lomvar::report {

// Replays the event log at path into sink for the days around today under rule: the intervals
// that can count for them (interval() only; event() is not called) and the facts (the running
// activity, the count of events). Refusals as replayFile's.
std::optional<SourceError> replayRecent(const std::string& path, Day today, const DayRule& rule,
                                        ReplaySink& sink, ReplayFacts& facts, ReadHook hook = {});

}  // namespace lomvar::report
