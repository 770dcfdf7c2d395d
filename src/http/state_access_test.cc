#include "http/state_access.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace lomvar::http
