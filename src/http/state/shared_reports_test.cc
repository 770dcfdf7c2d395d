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

#include "support/support.h"
#include "tracking/log_sink.h"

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

}  // namespace
}  // namespace lomvar::http
