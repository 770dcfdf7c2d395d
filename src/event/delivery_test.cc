// The offline queue, case by case, through whole runs of the client against the real service in
// this process (an ephemeral loopback port): a first call meets a service that is down, answers
// 5xx, or loses the answer (with or without storing the event first); the next call sends what
// waits, and the event log shows what arrived and how often. Then two clients that flush at once,
// and an undo of what waits in the queue.
#include "event/delivery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "event/client.h"
#include "event/command_line.h"
#include "event/local_time.h"
#include "support/http_client.h"
#include "support/support.h"

namespace lomvar::event {
namespace {

// What the service's stand-in does with each event: answers as scripted, after handing the event
// to the real service when `stores` is set.
class ScriptedTransport : public Transport {
 public:
  ScriptedTransport(SendOutcome outcome, Transport* stores = nullptr)
      : outcome_(std::move(outcome)), stores_(stores) {}
  SendOutcome send(std::string_view name, const std::optional<std::string>& time) override {
    ++sends;
    if (stores_ != nullptr) stores_->send(name, time);
    if (!first.empty()) {
      SendOutcome o = std::move(first.front());
      first.erase(first.begin());
      return o;
    }
    return outcome_;
  }
  int sends = 0;
  std::vector<SendOutcome> first;  // the answers to the first sends, before outcome_

 private:
  SendOutcome outcome_;
  Transport* stores_;
};

SendOutcome outcome(SendOutcome::Kind kind, int status = 0, std::string why = "") {
  SendOutcome o;
  o.kind = kind;
  o.status = status;
  o.why = std::move(why);
  if (status >= 500) o.body = "Service Unavailable\n";
  return o;
}

// A real service with an event log of its own, a state directory for the queue, and runs of
// the client against them.
class World {
 public:
  std::string url() const { return "http://127.0.0.1:" + std::to_string(server.port()); }
  std::string queuePath() const { return dir.file("state/lomvar/queue"); }
  std::string log() const { return testing::readFile(server.eventlogPath()); }

  // One run of the client with args, through transport (the real service when null).
  ClientRun run(const std::vector<std::string>& args, Transport* transport = nullptr,
                bool withEventlog = true) {
    std::vector<std::string> argv{"lomvar-event", "-u", url()};
    argv.insert(argv.end(), args.begin(), args.end());
    const ParsedClientLine cl = parseClientLine(argv, nullptr);
    EXPECT_EQ(cl.outcome, ParsedClientLine::Outcome::run) << cl.text;
    ClientSetup setup;
    setup.time.now = testing::at("2026-12-20T12:00:00+01:00");
    setup.time.zone = date::locate_zone("Europe/Berlin");
    setup.queuePath = queuePath();
    if (withEventlog) setup.envEventlog = server.eventlogPath();
    setup.transport = transport != nullptr ? transport : &http;
    return runClient(cl.options, setup);
  }

  // text with URL and QUEUE in place of this world's.
  std::string texts(std::string s) const {
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"URL", url()}, {"QUEUE", queuePath()}}) {
      for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at)) {
        s.replace(at, from.size(), to);
        at += to.size();
      }
    }
    return s;
  }

  testing::TempDir dir;
  testing::TestServer server;
  HttpTransport http{ServiceUrl{"127.0.0.1", std::to_string(server.port()), ""}};
};

TEST(QueueTest, WhatCouldNotBeDeliveredWaitsAndTheNextCallSendsItFirst) {
  const std::string coding = "2026-12-18T09:00:00+01:00;coding\r\n";
  const std::string lunch = "2026-12-18T12:00:00+01:00;lunch\r\n";
  // What a lost answer says after its first line's cause, and what it leaves in the queue.
  const std::string mayBeQueued =
      ": the event may be recorded or not (the service closes the connection when it cannot "
      "write its event log)\n"
      "lomvar-event: queued \"coding\" at 2026-12-18T09:00:00+01:00 in QUEUE (it is sent again "
      "unless the event log shows that it arrived)\n";
  const std::string sentQueued =
      R"({"url":"URL","time":"2026-12-18T09:00:00+01:00","name":"coding","sent":true})";
  const struct {
    const char* what;
    SendOutcome first;
    bool stores;        // the service stored the event before the answer was lost
    bool withEventlog;  // the second call has the event log to look in
    std::string firstErr;
    std::string queued;  // the queue's line after the first call
    std::string secondOut;
    std::string logAfter;
  } cases[] = {
      {"down", outcome(SendOutcome::Kind::unreachable, 0, "connect: Connection refused"), false,
       true,
       "lomvar-event: cannot reach the service at URL: connect: Connection refused\n"
       "lomvar-event: queued \"coding\" at 2026-12-18T09:00:00+01:00 in QUEUE\n",
       R"({"url":"URL","time":"2026-12-18T09:00:00+01:00","name":"coding"})",
       "sent queued \"coding\" at 2026-12-18T09:00:00+01:00\n", coding + lunch},
      {"5xx", outcome(SendOutcome::Kind::serverError, 503), false, true,
       "lomvar-event: the service at URL answered HTTP 503: Service Unavailable\n"
       "lomvar-event: queued \"coding\" at 2026-12-18T09:00:00+01:00 in QUEUE\n",
       R"({"url":"URL","time":"2026-12-18T09:00:00+01:00","name":"coding"})",
       "sent queued \"coding\" at 2026-12-18T09:00:00+01:00\n", coding + lunch},
      {"a lost answer, the event not stored: sent again", outcome(SendOutcome::Kind::noAnswer),
       false, true,
       "lomvar-event: the service at URL closed the connection without an answer" + mayBeQueued,
       sentQueued, "sent queued \"coding\" at 2026-12-18T09:00:00+01:00\n", coding + lunch},
      {"a lost answer, the event stored: the event log shows it, not sent again",
       outcome(SendOutcome::Kind::noAnswer, 0, "read: Connection reset by peer"), true, true,
       "lomvar-event: the service at URL gave no answer (read: Connection reset by peer)" +
           mayBeQueued,
       sentQueued,
       "queued \"coding\" at 2026-12-18T09:00:00+01:00 is in the event log: not sent again\n",
       coding + lunch},
      {"a lost answer, the event stored, no event log to look in: a duplicate",
       outcome(SendOutcome::Kind::noAnswer, 0, "read: Connection reset by peer"), true, false,
       "lomvar-event: the service at URL gave no answer (read: Connection reset by peer)" +
           mayBeQueued,
       sentQueued, "sent queued \"coding\" at 2026-12-18T09:00:00+01:00\n",
       coding + coding + lunch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    ScriptedTransport first(c.first, c.stores ? &w.http : nullptr);
    const ClientRun one = w.run({"coding", "2026-12-18 09:00"}, &first, c.withEventlog);
    EXPECT_EQ(one.status, kExitQueued);
    EXPECT_EQ(one.out, "");
    EXPECT_EQ(one.err, w.texts(c.firstErr) + "lomvar-event: 1 event waits in " + w.queuePath() +
                           "; the next call sends it first, or lomvar-event --flush\n");
    const std::string queued = w.texts(c.queued);
    EXPECT_EQ(testing::readFile(w.queuePath()).substr(0, queued.size()), queued);
    const ClientRun two = w.run({"lunch", "2026-12-18 12:00"}, nullptr, c.withEventlog);
    EXPECT_EQ(two.status, kExitRecorded) << two.err;
    EXPECT_EQ(two.err, "");
    EXPECT_EQ(two.out, c.secondOut);
    EXPECT_EQ(w.log(), c.logAfter);
    EXPECT_EQ(testing::readFile(w.queuePath()), "");
  }
}

// Two clients flush the same queue at once: the lock lets one send everything, and the other
// finds nothing left; each event reaches the event log once, in the order it was queued.
TEST(QueueTest, TwoClientsFlushingAtOnceSendEachQueuedEventOnce) {
  World w;
  ScriptedTransport down(outcome(SendOutcome::Kind::unreachable, 0, "connect: refused"));
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    const std::string time =
        "2026-12-18T09:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00+01:00";
    ASSERT_EQ(w.run({"t" + std::to_string(i), time}, &down).status, kExitQueued);
    expected += time + ";t" + std::to_string(i) + "\r\n";
  }
  ClientRun runs[2];
  {
    std::atomic<int> ready{0};
    std::thread threads[2];
    for (int k = 0; k < 2; ++k) {
      threads[k] = std::thread([&, k] {
        HttpTransport own(ServiceUrl{"127.0.0.1", std::to_string(w.server.port()), ""});
        ++ready;
        while (ready < 2) std::this_thread::yield();
        runs[k] = w.run({"--flush"}, &own);
      });
    }
    for (auto& t : threads) t.join();
  }
  EXPECT_EQ(w.log(), expected);
  EXPECT_EQ(testing::readFile(w.queuePath()), "");
  int sentBy = 0;
  for (const ClientRun& r : runs) {
    EXPECT_EQ(r.status, kExitRecorded);
    EXPECT_EQ(r.err, "");
    if (r.out == "nothing waits in the queue\n") continue;
    EXPECT_EQ(testing::lines(r.out).size(), 40u);
    ++sentBy;
  }
  EXPECT_EQ(sentBy, 1);
}

// --undo sees the queue: an event that waits and was never sent is taken out of it; the one
// before it in the event log is taken back by an undo event, which waits too while the service
// is down, and goes out with its resume on the next call.
TEST(QueueTest, UndoTakesAQueuedEventOutOfTheQueueAndQueuesItsOwnEvents) {
  World w;
  ASSERT_EQ(w.run({"coding", "2026-12-18 09:00"}).status, kExitRecorded);
  ASSERT_EQ(w.run({"lunch", "2026-12-18 12:00"}).status, kExitRecorded);
  ScriptedTransport down(outcome(SendOutcome::Kind::unreachable, 0, "connect: refused"));
  ASSERT_EQ(w.run({"meeting", "2026-12-18 13:00"}, &down).status, kExitQueued);
  const ClientRun dry = w.run({"-n", "--undo"}, &down);
  EXPECT_EQ(dry.out,
            "would send queued \"meeting\" at 2026-12-18T13:00:00+01:00\n"
            "would remove \"meeting\" at 2026-12-18T13:00:00+01:00 from the queue " +
                w.queuePath() + " (it was never sent)\n");
  const ClientRun removed = w.run({"--undo"}, &down);
  EXPECT_EQ(removed.status, kExitRecorded) << removed.err;
  EXPECT_EQ(removed.out, "removed \"meeting\" at 2026-12-18T13:00:00+01:00 from the queue " +
                             w.queuePath() + " (it was never sent)\n");
  EXPECT_EQ(down.sends, 2) << "the flush before it tried once";
  EXPECT_EQ(testing::readFile(w.queuePath()), "");

  const ClientRun undo = w.run({"--undo"}, &down);
  EXPECT_EQ(undo.status, kExitQueued);
  EXPECT_EQ(undo.out, "");
  EXPECT_EQ(undo.err,
            w.texts("lomvar-event: cannot reach the service at URL: connect: refused\n"
                    "lomvar-event: queued \"(undo)\" at 2026-12-18T12:00:00+01:00 in QUEUE\n"
                    "lomvar-event: queued \"coding\" at 2026-12-18T12:00:00+01:00 in QUEUE\n"
                    "lomvar-event: 2 events wait in QUEUE; the next call sends them first, or "
                    "lomvar-event --flush\n"));
  // The undo waits: the next --undo goes one step further back, to coding at 09:00.
  const ClientRun further = w.run({"-n", "--undo"}, &down);
  EXPECT_EQ(further.status, kExitRecorded);
  EXPECT_EQ(testing::lines(further.out).back(),
            "would send \"(undo)\", then '' (a stop) at 2026-12-18T09:00:00+01:00 (in place of "
            "\"coding\", line 1 of " +
                w.server.eventlogPath() + ")");
  const ClientRun flush = w.run({"--flush"});
  EXPECT_EQ(flush.status, kExitRecorded);
  EXPECT_EQ(flush.out,
            "sent queued \"(undo)\" at 2026-12-18T12:00:00+01:00\n"
            "sent queued \"coding\" at 2026-12-18T12:00:00+01:00\n");
  EXPECT_EQ(w.log(),
            "2026-12-18T09:00:00+01:00;coding\r\n2026-12-18T12:00:00+01:00;lunch\r\n"
            "2026-12-18T12:00:00+01:00;(undo)\r\n2026-12-18T12:00:00+01:00;coding\r\n");
}

// An event refused on the way out of the queue is told in the exit status even when what waited
// after it is taken out of the queue by the same call's --undo.
TEST(QueueTest, ARefusalStaysInTheStatusWhenAnUndoEmptiesTheQueue) {
  World w;
  ASSERT_EQ(w.run({"coding", "2026-12-18 09:00"}).status, kExitRecorded);
  ScriptedTransport down(outcome(SendOutcome::Kind::unreachable, 0, "connect: refused"));
  ASSERT_EQ(w.run({"lunch", "2026-12-18 12:00"}, &down).status, kExitQueued);
  ASSERT_EQ(w.run({"meeting", "2026-12-18 13:00"}, &down).status, kExitQueued);
  ScriptedTransport refusesThenDown(outcome(SendOutcome::Kind::unreachable, 0, "connect: refused"));
  refusesThenDown.first.push_back(outcome(SendOutcome::Kind::refused, 400));
  const ClientRun undo = w.run({"--undo"}, &refusesThenDown);
  EXPECT_EQ(undo.status, kExitRefused) << undo.err;
  EXPECT_EQ(undo.out, "removed \"meeting\" at 2026-12-18T13:00:00+01:00 from the queue " +
                          w.queuePath() + " (it was never sent)\n");
  EXPECT_EQ(testing::readFile(w.queuePath()), "");
}

// A lost answer to an undo event, with no event log here to see whether it arrived: a second one
// would take back one event more, so it waits, and so does what comes after it.
TEST(QueueTest, AnUndoEventWhoseAnswerWasLostIsNotSentAgainUnchecked) {
  World w;
  ASSERT_EQ(w.run({"coding", "2026-12-18 09:00"}).status, kExitRecorded);
  ASSERT_EQ(w.run({"lunch", "2026-12-18 12:00"}).status, kExitRecorded);
  ScriptedTransport lost(outcome(SendOutcome::Kind::noAnswer, 0, "read: timed out"), &w.http);
  ASSERT_EQ(w.run({"--undo"}, &lost).status, kExitQueued);
  EXPECT_EQ(lost.sends, 1) << "the resume waits behind the undo event";
  const ClientRun blind = w.run({"--flush"}, nullptr, false);
  EXPECT_EQ(blind.status, kExitQueued);
  const std::string waits =
      "lomvar-event: the queued \"(undo)\" at 2026-12-18T12:00:00+01:00 was sent once without an "
      "answer";
  EXPECT_EQ(blind.err.substr(0, waits.size()), waits);
  const std::string queue = testing::readFile(w.queuePath());
  EXPECT_NE(queue.find(R"q("name":"(undo)","sent":true,"log":[)q"), std::string::npos) << queue;
  const ClientRun seen = w.run({"--flush"});
  EXPECT_EQ(seen.status, kExitRecorded) << seen.err;
  EXPECT_EQ(seen.out,
            "queued \"(undo)\" at 2026-12-18T12:00:00+01:00 is in the event log: not "
            "sent again\nsent queued \"coding\" at 2026-12-18T12:00:00+01:00\n");
  EXPECT_EQ(w.log(),
            "2026-12-18T09:00:00+01:00;coding\r\n2026-12-18T12:00:00+01:00;lunch\r\n"
            "2026-12-18T12:00:00+01:00;(undo)\r\n2026-12-18T12:00:00+01:00;coding\r\n");
}

// A queue line holds any name (a line feed, bytes that are not UTF-8) and comes back the same.
TEST(QueueTest, AQueueLineHoldsAnyNameAndComesBackTheSame) {
  QueuedEvent e;
  e.url = "http://127.0.0.1:8080";
  e.event = Event{"a\nb\xff;\"c\"", testing::at("2026-12-18T09:00:00.5+05:30")};
  e.sent = true;
  e.sentNoTime = true;
  e.mark = LogMark{12, 34, 56};
  const std::string line = queueLine(e);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  QueuedEvent back;
  ASSERT_FALSE(parseQueueLine(line, back));
  EXPECT_EQ(back.url, e.url);
  EXPECT_EQ(back.event.name, e.event.name);
  EXPECT_EQ(timeText(back.event.eventTimestamp), "2026-12-18T09:00:00.5+05:30");
  EXPECT_TRUE(back.sent);
  EXPECT_TRUE(back.sentNoTime);
  EXPECT_EQ(back.mark.inode, 34u);
  EXPECT_EQ(back.mark.size, 56);
  EXPECT_EQ(parseQueueLine("{\"url\":\"x\"}", back).value_or(""), "no url, time or name");
}

}  // namespace
}  // namespace lomvar::event
