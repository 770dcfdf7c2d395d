// The report tool's configuration file: an option given wins over the file, the file over the
// built-in default, wherever the option stands; the file's places; bad files as clear errors.
#include "report/config_file.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "report/as_nobody_for_tests.h"
#include "report/command_line.h"
#include "support/support.h"

namespace lomvar::report {
namespace {

// Puts a program name in front, as in argv. The vector is taken by value, so the caller's list
// stays as it was.
ParsedCommandLine parse(std::vector<std::string> args) {
  args.insert(args.begin(), "lomvar-report");
  return parseCommandLine(args);
}

// Sets an environment variable (or unsets it, for null) while it lives.
class ScopedEnv {
 public:
  // The old value is copied into a string before the variable changes, since the pointer from
  // getenv may not survive a setenv.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // An empty old_ means the variable was not set, so it is removed again rather than left as an
  // empty string. Objects in one scope are undone in reverse order.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, at its own end of life.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // The pointer is kept, not the text, so the name must outlive the object; the tests pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

// What an option came out as, in a form to compare.
using Reading = std::function<std::string(const Options&)>;

// Takes one option at a time through the built-in value, the file's value and the given value, and
// then gives the last two together in different positions.
TEST(ConfigFileTest, AnOptionGivenWinsOverTheFileAndTheFileOverTheBuiltIn) {
  testing::TempDir dir;
  const std::string file = dir.file("report.toml");
  // The variable would win over the file's eventlog, so a value from the developer's shell would
  // spoil that row.
  const ScopedEnv noEventlog("LOMVAR_EVENTLOG", nullptr);
  // inFile is TOML text with its quotes, given is what a user types, and builtIn is what read
  // returns without either. So long has "43200", which is 12 hours in seconds.
  const struct {
    std::string key, inFile, given, builtIn;
    Reading read;
  } cases[] = {
      {"order", "\"file\"", "time", "time",
       [](const Options& o) { return std::string(o.order == Order::time ? "time" : "file"); }},
      {"tz", "\"Asia/Kolkata\"", "Europe/Berlin", "", [](const Options& o) { return o.zone; }},
      {"week-start", "\"sunday\"", "monday", "monday",
       [](const Options& o) {
         return std::string(o.weekStart == WeekStart::sunday ? "sunday" : "monday");
       }},
      {"eventlog", "\"/from/the/file\"", "/given", "", [](const Options& o) { return o.eventlog; }},
      {"round", "\"15m\"", "6m", "0",
       [](const Options& o) { return std::to_string(o.roundSeconds); }},
      {"round-mode", "\"nearest\"", "down", "up",
       [](const Options& o) {
         return std::string(o.roundMode == RoundMode::up     ? "up"
                            : o.roundMode == RoundMode::down ? "down"
                                                             : "nearest");
       }},
      {"format", "\"csv\"", "json", "0",
       [](const Options& o) { return std::to_string(static_cast<int>(o.format)); }},
      {"long", "\"2h\"", "3h", "43200",
       [](const Options& o) { return std::to_string(o.longIntervalSeconds); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    testing::writeFile(file, "# defaults\n" + c.key + " = " + c.inFile + "\n");
    // --long belongs to the rows of check and now in the command table, so days cannot be used for
    // it.
    const std::string command = c.key == "long" ? "check" : "days";
    // The given value as the file would write it, for the comparison.
    const ParsedCommandLine given = parse({command, "--" + c.key, c.given});
    ASSERT_EQ(given.outcome, ParsedCommandLine::Outcome::run) << given.text;
    // Read back from a run without --config, so later comparisons need no hand-written value: "6m"
    // for round is 360.
    const std::string givenValue = c.read(given.options);

    const ParsedCommandLine builtIn = parse({command});
    ASSERT_EQ(builtIn.outcome, ParsedCommandLine::Outcome::run) << builtIn.text;
    const std::string builtInValue = c.read(builtIn.options);
    EXPECT_EQ(builtInValue, c.builtIn);

    const ParsedCommandLine fromFile = parse({command, "--config", file});
    ASSERT_EQ(fromFile.outcome, ParsedCommandLine::Outcome::run) << fromFile.text;
    const std::string fileValue = c.read(fromFile.options);
    // The three values must differ or the comparisons below would prove nothing. For round they
    // are 900 from the file, 360 as given and 0 built in.
    EXPECT_NE(fileValue, builtInValue);
    EXPECT_NE(fileValue, givenValue);

    // The option given wins, before the command or after it (check's own --long: after it), and
    // the file's place does not matter either.
    std::vector<std::vector<std::string>> variants{
        {"--config", file, command, "--" + c.key, c.given},
        {command, "--" + c.key + "=" + c.given, "--config", file},
    };
    // This variant puts the option before the command, where long has no place because it is a
    // command's own option.
    if (c.key != "long") variants.push_back({"--" + c.key, c.given, command, "--config=" + file});
    for (const auto& args : variants) {
      const ParsedCommandLine both = parse(args);
      ASSERT_EQ(both.outcome, ParsedCommandLine::Outcome::run) << both.text;
      EXPECT_EQ(c.read(both.options), givenValue) << args[0] << " " << args[1];
    }
    // Without a command (summary) the file counts the same.
    if (c.key != "long") {
      // summary's row does not list kLongOption, so the long case is left out here.
      const ParsedCommandLine bare = parse({"--config", file});
      ASSERT_EQ(bare.outcome, ParsedCommandLine::Outcome::run) << bare.text;
      EXPECT_EQ(c.read(bare.options), fileValue);
    }
  }
}

// The file names an event log as well, so the path that comes back tells which source won. It is
// tried both without a command and with one.
TEST(ConfigFileTest, TheEnvironmentWinsOverTheFileForTheEventLog) {
  testing::TempDir dir;
  testing::writeFile(dir.file("report.toml"), "eventlog = \"/from/the/file\"\n");
  const ScopedEnv env("LOMVAR_EVENTLOG", "/from/the/environment");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--config", dir.file("report.toml")}, {"days", "--config", dir.file("report.toml")}}) {
    const ParsedCommandLine got = parse(args);
    ASSERT_EQ(got.outcome, ParsedCommandLine::Outcome::run) << got.text;
    EXPECT_EQ(got.options.eventlog, "/from/the/environment");
  }
}

// The limit of a forgotten stop is check's and now's alike.
TEST(ConfigFileTest, TheLongLimitIsCheckAndNowsAlike) {
  // The file's 2h must come out as 7200 seconds for both commands, and a typed 3h must still win
  // with 10800.
  testing::TempDir dir;
  testing::writeFile(dir.file("report.toml"), "long = \"2h\"\n");
  for (const char* command : {"check", "now"}) {
    const ParsedCommandLine got = parse({command, "--config", dir.file("report.toml")});
    ASSERT_EQ(got.outcome, ParsedCommandLine::Outcome::run) << got.text;
    EXPECT_EQ(got.options.longIntervalSeconds, 7200) << command;
    EXPECT_EQ(parse({command, "--long", "3h", "--config", dir.file("report.toml")})
                  .options.longIntervalSeconds,
              10800);
  }
}

// A TOML array fills a list option in the order written, a single string gives a list of one, and
// a boolean sets a flag.
TEST(ConfigFileTest, ListsAndFlagsAreSetToo) {
  testing::TempDir dir;
  testing::writeFile(dir.file("report.toml"),
                     "tag = [\"acme*\", \"beta\"]\nsplit-days = true\nexclude = \"lunch\"\n");
  const ParsedCommandLine got = parse({"days", "--config", dir.file("report.toml")});
  ASSERT_EQ(got.outcome, ParsedCommandLine::Outcome::run) << got.text;
  EXPECT_EQ(got.options.tags, (std::vector<std::string>{"acme*", "beta"}));
  EXPECT_EQ(got.options.excludes, std::vector<std::string>{"lunch"});
  EXPECT_TRUE(got.options.splitDays);
  // A typed --tag replaces the file's list and is not added to it: the result is x alone, without
  // acme* and beta.
  const ParsedCommandLine given =
      parse({"days", "--tag", "x", "--config", dir.file("report.toml")});
  EXPECT_EQ(given.options.tags, std::vector<std::string>{"x"});
}

// Checks configPlace on plain strings first, then moves one real file between the two default
// places and lets the command line find it without --config.
TEST(ConfigFileTest, TheFileIsLookedForInTheUsersConfigurationDirectory) {
  EXPECT_EQ(configPlace("/x/config", "/home/u"), "/x/config/lomvar/report.toml");
  EXPECT_EQ(configPlace(nullptr, "/home/u"), "/home/u/.config/lomvar/report.toml");
  EXPECT_EQ(configPlace("relative", "/home/u"), "/home/u/.config/lomvar/report.toml");
  EXPECT_EQ(configPlace(nullptr, nullptr), "");

  testing::TempDir dir;
  testing::writeFile(dir.file("report.toml"), "order = \"file\"\n");
  ::mkdir(dir.file("lomvar").c_str(), 0755);
  // The path below the configuration directory must be lomvar/report.toml, so the file is moved
  // into the directory just made.
  std::rename(dir.file("report.toml").c_str(), dir.file("lomvar/report.toml").c_str());
  {
    // With the variable on the temporary directory, the file just moved is the one at the default
    // place.
    const ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().c_str());
    const ParsedCommandLine got = parse({"days"});
    ASSERT_EQ(got.outcome, ParsedCommandLine::Outcome::run) << got.text;
    EXPECT_EQ(got.options.order, Order::file);
    // --help names the place it reads.
    const ParsedCommandLine help = parse({"days", "--help"});
    // Both the help of --config and the text about defaults must show the path worked out from the
    // environment, not a fixed one.
    EXPECT_NE(help.text.find("here " + dir.file("lomvar/report.toml")), std::string::npos)
        << help.text;
    EXPECT_NE(help.text.find("defaults are read from " + dir.file("lomvar/report.toml")),
              std::string::npos);
  }
  {
    ::mkdir(dir.file(".config").c_str(), 0755);
    // The whole lomvar directory moves under .config, the place that counts when HOME is the base.
    std::rename(dir.file("lomvar").c_str(), dir.file(".config/lomvar").c_str());
    // XDG_CONFIG_HOME has to be unset here, since an absolute value would win and HOME would not
    // be looked at.
    const ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    const ScopedEnv home("HOME", dir.path().c_str());
    EXPECT_EQ(parse({"days"}).options.order, Order::file);
  }
  // None there: the built-in defaults, and no complaint.
  const ParsedCommandLine none = parse({"days"});
  // The blocks above have put the environment back, so this parse uses the one the test started
  // with. Its default place must hold no file that sets order.
  ASSERT_EQ(none.outcome, ParsedCommandLine::Outcome::run) << none.text;
  EXPECT_EQ(none.options.order, Order::time);
}

// Compares the whole message, so a change to the wording of a refusal has to be made here too.
TEST(ConfigFileTest, ABadFileIsAClearError) {
  testing::TempDir dir;
  const std::string file = dir.file("report.toml");
  // The texts fail at different stages. A section outside kConfigSections stops readConfigFile
  // itself, while unknown names, missing quotes and bad values are refused once the settings are
  // matched with options. The weekstart row has a good key first, to show that one bad key is
  // enough, and the eventlog row shows that a trailing comment is not quoted as part of the value.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"bogus = 1\n",
       file + ": \"bogus\" is not an option of lomvar-report (the file sets the options' "
              "defaults, such as order, tz, week-start, eventlog, round)"},
      {"order = \"time\"\nweekstart = \"sunday\"\n",
       file + ": \"weekstart\" is not an option of lomvar-report (the file sets the options' "
              "defaults, such as order, tz, week-start, eventlog, round)"},
      {"order = \"sideways\"\n", file + ": order: --order: sideways not in {file,time}"},
      {"week-start = \"sun\"\n", file + ": week-start: --week-start: sun not in {monday,sunday}"},
      {"round = \"15x\"\n", file + ": round: \"15x\" is not a length like 6m, 15m or 1h"},
      {"tz = [\"a\", \"b\"]\n", file + ": tz: takes one value, not a list"},
      {"help = true\n",
       file + ": \"help\" is not an option of lomvar-report (the file sets the options' "
              "defaults, such as order, tz, week-start, eventlog, round)"},
      {"order = time\n", file + ": order: the value time is not quoted; write order = \"time\""},
      {"# the log\neventlog = 5 # a number\n",
       file + ": eventlog: the value 5 is not quoted; write eventlog = \"5\""},
      {"tz = \"Mars/Base\"\n",
       file + ": tz: unknown time zone \"Mars/Base\" (an IANA name like Asia/Kolkata)"},
      {"[days]\ntz = \"UTC\"\n",
       file + ": [days]: sections are not read; set the options at the top of the file, for "
              "every command alike"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    testing::writeFile(file, c.text);
    const ParsedCommandLine got = parse({"days", "--config", file});
    EXPECT_EQ(got.outcome, ParsedCommandLine::Outcome::error);
    EXPECT_EQ(got.text, c.error + "\nRun with --help for more information.\n");
  }
  // A file that --config names must exist, unlike one at the default place.
  const ParsedCommandLine missing = parse({"--config", dir.file("nothing.toml")});
  EXPECT_EQ(missing.outcome, ParsedCommandLine::Outcome::error);
  EXPECT_EQ(missing.text, "cannot read the configuration file " + dir.file("nothing.toml") +
                              ": no such file or directory\nRun with --help for more "
                              "information.\n");
  // Here --config is the last argument, so it has no value to take.
  EXPECT_EQ(parse({"days", "--config"}).text,
            "--config needs a file\nRun with --help for more information.\n");
}

// What readConfigFile says of path, as "error: ..." or "warning: ..." or the settings' names;
// as the user nobody when asNobody is set and this runs as root (who may enter any directory).
std::string readAs(const std::string& path, bool given, bool asNobody = false) {
  // Wrapped in a lambda so that the same reading can run directly or under runAsNobody. An error
  // is looked for before a warning, and the names come last.
  const auto describe = [&] {
    const ConfigRead r = readConfigFile(path, given);
    if (!r.error.empty()) return "error: " + r.error;
    if (!r.warning.empty()) return "warning: " + r.warning;
    std::string names;
    // Each name is followed by a space, so a file with just order gives "order ". An empty result
    // means no settings and no complaint, as for a missing file at the default place.
    for (const ConfigSetting& s : r.settings) names += s.name + " ";
    return names;
  };
  return asNobody ? runAsNobody(describe) : describe();
}

// A FIFO, a device or a directory at the file's path is refused at once, as is a file over the
// bound: an error when --config names it, a warning at the default place; nothing there at all
// is only an error when named.
TEST(ConfigFileTest, EachKindOfPathIsReadOrRefusedAtOnce) {
  testing::TempDir dir;
  // Nothing ever writes to this FIFO, so an open that waits for a writer would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir.file("directory").c_str(), 0700), 0);
  // The link is followed on opening, so the device behind it is what gets judged. Reading
  // /dev/zero would never reach an end.
  ASSERT_EQ(::symlink("/dev/zero", dir.file("zero").c_str()), 0);
  // One byte over the bound, and all of it a valid TOML comment, so the size alone can be the
  // reason for the refusal.
  testing::writeFile(dir.file("large"), std::string(kMaxConfigBytes + 1, '#'));
  // The first line is 15 bytes with its newline, so the file is exactly kMaxConfigBytes long and
  // must still be read.
  testing::writeFile(dir.file("at-the-bound"),
                     "order = \"file\"\n" + std::string(kMaxConfigBytes - 15, '#'));
  // A plain file that the case plain/report.toml uses as if it were a directory, which makes the
  // open fail with ENOTDIR.
  testing::writeFile(dir.file("plain"), "");
  // Mode 0700 shuts other users out of this directory. The chmod below opens the directory around
  // it, so that closed is what stops the user nobody.
  ASSERT_EQ(::mkdir(dir.file("closed").c_str(), 0700), 0);
  testing::writeFile(dir.file("closed/report.toml"), "order = \"file\"\n");
  ::chmod(dir.path().c_str(), 0755);
  const std::string cannot = "cannot read the configuration file ";
  // Each row is read twice, as a named file and as one at the default place. The refusal text is
  // the same for both and leaves out the prefix that readAs adds.
  const struct {
    std::string name;
    std::string refusal;  // "": read
    bool atDefaultToo;    // the refusal is a warning at the default place (else nothing)
    bool asNobody;
  } cases[] = {
      {"fifo", "the configuration file " + dir.file("fifo") + " is a FIFO, not a regular file",
       true, false},
      {"directory",
       "the configuration file " + dir.file("directory") + " is a directory, not a regular file",
       true, false},
      {"zero", "the configuration file " + dir.file("zero") + " is a device, not a regular file",
       true, false},
      {"large", "the configuration file " + dir.file("large") + " is larger than 1 MiB", true,
       false},
      {"at-the-bound", "", false, false},
      {"missing", cannot + dir.file("missing") + ": no such file or directory", false, false},
      {"plain/report.toml", cannot + dir.file("plain/report.toml") + ": not a directory", false,
       false},
      {"closed/report.toml", cannot + dir.file("closed/report.toml") + ": permission denied", true,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    // The one row without a refusal is at-the-bound, whose single setting is order.
    if (c.refusal.empty()) {
      EXPECT_EQ(readAs(path, true, c.asNobody), "order ");
      EXPECT_EQ(readAs(path, false, c.asNobody), "order ");
      continue;
    }
    EXPECT_EQ(readAs(path, true, c.asNobody), "error: " + c.refusal);
    // For missing and plain/report.toml the default place stays silent, since nothing lies there.
    // The other refusals become warnings.
    EXPECT_EQ(readAs(path, false, c.asNobody), c.atDefaultToo ? "warning: " + c.refusal : "");
  }

  // At the default place the run goes on, with the warning on standard error.
  ASSERT_EQ(::mkdir(dir.file("xdg").c_str(), 0700), 0);
  // Builds the default place by hand with a FIFO as the file, to follow the warning through the
  // whole command line.
  ASSERT_EQ(::mkdir(dir.file("xdg/lomvar").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(dir.file("xdg/lomvar/report.toml").c_str(), 0600), 0);
  const ScopedEnv xdg("XDG_CONFIG_HOME", dir.file("xdg").c_str());
  const ParsedCommandLine run = parse({"days"});
  EXPECT_EQ(run.outcome, ParsedCommandLine::Outcome::run) << run.text;
  // The command line adds the program's name in front and the note on the built-in defaults
  // behind; readConfigFile supplies the middle.
  EXPECT_EQ(run.warnings, "lomvar-report: warning: the configuration file " +
                              dir.file("xdg/lomvar/report.toml") +
                              " is a FIFO, not a regular file; the built-in defaults are used\n");
  // The same FIFO named with --config stops the run, so the difference lies in how the path was
  // chosen and not in the file.
  const ParsedCommandLine given = parse({"days", "--config", dir.file("xdg/lomvar/report.toml")});
  EXPECT_EQ(given.outcome, ParsedCommandLine::Outcome::error);
  EXPECT_EQ(given.text, "the configuration file " + dir.file("xdg/lomvar/report.toml") +
                            " is a FIFO, not a regular file\nRun with --help for more "
                            "information.\n");
}

}  // namespace
}  // namespace lomvar::report
