// The tests' entry point: the local zone is set up once, before any test thread exists, as the
// service does at start-up. CTest runs the tests with TZ=Europe/Berlin.
#include <gtest/gtest.h>

#include "time/zone.h"

int main(int argc, char** argv) {
  lomvar::initLocalZone();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
