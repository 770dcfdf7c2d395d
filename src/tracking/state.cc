/*
 * Turns each pair of consecutive events into seconds credited to the earlier one's tag and day,
 * then keeps the later event as the start of the next interval.
 */
#include "tracking/state.h"

#include "text/messages.h"

namespace lomvar {

void State::handleEvent(const Event& e) {
  log_->write(log::Level::debug, msg::kHandleEvent);
  if (const auto credit =
          creditBetween(lastEvent_.name, lastEvent_.eventTimestamp, e.eventTimestamp)) {
    log_->write(log::Level::debug, msg::kDuration,
                {{"Duration", credit->seconds}, {"LastEventName", credit->tag}});
    const std::string& day = dayKeys_.of(*credit->start);
    auto tag = currentState_.find(credit->tag);
    if (tag == currentState_.end()) tag = currentState_.emplace(credit->tag, DayTotals{}).first;
    auto entry = tag->second.find(day);
    // A day without an entry counts as 0, so its first total is the credit itself.
    const int64_t current = entry == tag->second.end() ? 0 : entry->second;
    // Totals wrap like the 64-bit integers they are rather than trap.
    const int64_t total = static_cast<int64_t>(static_cast<uint64_t>(current) +
                                               static_cast<uint64_t>(credit->seconds));
    log_->write(log::Level::debug, msg::kAddToDay,
                {{"Day Duration", total}, {"Day", day}, {"typ", credit->tag}});
    if (entry == tag->second.end()) {
      tag->second.emplace(day, total);
    } else {
      entry->second = total;
    }
  }
  // Replaced only after the crediting, which reads the previous name and time: A at 10:00:00, then
  // B at 10:00:30, gives A 30 seconds.
  lastEvent_ = e;
  // Counts events that credit nothing too, so a changed count does not prove a changed table.
  ++eventsHandled_;
}

}  // namespace lomvar
