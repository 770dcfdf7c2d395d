// End-to-end tests of lomvar-report: its totals against the real service's /state on the same
// event logs, its exports read back by real parsers (Python's csv, json and icalendar), and every
// refusal's text and exit status. The service runs on port 8080, so these run one at a time.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "report/calendar.h"
#include "support/http_client.h"
#include "support/process.h"
#include "support/programs.h"
#include "support/support.h"
#include "time/rfc3339.h"

namespace lomvar {
namespace {

using testing::ChildProcess;
using testing::kBinary;
using testing::ProgramRun;
using testing::runProgram;
using testing::runReport;

// The scripts below run under this interpreter. csv and json are in its standard library, but
// icalendar is a third-party module and must be installed for it.
const std::string kPython = "/usr/bin/python3";

// tag -> ISO date -> seconds.
using Totals = std::map<std::string, std::map<std::string, int64_t>>;

// Brings /state into the shape fromReportJson builds, so the two compare with ==. The service's
// day keys are turned into ISO dates on the way. A null body counts as no totals at all and so
// equals an empty array from the report.
Totals fromStateJson(const std::string& body) {
  Totals out;
  const auto v = boost::json::parse(body);
  if (v.is_null()) return out;
  for (const auto& [tag, days] : v.as_object()) {
    for (const auto& [key, seconds] : days.as_object()) {
      const auto day = report::dayFromKey(key);
      EXPECT_TRUE(day) << key;
      out[std::string(tag)][report::isoDate(*day)] = seconds.as_int64();
    }
  }
  return out;
}

// The report sends flat rows of tag, date and seconds, and nesting them by tag drops their order,
// so a comparison of two Totals says nothing about how the rows were sorted. A field that is
// absent or of another type makes Boost.JSON throw, which fails the test.
Totals fromReportJson(const std::string& body) {
  Totals out;
  const boost::json::value v = boost::json::parse(body);
  for (const auto& row : v.as_array()) {
    const auto& o = row.as_object();
    out[std::string(o.at("tag").as_string())][std::string(o.at("date").as_string())] =
        o.at("seconds").as_int64();
  }
  return out;
}

// The real service on port 8080 over a copy of an event log, stopped by SIGTERM (no closing
// event) when the object goes.
class RunningService {
 public:
  explicit RunningService(const std::string& contents) {
    // The holder is a temporary that ends with this statement, before the service is started on
    // the same port. Kept in a variable, it would still be there when the service tries to listen.
    EXPECT_TRUE(testing::PortHolder(8080).ok()) << "port 8080 is in use by something else";
    testing::writeFile(dir_.file("eventlog"), contents);
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{kBinary, "-eventlog", dir_.file("eventlog")});
    // The constructor returns only after this wait, because state() sends its request once and
    // does not retry. If the wait fails, the service's own stderr goes into the failure message.
    EXPECT_TRUE(testing::waitForPort(8080, 60000)) << process_->stderrText();
  }
  // Waiting after the signal matters as much as the signal: a test that loops over fixtures starts
  // the next service on the same port straight away, and the old process must be gone by then. It
  // also ends before dir_, which holds its log, is destroyed.
  ~RunningService() {
    process_->signal(SIGTERM);
    process_->wait();
  }
  std::string state() {
    return testing::exchange(8080, "GET /state HTTP/1.1\r\nHost: localhost\r\n\r\n").body;
  }

 private:
  // Declared before process_, so it is destroyed after it.
  testing::TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
};

// A generated log: n events five to ninety-five minutes apart over a handful of tags, offsets
// switching as in Berlin, a stop now and then.
std::string generatedLog(int n) {
  // No random source is used, so a given n yields the same text on every run and a failure can be
  // repeated. Steps average about 3000 seconds, so 200000 events cover roughly 19 years.
  std::string out;
  Instant t = testing::at("2025-01-01T08:00:00+01:00");
  const char* tags[] = {"coding", "review", "Kaffee ☕", "mail", "", "Nothing"};
  for (int i = 0; i < n; ++i) {
    // The step is 300 to 5699 seconds: i = 0 gives 300, and i = 1 gives 300 + 7919 % 5400 = 2819.
    // The cast keeps the product in 64 bits; a 32-bit int would overflow from i = 271182 on.
    t.unixSeconds += 300 + (static_cast<int64_t>(i) * 7919 % 5400);
    // Only the offset written changes here, not the instant, so time still moves forward while the
    // wall clock jumps. The season is approximate: 2025-01-01 is day 20089 since 1970, 20089 % 365
    // = 14, hence +01:00, and +02:00 starts at remainder 89, on 2025-03-17. Exact dates do not
    // matter, since the report and the service read the same text.
    t.offsetSeconds =
        (t.unixSeconds / 86400) % 365 > 88 && (t.unixSeconds / 86400) % 365 < 300 ? 7200 : 3600;
    // As 31 % 6 is 1, the tags simply come round in order: coding, review, and so on. The fifth is
    // empty, which is the stop.
    out += formatRfc3339(t) + ";" + tags[(i * 31) % 6] + "\r\n";
  }
  return out;
}

// The name serves only to tell in a failure message which log was being compared.
struct Fixture {
  const char* name;
  std::string contents;
};

// Logs where adding up is easy to get wrong. In the clock changes, 01:30+01:00 to 03:30+02:00 is
// one hour although the wall clock shows two, and 02:30+02:00 to 02:10+01:00 is forty minutes
// although the clock reads earlier. The negative intervals have events whose time lies before the
// previous one, and that log's last line ends in a bare newline.
std::vector<Fixture> fixtures() {
  return {
      {"half-hour offsets",
       "2026-12-18T22:00:00+05:30;coding\r\n2026-12-19T01:30:00+05:30;chai\r\n"
       "2026-12-19T01:45:00-09:30;coding\r\n2026-12-19T03:00:00+05:45;x\r\n"},
      {"clock changes",
       "2026-03-29T01:30:00+01:00;night\r\n2026-03-29T03:30:00+02:00;day\r\n"
       "2026-10-25T02:30:00+02:00;late\r\n2026-10-25T02:10:00+01:00;early\r\n"
       "2026-10-25T09:00:00+01:00;\r\n"},
      {"midnight crossings",
       "2026-12-19T20:00:00+01:00;a\r\n2026-12-21T02:00:00+01:00;b\r\n"
       "2026-12-21T23:59:59Z;a\r\n2026-12-22T00:00:01+01:00;b\r\n"},
      {"negative intervals",
       "2026-12-19T10:00:00+01:00;a\r\n2026-12-19T09:00:00+01:00;b\r\n"
       "2026-12-19T09:00:00.5+01:00;a\r\n2026-12-19T09:00:00+01:00;c\n"},
      {"running activity and fractions",
       "2026-12-19T10:00:00.9+01:00;a\r\n2026-12-19T10:00:02.1+01:00;b\r\n"
       "2026-12-19T10:00:02.1+01:00;a\r\n2026-12-19T11:00:00+01:00;running\r\n"},
      {"empty", ""},
      {"huge", generatedLog(200000)},
  };
}

TEST(ReportServiceTest, TotalsEqualTheServicesState) {
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.name);
    testing::TempDir dir;
    testing::writeFile(dir.file("eventlog"), f.contents);
    RunningService service(f.contents);
    const std::string state = service.state();
    // File order is how the service credits events. Some fixtures step backwards in time, so
    // sorting the events first could give other totals than /state.
    const ProgramRun days = runReport(
        {"days", "all", "--format", "json", "--order", "file", "--eventlog", dir.file("eventlog")});
    // An assertion that returns, because the output of a failed run may not be JSON to parse. It
    // ends the whole test, later fixtures included; the service is still stopped by its
    // destructor.
    ASSERT_EQ(days.status, 0) << days.err;
    EXPECT_EQ(days.err, "");
    EXPECT_EQ(fromReportJson(days.out), fromStateJson(state));
    // The same totals read from the service itself.
    const ProgramRun viaUrl =
        runReport({"days", "all", "--format", "json", "--url", "http://127.0.0.1:8080"});
    ASSERT_EQ(viaUrl.status, 0) << viaUrl.err;
    // Compared as text, not as Totals, so the order and layout of the rows must also be the same
    // whichever source they come from.
    EXPECT_EQ(viaUrl.out, days.out);
    // This URL ends in a slash, unlike the one above. The path is added to it as it stands, which
    // is why the expected text has 8080//state.
    const ProgramRun reconciled = runReport(
        {"reconcile", "--url", "http://127.0.0.1:8080/", "--eventlog", dir.file("eventlog")});
    EXPECT_EQ(reconciled.status, 0) << reconciled.out;
    EXPECT_EQ(reconciled.out,
              "Reconcile · every tag and day · events in file order, as the service credits them\n"
              "The event log and http://127.0.0.1:8080//state agree on every tag and day.\n");
  }
}

TEST(ReportServiceTest, ReconcileListsEachDifference) {
  testing::TempDir dir;
  const std::string log = "2026-12-19T10:00:00+01:00;a\r\n2026-12-19T11:00:00+01:00;b\r\n";
  // The service gets its own copy of this log, so writing a different file into dir afterwards
  // leaves its totals alone: a from 10:00 to 11:00 is 3600 seconds, and b is still running.
  RunningService service(log);
  // The file was edited after the service read it: a's hour became 1:30, and c came in.
  testing::writeFile(dir.file("eventlog"),
                     "2026-12-19T10:00:00+01:00;a\r\n2026-12-19T11:30:00+01:00;c\r\n"
                     "2026-12-19T12:00:00+01:00;b\r\n");
  const ProgramRun r = runReport(
      {"reconcile", "--url", "http://127.0.0.1:8080", "--eventlog", dir.file("eventlog")});
  // Differences give status 1, so a script can tell them from agreement without reading the text.
  // In the file a runs from 10:00 to 11:30, 5400 seconds, and c from 11:30 to 12:00, 1800. b has
  // no end on either side and is not listed.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Reconcile · every tag and day · events in file order, as the service credits them\n"
            "2026-12-19 \"a\": file 5400s, service 3600s, difference 1800s\n"
            "2026-12-19 \"c\": file 1800s (0:30:00), service has nothing\n"
            "2 differences between the event log and http://127.0.0.1:8080/state.\n");
}

TEST(ReportNowTest, TakesFormatAndFiltersLikeEveryCommand) {
  // acme, then beta (running), both today in the local offset. Within a few seconds of midnight
  // there is no room for them before now, or the report might run on the next day: the test
  // waits until a few seconds past it.
  Instant now = lomvar::now();
  // Adding the offset before the remainder counts from local midnight; without it this would be
  // the time since midnight UTC.
  int64_t sinceMidnight = (now.unixSeconds + now.offsetSeconds) % 86400;
  if (sinceMidnight < 6 || sinceMidnight > 86400 - 6) {
    // Aims at seven seconds past midnight from either side: 3 seconds after it sleeps 86404 %
    // 86400 = 4 seconds, and 3 seconds before it (86397) sleeps 10.
    std::this_thread::sleep_for(std::chrono::seconds((86400 + 7 - sinceMidnight) % 86400));
    now = lomvar::now();
    sinceMidnight = (now.unixSeconds + now.offsetSeconds) % 86400;
  }
  // A third of the day so far, which puts both starts after midnight: at 30000 seconds, step is
  // 10000, acme starts at 10000 and beta at 20000. After the wait above step is at least 2, so the
  // lower bound of 1 is only a guard.
  const int64_t step = std::max<int64_t>(sinceMidnight / 3, 1);
  Instant acme = now, beta = now;
  acme.unixSeconds -= 2 * step;
  beta.unixSeconds -= step;
  // Whole seconds, so the times in the file and those expected below do not depend on how a
  // fraction would be written.
  acme.nanos = beta.nanos = 0;
  testing::TempDir dir;
  const std::string log = dir.file("eventlog");
  testing::writeFile(log, formatRfc3339(acme) + ";acme\r\n" + formatRfc3339(beta) + ";beta\r\n");

  const ProgramRun json = runReport({"now", "--format", "json", "--eventlog", log});
  EXPECT_EQ(json.status, 0) << json.err;
  const auto v = boost::json::parse(json.out).as_object();
  EXPECT_EQ(v.at("tag").as_string(), "beta");
  EXPECT_EQ(v.at("since").as_string(), formatRfc3339(beta));
  const int64_t running = v.at("seconds").as_int64();
  // The report reads the clock itself, later than this test did, so the running time is at least
  // step. Up to 60 seconds more are allowed for a slow machine.
  EXPECT_GE(running, step);
  EXPECT_LE(running, step + 60);
  // Both numbers come from the same run, so this can be exact: acme's finished step plus beta's
  // time until now.
  EXPECT_EQ(v.at("today_seconds").as_int64(), step + running);

  // The filter picks the activity: acme is not running, but its time today counts.
  const ProgramRun acmeOnly =
      runReport({"--format", "json", "now", "--tag", "acme", "--eventlog", log});
  // Status 1 means nothing is running among the tags asked for, even though beta runs and the JSON
  // is complete. The options stand before the command in this call, which has to work too.
  EXPECT_EQ(acmeOnly.status, 1);
  EXPECT_EQ(acmeOnly.out, "{\"tag\":null,\"since\":null,\"seconds\":null,\"today_seconds\":" +
                              std::to_string(step) + ",\"forgotten_stop\":null}\n");
  const ProgramRun text = runReport({"now", "--tag", "acme", "--eventlog", log});
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.out, "Nothing running.\n");
  const ProgramRun csv =
      runReport({"now", "--format", "csv", "--exclude", "acme", "--eventlog", log});
  EXPECT_EQ(csv.status, 0) << csv.err;
  // Only the header and the start of the row are compared, since the seconds after them depend on
  // when the report ran.
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n') + 1),
            "tag,since,seconds,today_seconds,forgotten_stop\r\n");
  // The length is 5 for "beta," and 26 for a time of 25 characters, as with a numeric offset, plus
  // its comma.
  EXPECT_EQ(csv.out.substr(csv.out.find('\n') + 1, 5 + 26), "beta," + formatRfc3339(beta) + ",");
}

TEST(ReportServiceTest, TagsThatAreNotUtf8AreComparedAndAddedUpAsTheServiceSendsThem) {
  // A Latin-1 client's "café" and a stray 0xFF: the service sends both as "caf\ufffd".
  const std::string log =
      "2026-12-19T09:00:00+01:00;caf\xE9\r\n2026-12-19T10:00:00+01:00;caf\xFF\r\n"
      "2026-12-19T10:30:00+01:00;tea\r\n2026-12-19T11:00:00+01:00;\r\n";
  RunningService service(log);
  testing::TempDir dir;
  testing::writeFile(dir.file("eventlog"), log);
  const ProgramRun same = runReport(
      {"reconcile", "--url", "http://127.0.0.1:8080", "--eventlog", dir.file("eventlog")});
  // The notes about such tags go to stderr and leave the status at 0; they are not differences.
  EXPECT_EQ(same.status, 0) << same.out;
  EXPECT_EQ(same.out,
            "Reconcile · every tag and day · events in file order, as the service credits them\n"
            "The event log and http://127.0.0.1:8080/state agree on every tag and day.\n");
  EXPECT_EQ(
      same.err,
      "note: the event log holds tags that differ only in bytes that are not UTF-8; the "
      "service sends such bytes as U+FFFD, so they are compared as one (\"caf\uFFFD\"), their "
      "time added up\n");
  // The totals from the service carry the same name twice here, and both must count: 3600 + 1800 =
  // 5400. Keeping only one value per name, as a plain JSON object does, would lose an hour or half
  // an hour.
  const ProgramRun summed =
      runReport({"summary", "all", "--format", "csv", "--url", "http://127.0.0.1:8080"});
  EXPECT_EQ(summed.status, 0) << summed.err;
  EXPECT_EQ(summed.out, "tag,seconds,hours\r\ncaf\uFFFD,5400,1.50\r\ntea,1800,0.50\r\n");
  EXPECT_EQ(summed.err,
            "note: http://127.0.0.1:8080/state names \"caf\uFFFD\" more than once: the service "
            "sends the bytes of a tag that are not UTF-8 as U+FFFD, so that tags which differ "
            "only in such bytes come as one; their time is added up\n");
}

// Runs a Python script over a file and returns what it prints.
std::string python(const std::string& script, const std::string& path) {
  // With -c the path arrives as sys.argv[1]. A script that raises exits with a nonzero status, and
  // its traceback is shown in the failure.
  const ProgramRun r = runProgram({kPython, "-c", script, path});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(ReportExportTest, ExportsReadBackByRealParsers) {
  testing::TempDir dir;
  const std::string log = dir.file("eventlog");
  // The tags are chosen for what the formats must escape: a comma and quotes for CSV, a backslash
  // for JSON and iCalendar. The name a\b ends at the second semicolon, so c is dropped.
  // 15:30+05:30 is 11:00+01:00, which makes coding 5400 seconds long. The empty name ends a\b and
  // yields no row.
  testing::writeFile(log,
                     "2026-12-19T09:00:00+01:00;Kaffee, \"stark\"\r\n"
                     "2026-12-19T09:30:00+01:00;coding\r\n"
                     "2026-12-19T15:30:00+05:30;a\\b;c\r\n"
                     "2026-12-19T16:00:00+05:30;\r\n");
  // Runs the report on the log above, stores its output in dir and returns the path for python().
  // The extension in name matters: the CSV script picks its delimiter by it.
  auto save = [&](const std::vector<std::string>& args, const std::string& name) {
    std::vector<std::string> a{args};
    a.insert(a.end(), {"--eventlog", log});
    const ProgramRun r = runReport(a);
    EXPECT_EQ(r.status, 0) << r.err;
    testing::writeFile(dir.file(name), r.out);
    return dir.file(name);
  };
  // newline='' hands the line endings to the csv module untouched, as it expects. The fields are
  // printed in the order of the header.
  const std::string csvReader =
      "import csv,sys\n"
      "for row in csv.DictReader(open(sys.argv[1], newline='', encoding='utf-8'), "
      "delimiter=',' if sys.argv[1].endswith('csv') else '\\t'):\n"
      "  print('|'.join(row[k] for k in row))\n";
  EXPECT_EQ(python(csvReader, save({"log", "all", "--format", "csv"}, "log.csv")),
            "2026-12-19T09:00:00+01:00|2026-12-19T09:30:00+01:00|1800|Kaffee, \"stark\"\n"
            "2026-12-19T09:30:00+01:00|2026-12-19T15:30:00+05:30|5400|coding\n"
            "2026-12-19T15:30:00+05:30|2026-12-19T16:00:00+05:30|1800|a\\b\n");
  // Relies on log.csv, which the check before this one has saved. Read back, the two formats must
  // hold the same rows.
  EXPECT_EQ(python(csvReader, save({"log", "all", "--format", "tsv"}, "log.tsv")),
            python(csvReader, dir.file("log.csv")));
  // --round adds two columns beside the exact ones. Both totals lie exactly between two steps, and
  // both go up: 1.5 hours becomes 2 and half an hour becomes 1.
  EXPECT_EQ(
      python(csvReader, save({"summary", "all", "--format", "csv", "--round", "1h"}, "sum.csv")),
      "coding|5400|1.50|7200|2.00\n"
      "Kaffee, \"stark\"|1800|0.50|3600|1.00\n"
      "a\\b|1800|0.50|3600|1.00\n");
  // Sorting each row's items makes the output independent of the order of the keys in the JSON.
  const std::string jsonReader =
      "import json,sys\n"
      "for row in json.load(open(sys.argv[1], encoding='utf-8')):\n"
      "  print(sorted(row.items()))\n";
  // A week is dated by its Monday: 2026-12-19 is a Saturday, so its week is 2026-12-14. Python
  // prints a backslash inside a string doubled, and the C++ literal doubles it again, so the four
  // here stand for one in the tag.
  EXPECT_EQ(
      python(jsonReader, save({"weeks", "all", "--format", "json"}, "weeks.json")),
      "[('date', '2026-12-14'), ('hours', 0.5), ('seconds', 1800), ('tag', 'Kaffee, \"stark\"')]\n"
      "[('date', '2026-12-14'), ('hours', 0.5), ('seconds', 1800), ('tag', 'a\\\\b')]\n"
      "[('date', '2026-12-14'), ('hours', 1.5), ('seconds', 5400), ('tag', 'coding')]\n");
  // The pattern c* keeps only coding. Its start and end have the offsets of their own events,
  // +01:00 and +05:30.
  EXPECT_EQ(python(jsonReader, save({"log", "all", "--format", "json", "--tag", "c*"}, "log.json")),
            "[('end', '2026-12-19T15:30:00+05:30'), ('seconds', 5400), ('start', "
            "'2026-12-19T09:30:00+01:00'), ('tag', 'coding')]\n");
  const std::string icsReader =
      "import icalendar,sys\n"
      "cal = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())\n"
      "for e in cal.walk('VEVENT'):\n"
      "  print(e['UID'], e.decoded('DTSTART').isoformat(), e.decoded('DTEND').isoformat(), "
      "str(e['SUMMARY']))\n";
  // The calendar's times come back in UTC, 09:00+01:00 as 08:00+00:00, while the UID keeps the
  // start as the log has it. UIDs are compared in full because calendar programs recognise an
  // event by its UID, so a changed one would look like a new event on a second import.
  EXPECT_EQ(python(icsReader, save({"log", "all", "--format", "ics"}, "log.ics")),
            "2026-12-19T09:00:00+01:00-1aab53b789f71e3e@lomvar 2026-12-19T08:00:00+00:00 "
            "2026-12-19T08:30:00+00:00 Kaffee, \"stark\"\n"
            "2026-12-19T09:30:00+01:00-050f4d411838c007@lomvar 2026-12-19T08:30:00+00:00 "
            "2026-12-19T10:00:00+00:00 coding\n"
            "2026-12-19T15:30:00+05:30-e6b9b11904eabd96@lomvar 2026-12-19T10:00:00+00:00 "
            "2026-12-19T10:30:00+00:00 "
            "a\\b\n");
}

TEST(ReportRefusalTest, EachRefusalHasItsTextAndStatus) {
  testing::TempDir dir;
  const std::string good = dir.file("good");
  testing::writeFile(good, "2026-12-19T09:00:00+01:00;a\r\n");
  const std::string badTime = dir.file("bad-time");
  testing::writeFile(badTime, "2026-12-19T09:00:00+01:00;a\r\n2026-12-19 09:00;b\r\n");
  const std::string noName = dir.file("no-name");
  testing::writeFile(noName, "2026-12-19T09:00:00+01:00;a\r\n2026-12-19T10:00:00+01:00\r\n");
  const std::string blank = dir.file("blank");
  testing::writeFile(blank, "2026-12-19T09:00:00+01:00;a\r\n\r\n");
  const std::string mistyped = dir.file("mistyped");
  // The wrong year makes the range huge: 2000 years are five 400-year cycles of 146097 days,
  // 730485 in all, and counting both end days gives the 730486 in the message.
  testing::writeFile(mistyped,
                     "2026-12-19T09:00:00+01:00;a\n0026-12-19T10:00:00+01:00;b\n"
                     "2026-12-19T11:00:00+01:00;\n");
  // The parser's own messages are fetched here instead of being copied, so the expected texts
  // follow its wording. The return values are not needed, as both inputs are known to fail.
  std::string timeError, blankError;
  Instant unused;
  parseRfc3339("2026-12-19 09:00", unused, timeError);
  parseRfc3339("", unused, blankError);
  // Only some refusals with status 2 end with this; an unknown time zone, for one, does not.
  const std::string hint = "\nRun with --help for more information.\n";
  // In these cases a misspelt or unsuitable option or command gives 2, while trouble with a file,
  // the service or its URL gives 1. The URLs on port 1 count on nothing listening there: summary
  // reports the refused connection, while log, check and --split-days must be turned down before
  // one is tried.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--eventlog", badTime},
       1,
       "lomvar-report: " + badTime +
           ": line 2: \"2026-12-19 09:00\" is not a time the service reads (RFC 3339, like "
           "2026-12-19T09:00:00+01:00); the service will not start on this file. The service "
           "says: Cant parse time from eventlog: " +
           timeError + "\n"},
      {{"--eventlog", blank},
       1,
       "lomvar-report: " + blank +
           ": line 2 is empty; the service will not start on this file. The service says: Cant "
           "parse time from eventlog: " +
           blankError + "\n"},
      {{"log", "--eventlog", noName},
       1,
       "lomvar-report: " + noName +
           ": line 2 has no \";\" between its time and a name (\"2026-12-19T10:00:00+01:00\"); the "
           "service will not start on this file. The service says: Cant parse name from "
           "eventlog: no \";\" between time and name\n"},
      {{"days", "all", "--eventlog", mistyped},
       1,
       "lomvar-report: days all: a timesheet of 730486 days (0026-12-19 to 2026-12-19) is too "
       "wide: at most 400 columns. Use weeks or months, or --from and --to for a shorter range; "
       "if the history is not that long, check points at an event with a mistyped year\n"},
      {{"--eventlog", dir.file("none")},
       1,
       "lomvar-report: no event log at " + dir.file("none") +
           " (give its path with --eventlog or LOMVAR_EVENTLOG)\n"},
      {{"now", "--eventlog", dir.file("none")},
       1,
       "lomvar-report: no event log at " + dir.file("none") +
           " (give its path with --eventlog or LOMVAR_EVENTLOG)\n"},
      {{"week", "--eventlog", good},
       2,
       "lomvar-report: \"week\" is neither a command nor a range: did you mean weeks?" + hint},
      {{"days", "lastweek", "--eventlog", good},
       2,
       "lomvar-report: unknown range \"lastweek\": did you mean last-week?" + hint},
      {{"--tz", "Mars/Olympus", "--eventlog", good},
       2,
       "lomvar-report: --tz: unknown time zone \"Mars/Olympus\" (an IANA name like "
       "Asia/Kolkata)\n"},
      {{"--round", "7x", "--eventlog", good},
       2,
       "lomvar-report: --round: \"7x\" is not a step like 6m, 15m or 1h" + hint},
      {{"summary", "--format", "ics", "--eventlog", good},
       2,
       "lomvar-report: --format ics is for the log command only" + hint},
      {{"reconcile", "--eventlog", good},
       2,
       "lomvar-report: reconcile compares the event log with a running service: give --url" + hint},
      {{"log", "--url", "http://127.0.0.1:1"},
       2,
       "lomvar-report: log needs the intervals, which only the event log holds: --url gives "
       "totals only\n"},
      {{"check", "--url", "http://127.0.0.1:1"},
       2,
       "lomvar-report: check needs the intervals, which only the event log holds: --url gives "
       "totals only\n"},
      {{"days", "--split-days", "--url", "http://127.0.0.1:1"},
       2,
       "lomvar-report: --split-days needs the intervals, which only the event log holds\n"},
      {{"summary", "--url", "http://127.0.0.1:1"},
       1,
       "lomvar-report: cannot read http://127.0.0.1:1/state: connect: Connection refused\n"},
      {{"summary", "--url", "https://127.0.0.1:1"},
       1,
       "lomvar-report: --url \"https://127.0.0.1:1\" is not an http URL like "
       "http://localhost:8080\n"},
      {{"html", "-o", dir.file("none/page.html"), "--eventlog", good},
       1,
       "lomvar-report: cannot write " + dir.file("none/page.html") +
           ": no such file or directory\n"},
      {{"--nope"}, 2, "lomvar-report: The following argument was not expected: --nope" + hint},
  };
  // Plain expectations, so one wrong text does not hide the cases after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const ProgramRun r = runReport(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    // A refusal goes to stderr alone, so output piped into a file or another program stays empty.
    EXPECT_EQ(r.out, "");
  }
  // Nothing running is a status, not an error.
  testing::writeFile(dir.file("stopped"),
                     "2026-12-19T09:00:00+01:00;a\r\n2026-12-19T10:00:00+01:00;\r\n");
  const ProgramRun idle = runReport({"now", "--eventlog", dir.file("stopped")});
  EXPECT_EQ(idle.status, 1);
  EXPECT_EQ(idle.out, "Nothing running.\n");
  // The default path comes from the environment.
  const ProgramRun fromEnv =
      runReport({"all", "--format", "csv"}, {"LOMVAR_EVENTLOG=" + dir.file("stopped")});
  EXPECT_EQ(fromEnv.status, 0) << fromEnv.err;
  // A range without a command gives the summary.
  EXPECT_EQ(fromEnv.out, "tag,seconds,hours\r\na,3600,1.00\r\n");
  // Without either, the per-user place comes first; a refusal names every place looked at.
  ::mkdir(dir.file("state").c_str(), 0755);
  ::mkdir(dir.file("state/lomvar").c_str(), 0755);
  // The per-user path is lomvar/eventlog below XDG_STATE_HOME, so the file has to lie in that
  // subdirectory.
  testing::writeFile(dir.file("state/lomvar/eventlog"), testing::readFile(dir.file("stopped")));
  // Started through env so that a LOMVAR_EVENTLOG set for the test run itself is removed, as it
  // would name another log. XDG_STATE_HOME is set for this one process only.
  const ProgramRun perUser =
      runProgram({"/usr/bin/env", "-u", "LOMVAR_EVENTLOG", "XDG_STATE_HOME=" + dir.file("state"),
                  testing::kReport, "all", "--format", "csv"});
  EXPECT_EQ(perUser.status, 0) << perUser.err;
  EXPECT_EQ(perUser.out, "tag,seconds,hours\r\na,3600,1.00\r\n");
  // The system-wide places cannot be redirected to dir, so this part runs only on a machine that
  // has a log in neither; with one there, the report would have something to read.
  if (::access("/var/lib/lomvar/eventlog", F_OK) != 0 &&
      ::access("/var/lomvar/eventlog", F_OK) != 0) {
    const ProgramRun nowhere =
        runProgram({"/usr/bin/env", "-u", "LOMVAR_EVENTLOG", "XDG_STATE_HOME=" + dir.file("none"),
                    testing::kReport, "all"});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_EQ(nowhere.err, "lomvar-report: no event log at " + dir.file("none") +
                               "/lomvar/eventlog, /var/lib/lomvar/eventlog or /var/lomvar/eventlog "
                               "(give its path with --eventlog or LOMVAR_EVENTLOG)\n");
  }
}

TEST(ReportRefusalTest, ALineStillBeingWrittenIsLeftOutAndOverLongLinesEndTheReplay) {
  testing::TempDir dir;
  // The last line stops in the middle of its time and has no line ending, as if the service were
  // just writing it.
  const std::string tornText =
      "2026-12-19T09:00:00+01:00;a\r\n2026-12-19T10:00:00+01:00;b\r\n2026-12-19T11:0";
  testing::writeFile(dir.file("torn"), tornText);
  const ProgramRun torn =
      runReport({"log", "all", "--format", "csv", "--eventlog", dir.file("torn")});
  EXPECT_EQ(torn.status, 0);
  // b has no event after it once the torn line is dropped, so it is shown as running, with end and
  // seconds empty.
  EXPECT_EQ(torn.out,
            "start,end,seconds,tag\r\n"
            "2026-12-19T09:00:00+01:00,2026-12-19T10:00:00+01:00,3600,a\r\n"
            "2026-12-19T10:00:00+01:00,,,b\r\n");
  // Leaving the line out is mentioned on stderr, while the status stays 0 and the CSV on stdout is
  // unaffected.
  EXPECT_NE(torn.err.find("line 3 is left out"), std::string::npos) << torn.err;
  EXPECT_EQ(testing::readFile(dir.file("torn")), tornText) << "the file must stay untouched";
  testing::writeFile(dir.file("long"),
                     "2026-12-19T09:00:00+01:00;a\r\n2026-12-19T10:00:00+01:00;b\r\n"
                     "2026-12-19T11:00:00+01:00;" +
                         std::string(70000, 'x') + "\r\n2026-12-19T12:00:00+01:00;c\r\n");
  // The third line has 26 bytes of time and semicolon plus 70000 of name, over the limit of 65535.
  const ProgramRun longLine = runReport({"all", "--format", "csv", "--eventlog", dir.file("long")});
  EXPECT_EQ(longLine.status, 0);
  // Only a is counted. b would get an hour if the long line ended it, or two if the line were
  // merely skipped and c at 12:00 ended it; as the replay stops there, b has no end and adds
  // nothing.
  EXPECT_EQ(longLine.out, "tag,seconds,hours\r\na,3600,1.00\r\n");
  EXPECT_EQ(longLine.err, "warning: " + dir.file("long") +
                              ": line 3: line longer than 65535 bytes; the service's replay stops "
                              "there too, later lines are left out\n");
}

}  // namespace
}  // namespace lomvar
