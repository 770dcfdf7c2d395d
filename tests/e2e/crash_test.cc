// Crash consistency of the real binary: many clients post events while the service is stopped
// at a random moment, with SIGKILL or SIGTERM in turn; a restart on the same event log must
// replay it, and the file and the rebuilt totals must agree with what the running service
// answered and reported. Some names are long, so that an append takes a while: SIGTERM never cuts
// one short, and a line that SIGKILL tears is left out by the next start. Port 8080, loopback
// only, in the test process's own network.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "support/append_only.h"
#include "support/http_client.h"
#include "support/http_texts.h"
#include "support/process.h"
#include "support/programs.h"
#include "support/support.h"

namespace lomvar {
namespace {

using testing::ChildProcess;
using testing::kBinary;
using testing::kOkEmpty;
using testing::RawClient;
using testing::RawResponse;

constexpr unsigned short kPort = 8080;
constexpr int kRounds = 6;
constexpr int kClients = 16;
// A client sends at most this many events a round before the second /state is read, then goes
// on until the stop. While /state is read the others go on sending, so without a bound each
// round would outgrow the one before, and the next start's replay with it.
constexpr std::size_t kMostEventsPerClient = 2000;
// How long a start may take to replay the file grown over the rounds (slow under sanitizers).
constexpr int kStartMs = 60000;

// Event number n happens n seconds and (n * 7 % 10) tenths after midnight of 5 January 2022 at
// +01:00. The numbers are handed out in the order the clients send, which is not quite the order
// in which the service credits them, so some intervals come out negative; the rule adds them
// unchanged, and the checks below follow the order of the file.
int tenths(int64_t n) { return static_cast<int>(n * 7 % 10); }

std::string twoDigits(unsigned v) {
  char s[3];
  std::snprintf(s, sizeof s, "%02u", v % 100);
  return s;
}

std::chrono::year_month_day dateOf(int64_t n) {
  using namespace std::chrono;
  return year_month_day{sys_days{year{2022} / January / 5} + days{n / 86400}};
}

// The text the event log holds for event n: whole seconds, the fraction cut.
std::string storedTime(int64_t n) {
  const auto d = dateOf(n);
  const int64_t s = n % 86400;
  return std::to_string(static_cast<int>(d.year())) + "-" +
         twoDigits(static_cast<unsigned>(d.month())) + "-" +
         twoDigits(static_cast<unsigned>(d.day())) + "T" + twoDigits(s / 3600) + ":" +
         twoDigits(s / 60 % 60) + ":" + twoDigits(s % 60) + "+01:00";
}

// The "time" field sent for event n, with its fraction and the plus sign escaped.
std::string sentTime(int64_t n) {
  const std::string t = storedTime(n);
  return t.substr(0, 19) + "." + std::to_string(tenths(n)) + "%2B" + t.substr(20);
}

std::string dayKey(int64_t n) {
  const auto d = dateOf(n);
  return twoDigits(static_cast<unsigned>(d.day())) + "." +
         twoDigits(static_cast<unsigned>(d.month())) + "." +
         twoDigits(static_cast<unsigned>(static_cast<int>(d.year())));
}

using Totals = std::map<std::string, std::map<std::string, int64_t>>;

// Reads the text of /state, {"tag":{"dd.mm.yy":N,...},...}, for tags that need no escapes.
bool parseState(const std::string& s, Totals& out) {
  std::size_t i = 0;
  auto eat = [&](char c) {
    if (i >= s.size() || s[i] != c) return false;
    ++i;
    return true;
  };
  auto key = [&](std::string& k) {
    if (!eat('"')) return false;
    const std::size_t end = s.find('"', i);
    if (end == std::string::npos) return false;
    k = s.substr(i, end - i);
    i = end + 1;
    return eat(':');
  };
  if (!eat('{')) return false;
  if (eat('}')) return i == s.size();
  do {
    std::string tag, day;
    if (!key(tag) || !eat('{')) return false;
    auto& days = out[tag];
    do {
      if (!key(day)) return false;
      const std::size_t start = i;
      if (i < s.size() && s[i] == '-') ++i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      if (i == start) return false;
      days[day] = std::stoll(s.substr(start, i - start));
    } while (eat(','));
    if (!eat('}')) return false;
  } while (eat(','));
  return eat('}') && i == s.size();
}

Totals stateOfService() {
  // Under load, a ThreadSanitizer build takes seconds to make a table of 100,000 tags.
  testing::RawClient client(kPort);
  client.setPatience(std::chrono::seconds(60));
  client.send(testing::get("/state"));
  const RawResponse r = client.read();
  Totals t;
  EXPECT_TRUE(parseState(r.body, t)) << r.head << r.body.substr(0, 200);
  return t;
}

std::string show(const std::map<std::string, int64_t>& days) {
  std::string s;
  for (const auto& [day, seconds] : days) s += " " + day + "=" + std::to_string(seconds);
  return s.empty() ? " (none)" : s;
}

// Reports the first few differences between two tables.
void expectSameTotals(const Totals& actual, const Totals& expected, const char* what) {
  EXPECT_EQ(actual.size(), expected.size()) << what << ": number of tags";
  int shown = 0;
  for (const auto& [tag, days] : expected) {
    const auto it = actual.find(tag);
    if (it == actual.end() || it->second != days) {
      ADD_FAILURE() << what << ": tag " << tag << " has"
                    << (it == actual.end() ? " (none)" : show(it->second)) << ", not" << show(days);
      if (++shown == 5) return;
    }
  }
}

// One client: a connection of its own on which it posts its events one after another.
struct Client {
  std::vector<int64_t> sent;             // the event number of each request sent, by sequence
  std::atomic<std::size_t> answered{0};  // how many of them, from the first, were answered 200
};

std::string eventName(int round, int client, std::size_t seq) {
  return "r" + std::to_string(round) + "c" + std::to_string(client) + "-" + std::to_string(seq);
}

// Every 128th event of each of the first six clients has a long name: its short name, "~" and
// padding, so that its line of about 60 KB takes many pages, and a stop signal may come while
// one is being appended. (Each is a tag of its own: many more make /state too large to read.)
bool hasLongName(int client, std::size_t seq) { return client < 6 && seq % 128 == 0; }
const std::string kPadding = "~" + std::string(60000, 'p');

std::string sentName(int round, int client, std::size_t seq) {
  return eventName(round, client, seq) + (hasLongName(client, seq) ? kPadding : "");
}

// The short name a stored name stands for: the long ones without their padding.
std::string shortName(const std::string& name) {
  const std::size_t tilde = name.find('~');
  if (tilde == std::string::npos) return name;
  return name.compare(tilde, std::string::npos, kPadding) == 0 ? name.substr(0, tilde) : "";
}

// What the running service showed at one moment, and how many events each client had had
// answered before that request was sent.
struct Snapshot {
  std::vector<std::size_t> answeredBefore;
  Totals totals;
};

Snapshot takeSnapshot(const std::vector<std::unique_ptr<Client>>& clients) {
  Snapshot s;
  for (const auto& c : clients) s.answeredBefore.push_back(c->answered.load());
  s.totals = stateOfService();
  return s;
}

// Waits until the clients have had n events answered in all, or for three seconds at most.
void waitForAnswers(const std::vector<std::unique_ptr<Client>>& clients, std::size_t n) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (;;) {
    std::size_t answered = 0;
    for (const auto& c : clients) answered += c->answered.load();
    if (answered >= n || std::chrono::steady_clock::now() > deadline) return;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

std::unique_ptr<ChildProcess> startService(const std::string& path) {
  auto p = std::make_unique<ChildProcess>(std::vector<std::string>{kBinary, "-eventlog", path});
  EXPECT_TRUE(testing::waitForPort(kPort, kStartMs)) << p->stderrText();
  return p;
}

// What the service wrote to standard error is log lines alone (no report of a sanitizer, say);
// a last line may have been cut off by the kill.
void expectOnlyLogLines(const std::string& err) {
  std::size_t start = 0;
  for (std::size_t end; (end = err.find('\n', start)) != std::string::npos; start = end + 1) {
    if (err.compare(start, 9, "{\"level\":") != 0 || err[end - 1] != '}') {
      ADD_FAILURE() << "not a log line: "
                    << err.substr(start, std::min<std::size_t>(end - start, 300));
      return;
    }
  }
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// Each round runs the service under load, reads /state twice at random moments, kills the
// service with SIGKILL a random moment after the second read while the load goes on, and starts
// it again on the same file. A round is some thousands of events. The checks:
//  - the replay succeeds: the new process serves, logs one "Handle New Event" per line of the
//    file, and nothing at level warn or fatal;
//  - the file holds whole lines only, each exactly the line of an event that was sent, none
//    twice; every event answered 200 is in it; per client at most one more, the one in flight
//    at the kill: it may have been written while its answer was cut off, which is allowed;
//  - the totals after the replay are exactly what the rule gives for the lines of the file (the
//    times are stored as whole seconds);
//  - each /state the running service reported is the table after some first k lines of the
//    file: its tags are exactly the names of those lines, each with the interval to the next
//    line as the running service credits it (with the fractions of the events it received
//    live, whole seconds for the ones it replayed). Its figures differ from the replayed ones by
//    at most the one second per interval that whole-second storage allows; every event that was
//    answered before the request for /state is among those lines.
// The next round goes on with the restarted service, so the file grows over the rounds.
TEST(CrashTest, KilledUnderLoadTheServiceReplaysWhatItAnswered) {
  {
    testing::PortHolder probe(kPort);
    ASSERT_TRUE(probe.ok()) << "port 8080 is in use by something else";
  }
  testing::TempDir dir;
  const std::string path = dir.file("eventlog");
  const unsigned seed = std::random_device{}();
  ::testing::Test::RecordProperty("seed", static_cast<int>(seed));
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };

  std::unordered_map<std::string, int64_t> numberOf;  // every event sent, by name
  // Lines that SIGKILL tore within the name of an event in flight: the start reads them as they
  // are (a last line without a line end that parses counts), so they stay in the file. By the
  // torn text: the event's number and its short name.
  std::unordered_map<std::string, std::pair<int64_t, std::string>> tornLines;
  std::atomic<int64_t> nextNumber{0};
  std::size_t replayedLines = 0;  // lines in the file when the running service started
  std::size_t answeredTotal = 0, cutOffTotal = 0, tornTotal = 0;
  std::unique_ptr<ChildProcess> service = startService(path);

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::unique_ptr<Client>> clients;
    for (int c = 0; c < kClients; ++c) clients.push_back(std::make_unique<Client>());
    std::atomic<bool> killed{false};
    std::atomic<bool> readTwice{false};  // the second /state of the round has been read
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
      threads.emplace_back([&, c] {
        Client& me = *clients[c];
        RawClient connection(kPort);
        for (std::size_t seq = 0;; ++seq) {
          while (seq >= kMostEventsPerClient && !readTwice && !killed) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
          }
          const int64_t n = nextNumber++;
          me.sent.push_back(n);
          RawResponse r;
          const bool answered =
              connection.trySend(testing::get("/event?name=" + sentName(round, c, seq) +
                                              "&time=" + sentTime(n))) &&
              connection.tryRead(r);
          if (!answered) {
            if (!killed) ADD_FAILURE() << "client " << c << " lost its connection before the kill";
            return;
          }
          if (r.head != kOkEmpty) {
            ADD_FAILURE() << "client " << c << " got " << r.head << r.body;
            return;
          }
          me.answered.store(seq + 1);
        }
      });
    }

    // The moments are counted in answered events, so that a round's size does not depend on
    // how fast the service is; a slow one gets a few seconds at most.
    const std::size_t firstAt = between(1000, 8000);
    const std::size_t secondAt = firstAt + between(1000, 8000);
    waitForAnswers(clients, firstAt);
    const Snapshot first = takeSnapshot(clients);
    waitForAnswers(clients, secondAt);
    const Snapshot second = takeSnapshot(clients);
    readTwice = true;
    std::this_thread::sleep_for(std::chrono::microseconds(between(0, 5000)));
    killed = true;
    const int stop = round % 2 == 0 ? SIGKILL : SIGTERM;
    service->signal(stop);
    ASSERT_TRUE(service->wait());
    EXPECT_EQ(service->termSignal(), stop);
    for (auto& t : threads) t.join();
    expectOnlyLogLines(service->stderrText());
    for (int c = 0; c < kClients; ++c) {
      const Client& me = *clients[c];
      for (std::size_t seq = 0; seq < me.sent.size(); ++seq) {
        numberOf.emplace(eventName(round, c, seq), me.sent[seq]);
      }
    }
    // A file that does not end with a line end was cut in an append: what is left of that line
    // must be the beginning of the line of an event in flight, one that got no answer.
    {
      const std::string killedFile = testing::readFile(path);
      if (!killedFile.empty() && killedFile.back() != '\n') {
        ASSERT_EQ(stop, SIGKILL) << "SIGTERM cut an append short";
        const std::size_t lineEnd = killedFile.rfind("\r\n");
        const std::string tail =
            lineEnd == std::string::npos ? killedFile : killedFile.substr(lineEnd + 2);
        bool found = false;
        for (int c = 0; c < kClients && !found; ++c) {
          const Client& me = *clients[c];
          const std::size_t seq = me.answered.load();
          if (seq >= me.sent.size()) continue;
          const std::string whole =
              storedTime(me.sent[seq]) + ";" + sentName(round, c, seq) + "\r\n";
          if (whole.rfind(tail, 0) == 0) {
            tornLines.emplace(tail, std::make_pair(me.sent[seq], eventName(round, c, seq)));
            found = true;
          }
        }
        ASSERT_TRUE(found) << "a torn line of no event in flight: " << tail.substr(0, 200);
      }
    }

    std::unique_ptr<ChildProcess> restarted = startService(path);
    const Totals replayed = stateOfService();

    // The file: whole lines of events that were sent, each at most once.
    const std::string file = testing::readFile(path);
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    std::unordered_map<std::string, int64_t> tornNumber;  // torn names, by the name as stored
    std::size_t start = 0;
    while (start < file.size()) {
      std::size_t end = file.find("\r\n", start);
      const std::string line = file.substr(start, end == std::string::npos ? end : end - start);
      std::string name = line.size() > 26 ? line.substr(26) : "";
      if (const auto t = tornLines.find(line); t != tornLines.end()) {
        // Cut between its CR and LF, it reads as the whole name.
        if (end == std::string::npos && !name.empty() && name.back() == '\r') name.pop_back();
        // Torn in its name: read back under what is left of the name; it counts as stored.
        ASSERT_TRUE(seen.insert(t->second.second).second) << "stored twice: " << t->second.second;
        tornNumber[name] = t->second.first;
      } else {
        ASSERT_NE(end, std::string::npos) << "a torn line at the end: " << line.substr(0, 200);
        const auto it = numberOf.find(shortName(name));
        ASSERT_NE(it, numberOf.end()) << "a line of no event sent: " << line.substr(0, 200);
        ASSERT_EQ(line, storedTime(it->second) + ";" + name);
        ASSERT_TRUE(seen.insert(shortName(name)).second) << "stored twice: " << name.substr(0, 100);
      }
      names.push_back(name);
      start = end == std::string::npos ? file.size() : end + 2;
    }
    const std::size_t lines = names.size();

    // This round's clients: every answered event is there, in the order sent, and at most the
    // one that was in flight besides.
    for (int c = 0; c < kClients; ++c) {
      const Client& me = *clients[c];
      std::size_t stored = 0;
      for (std::size_t seq = 0; seq < me.sent.size(); ++seq) {
        if (seen.count(eventName(round, c, seq)) != 0) ++stored;
      }
      const std::size_t answered = me.answered.load();
      EXPECT_GE(stored, answered) << "client " << c << ": an answered event is missing";
      EXPECT_LE(stored, answered + 1) << "client " << c;
      for (std::size_t seq = 0; seq < stored; ++seq) {
        if (seen.count(eventName(round, c, seq)) == 0) {
          ADD_FAILURE() << "missing: " << eventName(round, c, seq) << ", but later ones are there";
          break;
        }
      }
      answeredTotal += answered;
      if (stored > answered) cutOffTotal += stored - answered;
    }
    std::size_t cursor = 0;
    std::vector<std::size_t> lastSeq(kClients, 0);
    std::vector<bool> any(kClients, false);
    for (const std::string& stored : names) {
      if (tornNumber.count(stored) != 0) continue;
      const std::string name = shortName(stored);
      if (name.rfind("r" + std::to_string(round) + "c", 0) != 0) continue;
      const std::size_t dash = name.find('-');
      const int c = std::stoi(name.substr(name.find('c') + 1, dash));
      const std::size_t seq = std::stoul(name.substr(dash + 1));
      EXPECT_TRUE(!any[c] || seq > lastSeq[c]) << "out of order: " << name;
      any[c] = true;
      lastSeq[c] = seq;
      ++cursor;
    }

    // The replay: it ran through the whole file, and its totals are the rule's for the file's
    // lines at whole seconds.
    // A line torn by SIGKILL is left out and cut off (it was never answered); SIGTERM tears none.
    const std::string err = restarted->stderrText();
    const std::size_t torn = count(
        err, R"(,"message":"Replay of eventlog left out its last line, which has no line end )");
    EXPECT_LE(torn, stop == SIGKILL ? 1u : 0u);
    tornTotal += torn;
    EXPECT_EQ(count(err, R"("message":"Handle New Event")"), lines);
    EXPECT_EQ(count(err, R"({"level":"warn")") + count(err, R"({"level":"fatal")"), torn)
        << err.substr(0, 2000);
    expectOnlyLogLines(err);
    Totals expected;
    auto numberAt = [&](std::size_t i) {
      const auto t = tornNumber.find(names[i]);
      return t != tornNumber.end() ? t->second : numberOf[shortName(names[i])];
    };
    for (std::size_t i = 0; i + 1 < lines; ++i) {
      if (names[i].empty()) continue;  // a line torn right after its ";": no tag
      const int64_t a = numberAt(i), b = numberAt(i + 1);
      expected[names[i]][dayKey(a)] = b - a;
    }
    expectSameTotals(replayed, expected, "after the replay");

    // What the running service reported.
    auto liveTenths = [&](std::size_t i) { return i < replayedLines ? 0 : tenths(numberAt(i)); };
    for (const Snapshot* s : {&first, &second}) {
      SCOPED_TRACE(s == &first ? "first /state" : "second /state");
      const std::size_t k = s->totals.size();
      ASSERT_LT(k, lines);
      Totals live;
      for (std::size_t i = 0; i < k; ++i) {
        if (names[i].empty()) continue;
        const int64_t a = numberAt(i), b = numberAt(i + 1);
        live[names[i]][dayKey(a)] = (10 * (b - a) + liveTenths(i + 1) - liveTenths(i)) / 10;
      }
      expectSameTotals(s->totals, live, "as the running service credited them");
      for (const auto& [tag, days] : s->totals) {
        for (const auto& [day, seconds] : days) {
          const auto t = replayed.find(tag);
          if (t == replayed.end() || t->second.count(day) == 0) {
            ADD_FAILURE() << "reported but not replayed: " << tag << " " << day;
            continue;
          }
          EXPECT_LE(std::abs(seconds - t->second.at(day)), 1) << tag << " " << day;
        }
      }
      std::unordered_set<std::string> firstLines;
      for (std::size_t i = 0; i <= k; ++i) firstLines.insert(shortName(names[i]));
      std::vector<std::string> missing;
      for (int c = 0; c < kClients; ++c) {
        for (std::size_t seq = 0; seq < s->answeredBefore[c]; ++seq) {
          if (firstLines.count(eventName(round, c, seq)) == 0) {
            missing.push_back(eventName(round, c, seq));
          }
        }
      }
      EXPECT_TRUE(missing.empty())
          << missing.size() << " events answered before the request "
          << "for /state are not in it, such as " << (missing.empty() ? "" : missing.front());
    }
    std::printf(
        "[ round %d ] %zu lines in the file, %zu of them this round; /state read at %zu "
        "and %zu tags\n",
        round, lines, cursor, first.totals.size(), second.totals.size());
    replayedLines = lines;
    service = std::move(restarted);
  }
  std::printf(
      "[ crash ] %d stops, %zu events answered 200 and found once each, %zu written "
      "with their answer cut off, %zu torn lines left out\n",
      kRounds, answeredTotal, cutOffTotal, tornTotal);
}

// The rounds at the edges of the event log: under the same load, the file is moved away, made
// append-only, held to a file size limit, or replaced by a FIFO, and the service is stopped. Each
// event has one of three outcomes: answered 200, dropped (the connection closed without an
// answer: a failed append), or cut off by the stop. The checks:
//  - the service lives until it is stopped (a file size limit does not end it), and a stop
//    signal ends it within a few seconds (a FIFO does not hold it up);
//  - every file holds whole lines only, each the line of an event sent, none twice, none of a
//    dropped event; at the end of the last file there may be a torn piece of an event that got
//    no answer;
//  - every answered event is in one of the files;
//  - a start on the file replays it whole, with no blank first line after a move. A torn piece
//    that cannot be cut (append-only) makes the start fatal and leaves the file alone; once the
//    file may be cut again, the next start cuts it.
enum class Fault { moved, appendOnly, sizeLimit, fifo };

constexpr const char* kFaultStartLine = "2022-01-04T23:00:00+01:00;start";

struct FaultClient {
  std::vector<std::string> sent;  // the names, by sequence
  std::string outcome;            // by sequence: 'a' answered, 'd' dropped, 'x' cut off by the stop
  std::atomic<std::size_t> answered{0};
  std::atomic<std::size_t> dropped{0};
};

std::string faultName(int client, std::size_t seq) {
  return "f" + std::to_string(client) + "-" + std::to_string(seq) +
         (hasLongName(client, seq) ? kPadding : "");
}

template <class Count>
void waitFor(const std::vector<std::unique_ptr<FaultClient>>& clients, Count count, std::size_t n,
             int seconds = 3) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    std::size_t sum = 0;
    for (const auto& c : clients) sum += count(*c);
    if (sum >= n || std::chrono::steady_clock::now() > deadline) return;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// What the service wrote to standard error is its log lines and the plain lines of dropped
// events alone (no report of a sanitizer, say); a last line may have been cut off.
void expectLogAndPanicLines(const std::string& err) {
  std::size_t start = 0;
  for (std::size_t end; (end = err.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = err.substr(start, end - start);
    const bool json = line.rfind("{\"level\":", 0) == 0 && line.back() == '}';
    const bool panic = line.size() > 20 && line.compare(20, 20, "http: panic serving ") == 0;
    const bool detail = line.rfind("eventHandler: addEvent failed", 0) == 0;
    if (!json && !panic && !detail) {
      ADD_FAILURE() << "not a line of the service: " << line.substr(0, 300);
      return;
    }
  }
}

void runFaultRound(Fault fault) {
  {
    testing::PortHolder probe(kPort);
    ASSERT_TRUE(probe.ok()) << "port 8080 is in use by something else";
  }
  testing::TempDir dir;
  const std::string path = dir.file("eventlog");
  const unsigned seed = std::random_device{}();
  ::testing::Test::RecordProperty("seed", static_cast<int>(seed));
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };

  // A last line without its line end (an edit) before a move: the next event must not put a
  // line end of its own at the top of the new file.
  const std::string first = std::string(kFaultStartLine) + (fault == Fault::moved ? "" : "\r\n");
  testing::writeFile(path, first);
  std::optional<testing::AppendOnly> appendOnly;
  if (fault == Fault::appendOnly) {
    appendOnly.emplace(path);
    if (!appendOnly->ok()) GTEST_SKIP() << appendOnly->why();
  }
  testing::ChildSetup setup;
  // The limit holds for the file of standard error too, which only loses log lines by it.
  if (fault == Fault::sizeLimit || fault == Fault::appendOnly) {
    setup.fileSizeLimit = first.size() + static_cast<rlim_t>(between(100000, 400000));
  }
  const int stop = fault == Fault::moved || fault == Fault::appendOnly ? SIGKILL : SIGTERM;
  auto service =
      std::make_unique<ChildProcess>(std::vector<std::string>{kBinary, "-eventlog", path}, setup);
  ASSERT_TRUE(testing::waitForPort(kPort)) << service->stderrText();
  std::vector<std::string> files;  // every file the events went to, in order, the last at path
  if (fault == Fault::moved) {
    files.push_back(dir.file("moved-0"));
    ASSERT_EQ(::rename(path.c_str(), files.back().c_str()), 0);
  }

  std::vector<std::unique_ptr<FaultClient>> clients;
  for (int c = 0; c < kClients; ++c) clients.push_back(std::make_unique<FaultClient>());
  std::atomic<bool> stopped{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([&, c] {
      FaultClient& me = *clients[c];
      auto connection = std::make_unique<RawClient>(kPort);
      for (std::size_t seq = 0;; ++seq) {
        me.sent.push_back(faultName(c, seq));
        RawResponse r;
        const bool answered = connection->trySend(testing::get("/event?name=" + me.sent.back())) &&
                              connection->tryRead(r);
        if (!answered && stopped) {
          me.outcome.push_back('x');
          return;
        }
        if (!answered) {
          me.outcome.push_back('d');
          me.dropped.store(me.dropped.load() + 1);
          connection = std::make_unique<RawClient>(kPort);
          continue;
        }
        if (r.head != kOkEmpty) {
          ADD_FAILURE() << "client " << c << " got " << r.head << r.body;
          me.outcome.push_back('x');
          return;
        }
        me.outcome.push_back('a');
        me.answered.store(me.answered.load() + 1);
      }
    });
  }
  const auto answered = [](const FaultClient& c) { return c.answered.load(); };
  const auto dropped = [](const FaultClient& c) { return c.dropped.load(); };

  waitFor(clients, answered, between(500, 3000));
  switch (fault) {
    case Fault::moved:
      // A rotation while events come in.
      files.push_back(dir.file("moved-1"));
      ASSERT_EQ(::rename(path.c_str(), files.back().c_str()), 0);
      break;
    case Fault::appendOnly:
    case Fault::sizeLimit:
      // The limit is reached: events are dropped from then on.
      waitFor(clients, dropped, 200, 10);
      break;
    case Fault::fifo: {
      // In one step, so that no event makes a new file in between: the file keeps a second
      // name, and the FIFO is moved over the first.
      files.push_back(dir.file("before-fifo"));
      ASSERT_EQ(::link(path.c_str(), files.back().c_str()), 0);
      ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
      ASSERT_EQ(::rename(dir.file("fifo").c_str(), path.c_str()), 0);
      waitFor(clients, dropped, 100);
      {
        // Read, as a hung consumer would.
        const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        waitFor(clients, dropped, 200);
        EXPECT_EQ(testing::exchange(kPort, testing::get("/tags")).head.substr(0, 15),
                  "HTTP/1.1 200 OK");
        ::close(reader);
      }
      ASSERT_EQ(::unlink(path.c_str()), 0);
      std::size_t sum = 0;
      for (const auto& c : clients) sum += c->answered.load();
      waitFor(clients, answered, sum + 500);
      break;
    }
  }
  if (fault == Fault::moved || fault == Fault::fifo) {
    std::size_t sum = 0;
    for (const auto& c : clients) sum += c->answered.load();
    waitFor(clients, answered, sum + between(100, 1000));
  }
  std::this_thread::sleep_for(std::chrono::microseconds(between(0, 5000)));
  stopped = true;
  service->signal(stop);
  ASSERT_TRUE(service->wait(5000)) << "the stop signal did not end the service";
  EXPECT_EQ(service->termSignal(), stop) << "it ended by something else first";
  for (auto& t : threads) t.join();
  expectLogAndPanicLines(service->stderrText());
  files.push_back(path);

  // The files: whole lines of events sent, each once, none dropped.
  std::unordered_map<std::string, char> outcomeOf{{"start", 'a'}};
  std::size_t answeredTotal = 0, droppedTotal = 0;
  for (const auto& c : clients) {
    for (std::size_t seq = 0; seq < c->sent.size() && seq < c->outcome.size(); ++seq) {
      outcomeOf[c->sent[seq]] = c->outcome[seq];
      answeredTotal += c->outcome[seq] == 'a';
      droppedTotal += c->outcome[seq] == 'd';
    }
  }
  std::unordered_set<std::string> seen;
  std::vector<std::string> lastFileNames;  // the names in the file at path, in order
  std::string tornPiece;
  for (std::size_t f = 0; f < files.size(); ++f) {
    SCOPED_TRACE(files[f]);
    const std::string text = testing::readFile(files[f]);
    const bool last = f + 1 == files.size();
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find("\r\n", start);
      if (end == std::string::npos) {
        // An unterminated end: the line the start found, in the file it was moved away with, or
        // a piece of an event that was never answered.
        const std::string piece = text.substr(start);
        if (f == 0 && fault == Fault::moved && piece == kFaultStartLine) {
          seen.insert("start");
          break;
        }
        tornPiece = piece;
        ASSERT_TRUE(last) << "a torn line in a file that was appended to later";
        // Torn within its time, it names no event; cut between CR and LF, its name is whole.
        bool unanswered = tornPiece.size() <= 26;
        std::string prefix = unanswered ? "" : tornPiece.substr(26);
        if (!prefix.empty() && prefix.back() == '\r') prefix.pop_back();
        for (const auto& [name, outcome] : outcomeOf) {
          if (outcome != 'a' && name.rfind(prefix, 0) == 0) unanswered = true;
        }
        ASSERT_TRUE(unanswered) << "a torn line of no unanswered event: "
                                << tornPiece.substr(0, 80);
        break;
      }
      const std::string line = text.substr(start, end - start);
      ASSERT_GT(line.size(), 26u) << "a blank or short line at byte " << start;
      ASSERT_EQ(line[25], ';') << line.substr(0, 80);
      const std::string name = line.substr(26);
      const auto it = outcomeOf.find(name);
      ASSERT_NE(it, outcomeOf.end()) << "a line of no event sent: " << line.substr(0, 80);
      ASSERT_NE(it->second, 'd') << "a dropped event is stored: " << name.substr(0, 40);
      ASSERT_TRUE(seen.insert(name).second) << "stored twice: " << name.substr(0, 40);
      if (last) lastFileNames.push_back(name);
      start = end + 2;
    }
  }
  for (const auto& [name, outcome] : outcomeOf) {
    if (outcome == 'a') {
      EXPECT_EQ(seen.count(name), 1u) << "answered, not stored: " << name.substr(0, 40);
    }
  }
  if (fault != Fault::moved) {
    EXPECT_GT(droppedTotal, 0u) << "the fault dropped no event";
  }

  // The next start. A piece torn within its name reads as a last line without its line end (as
  // an edit leaves it: the start cannot tell the two apart), and stays; one torn before its name
  // cannot be read, and is cut off, which an append-only file does not allow.
  const std::string before = testing::readFile(path);
  const bool readablePiece = tornPiece.size() >= 26;
  const bool cutPiece = !tornPiece.empty() && !readablePiece;
  if (cutPiece && fault == Fault::appendOnly) {
    ChildProcess refused({kBinary, "-eventlog", path});
    ASSERT_TRUE(refused.wait());
    EXPECT_EQ(refused.exitCode(), 1);
    EXPECT_NE(refused.stderrText().find(R"(,"message":"Cant cut the torn last line off the )"
                                        R"(eventlog"})"),
              std::string::npos)
        << refused.stderrText().substr(0, 2000);
    EXPECT_TRUE(testing::readFile(path) == before) << "a refused start changed the file";
  }
  if (appendOnly) appendOnly->clear();
  {
    ChildProcess restarted({kBinary, "-eventlog", path});
    ASSERT_TRUE(testing::waitForPort(kPort)) << restarted.stderrText().substr(0, 2000);
    Totals replayed = stateOfService();
    restarted.signal(SIGTERM);
    ASSERT_TRUE(restarted.wait());
    const std::string err = restarted.stderrText();
    EXPECT_EQ(count(err, R"("message":"Handle New Event")"),
              lastFileNames.size() + (readablePiece ? 1 : 0));
    EXPECT_EQ(count(err, R"({"level":"warn")"), cutPiece ? 1u : 0u) << err.substr(0, 2000);
    EXPECT_EQ(count(err, R"({"level":"fatal")"), 0u) << err.substr(0, 2000);
    std::set<std::string> tags;
    for (std::size_t i = 0; i + (readablePiece ? 0 : 1) < lastFileNames.size(); ++i) {
      tags.insert(lastFileNames[i]);
    }
    std::set<std::string> replayedTags;
    for (const auto& [tag, days] : replayed) replayedTags.insert(tag);
    EXPECT_TRUE(replayedTags == tags)
        << replayedTags.size() << " tags replayed, " << tags.size() << " expected";
    EXPECT_TRUE(testing::readFile(path) ==
                before.substr(0, before.size() - (cutPiece ? tornPiece.size() : 0)))
        << "the start changed more than the torn piece";
  }
  std::printf("[ fault ] %zu events answered, %zu dropped, %zu lines in the last file%s\n",
              answeredTotal, droppedTotal, lastFileNames.size(),
              cutPiece        ? ", a torn piece at its end, cut by the next start"
              : readablePiece ? ", a piece torn within its name at its end, read as a line"
                              : "");
}

TEST(CrashTest, AMovedEventLog) { runFaultRound(Fault::moved); }
TEST(CrashTest, AnAppendOnlyEventLogAtItsFileSizeLimit) { runFaultRound(Fault::appendOnly); }
TEST(CrashTest, AFileSizeLimit) { runFaultRound(Fault::sizeLimit); }
TEST(CrashTest, AFIFOInPlaceOfTheEventLog) { runFaultRound(Fault::fifo); }

}  // namespace
}  // namespace lomvar
