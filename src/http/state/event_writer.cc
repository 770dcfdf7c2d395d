#include "http/state/event_writer.h"

#include <span>

#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>

namespace lomvar::http {

EventWriter::EventWriter(Tracker& tracker) : tracker_(tracker), thread_([this] { run(); }) {}

EventWriter::~EventWriter() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void EventWriter::handOver(Event e, std::unique_ptr<EventCompletion> done) {
  bool wake;
  {
    MutexLock lock(mutex_);
    waiting_.push_back(std::move(e));
    senders_.push_back(std::move(done));
    wake = asleep_;
    asleep_ = false;  // woken once, however many come before it runs
  }
  if (wake) wake_.notify_one();
}

namespace {

// The events a loop has received in its current turn, and their senders. The turn's end owns
// them; the loop's thread knows its open turn, so that the events that come before the end are
// added to it. A turn whose end never runs (its loop was stopped) is forgotten when it goes.
struct Turn {
  ~Turn();
  std::vector<Event> events;
  Completions senders;
};
thread_local Turn* openTurn = nullptr;
// The number of connections a loop serves (LoopConnection), kept with its io_context, so that it
// lives as long as the loop's sessions do, even when they are destroyed with it. Touched only by
// the thread that runs the loop, and by the one that destroys it once it has stopped.
class LoopConnections final : public boost::asio::execution_context::service {
 public:
  using key_type = LoopConnections;
  static inline boost::asio::execution_context::id id;
  explicit LoopConnections(boost::asio::execution_context& loop) : service(loop) {}
  std::size_t count = 0;

 private:
  void shutdown() override {}
};

std::size_t& connectionsOn(const boost::asio::any_io_executor& loop) {
  return boost::asio::use_service<LoopConnections>(
             boost::asio::query(loop, boost::asio::execution::context))
      .count;
}

Turn::~Turn() {
  if (openTurn == this) openTurn = nullptr;
}

}  // namespace

EventWriter::LoopConnection::LoopConnection(const boost::asio::any_io_executor& loop)
    : count_(connectionsOn(loop)) {
  ++count_;
}

EventWriter::LoopConnection::~LoopConnection() { --count_; }

EventWriter::AloneTry EventWriter::tryAddAlone(const boost::asio::any_io_executor& loop,
                                               const Event& e) {
  if (connectionsOn(loop) != 1 || openTurn != nullptr) return {};
  Tracker::Outcome outcome;
  if (!tracker_.tryAddEvents(std::span(&e, 1), std::span(&outcome, 1), kPatience)) {
    return {true, std::nullopt};
  }
  return {true, std::move(outcome)};
}

void EventWriter::addInTurn(const boost::asio::any_io_executor& loop, Event e,
                            std::unique_ptr<EventCompletion> done) {
  if (openTurn == nullptr) {
    auto turn = std::make_shared<Turn>();
    openTurn = turn.get();
    boost::asio::post(loop, [this, turn] {
      openTurn = nullptr;
      endTurn(turn->events, turn->senders);
    });
  }
  openTurn->events.push_back(std::move(e));
  openTurn->senders.push_back(std::move(done));
}

void EventWriter::endTurn(std::vector<Event>& events, Completions& senders) {
  std::vector<Tracker::Outcome> outcomes(events.size());
  if (tracker_.tryAddEvents(events, outcomes, kPatience)) {
    for (std::size_t i = 0; i < senders.size(); ++i) senders[i]->complete(std::move(outcomes[i]));
    return;
  }
  handOverGroup(events, senders);
}

void EventWriter::handOverGroup(std::vector<Event>& events, Completions& senders) {
  bool wake;
  {
    MutexLock lock(mutex_);
    for (std::size_t i = 0; i < events.size(); ++i) {
      waiting_.push_back(std::move(events[i]));
      senders_.push_back(std::move(senders[i]));
    }
    wake = asleep_;
    asleep_ = false;
  }
  if (wake) wake_.notify_one();
}

void EventWriter::run() {
  std::vector<Event> group;
  Completions senders;
  std::vector<Tracker::Outcome> outcomes;
  for (;;) {
    {
      MutexLock lock(mutex_);
      while (waiting_.empty() && !stopping_) {
        asleep_ = true;
        mutex_.wait(wake_);
      }
      asleep_ = false;
      // On stopping, what still waits is stored first.
      if (waiting_.empty()) return;
      std::swap(group, waiting_);
      std::swap(senders, senders_);
    }
    outcomes.assign(group.size(), {});
    tracker_.addEvents(group, outcomes, kWriterPatience);
    group.clear();
    resumeOnLoops(senders, outcomes);
  }
}

}  // namespace lomvar::http
