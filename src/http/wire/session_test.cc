#include "http/wire/session.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "http/routes/url.h"
#include "http/state/state_access.h"
#include "http/wire/request_parser.h"
#include "support/http_client.h"
#include "support/http_texts.h"
#include "support/log_lines.h"
#include "tracking/state.h"
#include "tracking/tracker.h"

namespace lomvar::http {
namespace {

using testing::kEmptyPage;
using testing::kHtml;
using testing::kOk;
using testing::kText;
using testing::length;
using testing::RawClient;
using testing::RawResponse;
using testing::TestServer;

// Puts a tag with credited time into the table, as two events would.
void creditTag(Tracker& tracker, const std::string& tag) {
  tracker.update([&](State& s) {
    s.handleEvent({tag, testing::at("2022-01-05T10:00:00+01:00")});
    s.handleEvent({"", testing::at("2022-01-05T10:00:01+01:00")});
  });
}

class SessionTest : public ::testing::Test {
 protected:
  testing::LogCapture log;
  TestServer server;
};

struct Exchange {
  const char* what;
  std::string request;
  std::string head;
  std::string body;
  bool closed;  // the server closes the connection after the answer
};

// Whether the connection is still served: a further request is answered, or the server has
// closed it.
void expectOpen(RawClient& client, bool open) {
  if (!open) {
    EXPECT_TRUE(client.closedByServer());
    return;
  }
  client.send("OPTIONS * HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(client.read().head, std::string(kOk) + length(0) + "\r\n");
}

void check(unsigned short port, const Exchange& c) {
  SCOPED_TRACE(c.what);
  RawClient client(port);
  client.send(c.request);
  const bool head = c.request.rfind("HEAD ", 0) == 0;
  const RawResponse r = client.read(head);
  EXPECT_EQ(r.head, c.head);
  EXPECT_EQ(r.body, c.body);
  expectOpen(client, !c.closed);
}

TEST_F(SessionTest, RoutesAndMethods) {
  const std::string tags = std::string(kOk) + kText + length(4) + "\r\n";
  const std::string page = std::string(kOk) + kHtml + length(49) + "\r\n";
  const Exchange cases[] = {
      {"an event", "GET /event HTTP/1.1\r\nHost: a\r\n\r\n", std::string(kOk) + length(0) + "\r\n",
       "", false},
      {"HEAD of an empty answer has no length", "HEAD /event HTTP/1.1\r\nHost: a\r\n\r\n",
       std::string(kOk) + "\r\n", "", false},
      {"any method", "DELETE /event HTTP/1.1\r\nHost: a\r\n\r\n",
       std::string(kOk) + length(0) + "\r\n", "", false},
      {"/tags", "GET /tags HTTP/1.1\r\nHost: a\r\n\r\n", tags, "null", false},
      {"a lower-case method", "get /tags HTTP/1.1\r\nHost: a\r\n\r\n", tags, "null", false},
      {"routing on the decoded path", "GET /%74ags HTTP/1.1\r\nHost: a\r\n\r\n", tags, "null",
       false},
      {"HEAD keeps the length", "HEAD /tags HTTP/1.1\r\nHost: a\r\n\r\n", tags, "", false},
      {"/state", "GET /state HTTP/1.1\r\nHost: a\r\n\r\n",
       std::string(kOk) + kText + length(2) + "\r\n", "{}", false},
      {"the query plays no part", "GET /state?x=1 HTTP/1.1\r\nHost: a\r\n\r\n",
       std::string(kOk) + kText + length(2) + "\r\n", "{}", false},
      {"case counts", "GET /TAGS HTTP/1.1\r\nHost: a\r\n\r\n", page, kEmptyPage, false},
      {"a trailing slash", "GET /tags/ HTTP/1.1\r\nHost: a\r\n\r\n", page, kEmptyPage, false},
      {"below a route", "GET /tags/x HTTP/1.1\r\nHost: a\r\n\r\n", page, kEmptyPage, false},
      {"anything else", "POST /favicon.ico HTTP/1.1\r\nHost: a\r\n\r\n", page, kEmptyPage, false},
      {"an absolute target", "GET http://example.com/tags HTTP/1.1\r\nHost: a\r\n\r\n", tags,
       "null", false},
      {"an empty Host is fine", "GET /tags HTTP/1.1\r\nHost:\r\n\r\n", tags, "null", false},
      {"OPTIONS *", "OPTIONS * HTTP/1.1\r\nHost: a\r\n\r\n", std::string(kOk) + length(0) + "\r\n",
       "", false},
      {"another method on *", "GET * HTTP/1.1\r\nHost: a\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\nDate: DATE\r\n" + length(0) + "Connection: close\r\n\r\n", "",
       true},
  };
  for (const Exchange& c : cases) check(server.port(), c);
}

TEST_F(SessionTest, RedirectsNonCanonicalPaths) {
  const std::string body = "<a href=\"/event\">Moved Permanently</a>.\n\n";
  const std::string moved = "HTTP/1.1 301 Moved Permanently\r\nDate: DATE\r\n";
  const Exchange cases[] = {
      {"GET", "GET //event HTTP/1.1\r\nHost: a\r\n\r\n",
       moved + "Location: /event\r\n" + kHtml + length(body.size()) + "\r\n", body, false},
      {"HEAD", "HEAD //event HTTP/1.1\r\nHost: a\r\n\r\n",
       moved + "Location: /event\r\n" + kHtml + "\r\n", "", false},
      {"POST", "POST //event HTTP/1.1\r\nHost: a\r\n\r\n",
       moved + "Location: /event\r\n" + length(0) + "\r\n", "", false},
      {"with a query", "POST /x/..?a=1&b HTTP/1.1\r\nHost: a\r\n\r\n",
       moved + "Location: /?a=1&b\r\n" + length(0) + "\r\n", "", false},
      {"an empty query is dropped, a trailing slash kept",
       "POST /./state/? HTTP/1.1\r\nHost: a\r\n\r\n",
       moved + "Location: /state/\r\n" + length(0) + "\r\n", "", false},
      {"escaped dots", "POST /%2e%2e/tags HTTP/1.1\r\nHost: a\r\n\r\n",
       moved + "Location: /tags\r\n" + length(0) + "\r\n", "", false},
      {"the path is escaped again", "POST //a%20b%22 HTTP/1.1\r\nHost: a\r\n\r\n",
       moved + "Location: /a%20b%22\r\n" + length(0) + "\r\n", "", false},
  };
  for (const Exchange& c : cases) check(server.port(), c);
  EXPECT_EQ(testing::lastEventName(server.tracker()), "");
  EXPECT_EQ(testing::readFile(server.eventlogPath()), "") << "a redirect records nothing";
}

TEST_F(SessionTest, MalformedRequestsAreRefusedBeforeAnyHandler) {
  const std::string bad = std::string("HTTP/1.1 400 Bad Request\r\n") + kText +
                          "Connection: close\r\nDate: DATE\r\n\r\n";
  const Exchange cases[] = {
      {"a bad request line", "GARBAGE\r\n\r\n", bad, "400 Bad Request", true},
      {"a bad version", "GET /event HTTP/x\r\nHost: a\r\n\r\n", bad, "400 Bad Request", true},
      {"a header without a colon", "GET /event HTTP/1.1\r\nHost: a\r\nNoColon\r\n\r\n", bad,
       "400 Bad Request", true},
      {"a bad Content-Length", "GET /event HTTP/1.1\r\nHost: a\r\nContent-Length: x\r\n\r\n", bad,
       "400 Bad Request", true},
      {"two Host headers", "GET /event HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", bad,
       "400 Bad Request", true},
      {"an undecodable escape in the path", "GET /%zz HTTP/1.1\r\nHost: a\r\n\r\n", bad,
       "400 Bad Request", true},
      {"a relative target", "GET event HTTP/1.1\r\nHost: a\r\n\r\n", bad, "400 Bad Request", true},
      {"HTTP/1.1 without Host", "GET /event HTTP/1.1\r\n\r\n",
       std::string("HTTP/1.1 400 Bad Request: missing required Host header\r\n") + kText +
           "Connection: close\r\nDate: DATE\r\n\r\n",
       "400 Bad Request: missing required Host header", true},
      {"a malformed Host", "GET /event HTTP/1.1\r\nHost: a b\r\n\r\n",
       std::string("HTTP/1.1 400 Bad Request: malformed Host header\r\n") + kText +
           "Connection: close\r\nDate: DATE\r\n\r\n",
       "400 Bad Request: malformed Host header", true},
      {"another major version", "GET /event HTTP/2.0\r\nHost: a\r\n\r\n",
       std::string("HTTP/1.1 505 HTTP Version Not Supported: unsupported protocol version\r\n") +
           kText + "Connection: close\r\nDate: DATE\r\n\r\n",
       "505 HTTP Version Not Supported: unsupported protocol version", true},
  };
  for (const Exchange& c : cases) check(server.port(), c);
  EXPECT_EQ(testing::readFile(server.eventlogPath()), "") << "no handler ran";
}

TEST_F(SessionTest, PersistentConnections) {
  const Exchange cases[] = {
      {"HTTP/1.0 closes", "GET /tags HTTP/1.0\r\n\r\n",
       "HTTP/1.0 200 OK\r\nDate: DATE\r\n" + std::string(kText) + length(4) + "\r\n", "null", true},
      {"HTTP/1.0 keep-alive stays open", "GET /tags HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
       "HTTP/1.0 200 OK\r\nDate: DATE\r\n" + std::string(kText) + length(4) +
           "Connection: keep-alive\r\n\r\n",
       "null", false},
      {"HTTP/1.1 close", "GET /tags HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
       std::string(kOk) + kText + length(4) + "Connection: close\r\n\r\n", "null", true},
      {"an expectation that cannot be met", "GET /tags HTTP/1.1\r\nHost: a\r\nExpect: x\r\n\r\n",
       "HTTP/1.1 417 Expectation Failed\r\nDate: DATE\r\n" + length(0) +
           "Connection: close\r\n\r\n",
       "", true},
  };
  for (const Exchange& c : cases) check(server.port(), c);
}

TEST_F(SessionTest, BodiesOverTwoKilobytesGoOutChunked) {
  // /tags gives ["NAME"]: four bytes more than the name.
  const struct {
    const char* what;
    std::size_t bodySize;
    const char* version;
    bool head;
    const char* connection;  // a Connection header line of the request, or ""
    std::string framing;
    bool closed;
  } cases[] = {
      {"at the limit", 2048, "HTTP/1.1", false, "", length(2048), false},
      {"one byte over", 2049, "HTTP/1.1", false, "", "Transfer-Encoding: chunked\r\n", false},
      {"HEAD at the limit", 2048, "HTTP/1.1", true, "", length(2048), false},
      {"HEAD over it", 2049, "HTTP/1.1", true, "", "", false},
      {"HTTP/1.0 over it", 2049, "HTTP/1.0", false, "", "", true},
      {"HTTP/1.0 keep-alive over it", 2049, "HTTP/1.0", false, "Connection: keep-alive\r\n", "",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestServer fresh;
    const std::string tag(c.bodySize - 4, 't');
    creditTag(fresh.tracker(), tag);
    RawClient client(fresh.port());
    client.send(std::string(c.head ? "HEAD" : "GET") + " /tags " + c.version + "\r\nHost: a\r\n" +
                c.connection + "\r\n");
    const RawResponse r = client.read(c.head);
    EXPECT_EQ(r.head,
              std::string(c.version) + " 200 OK\r\nDate: DATE\r\n" + kText + c.framing + "\r\n");
    EXPECT_EQ(r.body, c.head ? "" : "[\"" + tag + "\"]");
    expectOpen(client, !c.closed);
  }
}

TEST_F(SessionTest, PipelinedRequestsAreAnsweredInOrder) {
  RawClient client(server.port());
  client.send(
      "GET /tags HTTP/1.1\r\nHost: a\r\n\r\n"
      "POST /event HTTP/1.1\r\nHost: a\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 6\r\n\r\nname=A"
      "GET /state HTTP/1.1\r\nHost: a\r\n\r\n"
      "HEAD //x HTTP/1.1\r\nHost: a\r\n\r\n"
      "GET /tags HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(client.read().body, "null");
  EXPECT_EQ(client.read().head, std::string(kOk) + length(0) + "\r\n");
  EXPECT_EQ(client.read().body, "{}");
  EXPECT_EQ(client.read(true).head.substr(0, 12), "HTTP/1.1 301");
  EXPECT_EQ(client.read().body, "null");
  EXPECT_EQ(testing::lastEventName(server.tracker()), "A");
}

TEST_F(SessionTest, RequestSplitAtEveryByteIsReadAlike) {
  const std::string request =
      "POST /event?x=1 HTTP/1.1\r\nHost: a\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 6\r\n\r\nname=B";
  for (std::size_t cut = 1; cut < request.size(); ++cut) {
    SCOPED_TRACE(cut);
    RawClient client(server.port());
    client.send(request.substr(0, cut));
    client.send(request.substr(cut));
    EXPECT_EQ(client.read().head, std::string(kOk) + length(0) + "\r\n");
  }
  EXPECT_EQ(testing::lastEventName(server.tracker()), "B");
}

// What a session wrote over a socket pair: before the client shut its sending side, and in all.
struct Served {
  std::string beforeClose;
  std::string all;
};

// Serves one connection over a socket pair on this thread: each piece is sent only once the
// session has read everything before it and waits for more; then the sending side is shut down.
// Events are stored on the writer's thread: with awaitEvents, the loop runs on after the last
// piece until it has written nothing more for 20 ms, so that their answers count as written
// before the shutdown.
Served serveInPieces(const std::vector<std::string>& pieces, Tracker& tracker,
                     bool awaitEvents = false) {
  namespace asio = boost::asio;
  asio::io_context io;
  StateAccess access(tracker);  // after the loop, so that it goes first
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  asio::ip::tcp::socket server(io);
  server.assign(asio::ip::tcp::v4(), fds[0]);
  asio::co_spawn(io, serveConnection(std::move(server), access), asio::detached);
  Served out;
  char buf[4096];
  auto receive = [&](int flags) {
    for (ssize_t n; (n = ::recv(fds[1], buf, sizeof buf, flags)) > 0;) out.all.append(buf, n);
  };
  for (const std::string& piece : pieces) {
    // What does not fit into the socket pair waits until the session has read some; a long
    // answer is taken as it comes, so that it cannot fill the pair the other way.
    for (std::size_t sent = 0; sent < piece.size();) {
      const ssize_t n =
          ::send(fds[1], piece.data() + sent, piece.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN) break;  // the session has closed
      if (n > 0) sent += static_cast<std::size_t>(n);
      io.restart();
      io.poll();
      receive(MSG_DONTWAIT);
    }
  }
  // Answers made off the loop (a report on the reader thread, an event handed over) come back
  // when they come: the session is served until it has been quiet a while, long enough for a
  // sanitizer build on a busy machine.
  for (std::size_t seen = SIZE_MAX; awaitEvents && seen != out.all.size();) {
    seen = out.all.size();
    io.restart();
    io.run_for(std::chrono::milliseconds(150));
    receive(MSG_DONTWAIT);
  }
  out.beforeClose = out.all;
  ::shutdown(fds[1], SHUT_WR);
  io.restart();
  io.run();
  receive(0);
  ::close(fds[1]);
  return out;
}

// text with the value of every Date header replaced by "DATE".
std::string withDates(std::string text) {
  for (std::size_t at = 0; (at = text.find("\r\nDate: ", at)) != std::string::npos;) {
    at += 8;
    text.replace(at, text.find("\r\n", at) - at, "DATE");
  }
  return text;
}

// request in pieces of seven bytes for its first 4 KiB, then of 64 KiB.
std::vector<std::string> smallPieces(const std::string& request) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < request.size();) {
    const std::size_t n = at < 4096 ? 7 : 64 * 1024;
    pieces.push_back(request.substr(at, n));
    at += n;
  }
  return pieces;
}

Served serveInPieces(const std::vector<std::string>& pieces) {
  testing::TempDir dir;
  Tracker tracker(dir.file("eventlog"), stderrLog());
  return serveInPieces(pieces, tracker);
}

class SessionPiecesTest : public ::testing::Test {
 protected:
  testing::LogCapture log;
  testing::TempDir dir;
};

// Beast judges the request line on its first look and refuses a version as soon as it has read
// one, perhaps before the line's end has come in, while a later look waits for the whole head.
// The answer must follow from the whole line however it was cut: 505 for a well-formed line that
// names another version, even when the peer stops before the head's end; 400 for a malformed
// one. The last two lines are the fuzzer's, whose answer depended on where they were cut.
TEST_F(SessionPiecesTest, VersionRefusalDoesNotDependOnWhereTheRequestLineIsCut) {
  using namespace std::string_literals;
  const std::string unsupported =
      "HTTP/1.1 505 HTTP Version Not Supported: unsupported protocol version\r\n"
      "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\nDate: DATE\r\n\r\n"
      "505 HTTP Version Not Supported: unsupported protocol version";
  const std::string bad =
      "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Connection: close\r\nDate: DATE\r\n\r\n400 Bad Request";
  const struct {
    std::string request;
    const std::string& answer;
  } cases[] = {
      {"GET /event HTTP/2.0\r\nHost: a\r\n\r\n", unsupported},
      {"GET /event HTTP/0.9\r\nHost: a\r\n", unsupported},
      {"GET /event HTTP/1.1x\r\nHost: a\r\n\r\n", bad},
      {"GET /a b HTTP/2.0\r\nHost: a\r\n\r\n", bad},
      {"PGEGET //eT /eve\x81\x00\x00\x1b`m\\=a;b HTTP/0.1\r\na\r\nA"s, bad},
      {"PGEGET //e\x81\x00\x00\x1b`m\\=a;b HTTP/0.1\r\na\r\nA"s, bad},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string& request = cases[i].request;
    for (std::size_t cut = 0; cut < request.size(); ++cut) {
      SCOPED_TRACE("case " + std::to_string(i) + " cut at " + std::to_string(cut));
      EXPECT_EQ(withDates(serveInPieces({request.substr(0, cut), request.substr(cut)}).all),
                cases[i].answer);
    }
  }
}

// Requests at the edges of HTTP/1.1's framing, each sent whole and in small pieces. Every answer
// must be complete before the client shuts its side of the connection (a session that waits for
// more bytes that will never come answers only then), and be exactly the given bytes, Date aside.
TEST_F(SessionPiecesTest, FramingEdgesAreAnsweredAtOnce) {
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  const std::string chunkedForm =
      "POST /event HTTP/1.1\r\nHost: a\r\n" + form + "Transfer-Encoding: chunked\r\n\r\n";
  const std::string tags = std::string(kOk) + kText + length(4) + "\r\nnull";
  const std::string state = std::string(kOk) + kText + length(2) + "\r\n{}";
  const std::string recorded = std::string(kOk) + length(0) + "\r\n";
  const std::string recorded10 = "HTTP/1.0 200 OK\r\nDate: DATE\r\n" + length(0) + "\r\n";
  const std::string bad = std::string("HTTP/1.1 400 Bad Request\r\n") + kText +
                          "Connection: close\r\nDate: DATE\r\n\r\n400 Bad Request";
  const std::string formRefused = "HTTP/1.1 400 Bad Request\r\nDate: DATE\r\n" +
                                  std::string(kText) + length(20) +
                                  "Connection: close\r\n\r\nCant parse form Data";
  // A chunk-size line of n bytes, its CR LF included, for a chunk of size bytes.
  auto chunkLine = [](const std::string& size, std::size_t n) {
    return size + ";e=" + std::string(n - size.size() - 5, 'x') + "\r\n";
  };
  // A trailer that brings the head before it up to n bytes with it.
  auto trailerTo = [](const std::string& head, std::size_t n) {
    return "X: " + std::string(n - head.size() - 7, 't') + "\r\n\r\n";
  };
  const std::string trailerHead = chunkedForm;
  const std::string longQuery(70000, 'q');
  const std::string longPage = "<a href=\"/x?" + longQuery + "\">Moved Permanently</a>.\n\n";
  char longPageSize[16];
  std::snprintf(longPageSize, sizeof longPageSize, "%zx", longPage.size());

  const struct {
    const char* what;
    std::string request;
    std::string answer;
    const char* lastEvent;
  } cases[] = {
      // A bare LF never ends a line: the head is refused as soon as it comes.
      {"a request line ended by a bare LF", "GET /tags HTTP/1.1\nHost: a\n\n", bad, ""},
      {"a long request line ended by a bare LF",
       "GET /event?name=" + std::string(600, 'n') + " HTTP/1.1\nHost: a\n\n", bad, ""},
      {"a header ended by a bare LF", "GET /event?name=A HTTP/1.1\r\nHost: a\n\r\n", bad, ""},
      {"a bare LF in a header value", "GET /event?name=A HTTP/1.1\r\nHost: a\r\nX: a\nb\r\n\r\n",
       bad, ""},

      // Empty lines before a request line are skipped.
      {"empty lines before a request", "\r\n\r\nGET /tags HTTP/1.1\r\nHost: a\r\n\r\n", tags, ""},
      {"an empty line after a body",
       "POST /event HTTP/1.1\r\nHost: a\r\n" + form + "Content-Length: 6\r\n\r\nname=A\r\n" +
           "GET /tags HTTP/1.1\r\nHost: a\r\n\r\n",
       recorded + tags, "A"},
      {"nothing but empty lines", "\r\n\r\n\r\n", "", ""},

      // HTTP/1.2 to 1.9 are HTTP/1.1.
      {"HTTP/1.2", "GET /tags HTTP/1.2\r\nHost: a\r\n\r\nGET /state HTTP/1.2\r\nHost: a\r\n\r\n",
       tags + state, ""},
      {"HTTP/1.9 needs a Host", "GET /event?name=A HTTP/1.9\r\n\r\n",
       std::string("HTTP/1.1 400 Bad Request: missing required Host header\r\n") + kText +
           "Connection: close\r\nDate: DATE\r\n\r\n400 Bad Request: missing required Host header",
       ""},

      // Expect: 100-continue with no body to wait for, or in HTTP/1.0, is ignored.
      {"100-continue without a body",
       "GET /tags HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\n\r\nGET /state HTTP/1.1\r\nHost: "
       "a\r\n\r\n",
       tags + state, ""},
      {"100-continue in HTTP/1.0", "GET /event?name=B HTTP/1.0\r\nExpect: 100-continue\r\n\r\n",
       recorded10, "B"},
      {"100-continue in HTTP/1.0 with a body",
       "POST /event HTTP/1.0\r\n" + form +
           "Content-Length: 6\r\nExpect: 100-continue\r\n\r\nname=C",
       recorded10, "C"},

      // Transfer codings.
      {"a coding before chunked",
       "POST /event?name=D HTTP/1.1\r\nHost: a\r\n" + form +
           "Transfer-Encoding: gzip, chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       std::string("HTTP/1.1 501 Not Implemented\r\n") + kText +
           "Connection: close\r\nDate: DATE\r\n\r\n501 Not Implemented",
       ""},
      {"chunked in HTTP/1.0 closes after the answer",
       "POST /event HTTP/1.0\r\n" + form +
           "Connection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nname=E\r\n0\r\n\r\n"
           "GET /tags HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
       recorded10, "E"},

      // Chunk-size lines and trailers are bounded.
      {"a first chunk line at the limit",
       chunkedForm + chunkLine("6", kMaxChunkLineBytes) + "name=F\r\n0\r\n\r\n", recorded, "F"},
      {"a first chunk line one byte over",
       chunkedForm + chunkLine("6", kMaxChunkLineBytes + 1) + "name=F\r\n0\r\n\r\n", formRefused,
       ""},
      {"a later chunk line at the limit",
       chunkedForm + "5\r\nname=\r\n" + chunkLine("1", kMaxChunkLineBytes) + "G\r\n0\r\n\r\n",
       recorded, "G"},
      {"a later chunk line one byte over",
       chunkedForm + "5\r\nname=\r\n" + chunkLine("1", kMaxChunkLineBytes + 1) + "G\r\n0\r\n\r\n",
       formRefused, ""},
      {"a last chunk line one byte over",
       chunkedForm + "6\r\nname=H\r\n" + chunkLine("0", kMaxChunkLineBytes + 1) + "\r\n",
       formRefused, ""},
      {"a trailer that takes the head to the limit",
       trailerHead + "6\r\nname=I\r\n0\r\n" + trailerTo(trailerHead, kMaxHeadBytes), recorded, "I"},
      {"a trailer one byte over",
       trailerHead + "6\r\nname=I\r\n0\r\n" + trailerTo(trailerHead, kMaxHeadBytes + 1),
       formRefused, ""},
      {"a trailer cannot close the connection",
       chunkedForm + "6\r\nname=J\r\n0\r\nConnection: close\r\n\r\nGET /tags HTTP/1.1\r\nHost: "
                     "a\r\n\r\n",
       recorded + tags, "J"},

      // A redirect whose Location is longer than 64 KiB, with its page in one chunk.
      {"a long Location", "GET //x?" + longQuery + " HTTP/1.1\r\nHost: a\r\n\r\n",
       "HTTP/1.1 301 Moved Permanently\r\nDate: DATE\r\nLocation: /x?" + longQuery + "\r\n" +
           kHtml + "Transfer-Encoding: chunked\r\n\r\n" + longPageSize + "\r\n" + longPage +
           "\r\n0\r\n\r\n",
       ""},
  };
  for (const auto& c : cases) {
    for (const bool split : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (split ? ", in pieces" : ", whole"));
      std::filesystem::remove(dir.file("eventlog"));
      Tracker tracker(dir.file("eventlog"), stderrLog());
      const Served served = serveInPieces(
          split ? smallPieces(c.request) : std::vector<std::string>{c.request}, tracker, true);
      EXPECT_EQ(withDates(served.beforeClose), c.answer);
      EXPECT_EQ(withDates(served.all), c.answer);
      EXPECT_EQ(testing::lastEventName(tracker), c.lastEvent);
    }
  }
}

TEST_F(SessionTest, HeadLimit) {
  // Request line, Host and one long header, padded so that the head with its empty line ends
  // exactly at the limit.
  const std::string start = "GET /tags HTTP/1.1\r\nHost: a\r\nX: ";
  const std::size_t pad = kMaxHeadBytes - start.size() - 4;
  {
    RawClient client(server.port());
    client.send(start + std::string(pad, 'p') + "\r\n\r\n");
    EXPECT_EQ(client.read().body, "null");
  }
  {
    RawClient client(server.port());
    client.send(start + std::string(pad + 1, 'p') + "\r\n\r\n");
    const RawResponse r = client.read();
    EXPECT_EQ(r.head, std::string("HTTP/1.1 431 Request Header Fields Too Large\r\n") + kText +
                          "Connection: close\r\nDate: DATE\r\n\r\n");
    EXPECT_EQ(r.body, "431 Request Header Fields Too Large");
  }
}

TEST_F(SessionTest, ExpectContinue) {
  RawClient client(server.port());
  client.send(
      "POST /event HTTP/1.1\r\nHost: a\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 6\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(client.read().head, "HTTP/1.1 100 Continue\r\n\r\n");
  client.send("name=C");
  EXPECT_EQ(client.read().head, std::string(kOk) + length(0) + "\r\n");
  expectOpen(client, true);
  EXPECT_EQ(testing::lastEventName(server.tracker()), "C");

  // A handler that never reads the body sends no 100 and closes after its answer.
  RawClient other(server.port());
  other.send("POST /tags HTTP/1.1\r\nHost: a\r\nContent-Length: 6\r\nExpect: 100-continue\r\n\r\n");
  const RawResponse r = other.read();
  EXPECT_EQ(r.head, std::string(kOk) + kText + length(4) + "Connection: close\r\n\r\n");
  EXPECT_TRUE(other.closedByServer());
}

TEST_F(SessionTest, UnreadBodies) {
  // A small unread body is skipped and the connection goes on; a large one closes it.
  RawClient client(server.port());
  client.send(
      "POST /tags HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello"
      "GET /state HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(client.read().body, "null");
  EXPECT_EQ(client.read().body, "{}");

  RawClient large(server.port());
  large.send("POST /tags HTTP/1.1\r\nHost: a\r\nContent-Length: 1000000\r\n\r\n" +
             std::string(1000, 'x'));
  EXPECT_EQ(large.read().head, std::string(kOk) + kText + length(4) + "Connection: close\r\n\r\n");
}

TEST_F(SessionTest, FailedAppendDropsTheRequestAndServingGoesOn) {
  testing::TempDir dir;
  const std::string eventlog = dir.file("gone/eventlog");
  TestServer server(2, eventlog);
  {
    RawClient client(server.port());
    client.send("GET /event?name=A HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(client.readToClose(), "") << "not one byte of an answer";
  }
  EXPECT_EQ(testing::exchange(server.port(), "GET /tags HTTP/1.1\r\nHost: a\r\n\r\n").body, "null");
  const auto logged = testing::lines(log.text());
  ASSERT_GE(logged.size(), 2u);
  const std::string& report = logged[0];
  // "YYYY/MM/DD hh:mm:ss http: panic serving 127.0.0.1:PORT: open ...: no such file or directory"
  const std::string rest = testing::withoutDate(report);
  EXPECT_EQ(rest.substr(0, 30), "http: panic serving 127.0.0.1:");
  EXPECT_NE(rest.find(": open " + eventlog + ": no such file or directory"), std::string::npos)
      << rest;
  EXPECT_EQ(testing::lastEventName(server.tracker()), "");
}

}  // namespace
}  // namespace lomvar::http
