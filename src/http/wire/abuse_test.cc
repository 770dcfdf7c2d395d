// Load and abuse of the HTTP layer in process: thousands of idle connections, clients that send
// their request head one byte at a time, a head just over the limit and a form body just over
// the limit, all held open at once while ordinary requests go on. Loopback only; bounded in the
// number of connections and in time.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "http/routes/form.h"
#include "http/wire/session.h"
#include "support/http_client.h"
#include "support/http_texts.h"

namespace lomvar::http {
namespace {

using testing::get;
using testing::kOkEmpty;
using testing::RawClient;
using testing::RawResponse;
using testing::refusalHead;

constexpr int kIdle = 4000;     // connections that never send a byte
constexpr int kSlow = 32;       // connections that send their head a byte at a time
constexpr int kOrdinary = 300;  // ordinary requests, each on a new connection
constexpr const char* kPinned = "2026-12-20T07:00:04+01:00";

// A sanitizer's shadow memory, redzones and quarantine say nothing of the service's own use.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryMeasured = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kMemoryMeasured = false;
#else
constexpr bool kMemoryMeasured = true;
#endif
#else
constexpr bool kMemoryMeasured = true;
#endif

// Polls done() until it holds, for at most ten seconds.
template <typename F>
void waitFor(F done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Resident memory of this process (server and clients together), in KiB.
long residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  ADD_FAILURE() << "no VmRSS in /proc/self/status";
  return 0;
}

std::size_t openDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Raises the soft limit on open files to the hard limit while it lives.
class RaisedFileLimit {
 public:
  RaisedFileLimit() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit raised = saved_;
    raised.rlim_cur = raised.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &raised);
  }
  ~RaisedFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  RaisedFileLimit(const RaisedFileLimit&) = delete;
  RaisedFileLimit& operator=(const RaisedFileLimit&) = delete;

  rlim_t current() const {
    rlimit now{};
    ::getrlimit(RLIMIT_NOFILE, &now);
    return now.rlim_cur;
  }

 private:
  rlimit saved_{};
};

// Sends text and then n bytes of filler, in pieces, so that the client side holds little of it.
void sendPadded(RawClient& client, const std::string& text, char filler, std::size_t n) {
  client.send(text);
  const std::string piece(64 * 1024, filler);
  for (; n >= piece.size(); n -= piece.size()) client.send(piece);
  client.send(piece.substr(0, n));
}

// The /state text for tags that were each credited 0 seconds on the pinned day.
std::string stateOf(const std::set<std::string>& tags) {
  if (tags.empty()) return "{}";
  std::string s = "{";
  for (const std::string& t : tags) s += "\"" + t + "\":{\"20.12.26\":0},";
  s.back() = '}';
  return s;
}

// While the abusers are each stuck in the middle of a request (the slow heads one byte short,
// the over-long head and the over-long body a few bytes short), ordinary requests on new
// connections must be answered correctly: none waits for the others. Only then do the abusers
// finish, and each gets its own exact answer. The idle connections are still served at the end.
// Memory: resident memory may grow by a small, fixed amount per connection (a generous 16 KiB
// here, for both ends, which both live in this process); the two over-long requests add their
// buffers, bounded by the limits, on top. Not checked in sanitizer builds. The real figures are
// measured in bench/.
TEST(AbuseTest, IdleSlowAndOversizedClientsDoNotHoldUpOrdinaryRequests) {
  RaisedFileLimit limit;
  const rlim_t needed = 2 * (kIdle + kSlow + 2) + 256;
  if (limit.current() < needed) {
    GTEST_SKIP() << "needs " << needed << " open files, RLIMIT_NOFILE allows " << limit.current();
  }
  testing::LogCapture log;
  testing::PinnedClock clock(testing::at(kPinned));
  testing::TestServer server(4);
  const unsigned short port = server.port();

  // Warm up the pool's threads and buffers before the first measurement, and wait until the
  // server has closed its ends of those connections.
  const std::size_t descriptorsBefore = openDescriptors();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(testing::exchange(port, get("/state")).body, "{}");
  waitFor([&] { return openDescriptors() <= descriptorsBefore; });
  ASSERT_EQ(openDescriptors(), descriptorsBefore);
  const long rssBefore = residentKiB();

  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < kIdle; ++i) idle.push_back(std::make_unique<RawClient>(port));
  // Both ends of each connection are descriptors of this process once the server has accepted.
  waitFor([&] { return openDescriptors() >= descriptorsBefore + 2 * kIdle; });
  ASSERT_GE(openDescriptors(), descriptorsBefore + 2 * kIdle)
      << "not all idle connections accepted";
  const long rssIdle = residentKiB();
  if (kMemoryMeasured) {
    EXPECT_LE(rssIdle - rssBefore, kIdle * 16L) << "KiB for " << kIdle << " idle connections";
  }

  std::latch abusersStuck(3);  // each abuser is in the middle of its request
  std::latch ordinaryDone(1);
  std::vector<std::thread> abusers;

  abusers.emplace_back([&] {
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < kSlow; ++i) {
      slow.push_back(std::make_unique<RawClient>(port));
      slow.back()->noDelay();
    }
    auto head = [](int i) { return get("/event?name=slow-" + std::to_string(i)); };
    const std::size_t longest = head(kSlow - 1).size();
    for (std::size_t at = 0; at + 1 < longest; ++at) {
      for (int i = 0; i < kSlow; ++i) {
        const std::string h = head(i);
        if (at + 1 < h.size()) slow[i]->send(h.substr(at, 1));
      }
      if (at == 0) abusersStuck.count_down();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ordinaryDone.wait();
    for (int i = 0; i < kSlow; ++i) slow[i]->send(head(i).substr(head(i).size() - 1));
    for (int i = 0; i < kSlow; ++i) EXPECT_EQ(slow[i]->read().head, kOkEmpty) << "slow " << i;
  });

  abusers.emplace_back([&] {
    // The head ends one byte past the limit, its empty line included.
    const std::string start = "GET /tags HTTP/1.1\r\nHost: a\r\nX: ";
    RawClient client(port);
    sendPadded(client, start, 'p', kMaxHeadBytes - start.size() - 4 + 1);
    abusersStuck.count_down();
    ordinaryDone.wait();
    client.send("\r\n\r\n");
    const RawResponse r = client.read();
    EXPECT_EQ(r.head,
              "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain; "
              "charset=utf-8\r\nConnection: close\r\nDate: DATE\r\n\r\n");
    EXPECT_EQ(r.body, "431 Request Header Fields Too Large");
  });

  abusers.emplace_back([&] {
    const std::string pairs = "name=big&pad=";
    const std::size_t length = kMaxFormBodyBytes + 1;
    RawClient client(port);
    sendPadded(client,
               "POST /event HTTP/1.1\r\nHost: a\r\nContent-Type: "
               "application/x-www-form-urlencoded\r\nContent-Length: " +
                   std::to_string(length) + "\r\n\r\n" + pairs,
               'x', length - pairs.size() - 10);
    abusersStuck.count_down();
    ordinaryDone.wait();
    client.send(std::string(10, 'x'));
    const RawResponse r = client.read();
    EXPECT_EQ(r.head, refusalHead("Cant parse form Data"));
    EXPECT_EQ(r.body, "Cant parse form Data");
  });

  abusersStuck.wait();
  std::vector<double> latencies;
  std::set<std::string> credited;
  std::string lastName, expectedFile;
  for (int i = 0; i < kOrdinary; ++i) {
    SCOPED_TRACE(i);
    const bool event = i % 2 == 0;
    const std::string name = "ordinary-" + std::to_string(i);
    const auto t0 = std::chrono::steady_clock::now();
    const RawResponse r = testing::exchange(port, get(event ? "/event?name=" + name : "/state"));
    latencies.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (event) {
      EXPECT_EQ(r.head, kOkEmpty);
      if (!lastName.empty()) credited.insert(lastName);
      lastName = name;
      expectedFile += std::string(kPinned) + ";" + name + "\r\n";
    } else {
      EXPECT_EQ(r.body, stateOf(credited));
    }
  }
  const long rssDuring = residentKiB();
  ordinaryDone.count_down();
  for (auto& t : abusers) t.join();

  // The idle connections are still served.
  for (int i = 0; i < kIdle; i += 40) {
    SCOPED_TRACE(i);
    idle[i]->send("OPTIONS * HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(idle[i]->read().head, kOkEmpty);
  }
  const long rssAfter = residentKiB();
  // The over-long head and body are read up to their limits; twice that for the growth of their
  // buffers.
  const long transientKiB = 2 * static_cast<long>(kMaxFormBodyBytes + kMaxHeadBytes) / 1024;
  if (kMemoryMeasured) {
    EXPECT_LE(std::max(rssDuring, rssAfter) - rssBefore, (kIdle + kSlow) * 16L + transientKiB);
  }

  // Only the ordinary and the slow events are stored; the slow ones after the ordinary ones.
  const std::string file = testing::readFile(server.eventlogPath());
  ASSERT_GE(file.size(), expectedFile.size());
  EXPECT_EQ(file.substr(0, expectedFile.size()), expectedFile);
  std::set<std::string> slowLines, expectedSlow;
  for (const std::string& line : testing::lines(file.substr(expectedFile.size()))) {
    slowLines.insert(line);
  }
  for (int i = 0; i < kSlow; ++i) {
    expectedSlow.insert(std::string(kPinned) + ";slow-" + std::to_string(i) + "\r");
  }
  EXPECT_EQ(slowLines, expectedSlow);

  // One refusal logged, that of the body; nothing from the HTTP layer (no accept error).
  std::size_t warnings = 0;
  for (const std::string& line : testing::lines(log.text())) {
    if (line.rfind("{\"level\":\"warn\"", 0) == 0) {
      ++warnings;
      EXPECT_EQ(line, std::string(R"({"level":"warn","error":"http: POST too large","time":")") +
                          kPinned +
                          R"(","message":"Cant pars form Data from Request to add event"})");
    }
    EXPECT_EQ(line.rfind('{', 0), 0u) << "not a log line: " << line;
  }
  EXPECT_EQ(warnings, 1u);

  std::sort(latencies.begin(), latencies.end());
  std::printf(
      "[ abuse ] %d idle + %d slow connections; RSS %ld KiB before, +%ld KiB with the idle "
      "ones (%.1f KiB each), +%ld KiB during the abuse, +%ld KiB after; %d ordinary "
      "requests: median %.2f ms, 99th percentile %.2f ms, slowest %.2f ms\n",
      kIdle, kSlow, rssBefore, rssIdle - rssBefore,
      static_cast<double>(rssIdle - rssBefore) / kIdle, rssDuring - rssBefore, rssAfter - rssBefore,
      kOrdinary, latencies[latencies.size() / 2], latencies[latencies.size() * 99 / 100],
      latencies.back());
}

// A chunk-size line or a trailer that never ends costs no more than its limit: one client sends
// 64 MiB of chunk extension (or of trailer) and gets its answer once the limit is passed, on a
// route whose form reads the body and on one that skips it. Resident memory (server and client
// both) may grow by a few MiB at most, and by twice the head limit more for a trailer, which is
// read up to that limit; not checked in sanitizer builds.
TEST(AbuseTest, EndlessChunkLinesAndTrailersAreCutOff) {
  testing::LogCapture log;
  testing::TestServer server(2);
  const unsigned short port = server.port();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(testing::exchange(port, get("/state")).body, "{}");
  const std::string kFormRefusedClosing =
      testing::refusal("Cant parse form Data", "Connection: close\r\n");
  const std::string chunked =
      "Host: a\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  const struct {
    const char* what;
    std::string start;
    char filler;
    std::string answer;
    long boundKiB;  // the growth of resident memory allowed
  } cases[] = {
      {"an extension, read for the form", "POST /event HTTP/1.1\r\n" + chunked + "1;e=", 'x',
       kFormRefusedClosing, 4096},
      {"an extension, skipped", "POST /tags HTTP/1.1\r\n" + chunked + "1;e=", 'x',
       "HTTP/1.1 200 OK\r\nDate: DATE\r\nContent-Type: text/plain; charset=utf-8\r\n"
       "Content-Length: 4\r\nConnection: close\r\n\r\nnull",
       4096},
      {"a trailer, read for the form",
       "POST /event HTTP/1.1\r\n" + chunked + "6\r\nname=A\r\n0\r\nX: ", 't', kFormRefusedClosing,
       4096 + 2 * static_cast<long>(kMaxHeadBytes) / 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const long rssBefore = residentKiB();
    RawClient client(port);
    client.send(c.start);
    // The service closes the connection a little after its answer: sending then fails.
    const std::string piece(64 * 1024, c.filler);
    std::size_t sent = 0;
    while (sent < 64 * 1024 * 1024 && client.trySend(piece)) sent += piece.size();
    const long rssAfter = residentKiB();
    const RawResponse r = client.read();
    EXPECT_EQ(r.head + r.body, c.answer);
    if (kMemoryMeasured) {
      EXPECT_LE(rssAfter - rssBefore, c.boundKiB) << "KiB";
    }
    std::printf("[ abuse ] %s: %zu KiB sent, RSS +%ld KiB\n", c.what, sent / 1024,
                rssAfter - rssBefore);
  }
}

}  // namespace
}  // namespace lomvar::http
