// Test helpers for the HTTP layer: a server on an ephemeral loopback port in this process, and a
// raw-socket client that sends exact bytes and reads answers back as they came. Each instance is
// used by one test thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "http/wire/server.h"
#include "support/support.h"
#include "tracking/tracker.h"

namespace lomvar::testing {

// A Server on 127.0.0.1 with an ephemeral port and a Tracker of its own, empty at the start, whose
// event log lies in a fresh directory (or at eventlogPath when one is given).
class TestServer {
 public:
  explicit TestServer(unsigned threads = 2,
                      const std::optional<std::string>& eventlogPath = std::nullopt);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  unsigned short port() const { return server_->port(); }
  const std::string& eventlogPath() const { return tracker_.eventlogPath(); }
  TempDir& dir() { return dir_; }
  Tracker& tracker() { return tracker_; }

 private:
  TempDir dir_;
  Tracker tracker_;
  std::unique_ptr<http::Server> server_;
  std::thread thread_;
};

// One answer as it came over the wire: the head up to and including the empty line, with the
// value of the Date header replaced by "DATE", and the body as framed (chunks decoded).
struct RawResponse {
  std::string head;
  std::string body;
  std::string date;  // the Date header's own value
};

class RawClient {
 public:
  explicit RawClient(unsigned short port);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  void send(const std::string& bytes);
  void shutdownWrite();
  // Sends every piece at once, without waiting to gather more (TCP_NODELAY).
  void noDelay();
  // How long a read waits for the next bytes of an answer before it gives up (5 s unless set):
  // longer for a large report from a sanitizer build under load.
  void setPatience(std::chrono::milliseconds patience) { patience_ = patience; }

  // Reads one answer. headRequest: the answer has no body whatever its headers say. Fails the
  // test (and returns what it has) after a few seconds without a full answer.
  RawResponse read(bool headRequest = false);

  // Like send() and read(), for a server that may go away at any moment (killed on purpose):
  // false instead of a test failure when the bytes cannot all be sent, or when the connection
  // ends or stalls for a few seconds before a whole answer, body included, has arrived.
  bool trySend(const std::string& bytes);
  bool tryRead(RawResponse& out, bool headRequest = false);

  // Everything until the server closes the connection (at most a few seconds).
  std::string readToClose();

  // Whether the server has closed the connection (waits up to a second for it).
  bool closedByServer();

  // Whether any bytes of an answer have come that were not read yet (does not wait).
  bool answerWaiting();

 private:
  std::chrono::milliseconds patience_{5000};
  enum class ReadResult { whole, noHead, chunkedCut, bodyCut };
  ReadResult readAnswer(RawResponse& r, bool headRequest);
  bool fill();  // reads more into buffer_; false at the end of the stream or on time-out
  int fd_ = -1;
  std::string buffer_;
};

// Sends one request on a new connection and reads its answer.
RawResponse exchange(unsigned short port, const std::string& request, bool headRequest = false);

}  // namespace lomvar::testing
