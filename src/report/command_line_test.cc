// The report tool's command line: every command takes the shared options in any place, words
// that no option takes are named in the order they were typed, and the default event log is
// looked for in its places in order.
#include "report/command_line.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "report/commands.h"
#include "report/eventlog_places.h"
#include "support/support.h"

namespace lomvar::report {
namespace {

// Puts a program name in front because parseCommandLine expects argv[0] first; rows therefore hold
// only what a user types after it. The vector is taken by value, so the insertion leaves the
// caller's row untouched. Environment variables are read during the call, so a test that depends
// on one must set it beforehand.
ParsedCommandLine parse(std::vector<std::string> args) {
  args.insert(args.begin(), "lomvar-report");
  return parseCommandLine(args);
}

// The three now rows expect the same tag and differ only in where the options stand around the
// command, so a failure in one points at placement. The check row also puts a range between the
// command and its options.
TEST(CommandLineTest, EveryCommandTakesFormatAndFiltersBeforeOrAfterIt) {
  const struct {
    std::vector<std::string> args;
    std::string command;
    Format format;
  } cases[] = {
      {{"now", "--format", "json", "--tag", "acme"}, "now", Format::json},
      {{"--format", "json", "now", "--tag", "acme"}, "now", Format::json},
      {{"--tag", "acme", "now", "--format", "csv"}, "now", Format::csv},
      {{"check", "last-week", "--format", "json", "--tag", "acme"}, "check", Format::json},
      {{"reconcile", "--url", "http://localhost:8080", "--format", "tsv", "--tag", "acme"},
       "reconcile",
       Format::tsv},
      {{"days", "--tag", "acme", "--format", "csv"}, "days", Format::csv},
  };
  for (const auto& c : cases) {
    // Reads the first two words, so a row added here needs at least two arguments.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const ParsedCommandLine got = parse(c.args);
    // Stops at a refused row, printing the complaint, because comparing the options of a refused
    // line would only add noise.
    ASSERT_EQ(got.outcome, ParsedCommandLine::Outcome::run) << got.text;
    EXPECT_EQ(got.options.command, c.command);
    EXPECT_EQ(got.options.format, c.format);
    // Compares the whole list, so a tag that is lost or stored twice fails as well.
    EXPECT_EQ(got.options.tags, std::vector<std::string>{"acme"});
  }
}

// Each command's help names its own default range, or says why it takes none.
TEST(CommandLineTest, EachCommandsHelpNamesItsOwnDefaultRange) {
  // For the first three commands only the end of the help line is pinned, leaving the words before
  // it free to change. The now and reconcile rows start at the option's name, so they fix the
  // column spacing too.
  const struct {
    std::string command;
    std::string rangeHelpEnd;
  } cases[] = {
      {"summary", "or a day (2026-12-19); default this-week\n"},
      {"check", "or a day (2026-12-19); default all\n"},
      {"invoice", "or a day (2026-12-19); default last-month\n"},
      {"now", "range TEXT                  now always shows today: it takes no range\n"},
      {"reconcile",
       "range TEXT                  reconcile compares every day: it takes no range\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const ParsedCommandLine got = parse({c.command, "--help"});
    ASSERT_EQ(got.outcome, ParsedCommandLine::Outcome::help);
    const std::size_t range = got.text.find("range TEXT");
    // Must stop the test here: substr with npos as its start would throw.
    ASSERT_NE(range, std::string::npos) << got.text;
    // The + 1 keeps the newline: with the option at 200 and the line's end at 260, 61 characters
    // are taken and the last is \n. The expected endings carry that \n too, so the default has to
    // close the line on which the option stands.
    const std::string line = got.text.substr(range, got.text.find('\n', range) - range + 1);
    EXPECT_TRUE(line.ends_with(c.rangeHelpEnd)) << line;
  }
}

// A free word after the command is taken as the range, which is why page.html and x are absent
// from the complaints. In the first row 1h is a second free word with no place left, so it is
// named. csv is absent because --format takes it. Unexpected options are reported ahead of a bad
// range: page.html is no range either, yet goes unmentioned.
TEST(CommandLineTest, WordsNoOptionTakesAreNamedInTheOrderTyped) {
  const struct {
    std::vector<std::string> args;
    std::string text;
  } cases[] = {
      {{"log", "-o", "page.html", "--long", "1h"},
       "The following arguments were not expected: -o --long 1h"},
      {{"now", "--nope", "--format", "csv", "--nah"},
       "The following arguments were not expected: --nope --nah"},
      {{"summary", "--output", "x"}, "The following argument was not expected: --output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ParsedCommandLine got = parse(c.args);
    EXPECT_EQ(got.outcome, ParsedCommandLine::Outcome::error);
    EXPECT_EQ(got.text, c.text + "\nRun with --help for more information.\n");
  }
}

// These refusals come from the parse itself, with outcome error, although every word in a row is
// known. Time order typed with --url is different: it parses, and sourceRefusal turns it down
// later.
TEST(CommandLineTest, ACommandRefusesWhatItDoesNotDo) {
  const struct {
    std::vector<std::string> args;
    std::string text;
  } cases[] = {
      {{"now", "last-week"}, "now always shows today: it takes no range"},
      {{"html", "--format", "csv"}, "html writes an HTML page: --format is for the other commands"},
      {{"buttons", "--format", "html"},
       "buttons writes an HTML page: --format is for the other commands"},
      {{"days", "--format", "ics"}, "--format ics is for the log command only"},
      {{"days", "--format", "html"},
       "--format html is for invoice; html writes the page of any range"},
      {{"reconcile"}, "reconcile compares the event log with a running service: give --url"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ParsedCommandLine got = parse(c.args);
    EXPECT_EQ(got.outcome, ParsedCommandLine::Outcome::error);
    EXPECT_EQ(got.text, c.text + "\nRun with --help for more information.\n");
  }
}

// Time order unless asked otherwise; what is compared with the service is credited as the
// service credits it, unless --order is typed.
TEST(CommandLineTest, TheOrderIsTimeExceptWhereTheServiceIsComparedWith) {
  testing::TempDir dir;
  // The two files hold opposite orders so that a row can show whether the file was heeded. Plain
  // days defaults to time, so only file.toml can make a difference there; with --url the default
  // is file, so time.toml is the one that shows the setting being passed over.
  testing::writeFile(dir.file("time.toml"), "order = \"time\"\n");
  testing::writeFile(dir.file("file.toml"), "order = \"file\"\n");
  const std::string url = "http://localhost:8080";
  const struct {
    std::vector<std::string> args;
    std::optional<Order> order;  // nothing: refused
  } cases[] = {
      {{"days"}, Order::time},
      {{"days", "--order", "file"}, Order::file},
      {{"days", "--config", dir.file("file.toml")}, Order::file},
      {{"days", "--config", dir.file("file.toml"), "--order", "time"}, Order::time},
      {{"days", "--url", url}, Order::file},
      {{"days", "--url", url, "--config", dir.file("time.toml")}, Order::file},
      {{"reconcile", "--url", url}, Order::file},
      {{"reconcile", "--url", url, "--config", dir.file("time.toml")}, Order::file},
      {{"reconcile", "--url", url, "--order", "time"}, Order::time},
      {{"--order", "time", "reconcile", "--url", url}, Order::time},
      // buttons reads no service: --url is where its page sends the taps.
      {{"buttons", "--url", url}, Order::time},
      {{"buttons", "--url", url, "--config", dir.file("file.toml")}, Order::file},
  };
  for (const auto& c : cases) {
    const ParsedCommandLine got = parse(c.args);
    ASSERT_EQ(got.outcome, ParsedCommandLine::Outcome::run) << got.text;
    // The order depends on the command as well as the options: the same --url gives file order for
    // days and time order for buttons. findCommand's result is dereferenced, so each row must name
    // a real command.
    EXPECT_EQ(creditOrder(*findCommand(got.options.command), got.options), c.order)
        << got.options.url << " " << c.args.back();
  }
  // The service's totals are in file order: time order typed with --url is refused by the run.
  const ParsedCommandLine typed = parse({"days", "--url", url, "--order", "time"});
  EXPECT_EQ(typed.options.order, Order::time);
  // Time is also the default, so the value alone can't tell a typed order from an unset one; this
  // flag can.
  EXPECT_TRUE(typed.options.orderGiven);
  EXPECT_EQ(sourceRefusal(*findCommand("days"), typed.options,
                          creditOrder(*findCommand("days"), typed.options)),
            "--order time needs the events, which only the event log holds: --url gives the "
            "service's totals, credited in the order the events arrived (--order file)");
}

// A word that is no command and no range gets the nearest of them, when one is near.
TEST(CommandLineTest, AMistypedWordGetsTheNearestCommandOrRange) {
  const std::string hint = "\nRun with --help for more information.\n";
  // The wording depends on position. A first word could be a command or a range, so day is matched
  // to days; after a command only a range fits, and day is too far from today to be suggested.
  // Dates are shown as example forms and not offered as near matches: 2026-13 differs from 2026-12
  // by one digit, yet gets the full list.
  const struct {
    std::vector<std::string> args;
    std::string text;
  } cases[] = {
      {{"day"}, "\"day\" is neither a command nor a range: did you mean days?"},
      {{"sumary"}, "\"sumary\" is neither a command nor a range: did you mean summary?"},
      {{"chek", "--format", "csv"},
       "\"chek\" is neither a command nor a range: did you mean check?"},
      {{"tody"}, "\"tody\" is neither a command nor a range: did you mean today?"},
      {{"days", "lastweek"}, "unknown range \"lastweek\": did you mean last-week?"},
      {{"days", "day"},
       "unknown range \"day\": expected today, yesterday, this-week, last-week, "
       "this-month, last-month, this-year, last-year, all, 2026-W51, 2026-12 or "
       "2026-12-19"},
      {{"log", "2026-13"},
       "unknown range \"2026-13\": expected today, yesterday, this-week, "
       "last-week, this-month, last-month, this-year, last-year, all, "
       "2026-W51, 2026-12 or 2026-12-19"},
      {{"xyzzy"},
       "\"xyzzy\" is neither a command nor a range (commands: summary, days, weeks, "
       "months, log, now, check, reconcile, html, balance, invoice, buttons; ranges: today, "
       "yesterday, this-week, last-week, this-month, last-month, this-year, last-year, all, "
       "2026-W51, 2026-12 or 2026-12-19)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ParsedCommandLine got = parse(c.args);
    EXPECT_EQ(got.outcome, ParsedCommandLine::Outcome::error);
    EXPECT_EQ(got.text, c.text + hint);
  }
  // The counterpart to the refusals: a week written in the form the messages show is accepted.
  EXPECT_EQ(parse({"days", "2026-W51"}).outcome, ParsedCommandLine::Outcome::run);
}

TEST(CommandLineTest, TheEventlogTypedWinsOverTheEnvironmentWhereverItStands) {
  ::setenv("LOMVAR_EVENTLOG", "/from/env", 1);
  // All three parses have to run before the variable is unset; the checks can wait, since the
  // results keep what was read.
  const ParsedCommandLine after = parse({"days", "all", "--eventlog", "/typed"});
  const ParsedCommandLine before = parse({"--eventlog", "/typed", "days", "all"});
  const ParsedCommandLine none = parse({"days", "all"});
  ::unsetenv("LOMVAR_EVENTLOG");
  EXPECT_EQ(after.options.eventlog, "/typed");
  EXPECT_EQ(before.options.eventlog, "/typed");
  EXPECT_EQ(none.options.eventlog, "/from/env");
  // The places are only a fallback, so none are listed once the environment has named the log.
  EXPECT_TRUE(none.options.eventlogPlaces.empty());
}

// The state directory counts only when it is an absolute path; with relative or null the place is
// built from home instead. A trailing slash on home does not end up doubled. Without either, just
// the two system places remain, in the same order.
TEST(EventlogPlacesTest, ThePerUserPlaceFirstThenTheUnitsThenTheServicesDefault) {
  const struct {
    // Plain pointers, so that a row can pass null, which is what getenv gives for an unset
    // variable.
    const char *xdg, *home;
    std::vector<std::string> places;
  } cases[] = {
      {"/x/state",
       "/home/u",
       {"/x/state/lomvar/eventlog", "/var/lib/lomvar/eventlog", "/var/lomvar/eventlog"}},
      {nullptr,
       "/home/u/",
       {"/home/u/.local/state/lomvar/eventlog", "/var/lib/lomvar/eventlog",
        "/var/lomvar/eventlog"}},
      {"relative",
       "/home/u",
       {"/home/u/.local/state/lomvar/eventlog", "/var/lib/lomvar/eventlog",
        "/var/lomvar/eventlog"}},
      {nullptr, nullptr, {"/var/lib/lomvar/eventlog", "/var/lomvar/eventlog"}},
      {"", "", {"/var/lib/lomvar/eventlog", "/var/lomvar/eventlog"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eventlogPlaces(c.xdg, c.home), c.places) << (c.xdg ? c.xdg : "null");
  }
}

TEST(EventlogPlacesTest, TheFirstPlaceThatExistsIsTaken) {
  testing::TempDir dir;
  ::mkdir(dir.file("b").c_str(), 0755);
  testing::writeFile(dir.file("b/eventlog"), "");
  testing::writeFile(dir.file("c"), "");
  // The first two can't exist: nothing creates a, and c is a plain file, so nothing can lie
  // beneath it. The last does exist but comes after b/eventlog, so picking it would mean the order
  // was ignored.
  const std::vector<std::string> places{dir.file("a/eventlog"), dir.file("c/eventlog"),
                                        dir.file("b/eventlog"), dir.file("c")};
  EXPECT_EQ(firstExistingPlace(places), dir.file("b/eventlog"));
  // When no place exists the result is nothing, not the last or first candidate.
  EXPECT_EQ(firstExistingPlace({dir.file("a"), dir.file("c/x")}), std::nullopt);
  EXPECT_EQ(placesText({"/a", "/b", "/c"}), "/a, /b or /c");
  EXPECT_EQ(placesText({"/a"}), "/a");

  // Without --eventlog the command line leaves the choice to the run, with every place.
  ::unsetenv("LOMVAR_EVENTLOG");
  ::setenv("XDG_STATE_HOME", "/x/state", 1);
  // LOMVAR_EVENTLOG has to be unset by now, or it would settle the log and leave the places out.
  // Setting XDG_STATE_HOME keeps the first place independent of the home directory of whoever runs
  // the test.
  const ParsedCommandLine got = parse({"summary"});
  ::unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(got.options.eventlog, "");
  // The parse hands over the list without filtering it: /x/state is included although this test
  // never creates it.
  EXPECT_EQ(got.options.eventlogPlaces,
            (std::vector<std::string>{"/x/state/lomvar/eventlog", "/var/lib/lomvar/eventlog",
                                      "/var/lomvar/eventlog"}));
}

}  // namespace
}  // namespace lomvar::report
