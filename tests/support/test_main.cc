// The tests' entry point. The tests' expectations are written for the zone Europe/Berlin (one
// hour east of UTC in winter, two in summer), so the binary sets it itself, whoever starts it;
// then the local zone is set up once, before any test thread exists, as the service does at
// start-up. The report tool's configuration file of whoever runs the tests is kept out of them:
// XDG_CONFIG_HOME names a place where there is none (a test of that file sets its own).
#include <stdlib.h>

#include <gtest/gtest.h>

#include "time/zone.h"

int main(int argc, char** argv) {
  ::setenv("TZ", "Europe/Berlin", 1);
  ::setenv("XDG_CONFIG_HOME", "/nonexistent/lomvar-tests/config", 1);
  lomvar::initLocalZone();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
