// The summary page: for each tag its seconds today and its sum over the last eight day keys, as
// one line of HTML with nothing around it:
//   <h1>Lomvar</h1><h3>Today</h3>coding: 3600<br><h3>Last 7 Days</h3>coding: 5400<br>
// Tags in the table's (byte) order, HTML-escaped. Its figures are taken from the table while the
// state lock is held (StateSnapshot), and its text is made from them after the lock is released.
// Pure apart from the clock it is given; thread-safe. (The two JSON reports are in json.h.)
#pragma once

#include <functional>
#include <string>

#include "http/json.h"
#include "time/instant.h"
#include "tracking/state.h"

namespace lomvar::http {

// The page for the figures of a table taken while the state lock was held (json.h), made after
// it is released. clock is read afresh for each tag's today and for each of the eight day keys,
// which are those of the clock's reading minus 0, 24, ... 168 hours. The page holds at most a
// tenth over its size allocated.
std::string summaryText(const StateSnapshot& figures, const std::function<Instant()>& clock);

// summaryText(snapshotOf(table), clock).
std::string summaryPage(const StateTable& table, const std::function<Instant()>& clock);

}  // namespace lomvar::http
