// The summary page: for each tag its seconds today and its sum over the last eight day keys, as
// one line of HTML with nothing around it:
//   <h1>Lomvar</h1><h3>Today</h3>coding: 3600<br><h3>Last 7 Days</h3>coding: 5400<br>
// Tags in the table's (byte) order, HTML-escaped. Its figures are taken from the table while the
// state lock is held (in pieces for a large table: SummaryTaker), and its text is made from them
// after the lock is released. Pure apart from
// the clock it is given; thread-safe. (The two JSON reports are in json.h.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "time/instant.h"
#include "time/rfc3339.h"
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

// Takes the figures of the page from a table a piece at a time, so that the state lock may be
// released between two pieces and events stored meanwhile: an entry of the table stays where it
// is (state.h), so the walk through it goes on where it stopped. Both figures of a tag are taken
// in the same piece, from one state; tags of different pieces may show different states (an
// event credited between two pieces shows in the figures of the later one's tags only), and a tag
// that is new meanwhile is on the page when the walk had not passed it yet; both lists always
// show the same tags. The clock is read afresh for each tag's today and for each of the eight day
// keys, which are those of the clock's reading minus 0, 24, ... 168 hours. Not thread-safe: the
// caller holds the state lock for each piece.
class SummaryTaker {
 public:
  explicit SummaryTaker(std::function<Instant()> clock) : clock_(std::move(clock)) {}

  // Takes both figures of up to tags more tags of table. True once all of the page's are taken.
  bool takeSome(const StateTable& table, std::size_t tags);

  // The figures taken; complete once takeSome has returned true.
  SummaryFigures& figures() { return figures_; }

 private:
  std::function<Instant()> clock_;
  SummaryFigures figures_;
  bool started_ = false;
  StateTable::const_iterator next_;  // the next tag
  DayKeyCache today_;
  DayKeyCache back_[8];
  std::optional<Instant> lastReading_[8];
  const std::string* keys_[8] = {};
};

// The figures for table, all taken at once.
SummaryFigures summaryFigures(const StateTable& table, const std::function<Instant()>& clock);

// The page for those figures, holding at most a tenth over its size allocated.
std::string summaryText(const SummaryFigures& figures);

// summaryText(summaryFigures(table, clock)).
std::string summaryPage(const StateTable& table, const std::function<Instant()>& clock);

}  // namespace lomvar::http
