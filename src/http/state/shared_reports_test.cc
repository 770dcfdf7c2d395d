#include "http/state/shared_reports.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "log/sink.h"
#include "support/support.h"

namespace lomvar::http {
namespace {

namespace asio = boost::asio;

// A report whose body is the number of its making; a making may run a step of the test first.
std::atomic<int> makings{0};
std::function<void()> duringMaking;
ReportBody countedReport(const State&) {
  const int n = ++makings;
  if (duringMaking) duringMaking();
  return [n] { return "making " + std::to_string(n); };
}
constexpr Route kCounted = {"/counted", &countedReport, false, 0};
constexpr Route kReusable = {"/reusable", &countedReport, false, 0, nullptr, true};

// Requests made from one loop (an io_context with no sockets) that the test runs, with the reader
// thread held until release(), so that every request made before it waits together.
class SharedReportsTest : public ::testing::Test {
 protected:
  SharedReportsTest() : tracker(dir.file("eventlog"), nullLog()) {
    makings = 0;
    duringMaking = nullptr;
    asio::post(reader, [this] { held.get_future().wait(); });
  }
  ~SharedReportsTest() override {
    duringMaking = nullptr;
    reader.join();
  }

  // A request for kCounted; its body lands in bodies[i].
  void request(std::size_t i) {
    reports.asyncMake(kCounted, asio::bind_executor(loop, [this, i](auto body) {
                        if (bodies.size() <= i) bodies.resize(i + 1);
                        bodies[i] = *body;
                      }));
  }
  void release() { held.set_value(); }

  testing::TempDir dir;
  Tracker tracker;
  asio::io_context loop;
  asio::thread_pool reader{1};
  std::promise<void> held;
  SharedReports reports{tracker, reader};
  std::vector<std::string> bodies;
};

TEST_F(SharedReportsTest, RequestsThatWaitTogetherShareOneMaking) {
  for (std::size_t i = 0; i < 3; ++i) request(i);
  release();
  while (bodies.size() < 3 || bodies[2].empty()) loop.run_one();
  EXPECT_EQ(makings.load(), 1);
  EXPECT_EQ(bodies, (std::vector<std::string>{"making 1", "making 1", "making 1"}));
}

// A request that comes while a making is under way gets the next one: its figures are taken
// after it came.
TEST_F(SharedReportsTest, ARequestDuringAMakingWaitsForTheNext) {
  request(0);
  duringMaking = [this] {
    duringMaking = nullptr;
    request(1);
    request(2);
  };
  release();
  while (bodies.size() < 3 || bodies[0].empty() || bodies[1].empty() || bodies[2].empty()) {
    loop.run_one();
  }
  EXPECT_EQ(makings.load(), 2);
  EXPECT_EQ(bodies, (std::vector<std::string>{"making 1", "making 2", "making 2"}));
}

// The requests of one making get the same bytes, not a copy each: the body is held once however
// many wait for it, and it goes when the last of them has let it go.
TEST_F(SharedReportsTest, RequestsOfOneMakingShareOneBody) {
  constexpr int kRequests = 5;
  std::vector<std::shared_ptr<const std::string>> got;
  for (int i = 0; i < kRequests; ++i) {
    reports.asyncMake(kCounted, asio::bind_executor(loop, [&](auto body) { got.push_back(body); }));
  }
  release();
  while (got.size() < kRequests) loop.run_one();
  EXPECT_EQ(makings.load(), 1);
  for (const auto& body : got) EXPECT_EQ(body.get(), got[0].get()) << "the same bytes";
  EXPECT_EQ(got[0].use_count(), kRequests) << "held by the answers alone";
  EXPECT_EQ(*got[0], "making 1");
  const std::weak_ptr<const std::string> body = got[0];
  got.resize(1);
  EXPECT_FALSE(body.expired());
  got.clear();
  EXPECT_TRUE(body.expired()) << "given back when the last answer goes";
}

// A reusable report's last body goes to a request that comes after it was made, as long as an
// answer still holds it and no event has been handled since: it shows the same state. Otherwise a
// new one is made.
TEST_F(SharedReportsTest, ABodyIsReusedWhileItIsHeldAndNoEventCame) {
  release();
  const auto take = [&](const Route& route) {
    std::shared_ptr<const std::string> got;
    loop.restart();
    reports.asyncMake(route, asio::bind_executor(loop, [&](auto body) { got = body; }));
    while (!got) loop.run_one();
    return got;
  };
  const auto get = [&] { return take(kReusable); };
  auto first = get();
  EXPECT_EQ(get(), first) << "held, and nothing handled since";
  EXPECT_EQ(makings.load(), 1);
  tracker.update([](State& s) { s.handleEvent({"a", testing::at("2022-01-05T10:00:00Z")}); });
  auto second = get();
  EXPECT_NE(second, first) << "an event was handled meanwhile";
  EXPECT_EQ(*second, "making 2");
  first.reset();
  second.reset();
  EXPECT_EQ(*get(), "making 3") << "no answer held it any more";
  // A report that is not reusable is made for each request that comes after a making.
  const auto held = take(kCounted);
  EXPECT_EQ(*take(kCounted), "making 5");
}

// An answer made from a shared body sends those bytes: the Response holds the reference, and its
// body is not copied.
TEST(SharedBodyTest, AResponseHoldsTheSharedBytes) {
  const auto bytes = std::make_shared<const std::string>(3000, 'x');
  const Response a{200, bytes}, b{200, bytes};
  EXPECT_EQ(a.bytes().data(), bytes->data());
  EXPECT_EQ(b.bytes().data(), bytes->data());
  EXPECT_TRUE(a.body.empty());
  EXPECT_EQ(bytes.use_count(), 3);
  EXPECT_EQ(Response(200, "own").bytes(), "own");
}

}  // namespace
}  // namespace lomvar::http
