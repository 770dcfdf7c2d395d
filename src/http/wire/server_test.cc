/*
 * Tests the listener in process over loopback sockets: how it behaves when descriptors run out,
 * when its port is taken, and how many event loops it starts. The first two tests go through a
 * TestServer, and the last builds Server objects directly without running them. Two tests change
 * process state, the descriptor limit and the CPU mask, so each saves the original first and puts
 * it back before checking its results.
 */
#include "http/wire/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "support/http_client.h"
#include "support/log_lines.h"

namespace lomvar::http {
namespace {

using testing::withoutDate;
using tcp = boost::asio::ip::tcp;

TEST(ServerTest, RunningOutOfDescriptorsPausesAcceptingAndRecovers) {
  testing::LogCapture log;
  testing::TestServer server;
  const std::string port = std::to_string(server.port());

  // The client's socket exists before the limit drops to the descriptors in use, so the server
  // alone runs short: its accept fails until the limit is back.
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  // dup returns the lowest free descriptor number, and a soft limit of that number leaves no room
  // for a new one: with 0 to 11 open it gives 12, and under a limit of 12 only the taken numbers 0
  // to 11 are allowed.
  const int lowestFree = ::dup(0);
  ::close(lowestFree);
  rlimit tight = original;
  tight.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(server.port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The kernel completes the handshake from the listen queue, so this returns although the server
  // cannot accept yet. The result is checked only after the limit is restored, since a failing
  // ASSERT leaves the test at once.
  const int connected = ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // Three failures, 5, 10 and 20 ms apart, then room again.
  for (int i = 0; i < 500 && testing::lines(log.text()).size() < 3; ++i) {
    // Polls for at most 500 × 10 ms, about 5 seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
  ASSERT_EQ(connected, 0);
  const std::string request = "GET /tags HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::send(client, request.data(), request.size(), 0),
            static_cast<ssize_t>(request.size()));
  std::string answer;
  char buf[4096];
  // The request asks for Connection: close, so recv returns 0 once the answer is complete and the
  // loop ends.
  for (ssize_t n; (n = ::recv(client, buf, sizeof buf, 0)) > 0;) answer.append(buf, n);
  ::close(client);
  EXPECT_EQ(answer.substr(answer.size() - 4), "null") << "answered once accepting resumed";

  const auto logged = testing::lines(log.text());
  ASSERT_GE(logged.size(), 3u) << log.text();
  const std::string prefix = "http: Accept error: accept tcp 127.0.0.1:" + port +
                             ": accept4: too many open files; retrying in ";
  EXPECT_EQ(withoutDate(logged[0]), prefix + "5ms");
  EXPECT_EQ(withoutDate(logged[1]), prefix + "10ms");
  EXPECT_EQ(withoutDate(logged[2]), prefix + "20ms");
}

TEST(ServerTest, ListenerOnATakenPortCannotBeOpened) {
  testing::TestServer server;
  try {
    Server(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), server.port()),
           server.tracker());
    ADD_FAILURE() << "the listener opened";
  } catch (const ListenError& e) {
    EXPECT_STREQ(e.what(), "bind: address already in use");
  }
}

// With no count given, the server runs one loop for each CPU the process may use: under
// `taskset -c 0,1` two, however many the machine has.
TEST(ServerTest, OneLoopForEachCpuOfTheAffinityMask) {
  cpu_set_t original;
  ASSERT_EQ(::sched_getaffinity(0, sizeof original, &original), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &original)) allowed.push_back(cpu);
  }
  // Port 0 lets the system pick a free port for each Server built below.
  const tcp::endpoint anyPort(boost::asio::ip::address_v4::loopback(), 0);
  testing::TempDir dir;
  Tracker tracker(dir.file("eventlog"), nullLog());
  EXPECT_EQ(allowedCpus(), allowed.size());
  EXPECT_EQ(Server(anyPort, tracker).loops(), allowed.size());
  if (allowed.size() < 3) GTEST_SKIP() << "fewer than three CPUs to narrow the mask to";
  cpu_set_t two;
  CPU_ZERO(&two);
  CPU_SET(allowed[0], &two);
  CPU_SET(allowed[1], &two);
  ASSERT_EQ(::sched_setaffinity(0, sizeof two, &two), 0);
  const unsigned narrowed = allowedCpus();
  // The temporary Server is gone by the end of this statement, so only its loop count outlives the
  // narrowed mask.
  const std::size_t loops = Server(anyPort, tracker).loops();
  ASSERT_EQ(::sched_setaffinity(0, sizeof original, &original), 0);
  EXPECT_EQ(narrowed, 2u);
  EXPECT_EQ(loops, 2u);
}

}  // namespace
}  // namespace lomvar::http
