#include "http/event_writer.h"

#include <iterator>

namespace lomvar::http {
namespace {

template <class T>
void moveToEnd(std::vector<T>& to, std::vector<T>& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  from.clear();
}

}  // namespace

EventWriter::EventWriter(Tracker& tracker) : tracker_(tracker), thread_([this] { run(); }) {}

EventWriter::~EventWriter() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void EventWriter::takeWaiting(std::vector<Event>& group, Completions& senders) {
  moveToEnd(group, waiting_);
  moveToEnd(senders, senders_);
}

void EventWriter::putBack(std::vector<Event>& group, Completions& senders) {
  moveToEnd(group, waiting_);
  moveToEnd(senders, senders_);
  std::swap(group, waiting_);
  std::swap(senders, senders_);
}

void EventWriter::toWriter() {
  drainer_ = Drainer::writer;
  wake_.notify_one();
}

std::optional<Tracker::Outcome> EventWriter::tryAdd(const Event& e) {
  std::vector<Event> group;
  Completions senders;
  {
    MutexLock lock(mutex_);
    if (drainer_ != Drainer::none) return std::nullopt;  // the drainer stores it with what waits
    drainer_ = Drainer::loop;
    takeWaiting(group, senders);
  }
  // This loop's own event goes last in its first group (it has no sender to resume).
  group.push_back(e);
  std::vector<Tracker::Outcome> outcomes(group.size());
  std::optional<Tracker::Outcome> mine;
  for (int round = 1;; ++round) {
    if (!tracker_.tryAddEvents(group, outcomes, kPatience)) {
      // A report holds the lock: what this loop took goes back to the writer thread, which may
      // wait for it; its own event, when still in hand, is handed over by the caller.
      if (!mine) group.pop_back();
      MutexLock lock(mutex_);
      putBack(group, senders);
      if (waiting_.empty()) {
        drainer_ = Drainer::none;
      } else {
        toWriter();
      }
      return mine;
    }
    if (!mine) {
      mine = std::move(outcomes.back());
      outcomes.pop_back();
    }
    group.clear();
    resumeOnLoops(senders, outcomes);
    MutexLock lock(mutex_);
    if (waiting_.empty()) {
      drainer_ = Drainer::none;
      return mine;
    }
    if (round == kLoopGroups) {
      // Events keep coming: the writer thread goes on with them, this loop with its connections.
      toWriter();
      return mine;
    }
    takeWaiting(group, senders);
    outcomes.assign(group.size(), {});
  }
}

void EventWriter::handOver(Event e, std::unique_ptr<EventCompletion> done) {
  MutexLock lock(mutex_);
  waiting_.push_back(std::move(e));
  senders_.push_back(std::move(done));
  if (drainer_ == Drainer::none) toWriter();
}

void EventWriter::run() {
  std::vector<Event> group;
  Completions senders;
  std::vector<Tracker::Outcome> outcomes;
  for (;;) {
    {
      MutexLock lock(mutex_);
      while (drainer_ != Drainer::writer && !stopping_) mutex_.wait(wake_);
      if (waiting_.empty()) {
        if (drainer_ == Drainer::writer) drainer_ = Drainer::none;
        if (stopping_) return;
        continue;
      }
      // On stopping the loops have stopped: what still waits is stored here.
      drainer_ = Drainer::writer;
      takeWaiting(group, senders);
    }
    outcomes.assign(group.size(), {});
    tracker_.addEvents(group, outcomes);
    group.clear();
    resumeOnLoops(senders, outcomes);
  }
}

}  // namespace lomvar::http
