/*
 * Sends events to the service and keeps those that could not be delivered in the queue. flush goes
 * first and works through this URL's waiting entries, oldest first; send then takes the new
 * events, and finish sums up what still waits. The members stopped_, queued_ and status_ tie them
 * together: once a send fails for want of a usable answer, stopped_ makes later events join the
 * queue instead of overtaking it. An event sent without an answer is stored with a mark of the
 * log's state, which lets a later run look for it.
 */
#include "event/delivery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "report/text_width.h"
#include "report/time_order.h"
#include "tracking/replay.h"

namespace lomvar::event {

std::string shownTag(const std::string& tag) {
  return tag.empty() ? "'' (a stop)" : "\"" + report::printable(tag) + "\"";
}

LogMark EventLogWatch::mark() const {
  LogMark m;
  struct stat st {};
  if (path_ && ::stat(path_->c_str(), &st) == 0) {
    m.device = st.st_dev;
    m.inode = st.st_ino;
    m.size = st.st_size;
  }
  return m;
}

// Three answers: true and false say whether the event was found, and nothing means that the log
// could not be looked at, which flush treats differently. With a mark at size 120 and the same
// file now at 180, reading starts at byte 120; if the file has shrunk to 50, it is read from the
// start.
std::optional<bool> EventLogWatch::holds(const QueuedEvent& e) const {
  if (!path_) return std::nullopt;
  // O_NONBLOCK keeps the open from hanging when the path is a FIFO, which the check for a regular
  // file then turns away.
  const int fd = ::open(path_->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  // The same file, grown since: only what came after the mark. Another file: all of it.
  if (e.mark.size >= 0 && st.st_dev == e.mark.device && st.st_ino == e.mark.inode &&
      st.st_size >= e.mark.size) {
    ::lseek(fd, e.mark.size, SEEK_SET);
  }
  bool found = false;
  readEvents(fd, *path_, [&](int64_t, const Event& line) {
    // Whole seconds are compared, so a fraction in the queued time does not prevent a match. An
    // event sent without a time got the service's own, which is unknown here, so its name alone
    // has to do.
    if (line.name == e.event.name &&
        (e.sentNoTime || line.eventTimestamp.unixSeconds == e.event.eventTimestamp.unixSeconds)) {
      found = true;
    }
  });
  ::close(fd);
  return found;
}

void Delivery::raise(int status) {
  // Not recorded overrides whatever was set before; another status is taken only while nothing has
  // gone wrong yet.
  if (status == kExitNotRecorded || status_ == kExitRecorded) status_ = status;
}

int Delivery::status() const {
  // Worst first: not recorded at all, then waiting in the queue, then refused. What this call
  // queued counts while it still waits: an undo may take an event that was never sent out again.
  if (status_ != kExitNotRecorded && queued_ && waiting() > 0) return kExitQueued;
  return status_;
}

std::size_t Delivery::waiting() const {
  std::size_t n = 0;
  for (const QueuedEvent& q : queue_.events()) n += q.url == url_ ? 1 : 0;
  return n;
}

SendOutcome Delivery::sendOne(const Event& e, bool withTime, LogMark& mark) {
  // Taken before the request, so that a line the service writes while handling it lies after the
  // mark. Taken afterwards, the mark could already include that line, and holds would skip it.
  mark = log_.mark();
  return transport_.send(e.name,
                         withTime ? std::optional(timeText(e.eventTimestamp)) : std::nullopt);
}

namespace {

std::string trimmed(std::string body) {
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
  return body;
}

}  // namespace

std::string shownEvent(const Event& e) {
  return shownTag(e.name) + " at " + timeText(e.eventTimestamp);
}

void Delivery::tellFailure(const SendOutcome& o) {
  // Set on each failure, even when the message is held back because one was already told in this
  // run.
  stopped_ = true;
  if (toldFailure_) return;
  toldFailure_ = true;
  switch (o.kind) {
    case SendOutcome::Kind::serverError:
      err += "lomvar-event: the service at " + url_ + " answered HTTP " + std::to_string(o.status) +
             (o.body.empty() ? "" : ": " + trimmed(o.body)) + "\n";
      break;
    case SendOutcome::Kind::noAnswer:
      err += "lomvar-event: the service at " + url_ +
             (o.why.empty() ? " closed the connection without an answer"
                            : " gave no answer (" + o.why + ")") +
             ": the event may be recorded or not (the service closes the connection when it "
             "cannot write its event log)\n";
      break;
    default:
      err += "lomvar-event: cannot reach the service at " + url_ + ": " + o.why + "\n";
      break;
  }
}

bool Delivery::save() {
  if (auto why = queue_.save()) {
    err += "lomvar-event: cannot write the queue: " + *why + "\n";
    raise(kExitNotRecorded);
    return false;
  }
  return true;
}

bool Delivery::enqueue(QueuedEvent e) {
  const std::string what = shownEvent(e.event);
  if (!queue_.locked()) {
    if (!queuePath_) {
      err += "lomvar-event: " + what +
             " is not recorded, and there is no place for a queue (neither XDG_STATE_HOME nor "
             "HOME is set)\n";
      raise(kExitNotRecorded);
      return false;
    }
    if (auto why = Queue::open(*queuePath_, true, queue_)) {
      err += "lomvar-event: " + what + " is not recorded, and cannot be queued: " + *why + "\n";
      raise(kExitNotRecorded);
      return false;
    }
  }
  if (queue_.events().size() >= kMaxQueuedEvents) {
    err += "lomvar-event: " + what + " is not recorded, and the queue " + queue_.path() +
           " is full (" + std::to_string(kMaxQueuedEvents) + " events)\n";
    raise(kExitNotRecorded);
    return false;
  }
  const bool sent = e.sent;
  queue_.events().push_back(std::move(e));
  if (!save()) {
    // Takes the entry out again so that the queue in memory does not count an event that was not
    // written.
    queue_.events().pop_back();
    return false;
  }
  err += "lomvar-event: queued " + what + " in " + queue_.path() +
         (sent ? " (it is sent again unless the event log shows that it arrived)" : "") + "\n";
  queued_ = true;
  return true;
}

bool Delivery::flush() {
  if (!queue_.locked()) return true;
  std::vector<QueuedEvent>& events = queue_.events();
  // The index stays put after an erase, because the next entry slides into its place. q then
  // refers to that next entry, so the text in what is made beforehand.
  for (std::size_t i = 0; i < events.size();) {
    QueuedEvent& q = events[i];
    if (q.url != url_) {
      ++i;
      continue;
    }
    const std::string what = shownEvent(q.event);
    if (q.sent) {
      const std::optional<bool> there = log_.holds(q);
      if (there && *there) {
        out += "queued " + what + " is in the event log: not sent again\n";
        events.erase(events.begin() + static_cast<std::ptrdiff_t>(i));
        if (!save()) return false;
        continue;
      }
      // Other events are sent again when there is no log to look in, but not an undo. Setting
      // stopped_ makes this run's new events line up behind it.
      if (!there && q.event.name == report::kUndoTag) {
        err += "lomvar-event: the queued " + what +
               " was sent once without an answer, and there is no event log here to see "
               "whether it arrived (a second one would take back one event more): it waits in " +
               queue_.path() + " (give the event log with --eventlog)\n";
        stopped_ = true;
        queued_ = true;
        return false;
      }
    }
    LogMark mark;
    // Sent with its stored time, even if it was first meant for "now", since the service's clock
    // has moved on.
    const SendOutcome o = sendOne(q.event, true, mark);
    switch (o.kind) {
      case SendOutcome::Kind::recorded:
        out += "sent queued " + what + "\n";
        events.erase(events.begin() + static_cast<std::ptrdiff_t>(i));
        if (!save()) return false;
        continue;
      case SendOutcome::Kind::refused:
        err += "lomvar-event: the service refused the queued " + what + " (HTTP " +
               std::to_string(o.status) + "): " + trimmed(o.body) + "; it leaves the queue\n";
        raise(kExitRefused);
        events.erase(events.begin() + static_cast<std::ptrdiff_t>(i));
        if (!save()) return false;
        continue;
      case SendOutcome::Kind::noAnswer:
        // Saved at once with the mark of this attempt, so that the next run can look for the event
        // in the log before sending it again. sentNoTime is cleared because this attempt did carry
        // the time.
        q.sent = true;
        q.sentNoTime = false;
        q.mark = mark;
        save();
        break;
      default:
        break;
    }
    tellFailure(o);
    queued_ = true;
    return false;
  }
  return true;
}

void Delivery::send(const std::vector<Outgoing>& fresh, std::vector<bool>& recorded) {
  recorded.assign(fresh.size(), false);
  bool refused = false;  // one was refused, or could not wait in the queue: the rest stay unsent
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    const Outgoing& f = fresh[i];
    QueuedEvent q{url_, f.event, false, false, {}};
    if (refused) {
      err += "lomvar-event: not sent either: " + shownEvent(f.event) + "\n";
      continue;
    }
    // Keeps the order. If the first event of an undo gets no answer, it is queued and stopped_ is
    // set, so the second is queued behind it without being sent. If the first is refused, the
    // second is neither sent nor queued, as it makes sense only after the first.
    if (stopped_ || waiting() > 0) {
      refused = !enqueue(std::move(q));
      continue;
    }
    LogMark mark;
    const SendOutcome o = sendOne(f.event, f.withTime, mark);
    switch (o.kind) {
      case SendOutcome::Kind::recorded:
        recorded[i] = true;
        continue;
      case SendOutcome::Kind::refused:
        err += "lomvar-event: the service refused the event (HTTP " + std::to_string(o.status) +
               "): " + trimmed(o.body) + "\n";
        raise(kExitRefused);
        refused = true;
        continue;
      case SendOutcome::Kind::noAnswer:
        q.sent = true;
        q.sentNoTime = !f.withTime;
        q.mark = mark;
        break;
      default:
        break;
    }
    tellFailure(o);
    // If the event cannot be queued either, the rest are dropped with a message, so that no later
    // one is recorded without it.
    refused = !enqueue(std::move(q));
  }
}

void Delivery::finish() {
  const std::size_t n = waiting();
  // Says nothing when no send was held up in this run, even if entries for this URL remain.
  if (n == 0 || !stopped_) return;
  err += "lomvar-event: " + std::to_string(n) + (n == 1 ? " event waits" : " events wait") +
         " in " + queue_.path() + "; the next call sends " + (n == 1 ? "it" : "them") +
         " first, or lomvar-event --flush\n";
}

}  // namespace lomvar::event
