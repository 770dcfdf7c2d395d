// The summary page: for each tag its seconds today and its sum over the last eight day keys, as
// one line of HTML with nothing around it:
//   <h1>Lomvar</h1><h3>Today</h3>coding: 3600<br><h3>Last 7 Days</h3>coding: 5400<br>
// Tags in the table's (byte) order, HTML-escaped. Its figures are taken from the table while the
// state lock is held, and its text is made from them after the lock is released. Pure apart from
// the clock it is given; thread-safe. (The two JSON reports are in json.h.)
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "time/instant.h"
#include "tracking/state.h"

namespace lomvar::http {

// The figures of the page: each tag's seconds today and over the last days. The tags' keys are
// pointed to, not copied: an entry of the table, once made, is never removed and its key never
// changes (state.h).
struct SummaryFigures {
  struct Line {
    const std::string* tag;
    int64_t today;
    int64_t lastDays;
  };
  std::vector<Line> lines;
};

// The figures for table. clock is read afresh for each tag's today and for each of the eight day
// keys, which are those of the clock's reading minus 0, 24, ... 168 hours.
SummaryFigures summaryFigures(const StateTable& table, const std::function<Instant()>& clock);

// The page for those figures, holding at most a tenth over its size allocated.
std::string summaryText(const SummaryFigures& figures);

// summaryText(summaryFigures(table, clock)).
std::string summaryPage(const StateTable& table, const std::function<Instant()>& clock);

}  // namespace lomvar::http
