// Reading a service's /state body: equal keys add up, and every shape that is not the state
// table is refused with its reason; a body over the bound is refused before it is all read.
#include "report/service_source.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace lomvar::report {
namespace {

TEST(ServiceSourceTest, EqualKeysAddUpAndAreNamed) {
  StateTable table;
  std::vector<std::string> repeated;
  ASSERT_EQ(parseStateJson(R"({"caf\ufffd":{"19.12.26":3600,"20.12.26":1},"tea":{"19.12.26":5},)"
                           R"("caf\ufffd":{"19.12.26":1800,"19.12.26":-600}})",
                           table, &repeated),
            std::nullopt);
  EXPECT_EQ(table, (StateTable{{"caf\xEF\xBF\xBD", {{"19.12.26", 4800}, {"20.12.26", 1}}},
                               {"tea", {{"19.12.26", 5}}}}));
  EXPECT_EQ(repeated, std::vector<std::string>{"caf\xEF\xBF\xBD"});
  // null at the top stands for an empty table. The rows of the call before must be gone, which
  // shows that each parse starts by clearing the table.
  ASSERT_EQ(parseStateJson("null", table), std::nullopt);
  EXPECT_TRUE(table.empty());
  ASSERT_EQ(parseStateJson(" {\"a\":{\"19.12.26\":2}}\r\n ", table), std::nullopt);
  EXPECT_EQ(table, (StateTable{{"a", {{"19.12.26", 2}}}}));
}

TEST(ServiceSourceTest, AnythingButTheStateTableIsRefused) {
  // The rows go through the handler's depths: a wrong value at the top, in place of a tag's days,
  // and in place of a day's seconds. Then come a bad day key and text after a complete value.
  // 18446744073709551615 does not fit in int64_t and is refused instead of wrapping to -1.
  const struct {
    const char* body;
    const char* error;
  } cases[] = {
      {"[]", "not an object of tags"},
      {R"({"a":1})", "tag \"a\" does not hold an object of days"},
      {R"({"a":{"19.12.26":1.5}})", "tag \"a\", day \"19.12.26\": not a whole number of seconds"},
      {R"({"a":{"19.12.26":"1"}})", "tag \"a\", day \"19.12.26\": not a whole number of seconds"},
      {R"({"a":{"19.12.26":18446744073709551615}})",
       "tag \"a\", day \"19.12.26\": not a whole number of seconds"},
      {R"({"a":{"2026-12-19":1}})", "\"2026-12-19\" is not a day key like 19.12.26"},
      {R"({"a":{"19.12.26":{}}})", "tag \"a\", day \"19.12.26\": not a whole number of seconds"},
      {R"({"a":{"19.12.26":1}}x)", "not JSON: more after the JSON text, at byte 20"},
      {"{} {}", "not JSON: more after the JSON text, at byte 3"},
      {"null\n\x01", "not JSON: more after the JSON text, at byte 5"},
  };
  for (const auto& c : cases) {
    StateTable table;
    EXPECT_EQ(parseStateJson(c.body, table), std::optional<std::string>(c.error)) << c.body;
  }
  StateTable table;
  // The text stops in the middle of a value. The rest of the message is the JSON library's
  // wording, so just the prefix is compared.
  const auto broken = parseStateJson(R"({"a":)", table);
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->rfind("not JSON: ", 0), 0u) << *broken;
}

// A peer on a loopback port of its own that answers one request with a head and then what body()
// writes, until it is done or the reader goes; written() counts the bytes that went out.
class ScriptedPeer {
 public:
  using Body = std::function<bool(const std::function<bool(const std::string&)>& send)>;
  // The socket is bound and listening before the thread starts and before url can be used, so a
  // reader cannot connect too early.
  ScriptedPeer(std::string head, Body body) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    // a has port 0 here, which lets the system pick a free one; getsockname then fills in the port
    // that url reports.
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(listener_, 1), 0);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, head = std::move(head), body = std::move(body)] {
      pollfd p{listener_, POLLIN, 0};
      // The wait is bounded, so that a test whose reader does not connect still ends: finish would
      // otherwise block on the thread.
      if (::poll(&p, 1, 10000) != 1) return;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      std::string request;
      char buffer[4096];
      // Reads up to the blank line that ends the request's head. A GET without a body has nothing
      // after it.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      const auto send = [&](const std::string& bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
          // MSG_NOSIGNAL turns a write to a closed connection into an error. Without it SIGPIPE
          // would end the whole test process, and here a reader that leaves early is the expected
          // case.
          const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
          if (n <= 0) return false;
          done += static_cast<std::size_t>(n);
          // Counts what the system accepted for sending, which can be more than the reader took
          // out of the socket.
          written_ += static_cast<std::size_t>(n);
        }
        return true;
      };
      if (send(head)) body(send);
      ::close(fd);
    });
  }
  ~ScriptedPeer() {
    // The thread uses listener_ and written_, so it must have ended before the socket is closed
    // and the members go. Destroying a thread that is still joinable would end the program.
    finish();
    ::close(listener_);
  }
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Waits until the peer is done (the reader went, or all was sent); the bytes that went out.
  std::size_t finish() {
    // joinable makes a second call harmless: the test calls finish itself, and the destructor
    // calls it again.
    if (thread_.joinable()) thread_.join();
    return written_;
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::atomic<std::size_t> written_{0};
  std::thread thread_;
};

// Blanks in pieces of 1 MiB, up to limit bytes or until the reader goes.
ScriptedPeer::Body blanks(std::size_t limit, bool chunked) {
  return [=](const std::function<bool(const std::string&)>& send) {
    const std::string piece(std::size_t{1} << 20, ' ');
    for (std::size_t sent = 0; sent < limit; sent += piece.size()) {
      // A chunk's length is written in hexadecimal: 100000 is 1,048,576, the size of piece. The
      // closing chunk of length 0 is not sent, so the body has no end of its own.
      if (!send(chunked ? "100000\r\n" + piece + "\r\n" : piece)) return false;
    }
    return true;
  };
}

TEST(ServiceSourceTest, ABodyOverTheBoundIsRefusedBeforeItIsAllRead) {
  const std::size_t huge = std::size_t{250} << 20;
  const std::string tooLarge =
      "/state: the answer is larger than 64 MiB, the most lomvar-report reads from a service; "
      "refused";
  const struct {
    const char* what;
    std::string head;
    ScriptedPeer::Body body;
    std::string error;   // after the URL; "": read
    // Socket buffers take bytes that the reader does not read, so the limits leave 16 MiB for
    // them. A Content-Length that is too large is refused from the head alone; the other two
    // oversized bodies have to reach the bound first.
    std::size_t atMost;  // bytes the peer may send before the reader goes
  } cases[] = {
      {"a Content-Length of 250 MB",
       "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(huge) + "\r\n\r\n",
       blanks(huge, false), tooLarge, std::size_t{16} << 20},
      {"chunks without end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
       blanks(huge, true), tooLarge, kMaxStateBytes + (std::size_t{16} << 20)},
      {"a body up to the end of the connection", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n",
       blanks(huge, false), tooLarge, kMaxStateBytes + (std::size_t{16} << 20)},
      {"a body of the bound exactly",
       "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kMaxStateBytes) + "\r\n\r\n",
       [](const std::function<bool(const std::string&)>& send) {
         // Spaces and the four bytes of null make exactly kMaxStateBytes, so a body of the bound
         // itself is still read, and it parses as an empty table.
         return send(std::string(kMaxStateBytes - 4, ' ') + "null");
       },
       "", kMaxStateBytes + 1024},
      {"junk after the table", "HTTP/1.1 200 OK\r\nContent-Length: 23\r\n\r\n",
       [](const std::function<bool(const std::string&)>& send) {
         // The table's JSON is 20 bytes and the junk 3, which gives the 23 of the head; the junk
         // starts at byte 20.
         return send("{\"a\":{\"19.12.26\":1}}<a>");
       },
       "/state: not JSON: more after the JSON text, at byte 20", 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPeer peer(c.head, c.body);
    StateTable table;
    const auto started = std::chrono::steady_clock::now();
    const auto error = fetchServiceState(peer.url(), table);
    const auto took = std::chrono::steady_clock::now() - started;
    if (c.error.empty()) {
      EXPECT_FALSE(error) << error->text;
    } else {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->text, peer.url() + c.error);
      EXPECT_EQ(error->status, 1);
    }
    // Well under the exchange's 10 seconds, so a refusal that came from the timeout would not
    // pass.
    EXPECT_LT(took, std::chrono::seconds(5));
    // finish waits for the peer's thread, so the count is final. It includes the head, which
    // atMost leaves out.
    EXPECT_LE(peer.finish(), c.atMost + c.head.size());
  }
}

}  // namespace
}  // namespace lomvar::report
