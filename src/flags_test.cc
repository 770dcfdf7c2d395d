/*
 * Checks the parser through a table of argument lists and the usage text byte by byte. Each table
 * row goes through parseCommandLine on its own, and the expected outcome decides which other
 * fields are compared. The rows run from accepted values through stops and help to errors, and
 * several combine two rules to pin down which one takes effect first.
 */
#include "flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lomvar {
namespace {

using Outcome = CommandLine::Outcome;

TEST(ParseCommandLineTest, Table) {
  // A row fills every field, but eventlog counts only for run and error only for error; for the
  // other outcomes the error must be empty.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    Outcome outcome;
    std::string eventlog;  // with Outcome::run
    std::string error;     // with Outcome::error
  };
  // Also fills the eventlog column of help and error rows, where it is not compared. In "help
  // after eventlog" the parser has already stored "a" when it meets "-h", and the row still passes
  // with the default written here.
  const std::string def(kDefaultEventlog);
  // The same text can mean different things by position. In {"-eventlog", "--"} the option has no
  // "=", so "--" is consumed as its value and the result is "--". In {"-eventlog=a", "--",
  // "-bogus"} the value is already complete, so "--" stops the loop and "-bogus" is never
  // reported. For "---" two dashes are cut off and the name left is "-", which is bad syntax;
  // "--bogus=1" leaves the name "bogus", reported with one dash and without its value.
  const std::vector<Case> cases = {
      {"no arguments", {}, Outcome::run, def, ""},
      {"one dash, next argument", {"-eventlog", "/tmp/log"}, Outcome::run, "/tmp/log", ""},
      {"two dashes, next argument", {"--eventlog", "/tmp/log"}, Outcome::run, "/tmp/log", ""},
      {"one dash, equals", {"-eventlog=/tmp/log"}, Outcome::run, "/tmp/log", ""},
      {"two dashes, equals", {"--eventlog=/tmp/log"}, Outcome::run, "/tmp/log", ""},
      {"value holds equals", {"-eventlog=a=b"}, Outcome::run, "a=b", ""},
      {"empty value after equals", {"-eventlog="}, Outcome::run, "", ""},
      {"empty next argument", {"-eventlog", ""}, Outcome::run, "", ""},
      {"next argument taken even with a dash", {"-eventlog", "-x"}, Outcome::run, "-x", ""},
      {"next argument taken even when --", {"-eventlog", "--"}, Outcome::run, "--", ""},
      {"next argument taken even when -h", {"--eventlog", "-h"}, Outcome::run, "-h", ""},
      {"value used unchanged", {"-eventlog", " a b\t"}, Outcome::run, " a b\t", ""},
      {"last one wins", {"-eventlog", "a", "--eventlog=b"}, Outcome::run, "b", ""},
      {"last one wins, empty", {"-eventlog=a", "-eventlog="}, Outcome::run, "", ""},
      {"stops at --", {"--", "-eventlog", "a"}, Outcome::run, def, ""},
      {"stops at -- after a value", {"-eventlog=a", "--", "-bogus"}, Outcome::run, "a", ""},
      {"stops at -", {"-", "-eventlog=a"}, Outcome::run, def, ""},
      {"stops at a non-option", {"file", "-eventlog=a"}, Outcome::run, def, ""},
      {"stops at an empty argument", {"", "-eventlog=a"}, Outcome::run, def, ""},
      {"rest ignored after non-option",
       {"-eventlog=a", "x", "-bogus", "---"},
       Outcome::run,
       "a",
       ""},
      {"-h", {"-h"}, Outcome::help, def, ""},
      {"-help", {"-help"}, Outcome::help, def, ""},
      {"--h", {"--h"}, Outcome::help, def, ""},
      {"--help", {"--help"}, Outcome::help, def, ""},
      {"-h with value", {"-h=1"}, Outcome::help, def, ""},
      {"--help with value", {"--help=x"}, Outcome::help, def, ""},
      {"help after eventlog", {"-eventlog=a", "-h"}, Outcome::help, def, ""},
      {"help before an unknown flag", {"-h", "-bogus"}, Outcome::help, def, ""},
      {"help before bad syntax", {"--help", "---"}, Outcome::help, def, ""},
      {"unknown flag", {"-x"}, Outcome::error, def, "flag provided but not defined: -x"},
      {"unknown flag with two dashes shown with one",
       {"--bogus=1"},
       Outcome::error,
       def,
       "flag provided but not defined: -bogus"},
      {"unknown flag with empty value",
       {"-x="},
       Outcome::error,
       def,
       "flag provided but not defined: -x"},
      {"name is case-sensitive",
       {"-Eventlog=a"},
       Outcome::error,
       def,
       "flag provided but not defined: -Eventlog"},
      {"help is case-sensitive", {"-H"}, Outcome::error, def, "flag provided but not defined: -H"},
      {"unknown flag after a value",
       {"-eventlog", "a", "-y"},
       Outcome::error,
       def,
       "flag provided but not defined: -y"},
      {"eventlog as last argument",
       {"-eventlog"},
       Outcome::error,
       def,
       "flag needs an argument: -eventlog"},
      {"eventlog with two dashes as last argument",
       {"-eventlog=a", "--eventlog"},
       Outcome::error,
       def,
       "flag needs an argument: -eventlog"},
      {"three dashes", {"---"}, Outcome::error, def, "bad flag syntax: ---"},
      {"three dashes and a name", {"---x"}, Outcome::error, def, "bad flag syntax: ---x"},
      {"dash equals", {"-=x"}, Outcome::error, def, "bad flag syntax: -=x"},
      {"dash equals alone", {"-="}, Outcome::error, def, "bad flag syntax: -="},
      {"two dashes equals", {"--=eventlog"}, Outcome::error, def, "bad flag syntax: --=eventlog"},
      {"bad syntax after a value",
       {"-eventlog=a", "---eventlog"},
       Outcome::error,
       def,
       "bad flag syntax: ---eventlog"},
  };
  for (const Case& c : cases) {
    // The expectations below do not end the loop, so a failure needs the row's name to be traced.
    SCOPED_TRACE(c.name);
    const CommandLine got = parseCommandLine(c.args);
    EXPECT_EQ(got.outcome, c.outcome);
    if (c.outcome == Outcome::run) {
      EXPECT_EQ(got.eventlog, c.eventlog);
    }
    if (c.outcome == Outcome::error) {
      EXPECT_EQ(got.error, c.error);
    } else {
      // Covers run and help: neither may leave an error text behind.
      EXPECT_EQ(got.error, "");
    }
  }
}

// The quotation marks around the path come from goQuote, not from the fixed text, so this also
// pins how the default is quoted.
TEST(UsageTextTest, ExactBytes) {
  EXPECT_EQ(usageText("./lomvar"),
            "Usage of ./lomvar:\n"
            "  -eventlog string\n"
            "    \tWhere to store the eventlog file (default \"/var/lomvar/eventlog\")\n");
  // A program name with a blank in it goes in as it stands, without quotes.
  EXPECT_EQ(usageText("/usr/bin/lomvar service"),
            "Usage of /usr/bin/lomvar service:\n"
            "  -eventlog string\n"
            "    \tWhere to store the eventlog file (default \"/var/lomvar/eventlog\")\n");
}

}  // namespace
}  // namespace lomvar
