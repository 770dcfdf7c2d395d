#include "http/state/state_access.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "log/log.h"
#include "support/http_client.h"
#include "support/http_texts.h"
#include "support/lock_holder.h"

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

// A summary page of many tags takes long to make: its loop goes on serving its other
// connections meanwhile, and an event is stored while the page's text is still being made.
TEST(StateAccessTest, ABigSummaryPageLeavesItsLoopAndTheEventsFree) {
  testing::LogCapture log;
  testing::TestServer server(1);
  {
    // 200,000 tags, each credited a second; their debug lines go nowhere.
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int previous = log::setOutputFd(devNull);
    server.tracker().update([](State& s) {
      Instant t = now();
      for (int i = 0; i < 200000; ++i) {
        s.handleEvent({"tag" + std::to_string(i), t});
        t = addNanos(t, 1'000'000'000);
      }
      s.handleEvent({"", t});
    });
    log::setOutputFd(previous);
    ::close(devNull);
  }
  RawClient page(server.port());
  page.send(get("/"));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the loop has taken it up

  const testing::RawResponse moved = testing::exchange(server.port(), get("//x"));
  EXPECT_EQ(moved.head.substr(0, 30), "HTTP/1.1 301 Moved Permanently");
  const testing::RawResponse event = testing::exchange(server.port(), get("/event?name=x"));
  EXPECT_EQ(event.head.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_FALSE(page.answerWaiting()) << "the redirect and the event wait for the page";

  const testing::RawResponse answer = page.read();
  EXPECT_EQ(answer.body.substr(0, 35), "<h1>Lomvar</h1><h3>Today</h3>tag0: ");
}

}  // namespace
}  // namespace lomvar::http
