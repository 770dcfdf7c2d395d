#include "http/state/state_access.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "log/log.h"
#include "support/http_client.h"
#include "support/http_texts.h"
#include "support/lock_holder.h"
#include "time/instant.h"

namespace lomvar::http {
namespace {

using testing::get;
using testing::RawClient;

// With one event loop for every connection: an event that waits for the state lock, and a
// report that waits behind it, leave the loop free for the other connections.
TEST(StateAccessTest, WaitsForTheStateLockDoNotHoldUpTheLoop) {
  testing::LogCapture log;
  testing::TestServer server(1);
  testing::LockHolder reader(server.tracker());

  RawClient event(server.port());
  event.send(get("/event?name=x"));
  ASSERT_TRUE(testing::writerWaits(server.tracker()));
  RawClient report(server.port());
  report.send(get("/tags"));

  // Answered while both wait: a redirect needs no state.
  const testing::RawResponse moved = testing::exchange(server.port(), get("//x"));
  EXPECT_EQ(moved.head.substr(0, 30), "HTTP/1.1 301 Moved Permanently");
  EXPECT_EQ(testing::readFile(server.eventlogPath()), "") << "the event still waits";

  reader.release();
  EXPECT_EQ(event.read().head.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(report.read().body, "null");
  EXPECT_EQ(testing::lines(testing::readFile(server.eventlogPath())).size(), 1u);
}

// A clock for the summary page below: the first thread to read it once it is armed is the
// page's (the reader thread); that thread's readings are counted, and it is held at the first
// and at the last reading. Every other thread reads the system clock.
namespace pageclock {
constexpr int kTags = 20000;
constexpr long kReadings = 9L * kTags;  // one for each tag's today, eight for its last days
std::atomic<bool> armed{false};
std::atomic<std::thread::id> page{};
std::atomic<long> readings{0};
std::atomic<bool> started{false}, eventSent{false}, eventAnswered{false};
std::atomic<bool> answeredBeforeTheLast{false};

// Waits (a bounded while) until flag is set.
bool waitFor(const std::atomic<bool>& flag) {
  for (int i = 0; i < 1000 && !flag.load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return flag.load();
}

Instant read() {
  std::thread::id none{};
  if (!armed.load() || (!page.compare_exchange_strong(none, std::this_thread::get_id()) &&
                        none != std::this_thread::get_id())) {
    return systemNow();
  }
  const long n = ++readings;
  if (n == 1) {
    // The event comes while the page's first piece is being taken, and is handed over.
    started.store(true);
    waitFor(eventSent);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  } else if (n == kReadings) {
    answeredBeforeTheLast.store(waitFor(eventAnswered));
  }
  return systemNow();
}
}  // namespace pageclock

// A summary page of many tags takes long: its figures are taken in pieces, and an event that
// comes meanwhile is stored and answered between two of them, long before the last; the page's
// loop goes on serving its other connections meanwhile.
TEST(StateAccessTest, ABigSummaryPageLeavesItsLoopAndTheEventsFree) {
  testing::LogCapture log;
  testing::TestServer server(1);
  {
    // Each tag credited a second, today or yesterday; their debug lines go nowhere.
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int previous = log::setOutputFd(devNull);
    server.tracker().update([](State& s) {
      Instant t = addNanos(now(), -int64_t{pageclock::kTags + 60} * 1'000'000'000);
      for (int i = 0; i < pageclock::kTags; ++i) {
        s.handleEvent({"tag" + std::to_string(i), t});
        t = addNanos(t, 1'000'000'000);
      }
      s.handleEvent({"", t});
    });
    log::setOutputFd(previous);
    ::close(devNull);
  }
  pageclock::armed.store(true);
  setClockForTesting(&pageclock::read);
  RawClient page(server.port());
  page.send(get("/"));
  ASSERT_TRUE(pageclock::waitFor(pageclock::started));

  const testing::RawResponse moved = testing::exchange(server.port(), get("//x"));
  EXPECT_EQ(moved.head.substr(0, 30), "HTTP/1.1 301 Moved Permanently");
  RawClient event(server.port());
  event.send(get("/event?name=x"));
  pageclock::eventSent.store(true);
  EXPECT_EQ(event.read().head.substr(0, 15), "HTTP/1.1 200 OK");
  pageclock::eventAnswered.store(true);

  const testing::RawResponse answer = page.read();
  setClockForTesting(nullptr);
  EXPECT_TRUE(pageclock::answeredBeforeTheLast) << "the event waited for the whole page";
  EXPECT_EQ(pageclock::readings.load(), pageclock::kReadings);
  EXPECT_EQ(answer.body.substr(0, 35), "<h1>Lomvar</h1><h3>Today</h3>tag0: ");
  EXPECT_NE(answer.body.find("tag19999: 1<br>", answer.body.find("Last 7 Days")),
            std::string::npos);
  EXPECT_EQ(testing::lines(testing::readFile(server.eventlogPath())).size(), 1u);
}

}  // namespace
}  // namespace lomvar::http
