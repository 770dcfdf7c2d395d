#include "tracking/state.h"

#include "text/messages.h"

namespace lomvar {

int64_t elapsedSeconds(int64_t elapsedNanos) {
  const int64_t whole = elapsedNanos / 1'000'000'000;
  const int64_t rest = elapsedNanos % 1'000'000'000;
  return static_cast<int64_t>(static_cast<double>(whole) + static_cast<double>(rest) / 1e9);
}

void State::handleEvent(const Event& e) {
  log_->write(log::Level::debug, msg::kHandleEvent);
  if (!lastEvent_.name.empty()) {
    const int64_t seconds = elapsedSeconds(difference(e.eventTimestamp, lastEvent_.eventTimestamp));
    log_->write(log::Level::debug, msg::kDuration,
                {{"Duration", seconds}, {"LastEventName", lastEvent_.name}});
    const std::string& day = dayKeys_.of(lastEvent_.eventTimestamp);
    auto tag = currentState_.find(lastEvent_.name);
    if (tag == currentState_.end()) tag = currentState_.emplace(lastEvent_.name, DayTotals{}).first;
    auto entry = tag->second.find(day);
    const int64_t current = entry == tag->second.end() ? 0 : entry->second;
    // Totals wrap like the 64-bit integers they are rather than trap.
    const int64_t total =
        static_cast<int64_t>(static_cast<uint64_t>(current) + static_cast<uint64_t>(seconds));
    log_->write(log::Level::debug, msg::kAddToDay,
                {{"Day Duration", total}, {"Day", day}, {"typ", lastEvent_.name}});
    if (entry == tag->second.end()) {
      tag->second.emplace(day, total);
    } else {
      entry->second = total;
    }
  }
  lastEvent_ = e;
}

}  // namespace lomvar
