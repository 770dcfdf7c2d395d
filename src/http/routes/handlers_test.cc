/*
 * Sends raw HTTP requests to a test server and checks the answer, the event log file and the
 * captured log. The fixture pins the clock, so the times in both logs can be written out in the
 * expected texts. Rows of one table share a server, so stored events add up from row to row. The
 * concurrent test runs without the pinned clock and checks order instead of exact times.
 */
#include "http/routes/handlers.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/routes/form.h"
#include "support/http_client.h"
#include "support/http_texts.h"
#include "time/rfc3339.h"
#include "tracking/state.h"
#include "tracking/tracker.h"

namespace lomvar::http {
namespace {

using testing::get;
using testing::kOkEmpty;
using testing::post;
using testing::RawClient;
using testing::RawResponse;
using testing::refusalHead;

constexpr const char* kPinned = "2026-12-20T07:00:04+01:00";

class EventIntakeTest : public ::testing::Test {
 protected:
  std::string stored() const { return testing::readFile(server.eventlogPath()); }

  // The order of these members matters: they are built from the top and destroyed from the bottom,
  // so the log capture and the pinned clock are in place before the server starts and outlast it.
  testing::LogCapture log;
  testing::PinnedClock clock{testing::at(kPinned)};
  testing::TestServer server;
};

TEST_F(EventIntakeTest, RecordsEvents) {
  const struct {
    const char* what;
    std::string request;
    // A fraction of a second is dropped on the way: 14:03:07.6 is stored as 14:03:07. The request
    // writes the offset's plus sign as %2B, since a bare one would decode to a blank.
    std::string line;  // stored in the event log
  } cases[] = {
      {"name and time", get("/event?name=coding&time=2022-01-05T14:03:07.6%2B01:00"),
       "2022-01-05T14:03:07+01:00;coding\r\n"},
      {"a time in UTC keeps its Z", get("/event?name=a&time=2022-01-05T14:03:07Z"),
       "2022-01-05T14:03:07Z;a\r\n"},
      {"no fields: the empty name now", get("/event"), std::string(kPinned) + ";\r\n"},
      {"an empty time counts as absent", get("/event?time=&name=b"),
       std::string(kPinned) + ";b\r\n"},
      {"names are decoded", get("/event?name=a+b%26c%2Bd%C3%A9"),
       std::string(kPinned) + ";a b&c+d\xC3\xA9\r\n"},
      {"the first value counts", get("/event?name=first&name=second"),
       std::string(kPinned) + ";first\r\n"},
      {"the body comes before the query",
       post("/event?name=query", "application/x-www-form-urlencoded", "name=body"),
       std::string(kPinned) + ";body\r\n"},
      {"a media type with parameters, in capitals",
       post("/event", "Application/X-WWW-Form-Urlencoded; charset=UTF-8", "name=c"),
       std::string(kPinned) + ";c\r\n"},
      {"other content types are not read",
       post("/event?name=q", "multipart/form-data; boundary=x", "name=m"),
       std::string(kPinned) + ";q\r\n"},
      {"a form body is read for PUT",
       "PUT /event HTTP/1.1\r\nHost: a\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Transfer-Encoding: chunked\r\n\r\n3\r\nnam\r\n3\r\ne=d\r\n0\r\n\r\n",
       std::string(kPinned) + ";d\r\n"},
      {"but not for GET",
       "GET /event?name=g HTTP/1.1\r\nHost: a\r\nContent-Type: "
       "application/x-www-form-urlencoded\r\nContent-Length: 6\r\n\r\nname=x",
       std::string(kPinned) + ";g\r\n"},
  };
  std::string expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RawResponse r = testing::exchange(server.port(), c.request);
    EXPECT_EQ(r.head, kOkEmpty);
    expected += c.line;
    // Comparing the whole file after each answer shows that the request added just its own line,
    // left the earlier ones alone and had its event in the file by the time the answer arrived.
    EXPECT_EQ(stored(), expected);
  }
}

TEST_F(EventIntakeTest, RefusesWhatItCannotRead) {
  const std::string formBody = "Cant parse form Data";
  const std::string timeBody = "Cant parse date from get paremter, please use RFC3339 Data";
  // The shared end of the log lines for an unreadable form. It begins with the quote that closes
  // the error value, so a row gives only what stands before that.
  const std::string formLine =
      R"(","time":"2026-12-20T07:00:04+01:00","message":"Cant pars form Data from Request to add event"})";
  // The text before the padding takes 13 bytes, so the body is exactly kMaxFormBodyBytes long,
  // 10,485,760 bytes; the row over the limit adds one more.
  const std::string tenMegabytes = "name=big&pad=" + std::string(kMaxFormBodyBytes - 13, 'x');
  const struct {
    const char* what;
    std::string request;
    std::string body;
    std::string logLine;
  } cases[] = {
      {"a malformed escape", get("/event?name=%zz"), formBody,
       R"({"level":"warn","error":"invalid URL escape \"%zz\")" + formLine},
      {"a semicolon between pairs", get("/event?name=a;b=c"), formBody,
       R"({"level":"warn","error":"invalid semicolon separator in query)" + formLine},
      {"a malformed media type", post("/event", "application/x-www-form-urlencoded; =x", "name=a"),
       formBody, R"({"level":"warn","error":"mime: invalid media parameter)" + formLine},
      {"a body over the limit",
       post("/event", "application/x-www-form-urlencoded", tenMegabytes + "x"), formBody,
       R"({"level":"warn","error":"http: POST too large)" + formLine},
      {"an unencoded plus sign", get("/event?name=a&time=2022-01-05T14:03:07+01:00"), timeBody,
       R"({"level":"warn","error":"parsing time \"2022-01-05T14:03:07 01:00\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \" 01:00\" as \"Z07:00\"","TimeString":"2022-01-05T14:03:07 01:00","time":"2026-12-20T07:00:04+01:00","message":"Cant parse time from http get parameter"})"},
      {"a date out of range", get("/event?time=2023-02-29T10:00:00Z"), timeBody,
       R"({"level":"warn","error":"parsing time \"2023-02-29T10:00:00Z\": day out of range","TimeString":"2023-02-29T10:00:00Z","time":"2026-12-20T07:00:04+01:00","message":"Cant parse time from http get parameter"})"},
      {"a line feed in the name", get("/event?name=a%0Ab"),
       "Cant store event: event name holds a carriage return or a line feed",
       R"({"level":"warn","error":"event name holds a carriage return or a line feed","time":"2026-12-20T07:00:04+01:00","message":"Cant store event from Request"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = log.text().size();
    const RawResponse r = testing::exchange(server.port(), c.request);
    EXPECT_EQ(r.head, refusalHead(c.body));
    EXPECT_EQ(r.body, c.body);
    const auto logged = testing::lines(log.text().substr(before));
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged[0], c.logLine);
  }
  EXPECT_EQ(stored(), "");

  // Exactly the limit is fine.
  EXPECT_EQ(testing::exchange(server.port(),
                              post("/event", "application/x-www-form-urlencoded", tenMegabytes))
                .head,
            kOkEmpty);
  // None of the refused rows stored anything, so this event is alone in the file. The padding
  // field is parsed and then ignored.
  EXPECT_EQ(stored(), std::string(kPinned) + ";big\r\n");
}

TEST_F(EventIntakeTest, SemicolonInTheQueryIsReportedOnEveryRoute) {
  for (const char* target : {"/event?a;b", "/tags?x;y", "//state?;"}) {
    SCOPED_TRACE(target);
    const std::size_t before = log.text().size();
    testing::exchange(server.port(), get(target));
    // Searched and not compared whole, because "/event" also logs its own refusal of the form.
    const std::string added = log.text().substr(before);
    EXPECT_NE(added.find(" http: URL query contains semicolon, which is not a supported "
                         "separator; parts of the query may be stripped when parsed\n"),
              std::string::npos)
        << added;
  }
}

TEST_F(EventIntakeTest, BodyCutShortIsRefused) {
  RawClient client(server.port());
  // Promises 20 bytes and sends 10. What arrives, "name=short", would be a good form by itself, so
  // the event must be refused for its length alone.
  client.send(
      "POST /event HTTP/1.1\r\nHost: a\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 20\r\n\r\nname=short");
  // Ends the sending side only: the server learns that no more bytes will come, and the answer can
  // still be read.
  client.shutdownWrite();
  const RawResponse r = client.read();
  EXPECT_EQ(r.body, "Cant parse form Data");
  EXPECT_NE(log.text().find(R"("error":"unexpected EOF")"), std::string::npos);
  EXPECT_EQ(stored(), "");
}

TEST(EventIntakeConcurrencyTest, ConcurrentEventsAreStoredWholeInCreditOrder) {
  testing::LogCapture log;
  testing::TestServer server(4);
  constexpr int kClients = 8, kEvents = 50;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    // The client number is captured by value, as the loop changes it while threads start. The rest
    // is captured by reference and lives until after the join.
    clients.emplace_back([&, c] {
      RawClient client(server.port());
      for (int i = 0; i < kEvents; ++i) {
        client.send(get("/event?name=c" + std::to_string(c) + "-" + std::to_string(i)));
        // Waiting for each answer before the next send is what fixes the order of one client's
        // events; between clients any order is allowed.
        EXPECT_EQ(client.read().head, kOkEmpty);
      }
    });
  }
  for (auto& t : clients) t.join();

  const std::string file = testing::readFile(server.eventlogPath());
  const auto fileLines = testing::lines(file);
  ASSERT_EQ(fileLines.size(), static_cast<std::size_t>(kClients * kEvents));
  for (const std::string& line : fileLines) {
    ASSERT_EQ(line.back(), '\r');
    Instant t;
    std::string error;
    ASSERT_TRUE(parseRfc3339(line.substr(0, line.find(';')), t, error)) << line;
  }
  // Each client's events are in the file in the order it sent them, and the last line is the
  // event that was credited last.
  for (int c = 0; c < kClients; ++c) {
    std::size_t at = 0;
    for (int i = 0; i < kEvents; ++i) {
      const std::string name = ";c" + std::to_string(c) + "-" + std::to_string(i) + "\r\n";
      // Each search goes on from the last match, so an event that stands before its predecessor in
      // the file is not found. The ";" and the line end around the name keep c1-1 from matching
      // c1-10.
      at = file.find(name, at);
      ASSERT_NE(at, std::string::npos) << name;
    }
  }
  const std::string last = testing::lastEventName(server.tracker());
  EXPECT_EQ(";" + last + "\r", fileLines.back().substr(fileLines.back().find(';')));
  // The log lines come out in the file's order: each event's lines name the event before it.
  std::vector<std::string> credited;
  for (const std::string& line : testing::lines(log.text())) {
    const std::string key = R"("LastEventName":")";
    const std::size_t from = line.find(key);
    if (from == std::string::npos) continue;
    const std::size_t begin = from + key.size();
    credited.push_back(line.substr(begin, line.find('"', begin) - begin));
  }
  std::vector<std::string> inFile;
  // The last event is left out, since no later one names it: 400 events give 399 names.
  for (std::size_t i = 0; i + 1 < fileLines.size(); ++i) {
    const std::string& line = fileLines[i];
    // Takes what lies between the ";" and the final carriage return; the 2 counts those two
    // characters.
    inFile.push_back(line.substr(line.find(';') + 1, line.size() - line.find(';') - 2));
  }
  // Compares the order across clients too, which the search for each client's own events does not
  // cover.
  EXPECT_EQ(credited, inFile);
}

}  // namespace
}  // namespace lomvar::http
