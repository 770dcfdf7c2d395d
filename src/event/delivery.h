// Delivering events to the service through the offline queue (queue.h). A call first sends what
// waits in the queue for its service, oldest first, and then its own events, in order; from the
// first event that cannot be delivered on (the service cannot be reached, answers 5xx, or gives
// no answer), that event and every one after it wait in the queue, so that the service gets them
// in the order they were meant. The rules:
//   - an event answered 200 leaves the queue and is never sent again;
//   - an event refused (an answer below 500 other than 200) is dropped: it would be refused again;
//   - an event whose answer was lost (sent, no answer) waits marked as sent, with the size of the
//     event log at the time. Before it is sent again the event log is read from there on: a line
//     of its name (and of its time, when it was sent with one) means that it arrived, and it
//     leaves the queue unsent. Otherwise, or when there is no event log here to look in, it is
//     sent again: a duplicate at the same instant changes no total in time order. An undo event
//     is the exception, since a second one takes back one event more: without an event log to
//     look in, it waits in the queue, and so does everything after it.
// Not thread-safe; the Queue's lock keeps other clients out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "event/queue.h"
#include "event/sender.h"
#include "tracking/state.h"

namespace lomvar::event {

// Exit statuses of the client.
inline constexpr int kExitRecorded = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNotRecorded = 3;  // neither recorded nor queued
inline constexpr int kExitQueued = 4;

// One event this call sends.
struct Outgoing {
  Event event;           // its name, and the time it is meant for
  bool withTime = true;  // false: sent without a time, so that the service's clock gives it one
};

// The event log in which to look for events whose answer was lost. Nothing: there is none here.
class EventLogWatch {
 public:
  explicit EventLogWatch(std::optional<std::string> path) : path_(std::move(path)) {}
  // Where the event log ends now (size -1: no event log).
  LogMark mark() const;
  // Whether the event log holds e after e.mark: nothing when there is no event log to look in.
  std::optional<bool> holds(const QueuedEvent& e) const;

 private:
  std::optional<std::string> path_;
};

// A tag as the messages show it: in double quotes, or '' (a stop) for the empty name.
std::string shownTag(const std::string& tag);
// An event as the messages show it: its tag at its time as sent.
std::string shownEvent(const Event& e);

class Delivery {
 public:
  // url: the service as given (for messages and the queue's entries); queue: locked or not yet
  // (a queue is opened, with create, when an event must wait and none is locked); queuePath:
  // nothing when there is no place for a queue.
  Delivery(std::string url, Transport& transport, const EventLogWatch& log,
           std::optional<std::string> queuePath, Queue& queue)
      : url_(std::move(url)),
        transport_(transport),
        log_(log),
        queuePath_(std::move(queuePath)),
        queue_(queue) {}

  // Sends the queued events of this service, oldest first. False when one could not be
  // delivered (it and the later ones still wait).
  bool flush();
  // Sends fresh after whatever still waits: each that cannot be delivered waits in the queue,
  // and every one after it too. Each that was recorded is marked in recorded (same order).
  void send(const std::vector<Outgoing>& fresh, std::vector<bool>& recorded);

  // How many events of this service wait in the queue.
  std::size_t waiting() const;
  // Ends the delivery: the line that tells how many wait, when any do.
  void finish();

  // The exit status: kExitRecorded, kExitRefused, kExitNotRecorded or kExitQueued.
  int status() const;
  std::string out, err;

 private:
  // Sends one event; false when it must wait (then the failure is told once).
  SendOutcome sendOne(const Event& e, bool withTime, LogMark& mark);
  void tellFailure(const SendOutcome& o);
  bool enqueue(QueuedEvent e);
  bool save();
  void raise(int status);

  std::string url_;
  Transport& transport_;
  const EventLogWatch& log_;
  std::optional<std::string> queuePath_;
  Queue& queue_;
  bool stopped_ = false;  // an event could not be delivered: the later ones wait
  bool toldFailure_ = false;
  int status_ = kExitRecorded;  // recorded, refused or not recorded; never kExitQueued
  bool queued_ = false;         // this call put an event in the queue
};

}  // namespace lomvar::event
