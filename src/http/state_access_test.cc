#include "http/state_access.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "support/http_client.h"
#include "support/http_texts.h"

namespace lomvar::http {
namespace {

using testing::get;
using testing::RawClient;

// Holds the state lock shared, as a long report does, until released.
class SlowReader {
 public:
  explicit SlowReader(Tracker& tracker)
      : thread_([this, &tracker] {
          tracker.read([this](const State&) {
            std::unique_lock lock(mutex_);
            holding_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
          });
        }) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return holding_; });
  }
  ~SlowReader() { release(); }

  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  bool released_ = false;
  std::thread thread_;
};

// Waits until a writer waits for the lock: from then on new readers are turned away.
bool writerWaits(Tracker& tracker) {
  for (int i = 0; i < 100000; ++i) {
    if (!tracker.tryRead([](const State&) { return 0; })) return true;
    std::this_thread::yield();
  }
  return false;
}

// With one event loop for every connection: an event that waits for the state lock, and a
// report that waits behind it, leave the loop free for the other connections.
TEST(StateAccessTest, WaitsForTheStateLockDoNotHoldUpTheLoop) {
  testing::LogCapture log;
  testing::TestServer server(1);
  SlowReader reader(server.tracker());

  RawClient event(server.port());
  event.send(get("/event?name=x"));
  ASSERT_TRUE(writerWaits(server.tracker()));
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

}  // namespace
}  // namespace lomvar::http
