// The tests' entry point. The tests' expectations are written for the zone Europe/Berlin (one
// hour east of UTC in winter, two in summer), so the binary sets it itself, whoever starts it;
// then the local zone is set up once, before any test thread exists, as the service does at
// start-up.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "time/zone.h"

int main(int argc, char** argv) {
  ::setenv("TZ", "Europe/Berlin", 1);
  lomvar::initLocalZone();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
