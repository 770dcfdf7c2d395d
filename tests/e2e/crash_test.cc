// Crash consistency of the real binary: many clients post events while the service is stopped
// at a random moment, with SIGKILL or SIGTERM in turn; a restart on the same event log must
// replay it, and the file and the rebuilt totals must agree with what the running service
// answered and reported. Some names are long, so that an append takes a while: SIGTERM never cuts
// one short, and a line that SIGKILL tears is left out by the next start. Port 8080, loopback
// only; the e2e tests run one at a time.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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
  const RawResponse r = testing::exchange(kPort, testing::get("/state"));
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
  EXPECT_TRUE(testing::waitForPort(kPort)) << p->stderrText();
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
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
      threads.emplace_back([&, c] {
        Client& me = *clients[c];
        RawClient connection(kPort);
        for (std::size_t seq = 0;; ++seq) {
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

}  // namespace
}  // namespace lomvar
