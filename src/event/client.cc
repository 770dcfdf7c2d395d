/*
 * Carries out one command in a fixed order: check the tag and times, find the event log if the
 * command needs it, open the queue, send what waits there, plan the command's own events, then
 * send or describe them. The planning and Delivery work with the same queue, and the plan is made
 * after the flush, so it rests on what is still waiting. A dry run skips the flush and returns
 * before anything is sent or taken out of the queue. Messages gather in Delivery's out and err, so
 * an early return still carries what the flush said.
 */
#include "event/client.h"

#include <memory>

#include "event/delivery.h"
#include "event/history.h"
#include "event/queue.h"
#include "report/eventlog_places.h"
#include "report/time_order.h"
#include "tracking/replay.h"

namespace lomvar::event {
namespace {

constexpr const char* kPrefix = "lomvar-event: ";

ClientRun usageError(const std::string& why) { return {kExitUsage, "", kPrefix + why + "\n"}; }

// The event log as given, or the first that exists of the usual places; the reason when none.
std::optional<std::string> locate(const ClientOptions& o, const ClientSetup& s,
                                  const std::string& who, std::string& path) {
  // A path from the option or the environment is taken as it stands, without a look at whether the
  // file exists, so a wrong one does not fall through to the usual places.
  if (!o.eventlog.empty()) {
    path = o.eventlog;
  } else if (!s.envEventlog.empty()) {
    path = s.envEventlog;
  } else if (auto found = report::firstExistingPlace(s.eventlogPlaces)) {
    path = *found;
  } else {
    return who + " reads the event log, and there is none at " +
           report::placesText(s.eventlogPlaces) +
           " (give its path with --eventlog or LOMVAR_EVENTLOG)";
  }
  return std::nullopt;
}

// The event log for looking up lost answers: the one the options name, else the first place
// that exists; nothing when none.
std::optional<std::string> watchedLog(const ClientOptions& o, const ClientSetup& s) {
  std::string path;
  if (locate(o, s, "", path)) return std::nullopt;
  return path;
}

// Where an event of the history is: "line 2 of PATH", or "queued in PATH".
std::string placeOf(const HistoryEvent& e, const std::string& log, const Queue& queue) {
  if (e.queueIndex) return "queued in " + queue.path();
  return "line " + std::to_string(e.line) + " of " + log;
}

// Keeps the queue's order and leaves out other services' entries, so position n in the result is
// the n-th entry for url. entryIndex turns such a position back into an index of the whole queue.
std::vector<Event> queuedFor(const Queue& queue, const std::string& url) {
  std::vector<Event> out;
  for (const QueuedEvent& q : queue.events()) {
    if (q.url == url) out.push_back(q.event);
  }
  return out;
}

// The queue entry of a queued history event (its index among this service's entries).
std::size_t entryIndex(const Queue& queue, const std::string& url, std::size_t queued) {
  // With entries for services B, A, A and url A, queued 1 skips index 0, counts down to 0 at index
  // 1 and returns 2. The queue's size means there is no such entry, so queued must come from a
  // history built on this same, unchanged queue.
  for (std::size_t i = 0; i < queue.events().size(); ++i) {
    if (queue.events()[i].url != url) continue;
    if (queued == 0) return i;
    --queued;
  }
  return queue.events().size();
}

// What the command will do, settled before any event of its own is sent, so that a dry run and a
// real run use the same text. Either events is filled or removeQueued is set; --flush leaves both
// alone. removeIndex counts over the whole queue, other services included.
struct Plan {
  std::vector<Outgoing> events;
  std::string said;           // what "sent" or "would send" is followed by; "" for a plain event
  bool removeQueued = false;  // --undo of a queued event never sent: take it out instead
  std::size_t removeIndex = 0;
  std::string removed;  // what is said of it
};

}  // namespace

ClientRun runClient(const ClientOptions& o, const ClientSetup& s) {
  ServiceUrl serviceUrl;
  if (auto why = parseServiceUrl(o.url, serviceUrl)) return usageError("-u: " + *why);
  const Instant& now = s.time.now;

  // A tag longer than a line of the event log can never be stored: refused before it could
  // wait in the queue.
  for (const std::string* tag :
       {o.args.empty() ? nullptr : &o.args[0], o.retag ? &*o.retag : nullptr}) {
    if (tag != nullptr && tag->size() > kMaxEventLineBytes) {
      return usageError("TAG is " + std::to_string(tag->size()) +
                        " bytes long; a line of the event log holds " +
                        std::to_string(kMaxEventLineBytes) + " bytes");
    }
  }

  // The times come first: nothing is read or sent for a command that cannot be read.
  std::vector<TypedTime> times;
  if (!o.undo && !o.flush && !o.retag) {
    for (std::size_t i = 1; i < o.args.size(); ++i) {
      TypedTime t;
      // args[0] is the tag, so two words give one time and three give FROM and UNTIL, which is
      // what isBreak tests.
      if (auto why = readTime(o.args[i], s.time, t)) return usageError(*why);
      times.push_back(std::move(t));
    }
  }
  const bool isBreak = times.size() == 2;
  if (isBreak) {
    if (!earlier(times[0].instant, times[1].instant)) {
      return usageError("UNTIL (" + times[1].text + ") is not after FROM (" + times[0].text +
                        "): a break ends after it begins");
    }
    if (earlier(now, times[1].instant)) {
      return usageError("UNTIL (" + times[1].text +
                        ") is still to come: record a break once it is over, or its start alone "
                        "now");
    }
  }

  const bool needsLog = o.undo || o.retag || isBreak;
  std::string logPath;
  if (needsLog) {
    const std::string who = o.undo ? "--undo" : o.retag ? "--retag" : "a break";
    if (auto why = locate(o, s, who, logPath)) return usageError(*why);
  }

  Queue queue;
  if (s.queuePath) {
    // Opened with false here; Delivery::enqueue opens it with true once an event has to wait and
    // the queue is not locked. Without a queuePath the queue stays as constructed.
    if (auto why = Queue::open(*s.queuePath, false, queue)) return usageError(*why);
  }
  std::unique_ptr<Transport> http;
  Transport* transport = s.transport;
  if (transport == nullptr) {
    http = std::make_unique<HttpTransport>(serviceUrl);
    transport = http.get();
  }
  const EventLogWatch watch(needsLog ? std::optional(logPath) : watchedLog(o, s));
  Delivery delivery(o.url, *transport, watch, s.queuePath, queue);
  ClientRun run;
  // Must come before the history is read: the flush erases entries, and both the history and the
  // index of an entry to remove have to match the queue as the flush left it.
  if (!o.dryRun) delivery.flush();

  Plan plan;
  if (needsLog) {
    History history;
    if (auto why = History::read(logPath, queuedFor(queue, o.url), now, history)) {
      delivery.err += kPrefix + *why + "\n";
      // The flush may already have set a status, and the larger one wins: 4 for events left
      // waiting stays 4, while 1 for a refusal becomes 2.
      return {std::max(delivery.status(), kExitUsage), delivery.out, delivery.err};
    }
    const auto none = [&](const char* what) {
      delivery.err += kPrefix + std::string("the event log ") + logPath +
                      " holds no event: nothing to " + what + "\n";
      return ClientRun{std::max(delivery.status(), kExitUsage), delivery.out, delivery.err};
    };
    if (o.undo) {
      const HistoryEvent* target = history.lastArrived();
      if (target == nullptr) return none("undo");
      const Instant& t = target->event.eventTimestamp;
      const std::size_t entry =
          target->queueIndex ? entryIndex(queue, o.url, *target->queueIndex) : 0;
      // An event that was never sent exists in the queue alone, so taking it out is enough. One
      // sent without an answer may have reached the log, so it is undone by events, like a
      // recorded one.
      if (target->queueIndex && !queue.events()[entry].sent) {
        plan.removeQueued = true;
        plan.removeIndex = entry;
        plan.removed =
            shownEvent(target->event) + " from the queue " + queue.path() + " (it was never sent)";
      } else {
        const HistoryEvent* before = history.before(*target);
        const std::string resumed = before != nullptr ? before->event.name : "";
        // The order matters, as both events carry the undone event's time. With A at 09:00 and B
        // at 10:00, B having come last, this plans the undo and then A, both at 10:00. With
        // nothing before the target the second name is empty, a stop.
        plan.events.push_back({Event{std::string(report::kUndoTag), t}, true});
        plan.events.push_back({Event{resumed, t}, true});
        plan.said = shownTag(std::string(report::kUndoTag)) + ", then " + shownTag(resumed) +
                    " at " + timeText(t) + " (in place of " + shownTag(target->event.name) + ", " +
                    placeOf(*target, logPath, queue) + ")";
      }
    } else if (o.retag) {
      const HistoryEvent* target = history.last();
      if (target == nullptr) return none("retag");
      const Instant& t = target->event.eventTimestamp;
      plan.events.push_back({Event{*o.retag, t}, true});
      plan.said = shownTag(*o.retag) + " at " + timeText(t) + " (in place of " +
                  shownTag(target->event.name) + ", " + placeOf(*target, logPath, queue) + ")";
    } else {
      const Instant& from = times[0].instant;
      const Instant& until = times[1].instant;
      if (const HistoryEvent* between = history.firstBetween(from, until)) {
        delivery.err += kPrefix + std::string("an event lies between FROM and UNTIL: ") +
                        shownEvent(between->event) + ", " + placeOf(*between, logPath, queue) +
                        "; the break would end there. Record its pieces one by one instead\n";
        return {std::max(delivery.status(), kExitUsage), delivery.out, delivery.err};
      }
      const HistoryEvent* running = history.runningAt(from);
      const std::string resumed = running != nullptr ? running->event.name : "";
      plan.events.push_back({Event{o.args[0], from}, true});
      plan.said = shownTag(o.args[0]) + " at " + times[0].text;
      const HistoryEvent* atUntil = history.runningAt(until);
      // With A running since 09:00 and a break from 12:00 to 13:00, both lookups give A, and A is
      // resumed at 13:00. With B recorded at exactly 13:00 the second lookup gives B, which is not
      // earlier than UNTIL, so no resuming event is planned.
      if (atUntil != nullptr && atUntil != running &&
          !earlier(atUntil->event.eventTimestamp, until)) {
        plan.said += " (" + shownEvent(atUntil->event) + ", " + placeOf(*atUntil, logPath, queue) +
                     ", follows it)";
      } else {
        plan.events.push_back({Event{resumed, until}, true});
        plan.said += ", then " + shownTag(resumed) + " at " + times[1].text;
      }
    }
  } else if (!o.flush) {
    // Without a TIME the service's clock gives it; should the event have to wait, it is meant
    // for this moment, to the second, as the service would store it.
    Instant meant = now;
    meant.nanos = 0;
    Outgoing e{Event{o.args[0], meant}, !times.empty()};
    if (!times.empty()) e.event.eventTimestamp = times[0].instant;
    plan.events.push_back(e);
  }

  if (o.dryRun) {
    for (const QueuedEvent& q : queue.events()) {
      if (q.url == o.url) run.out += "would send queued " + shownEvent(q.event) + "\n";
    }
    if (plan.removeQueued) {
      run.out += "would remove " + plan.removed + "\n";
    } else if (!plan.said.empty()) {
      run.out += "would send " + plan.said + "\n";
    } else if (!plan.events.empty()) {
      const Outgoing& e = plan.events.front();
      run.out += "would send " + shownTag(e.event.name) +
                 (e.withTime ? " at " + times[0].text : " now (the service's clock)") + "\n";
    }
    return run;
  }

  if (plan.removeQueued) {
    queue.events().erase(queue.events().begin() + static_cast<std::ptrdiff_t>(plan.removeIndex));
    if (auto why = queue.save()) {
      delivery.err += kPrefix + std::string("cannot write the queue: ") + *why + "\n";
      return {kExitNotRecorded, delivery.out, delivery.err};
    }
    delivery.out += "removed " + plan.removed + "\n";
  }
  std::vector<bool> recorded;
  // For --flush and for a removal the list is empty, so recorded comes back empty and neither
  // "sent" line is added.
  delivery.send(plan.events, recorded);
  // send goes in order and records nothing after the first failure, so a recorded last event means
  // that the whole plan went through. If only the first of two did, that one alone is named. A
  // plain event has no text here and succeeds silently.
  if (!plan.said.empty() && !recorded.empty() && recorded.back()) {
    delivery.out += "sent " + plan.said + "\n";
  } else if (!plan.said.empty() && !recorded.empty() && recorded.front()) {
    delivery.out += "sent " + shownEvent(plan.events.front().event) + "\n";
  }
  if (o.flush && delivery.waiting() == 0 && delivery.out.empty() && delivery.err.empty()) {
    delivery.out += "nothing waits in the queue\n";
  }
  delivery.finish();
  return {delivery.status(), delivery.out, delivery.err};
}

}  // namespace lomvar::event
