// End-to-end tests of the tests' own network (support/network.h): a test process has a loopback
// of its own on which port 8080 is free, so the tests pass while a real service holds port 8080
// outside it; where the tests share the machine's network, they name what holds the port and run
// nothing. LoopbackTakesPort8080 runs before every other end-to-end test (a CTest fixture).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/network.h"
#include "support/process.h"
#include "support/programs.h"
#include "support/support.h"

namespace lomvar {
namespace {

using testing::ChildProcess;

// Whether something accepts a connection on port 8080 of the IPv4 or IPv6 loopback address.
bool connects(int family) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage storage{};
  socklen_t size = 0;
  if (family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    a->sin_port = htons(8080);
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(8080);
    a->sin6_addr = in6addr_loopback;
    size = sizeof *a;
  }
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&storage), size) == 0;
  ::close(fd);
  return ok;
}

TEST(E2ENetworkTest, LoopbackTakesPort8080) {
  SCOPED_TRACE(testing::testNetwork().how);
  EXPECT_EQ(testing::portHolders(8080), "");
  testing::PortHolder port(8080);
  ASSERT_TRUE(port.ok());
  EXPECT_NE(testing::portHolders(8080).find("pid " + std::to_string(::getpid()) + " ("),
            std::string::npos)
      << testing::portHolders(8080);
  EXPECT_TRUE(connects(AF_INET));
  EXPECT_TRUE(connects(AF_INET6));
}

// A service on port 8080 outside the tests' network: this test's own network stands for the
// machine's, and a test process started in it (this binary again, with one test of the service)
// takes a network of its own inside it, or is told what holds the port.
TEST(E2ENetworkTest, TheTestsPassBesideAServiceOnPort8080OrNameIt) {
  if (!testing::testNetwork().own) {
    GTEST_SKIP() << "needs a network of its own to hold port 8080 in: "
                 << testing::testNetwork().how;
  }
  testing::TempDir dir;
  const std::string eventlog = dir.file("eventlog");
  ChildProcess service({testing::kBinary, "-eventlog", eventlog});
  ASSERT_TRUE(testing::waitForPort(8080)) << service.stderrText();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  const std::string holder = "pid " + std::to_string(service.pid()) + " (" + testing::kBinary +
                             " -eventlog " + eventlog + ")";
  EXPECT_EQ(testing::portHolders(8080), holder);

  const struct {
    std::string way;
    int status;
    std::vector<std::string> out;  // lines that standard output holds
    std::string err;               // the start of standard error: a note, or "" for none
  } cases[] = {
      {"own", 0, {"[  PASSED  ] 1 test."}, ""},
      {"user", 0, {"[  PASSED  ] 1 test."}, ""},
      {"shared",
       1,
       {"port 8080 is taken, by " + holder +
            ", and the tests share the machine's network (LOMVAR_TEST_NETWORK=shared): stop what "
            "holds the port, or run the tests as root or where unprivileged user namespaces are "
            "allowed",
        "[  SKIPPED ] 1 test, listed below:"},
       "note: the tests run in the machine's network (LOMVAR_TEST_NETWORK=shared)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    const testing::ProgramRun run = testing::runProgram(
        {self, "--gtest_filter=ServiceTest.FirstEventCreatesTheEventLogForItsOwnerAlone"},
        {"LOMVAR_TEST_NETWORK=" + c.way});
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    const std::vector<std::string> out = testing::lines(run.out);
    for (const std::string& line : c.out) {
      EXPECT_NE(std::find(out.begin(), out.end(), line), out.end()) << line << "\n" << run.out;
    }
    if (c.err.empty()) {
      EXPECT_EQ(run.err.find("note: the tests run in"), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << run.err;
    }
  }
  EXPECT_EQ(testing::readFile(eventlog), "") << "the tests' events stayed in their own network";
}

}  // namespace
}  // namespace lomvar
