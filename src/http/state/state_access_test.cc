#include "http/state/state_access.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "closing_step.h"
#include "http/wire/server.h"
#include "log/log.h"
#include "support/http_client.h"
#include "support/http_texts.h"
#include "support/support.h"
#include "time/instant.h"

namespace lomvar::http {
namespace {

using testing::get;
using testing::RawClient;

// A clock for the summary page below: the first thread to read it once it is armed is the
// page's (the reader thread). It is held at the page's first reading until an event has queued,
// and at the first reading of the third piece until that event's answer has come; at the first
// reading of the second piece it notes whether the event's line is in the file by then. Every
// other thread reads the system clock.
namespace pageclock {
constexpr long kPerTag = 9;  // one reading for a tag's today, eight for its last days
constexpr long kTags = 2 * kSummaryTagsPerPiece + 10;
std::atomic<bool> armed{false};
std::atomic<std::thread::id> page{};
std::atomic<long> readings{0};
std::latch* started = nullptr;
std::latch* eventQueued = nullptr;
std::latch* eventAnswered = nullptr;
std::string eventlogPath;
std::atomic<bool> storedBeforeTheSecondPiece{false};

Instant read() {
  std::thread::id none{};
  if (!armed.load() || (!page.compare_exchange_strong(none, std::this_thread::get_id()) &&
                        none != std::this_thread::get_id())) {
    return systemNow();
  }
  const long n = ++readings;
  if (n == 1) {
    started->count_down();
    eventQueued->wait();
  } else if (n == kPerTag * kSummaryTagsPerPiece + 1) {
    storedBeforeTheSecondPiece = testing::lines(testing::readFile(eventlogPath)).size() == 1;
  } else if (n == 2 * kPerTag * kSummaryTagsPerPiece + 1) {
    eventAnswered->wait();
  }
  return systemNow();
}
}  // namespace pageclock

// A summary page of many tags is made on the reader thread, its figures taken in pieces: its
// loop goes on serving other connections meanwhile, and an event that comes during a piece is
// stored before the next piece, and answered long before the page's last one.
TEST(StateAccessTest, ABigSummaryPageHoldsAnEventBackByOnePieceAtMost) {
  testing::LogCapture log;
  testing::TestServer server(1);
  server.tracker().update([](State& s) {
    // Each tag credited a second, today.
    Instant t = addNanos(now(), -int64_t{pageclock::kTags + 60} * 1'000'000'000);
    for (int i = 0; i < pageclock::kTags; ++i) {
      s.handleEvent({"tag" + std::to_string(i), t});
      t = addNanos(t, 1'000'000'000);
    }
    s.handleEvent({"", t});
  });
  std::latch started{1}, eventQueued{1}, eventAnswered{1};
  pageclock::started = &started;
  pageclock::eventQueued = &eventQueued;
  pageclock::eventAnswered = &eventAnswered;
  pageclock::eventlogPath = server.eventlogPath();
  server.tracker().setQueuedHookForTesting([&](std::size_t) {
    static std::atomic<bool> first{true};
    if (first.exchange(false)) eventQueued.count_down();
  });
  pageclock::armed.store(true);
  setClockForTesting(&pageclock::read);
  RawClient page(server.port());
  page.send(get("/"));
  started.wait();

  // The page's only loop is free while its first piece is taken.
  const testing::RawResponse moved = testing::exchange(server.port(), get("//x"));
  EXPECT_EQ(moved.head.substr(0, 30), "HTTP/1.1 301 Moved Permanently");
  RawClient event(server.port());
  event.send(get("/event?name=x"));
  EXPECT_EQ(event.read().head.substr(0, 15), "HTTP/1.1 200 OK");
  eventAnswered.count_down();

  page.setPatience(std::chrono::seconds(60));
  const testing::RawResponse answer = page.read();
  setClockForTesting(nullptr);
  server.tracker().setQueuedHookForTesting(nullptr);
  EXPECT_TRUE(pageclock::storedBeforeTheSecondPiece) << "the event waited for more than a piece";
  EXPECT_EQ(pageclock::readings.load(), pageclock::kPerTag * pageclock::kTags);
  EXPECT_EQ(answer.body.substr(0, 35), "<h1>Lomvar</h1><h3>Today</h3>tag0: ");
  EXPECT_NE(answer.body.find("tag8201: 1<br>", answer.body.find("Last 7 Days")), std::string::npos);
  EXPECT_EQ(testing::lines(testing::readFile(server.eventlogPath())).size(), 1u);
}

// The service stops (the listener fails) while both its loops wait to store events: the stop
// waits for them, each is stored whole, and the closing event comes after them in the file.
TEST(StateAccessTest, AStopWithEventsQueuedStoresThemBeforeTheClosingEvent) {
  testing::LogCapture log;
  testing::TempDir dir;
  Tracker tracker(dir.file("eventlog"), stderrLog());
  Server server(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0), tracker,
                2);
  std::thread serving([&] { server.run(); });
  std::latch first{1}, second{1};
  tracker.setQueuedHookForTesting(
      [&](std::size_t length) { (length == 1 ? first : second).count_down(); });
  std::latch holding{1}, release{1};
  std::thread report([&] {
    tracker.read([&](const State&) {
      holding.count_down();
      release.wait();
    });
  });
  holding.wait();
  // One connection on each loop (they take turns), each served once before its event.
  RawClient a(server.port()), b(server.port());
  for (RawClient* c : {&a, &b}) {
    c->send(get("//x"));
    EXPECT_EQ(c->read().head.substr(0, 12), "HTTP/1.1 301");
  }
  a.send(get("/event?name=a&time=2022-01-05T10:00:00Z"));
  first.wait();
  b.send(get("/event?name=b&time=2022-01-05T10:01:00Z"));
  second.wait();
  server.stop();
  release.count_down();
  report.join();
  serving.join();
  tracker.setQueuedHookForTesting(nullptr);
  testing::PinnedClock clock(testing::at("2022-01-05T10:03:00Z"));
  addClosingEvent(tracker);
  EXPECT_EQ(testing::readFile(tracker.eventlogPath()),
            "2022-01-05T10:00:00Z;a\r\n2022-01-05T10:01:00Z;b\r\n2022-01-05T10:03:00Z;Nothing\r\n");
  EXPECT_EQ(testing::dumpTable(tracker), "a/05.01.22=60 b/05.01.22=120");
}

// An event's time is read when its request is read, before it waits for the state lock: an event
// that waits behind a report keeps the time it came at.
TEST(StateAccessTest, AnEventKeepsTheTimeItCameAtWhileItWaits) {
  testing::LogCapture log;
  testing::TestServer server(1);
  testing::PinnedClock clock(testing::at("2022-01-05T10:00:00+01:00"));
  std::latch queued{1};
  server.tracker().setQueuedHookForTesting([&](std::size_t) { queued.count_down(); });
  {
    std::latch holding{1}, release{1};
    std::thread report([&] {
      server.tracker().read([&](const State&) {
        holding.count_down();
        release.wait();
      });
    });
    holding.wait();
    RawClient event(server.port());
    event.send(get("/event?name=x"));
    queued.wait();
    clock.set(testing::at("2022-01-05T10:30:00+01:00"));
    release.count_down();
    report.join();
    EXPECT_EQ(event.read().head.substr(0, 15), "HTTP/1.1 200 OK");
  }
  server.tracker().setQueuedHookForTesting(nullptr);
  EXPECT_EQ(testing::readFile(server.eventlogPath()), "2022-01-05T10:00:00+01:00;x\r\n");
}

// A loop never waits for a client: while a client leaves a long answer unread (its receive
// buffer full), events on other connections of the same loop are stored and answered.
TEST(StateAccessTest, AClientThatReadsNothingHoldsUpNoEvent) {
  testing::LogCapture log;
  testing::TestServer server(1);
  {
    // A body of about 2 MB; the debug lines of the filling go nowhere.
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int previous = log::setOutputFd(devNull);
    server.tracker().update([](State& s) {
      Instant t = testing::at("2022-01-05T10:00:00+01:00");
      for (int i = 0; i < 60000; ++i) {
        s.handleEvent({"tag" + std::to_string(i), t});
        t = addNanos(t, 1'000'000'000);
      }
    });
    log::setOutputFd(previous);
    ::close(devNull);
  }
  const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int small = 4096;
  ASSERT_EQ(::setsockopt(silent, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(server.port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string request = get("/state");
  ASSERT_EQ(::send(silent, request.data(), request.size(), 0),
            static_cast<ssize_t>(request.size()));
  char first;
  ASSERT_EQ(::recv(silent, &first, 1, MSG_PEEK), 1) << "the answer has begun";
  for (int i = 0; i < 3; ++i) {
    RawClient event(server.port());
    event.send(get("/event?name=e" + std::to_string(i)));
    EXPECT_EQ(event.read().head.substr(0, 15), "HTTP/1.1 200 OK");
  }
  EXPECT_EQ(testing::lines(testing::readFile(server.eventlogPath())).size(), 3u);
  std::vector<char> waiting(1 << 20);
  const ssize_t got = ::recv(silent, waiting.data(), waiting.size(), MSG_PEEK | MSG_DONTWAIT);
  EXPECT_LT(got, 1 << 20) << "the long answer still waits for its client";
  ::close(silent);
}

}  // namespace
}  // namespace lomvar::http
