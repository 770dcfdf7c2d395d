#include "tracking/state.h"

#include "log/log.h"
#include "time/rfc3339.h"

namespace lomvar {

StateTable currentState;
Event lastEvent;
std::shared_mutex stateLock;

int64_t elapsedSeconds(int64_t elapsedNanos) {
  // Whole seconds and the rest apart, added as doubles and cut toward zero: the fraction is
  // dropped, toward zero for negative intervals too.
  const int64_t whole = elapsedNanos / 1'000'000'000;
  const int64_t rest = elapsedNanos % 1'000'000'000;
  return static_cast<int64_t>(static_cast<double>(whole) + static_cast<double>(rest) / 1e9);
}

namespace {

// Consecutive events mostly fall on the same day. Guarded by the state lock, like the table.
DayKeyCache dayKeys;

}  // namespace

void handleEvent(const Event& e) {
  log::write(log::Level::debug, "Handle New Event");
  if (!lastEvent.name.empty()) {
    const int64_t seconds = elapsedSeconds(difference(e.eventTimestamp, lastEvent.eventTimestamp));
    log::write(log::Level::debug, "Calculatet Duration for last event",
               {{"Duration", seconds}, {"LastEventName", lastEvent.name}});
    const std::string& day = dayKeys.of(lastEvent.eventTimestamp);
    auto tag = currentState.find(lastEvent.name);
    if (tag == currentState.end()) tag = currentState.emplace(lastEvent.name, DayTotals{}).first;
    auto entry = tag->second.find(day);
    const int64_t current = entry == tag->second.end() ? 0 : entry->second;
    // Totals wrap like the 64-bit integers they are rather than trap.
    const int64_t total = static_cast<int64_t>(static_cast<uint64_t>(current) +
                                               static_cast<uint64_t>(seconds));
    log::write(log::Level::debug, "Add Duration to Day",
               {{"Day Duration", total}, {"Day", day}, {"typ", lastEvent.name}});
    if (entry == tag->second.end()) {
      tag->second.emplace(day, total);
    } else {
      entry->second = total;
    }
  }
  lastEvent = e;
}

int64_t secondsFor(std::string_view tag, std::string_view day) {
  auto t = currentState.find(tag);
  if (t == currentState.end()) return 0;
  auto d = t->second.find(day);
  return d == t->second.end() ? 0 : d->second;
}

void resetStateForTesting() {
  currentState.clear();
  lastEvent = Event{};
}

}  // namespace lomvar
