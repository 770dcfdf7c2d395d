// The end-to-end tests' entry point: the set-up of test_main.cc, after which the process takes a
// network of its own (support/network.h) before any thread starts, unless it only lists the
// tests or is a death test's child, which runs in its parent's. Where it shares the machine's
// network and port 8080 is taken, every test fails on the one line that names what holds it.
#include <stdlib.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "support/network.h"
#include "time/zone.h"

namespace {

class NetworkCheck : public ::testing::Environment {
 public:
  explicit NetworkCheck(lomvar::testing::TestNetwork net) : net_(std::move(net)) {}
  void SetUp() override {
    if (!net_.blocked.empty()) GTEST_FAIL() << net_.blocked;
  }

 private:
  lomvar::testing::TestNetwork net_;
};

}  // namespace

int main(int argc, char** argv) {
  ::setenv("TZ", "Europe/Berlin", 1);
  ::setenv("XDG_CONFIG_HOME", "/nonexistent/lomvar-tests/config", 1);
  ::testing::InitGoogleTest(&argc, argv);
  if (!GTEST_FLAG_GET(list_tests) && GTEST_FLAG_GET(internal_run_death_test).empty()) {
    lomvar::testing::TestNetwork net = lomvar::testing::isolateNetwork(8080);
    if (!net.own) std::fprintf(stderr, "note: the tests run in %s\n", net.how.c_str());
    ::testing::AddGlobalTestEnvironment(new NetworkCheck(std::move(net)));
  }
  lomvar::initLocalZone();
  return RUN_ALL_TESTS();
}
