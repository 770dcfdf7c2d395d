// The configuration file's [targets], [days-off], [rates] and [invoice], read through the command
// line as a user's file is; and balance and invoice run on a small event log with their exact
// output.
#include "report/ledger_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "report/command_line.h"
#include "report/report.h"
#include "support/support.h"

namespace lomvar::report {
namespace {

// Puts the program's name in front, because parseCommandLine takes the whole argv as main passes
// it, with the name as element 0.
ParsedCommandLine parse(std::vector<std::string> args) {
  args.insert(args.begin(), "lomvar-report");
  return parseCommandLine(args);
}

// The top-level round has to stand before the first section, or it would belong to that section.
// It differs from the round in [invoice] (6m against 15m), so a test can tell which of the two
// won.
const char* kConfig = R"(round = "6m"
[targets]
"work:*" = "8h per weekday"
"study" = "2h per week"
[days-off]
days = ["2026-12-24..2026-12-25"]
file = "off.txt"
[rates]
"work:*" = "80.00 EUR"
"work:acme:*" = "95.50 EUR"
[invoice]
round = "15m"
round-per = "day"
)";

TEST(LedgerConfigTest, TheSectionsGiveTargetsDaysOffRatesAndTheInvoicesDefaults) {
  testing::TempDir dir;
  testing::writeFile(dir.file("report.toml"), kConfig);
  testing::writeFile(dir.file("off.txt"), "2026-12-31  # new year's eve\n");
  const ParsedCommandLine invoice = parse({"invoice", "--config", dir.file("report.toml")});
  ASSERT_EQ(invoice.outcome, ParsedCommandLine::Outcome::run) << invoice.text;
  const Options& o = invoice.options;
  ASSERT_EQ(o.targets.size(), 2u);
  EXPECT_EQ(o.targets[0].glob, "work:*");
  // 2h per week is 7200 seconds, and a fifth of that is 1440: the week's target is spread over
  // five days.
  EXPECT_EQ(o.targets[1].perDay[0], 1440);
  // Two days from the inclusive range 24 to 25 December and one from off.txt, so both keys add to
  // the same set. The line in off.txt also shows that a trailing # comment is accepted.
  EXPECT_EQ(o.daysOff.days.size(), 3u);
  ASSERT_EQ(o.rates.size(), 2u);
  EXPECT_EQ(o.rates[1].centsPerHour, 9550);
  EXPECT_EQ(o.rulesFile, dir.file("report.toml"));
  // [invoice] is the invoice command's: over the top of the file, under the command line.
  EXPECT_EQ(o.roundSeconds, 900);
  EXPECT_EQ(o.roundPer, RoundPer::day);
  // Only --round is typed, so only it changes, to 3600 seconds; round-per still comes from
  // [invoice]. The layers are merged option by option, not as a block.
  const ParsedCommandLine typed =
      parse({"invoice", "--config", dir.file("report.toml"), "--round", "1h"});
  EXPECT_EQ(typed.options.roundSeconds, 3600);
  EXPECT_EQ(typed.options.roundPer, RoundPer::day);
  // Another command on the same file sees the top's 6m, 360 seconds, and nothing of [invoice]:
  // roundPer stays at interval.
  const ParsedCommandLine summary = parse({"summary", "--config", dir.file("report.toml")});
  EXPECT_EQ(summary.options.roundSeconds, 360);
  EXPECT_EQ(summary.options.roundPer, RoundPer::interval);
}

// Each text holds a single mistake, so the complaint can be compared whole. For the first three
// sections it is built in layers: the parser's words, the key from the section's reader, then the
// file and the section from readLedgerSections. The two [invoice] cases are refused as options of
// the command, hence the wording with --round-per.
TEST(LedgerConfigTest, WhatTheSectionsCannotReadIsRefusedWithTheFileSectionAndKey) {
  testing::TempDir dir;
  const std::string file = dir.file("report.toml");
  const struct {
    const char* text;
    std::string error;
  } cases[] = {
      {"[targets]\n\"work\" = \"8h\"\n",
       file + ": [targets] work: \"8h\" is not like \"8h per weekday\" or \"40h per week\""},
      {"[rates]\n\"work\" = \"80\"\n",
       file + ": [rates] work: \"80\" is not an amount per hour and a currency like \"95.00 EUR\" "
              "(at most two decimals, a code of three capital letters)"},
      {"[days-off]\ndays = [\"24.12.2026\"]\n",
       file + ": [days-off] days: \"24.12.2026\" is not a day like 2026-12-24 or a range like "
              "2026-12-24..2026-12-31"},
      {"[days-off]\nfile = \"none.txt\"\n",
       file + ": [days-off] file: cannot read the days-off file " + dir.file("none.txt") +
           ": no such file or directory"},
      {"[days-off]\nholidays = \"x\"\n",
       file + ": [days-off] \"holidays\" is neither days (a list of dates and ranges) nor file"},
      {"[invoice]\nround-per = \"week\"\n",
       file + ": [invoice] round-per: --round-per: week not in {interval,day,range}"},
      {"[invoice]\ncolour = \"red\"\n",
       file + ": [invoice]: \"colour\" is not an option of invoice"},
  };
  // The same file is overwritten for each case, so the path in the expected errors, built before
  // the loop, stays right.
  for (const auto& c : cases) {
    testing::writeFile(file, c.text);
    const ParsedCommandLine got = parse({"invoice", "--config", file});
    EXPECT_EQ(got.outcome, ParsedCommandLine::Outcome::error) << c.text;
    EXPECT_EQ(got.text, c.error + "\nRun with --help for more information.\n") << c.text;
  }
}

// Runs the report as main does, but on files in a fresh folder, and returns what it wrote with
// that folder's path replaced by DIR. The run's status goes to the status parameter. --config and
// --eventlog are added after the caller's arguments, so tests pass only the command and its own
// options.
std::string runOn(const std::string& log, const std::string& config, std::vector<std::string> args,
                  int& status) {
  testing::TempDir dir;
  testing::writeFile(dir.file("eventlog"), log);
  testing::writeFile(dir.file("report.toml"), config);
  args.insert(args.begin(), "lomvar-report");
  args.insert(args.end(),
              {"--config", dir.file("report.toml"), "--eventlog", dir.file("eventlog")});
  ParsedCommandLine cl = parseCommandLine(args);
  // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and cannot be
  // used in a function that returns a string.
  EXPECT_EQ(cl.outcome, ParsedCommandLine::Outcome::run) << cl.text;
  const int fd = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  {
    // The inner block destroys the Output before the descriptor is closed and the file is read
    // back, so text it still holds can be written first.
    Output out(fd);
    // The clock is fixed at Friday 18 December 2026, 18:00, with no colour and a width of 100, so
    // the output does not depend on the day or the terminal of the test run.
    status =
        runReport(cl.options, out, {testing::at("2026-12-18T18:00:00+01:00"), false, 100}).status;
  }
  ::close(fd);
  std::string out = testing::readFile(dir.file("out"));
  // The search starts again from the beginning after each replacement; it ends because DIR does
  // not itself contain the folder's path.
  for (std::size_t at; (at = out.find(dir.path())) != std::string::npos;) {
    out.replace(at, dir.path().size(), "DIR");
  }
  return out;
}

// Each activity lasts until the next event, and an event with an empty tag ends it without
// starting another. So work is 3:07 and 4:10 on the 14th and 6:00 on the 15th, 13:17 together;
// lunch is 0:53 and study 1:00. The night between the two days counts for nothing.
const char* kLog =
    "2026-12-14T09:00:00+01:00;work:acme:web\r\n"
    "2026-12-14T12:07:00+01:00;lunch\r\n"
    "2026-12-14T13:00:00+01:00;work:beta\r\n"
    "2026-12-14T17:10:00+01:00;\r\n"
    "2026-12-15T09:00:00+01:00;work:acme:web\r\n"
    "2026-12-15T15:00:00+01:00;study\r\n"
    "2026-12-15T16:00:00+01:00;\r\n";

TEST(LedgerConfigTest, BalanceAndInvoiceOfASmallLog) {
  const std::string config = R"([targets]
"work" = "8h per weekday"
[days-off]
days = ["2026-12-16"]
[rates]
"work:*" = "80.00 EUR"
"work:acme:*" = "95.50 EUR"
)";
  int status = -1;
  // The week has five weekdays and Wednesday is off, so the target is 4 x 8h = 32:00; less 13:17
  // done, that leaves -18:43. The target "work" has no wildcard and still takes in work:acme:web
  // and work:beta.
  EXPECT_EQ(runOn(kLog, config, {"balance", "2026-W51"}, status),
            "Balance · 2026-12-14 to 2026-12-20 (2026-W51) · events in time order\n"
            "\n"
            "Target \"work\": 8h per weekday\n"
            "week                days  target   done  difference  balance\n"
            "2026-W51  12-14 to 12-18   32:00  13:17      -18:43   -18:43\n"
            "total                      32:00  13:17      -18:43\n"
            "Days off, with no target: 2026-12-16.\n"
            "Counted up to today, 2026-12-18: the days after it want nothing yet.\n");
  EXPECT_EQ(status, 0);
  // For work:acme:web, 3:07 becomes 3:15 and 6:00 stays, so 9:15 is billed: 33300 s x 9550 / 3600
  // = 88337.5 cents, and the half goes up to 883.38. For work:beta, 4:15 at 80.00 is 340.00
  // exactly.
  EXPECT_EQ(runOn(kLog, config, {"invoice", "2026-W51", "--round", "15m"}, status),
            "Invoice · 2026-12-14 to 2026-12-20 (2026-W51) · events in time order · each "
            "interval rounded up to 15m\n"
            "tag               time   billed     rate/h       amount      rate of\n"
            "work:acme:web  9:07:00  9:15:00  95.50 EUR   883.38 EUR  work:acme:*\n"
            "work:beta      4:10:00  4:15:00  80.00 EUR   340.00 EUR       work:*\n"
            "total in EUR                                1223.38 EUR\n"
            "Not billed, no rate matches: lunch 0:53:00, study 1:00:00\n"
            "Rules:\n"
            "- Billed time: each interval rounded up to 15m, then added up for each line.\n"
            "- Rate: per hour, of the most specific glob of [rates] in DIR/report.toml that "
            "matches the tag as credited or a tag above it (the most characters that are no "
            "wildcard, then the most levels matched, then the first written).\n"
            "- Amount: billed seconds times the rate, divided by 3600, to the cent, halves away "
            "from zero, on each line; a currency's total is the sum of its lines.\n"
            "- Days: each interval on the day its start falls on, in the offset its time was "
            "written with.\n"
            "- Events: credited in time order (a back-dated event corrects the past); 7 events "
            "read from DIR/eventlog; the running activity is not billed.\n");
  // At depth 1 both tags are cut to work, yet they stay two lines because their rates were chosen
  // by the full tags. Rounding the range's totals happens to bill the same here: 9:07 becomes 9:15
  // and 4:10 becomes 4:15. The seconds column keeps the unrounded 32820 and 15000.
  EXPECT_EQ(
      runOn(kLog, config,
            {"invoice", "2026-W51", "--format", "csv", "--round", "15m", "--round-per", "range",
             "--depth", "1"},
            status),
      "kind,tag,rate_glob,rate,currency,seconds,billed_seconds,amount,amount_cents,rounding\r\n"
      "line,work,work:*,80.00,EUR,15000,15300,340.00,34000,each line's total over the "
      "range rounded up to 15m\r\n"
      "line,work,work:acme:*,95.50,EUR,32820,33300,883.38,88338,each line's total over the "
      "range rounded up to 15m\r\n"
      "not billed,lunch,,,,3180,,,,\r\n"
      "not billed,study,,,,3600,,,,\r\n"
      "total,,,,EUR,,,1223.38,122338,\r\n");
  // An empty configuration still parses, as runOn checks, so the refusal comes from runReport:
  // status 2 and nothing on the report's own output.
  EXPECT_EQ(runOn(kLog, "", {"invoice", "2026-W51"}, status), "");
  EXPECT_EQ(status, 2);
}

// Every figure of the pages in their data attributes: the target on each bar of the chart (none
// on a day off, on a weekend or after today), each invoice line's cents and the total.
TEST(LedgerConfigTest, ThePagesDrawTheTargetAndPrintTheInvoice) {
  const std::string config = R"([targets]
"work" = "8h per weekday"
[days-off]
days = ["2026-12-16"]
[rates]
"work:*" = "80.00 EUR"
"work:acme:*" = "95.50 EUR"
)";
  int status = -1;
  const std::string page = runOn(kLog, config, {"html", "2026-W51"}, status);
  EXPECT_EQ(status, 0);
  const std::size_t from = page.find("<g class=\"target t0\">");
  ASSERT_NE(from, std::string::npos);
  // Takes the text up to the first closing g tag, which relies on the target's group having no
  // group nested in it.
  const std::string lines = page.substr(from, page.find("</g>", from) - from);
  std::vector<std::string> drawn;
  for (std::size_t at = 0; (at = lines.find("data-seconds=\"", at)) != std::string::npos;) {
    // Steps over the 14 characters of the attribute's name, equals sign and opening quote. The
    // value then runs to the next quote, and the next search cannot find the same attribute again.
    at += 14;
    drawn.push_back(lines.substr(at, lines.find('"', at) - at));
  }
  // Monday, Tuesday, Thursday and Friday (the 18th is today); Wednesday is off.
  EXPECT_EQ(drawn, (std::vector<std::string>{"28800", "28800", "28800", "28800"}));
  EXPECT_NE(page.find("<li class=\"target\">"), std::string::npos);
  // The balance of -18:43 in seconds: 18 x 3600 + 43 x 60 = 67380, below zero.
  EXPECT_NE(page.find("<tr data-balance=\"-67380\"><td>2026-W51</td><td>12-14 to 12-18</td>"),
            std::string::npos);
  const std::string invoice =
      runOn(kLog, config, {"invoice", "2026-W51", "--round", "15m", "--format", "html"}, status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(invoice.find("<tr data-tag=\"work:acme:web\" data-cents=\"88338\">"),
            std::string::npos);
  EXPECT_NE(invoice.find("<tr data-tag=\"work:beta\" data-cents=\"34000\">"), std::string::npos);
  // The total is the sum of the two lines' rounded cents, 88338 + 34000 = 122338.
  EXPECT_NE(
      invoice.find("<tr class=\"sum\" data-currency=\"EUR\" data-cents=\"122338\"><td>total in "
                   "EUR</td>"),
      std::string::npos);
  EXPECT_NE(invoice.find("<li>Billed time: each interval rounded up to 15m, then added up for each "
                         "line.</li>"),
            std::string::npos);
  EXPECT_EQ(invoice.find("<script"), std::string::npos);
}

}  // namespace
}  // namespace lomvar::report
