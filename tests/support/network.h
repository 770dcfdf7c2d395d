// The network the end-to-end tests run in. The service's port is fixed (8080), so a test process
// takes a network namespace of its own before it starts any thread, with only a loopback device
// in it, brought up: as root with unshare(CLONE_NEWNET), otherwise in a user namespace of its own
// that maps the user to itself (where unprivileged user namespaces are allowed). Every program a
// test starts inherits it, so test processes can run side by side and a service that the user
// runs on port 8080 stays out of them. Where neither can be had, the test processes share the
// machine's port 8080 and take it in turn, one process at a time (a lock file), and a port that
// something else holds is named, with its process, before any test runs.
//
// LOMVAR_TEST_NETWORK chooses the way: unset or "own" as above, "user" a user namespace even as
// root, "shared" the machine's network. Not thread-safe: called from main, once, before threads.
#pragma once

#include <string>

namespace lomvar::testing {

struct TestNetwork {
  bool own = false;  // the process has a network of its own
  std::string how;   // how it was had, or why there is none
  // Set when the network is shared and a port the tests need is taken: what holds it and what to
  // do about it. Every test then fails on that one line.
  std::string blocked;
};

// Gives this process a network of its own, or else waits for its turn on the machine's port and
// checks that nothing else holds it. Call once, before any thread starts.
TestNetwork isolateNetwork(unsigned short port);

// What isolateNetwork gave this process; own is false when it was not called.
const TestNetwork& testNetwork();

// What listens on TCP port on this machine's network, one entry per listening socket: "pid N
// (command line)", or the owner's uid where the process cannot be seen. "" when nothing listens.
std::string portHolders(unsigned short port);

}  // namespace lomvar::testing
