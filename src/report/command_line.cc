#include "report/command_line.h"

#include <date/tz.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "report/commands.h"
#include "report/config_file.h"
#include "report/eventlog_places.h"
#include "report/ledger_config.h"
#include "report/range.h"

namespace lomvar::report {
namespace {

const std::map<std::string, Format> kFormats{{"table", Format::table}, {"csv", Format::csv},
                                             {"tsv", Format::tsv},     {"json", Format::json},
                                             {"ics", Format::ics},     {"html", Format::html}};
const std::map<std::string, RoundPer> kRoundPers{
    {"interval", RoundPer::interval}, {"day", RoundPer::day}, {"range", RoundPer::range}};
const std::map<std::string, RoundMode> kRoundModes{
    {"up", RoundMode::up}, {"nearest", RoundMode::nearest}, {"down", RoundMode::down}};
const std::map<std::string, WeekStart> kWeekStarts{{"monday", WeekStart::monday},
                                                   {"sunday", WeekStart::sunday}};

// Text-valued settings, turned into the options' types once parsing is done.
struct Raw {
  std::string format = "table";
  std::string round;
  std::string roundMode = "up";
  std::string weekStart = "monday";
  std::string longInterval = "12h";
  std::string order = "time";
  std::string roundPer = "interval";
};

const char* kRangeHelp =
    "today, yesterday, this-week, last-week, this-month, last-month, this-year, last-year, all, "
    "an ISO week (2026-W51), a month (2026-12) or a day (2026-12-19); default ";

// The options that every command takes, and the top level too (for the default command). One
// option more for every command is one line here.
void addSharedOptions(CLI::App& app, Options& o, Raw& raw) {
  app.add_option("range", o.range, std::string(kRangeHelp) + "this-week");
  // LOMVAR_EVENTLOG is read once parsing is done: an option of a command and the same option
  // at the top level would each take it, and the one read last would win over what was typed.
  app.add_option("--eventlog", o.eventlog,
                 "The event log to read (read only); default LOMVAR_EVENTLOG, else the first that "
                 "exists of $XDG_STATE_HOME/lomvar/eventlog (~/.local/state/lomvar/eventlog), "
                 "/var/lib/lomvar/eventlog, /var/lomvar/eventlog");
  app.add_option(
      "--url", o.url,
      "Read a running service's /state instead, e.g. http://localhost:8080 (totals only)");
  app.add_option("--tag", o.tags, "Only tags matching this glob (repeatable)")
      ->allow_extra_args(false);
  app.add_option("--exclude", o.excludes, "Leave out tags matching this glob (repeatable)")
      ->allow_extra_args(false);
  app.add_option("--depth", o.depth,
                 "Total each tag at its first N levels, the parts between colons (client:acme of "
                 "client:acme:web at 2); default all")
      ->check(CLI::PositiveNumber);
  app.add_option("--from", o.from, "First day, YYYY-MM-DD (with --to)");
  app.add_option("--to", o.to, "Last day, YYYY-MM-DD, inclusive (with --from)");
  app.add_option("--week-start", raw.weekStart, "First day of a week")
      ->check(CLI::IsMember({"monday", "sunday"}));
  app.add_flag("--split-days", o.splitDays, "Cut intervals at midnight (no day over 24 hours)");
  app.add_option("--tz", o.zone, "Count days in this IANA zone, e.g. Asia/Kolkata");
  app.add_flag("--now", o.countRunning, "Count the running activity up to now");
  app.add_option("--round", raw.round,
                 "Round each interval to this step for billing, e.g. 6m, 15m");
  app.add_option("--round-mode", raw.roundMode, "How --round rounds")
      ->check(CLI::IsMember({"up", "nearest", "down"}));
  app.add_option("--format", raw.format,
                 "table, csv, tsv or json (log: also ics; invoice: also html)")
      ->check(CLI::IsMember({"table", "csv", "tsv", "json", "ics", "html"}));
  app.add_option("--order", raw.order,
                 "Credit the events in time order (the default: a back-dated event corrects the "
                 "past) or in file order (as the service credits them; the default of --url and "
                 "reconcile)")
      ->check(CLI::IsMember({"file", "time"}));
}

// The options that only some commands take, each declared once; a command's row names its own,
// and the help of a shared option that means something else to it (buttons' range and --url).
void addOwnOptions(CLI::App& app, const CommandInfo& info, Options& o, Raw& raw) {
  const OwnOptions own = info.own;
  if ((own & kLongOption) != 0) {
    app.add_option("--long", raw.longInterval,
                   "An interval longer than this is a probable forgotten stop")
        ->default_str("12h");
  }
  if ((own & kOutputOption) != 0) {
    app.add_option("-o,--output", o.output, "Write the page to this file");
  }
  if ((own & kRoundPerOption) != 0) {
    app.add_option("--round-per", raw.roundPer,
                   "What --round rounds: each interval, each tag's total of a day, or its total "
                   "over the range")
        ->check(CLI::IsMember({"interval", "day", "range"}))
        ->default_str("interval");
  }
  // Each command's own default range, which the shared help cannot know, or why it takes none.
  std::string rangeHelp = std::string(kRangeHelp) + info.defaultRange;
  if (info.rangeHelp != nullptr) rangeHelp = info.rangeHelp;
  if (info.noRange != nullptr) rangeHelp = std::string(info.name) + " " + info.noRange;
  app.get_option("range")->description(rangeHelp);
  if (info.urlHelp != nullptr) app.get_option("--url")->description(info.urlHelp);
}

ParsedCommandLine failure(ParsedCommandLine out, const std::string& why) {
  out.outcome = ParsedCommandLine::Outcome::error;
  out.text = why + "\nRun with --help for more information.\n";
  return out;
}

// The words that no option took, in the order the user typed them.
std::string unexpected(const CLI::App& app) {
  // The argument true also collects the words left over in the subcommand, not just those at the
  // top level.
  std::vector<std::string> words = app.remaining(true);
  std::string out = words.size() == 1 ? "The following argument was not expected:"
                                      : "The following arguments were not expected:";
  for (const std::string& w : words) out += " " + w;
  return out;
}

// Takes --config FILE (or --config=FILE) out of args, wherever it stands; the last one counts.
// The file is read before the command line is parsed, since it sets the options' defaults.
std::optional<std::string> takeConfigOption(std::vector<std::string>& args,
                                            std::optional<std::string>& path) {
  // Starts at 1 to step over the program's name. After an erase i stays put, because the next
  // argument has moved into its place: from "x --config f days" only "x days" remains, and "days"
  // is looked at next.
  for (std::size_t i = 1; i < args.size();) {
    if (args[i] == "--config") {
      if (i + 1 >= args.size()) return std::string("--config needs a file");
      path = args[i + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                 args.begin() + static_cast<std::ptrdiff_t>(i + 2));
    } else if (args[i].rfind("--config=", 0) == 0) {
      // 9 is the length of "--config=".
      path = args[i].substr(9);
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

// Makes each setting the default of the option of that name, on each of apps that has it (so
// that --help shows it); the bound value takes it at once.
std::optional<std::string> applyConfig(const std::vector<CLI::App*>& apps,
                                       const std::vector<ConfigSetting>& settings,
                                       const std::string& path, Options& o) {
  for (const ConfigSetting& s : settings) {
    std::vector<CLI::Option*> options;
    for (CLI::App* a : apps) {
      CLI::Option* opt = a->get_option_no_throw("--" + s.name);
      if (opt != nullptr && s.name != "help" && s.name != "config") options.push_back(opt);
    }
    if (options.empty()) {
      return path + ": \"" + s.name + "\" is not an option of " +
             (apps.size() == 1 ? apps[0]->get_name() : std::string("lomvar-report")) +
             " (the file sets the options' defaults, such as order, tz, week-start, eventlog, "
             "round)";
    }
    const std::string where = path + ": " + s.name + ": ";
    if (!s.unquoted.empty()) {
      return where + "the value " + s.unquoted + " is not quoted; write " + s.name + " = \"" +
             s.unquoted + "\"";
    }
    if (s.name == "tag" || s.name == "exclude") {
      (s.name == "tag" ? o.tags : o.excludes) = s.values;
      for (CLI::Option* opt : options) opt->default_str(CLI::detail::join(s.values, ","));
      continue;
    }
    if (s.values.size() != 1) return where + "takes one value, not a list";
    if ((s.name == "round" || s.name == "long") && !parseDuration(s.values[0])) {
      return where + "\"" + s.values[0] + "\" is not a length like 6m, 15m or 1h";
    }
    if (s.name == "tz") {
      try {
        date::locate_zone(s.values[0]);
      } catch (const std::exception&) {
        return where + "unknown time zone \"" + s.values[0] + "\" (an IANA name like Asia/Kolkata)";
      }
    }
    try {
      for (CLI::Option* opt : options) opt->run_callback_for_default()->default_val(s.values[0]);
    } catch (const CLI::Error& e) {
      return where + e.what();
    }
  }
  return std::nullopt;
}

// The number of single-letter insertions, deletions and changes that make a into b.
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

constexpr const char* kRangeNames[] = {"today",     "yesterday",  "this-week",
                                       "last-week", "this-month", "last-month",
                                       "this-year", "last-year",  "all"};

// The refusal of word, which is no range (and, when commandsToo, no command either), with the
// nearest command or range name when one is a letter or two away.
std::string unknownWord(const std::string& word, bool commandsToo) {
  std::string nearest;
  std::size_t best = word.size() <= 3 ? 1 : 2;
  const auto consider = [&](std::string_view name) {
    const std::size_t d = editDistance(word, name);
    if (d <= best && (nearest.empty() || d < best)) {
      nearest = name;
      best = d;
    }
  };
  if (commandsToo) {
    for (const CommandInfo& info : commandTable()) consider(info.name);
  }
  for (const char* name : kRangeNames) consider(name);
  if (!commandsToo) {
    std::string out = "unknown range \"" + word + "\"";
    if (!nearest.empty()) return out + ": did you mean " + nearest + "?";
    return out +
           ": expected today, yesterday, this-week, last-week, this-month, last-month, "
           "this-year, last-year, all, 2026-W51, 2026-12 or 2026-12-19";
  }
  std::string out = "\"" + word + "\" is neither a command nor a range";
  if (!nearest.empty()) return out + ": did you mean " + nearest + "?";
  std::string commands;
  for (const CommandInfo& info : commandTable()) {
    commands += std::string(commands.empty() ? "" : ", ") + info.name;
  }
  return out + " (commands: " + commands +
         "; ranges: today, yesterday, this-week, last-week, this-month, last-month, this-year, "
         "last-year, all, 2026-W51, 2026-12 or 2026-12-19)";
}

// The configuration file that --config names (taken out of args), else the default place.
struct ConfigPlaces {
  std::string path;         // the file read, "" for none
  std::string defaultPath;  // the default place, "" for none
  ConfigRead read;
};

std::optional<std::string> readConfig(std::vector<std::string>& args, ConfigPlaces& config,
                                      std::string& warnings) {
  std::optional<std::string> given;
  if (auto why = takeConfigOption(args, given)) return why;
  config.defaultPath = configPlace(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  config.path = given.value_or(config.defaultPath);
  if (config.path.empty()) return std::nullopt;
  config.read = readConfigFile(config.path, given.has_value());
  if (!config.read.error.empty()) return config.read.error;
  if (!config.read.warning.empty()) {
    warnings +=
        "lomvar-report: warning: " + config.read.warning + "; the built-in defaults are used\n";
  }
  return std::nullopt;
}

// The defaults from the file: its top for the top level and every command, its sections for the
// targets, days off and rates ([invoice] is the invoice command's: commandSection).
std::optional<std::string> applyConfigFile(CLI::App& app, const ConfigPlaces& config, Options& o) {
  std::vector<CLI::App*> apps{&app};
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) apps.push_back(sub);
  if (auto why = applyConfig(apps, config.read.settings, config.path, o)) return why;
  return readLedgerSections(config.read, config.path, o);
}

// The top level and a subcommand per row of the command table, each with the shared options,
// the command's own and --config (read before parsing; declared for the help).
void declareCommandLine(CLI::App& app, const ConfigPlaces& config, Options& o, Raw& raw,
                        std::string& configDummy) {
  const std::string configHelp =
      "Read the options' defaults from this TOML file (default $XDG_CONFIG_HOME/lomvar/"
      "report.toml, else ~/.config/lomvar/report.toml" +
      (config.defaultPath.empty() ? std::string(")") : ", here " + config.defaultPath + ")");
  app.require_subcommand(0, 1);
  app.allow_extras();
  addSharedOptions(app, o, raw);
  app.add_option("--config", configDummy, configHelp)->type_name("FILE");
  app.footer(
      "The events are credited in the order of their times, so that an event sent later with an "
      "earlier time corrects the past (--order file: in the order of the file's lines, as the "
      "service credits them; --url and reconcile compare with the service and credit in file "
      "order). Each interval counts on the day its start falls on, in the offset its time was "
      "written with. Options' defaults are read from " +
      (config.path.empty() ? std::string("no file (neither XDG_CONFIG_HOME nor HOME is set)")
                           : config.path + ", when it exists") +
      "; an option given wins over it. Exit status: 0 done, 1 a refused source or findings, 2 a "
      "usage error.");
  for (const CommandInfo& info : commandTable()) {
    CLI::App* sub = app.add_subcommand(info.name, info.help);
    sub->allow_extras();
    sub->callback([&o, name = info.name] { o.command = name; });
    addSharedOptions(*sub, o, raw);
    addOwnOptions(*sub, info, o, raw);
    sub->add_option("--config", configDummy, configHelp)->type_name("FILE");
  }
}

// The settings of the file's section named after the command that runs ([invoice]), for each of
// its options not typed on the command line: they win over the top of the file.
std::optional<std::string> applyCommandSection(CLI::App& app, const ConfigPlaces& config,
                                               const std::string& command) {
  for (const ConfigSection& section : config.read.sections) {
    if (section.name != command) continue;
    CLI::App* sub = app.get_subcommand(command);
    for (const ConfigSetting& s : section.settings) {
      const std::string where = config.path + ": [" + command + "] " + s.name + ": ";
      CLI::Option* opt = sub->get_option_no_throw("--" + s.name);
      if (opt == nullptr || s.name == "help" || s.name == "config") {
        return config.path + ": [" + command + "]: \"" + s.name + "\" is not an option of " +
               command;
      }
      const CLI::Option* top = app.get_option_no_throw("--" + s.name);
      if (opt->count() > 0 || (top != nullptr && top->count() > 0)) continue;
      try {
        for (const std::string& v : s.values) opt->add_result(v);
        opt->run_callback();
      } catch (const CLI::Error& e) {
        return where + e.what();
      }
    }
  }
  return std::nullopt;
}

// The options that parsing leaves as text, and those that come from the environment, in their
// types; the complaint when one cannot be.
std::optional<std::string> finishOptions(const CLI::App& app, const Raw& raw, Options& o) {
  // Whether an option was typed, before the command or after it.
  const auto typed = [&](const std::string& name) {
    bool given = app.get_option(name)->count() > 0;
    for (CLI::App* sub : app.get_subcommands()) given = given || sub->get_option(name)->count() > 0;
    return given;
  };
  // LOMVAR_EVENTLOG wins over the configuration file, not over --eventlog typed.
  if (const char* env = std::getenv("LOMVAR_EVENTLOG");
      !typed("--eventlog") && env != nullptr && *env != '\0') {
    o.eventlog = env;
  }
  if (o.eventlog.empty()) {
    o.eventlogPlaces = eventlogPlaces(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
  }
  o.format = kFormats.at(raw.format);
  o.roundMode = kRoundModes.at(raw.roundMode);
  o.roundPer = kRoundPers.at(raw.roundPer);
  o.weekStart = kWeekStarts.at(raw.weekStart);
  o.orderGiven = typed("--order");
  o.order = raw.order == "file" ? Order::file : Order::time;
  if (!raw.round.empty()) {
    const auto step = parseDuration(raw.round);
    if (!step) return "--round: \"" + raw.round + "\" is not a step like 6m, 15m or 1h";
    o.roundSeconds = *step;
  }
  const auto longest = parseDuration(raw.longInterval);
  if (!longest) return "--long: \"" + raw.longInterval + "\" is not a length like 12h";
  o.longIntervalSeconds = *longest;
  return std::nullopt;
}

}  // namespace

std::optional<int64_t> parseDuration(std::string_view text) {
  // The shortest valid text is one digit and a unit.
  if (text.size() < 2) return std::nullopt;
  int64_t unit;
  switch (text.back()) {
    case 's':
      unit = 1;
      break;
    case 'm':
      unit = 60;
      break;
    case 'h':
      unit = 3600;
      break;
    default:
      return std::nullopt;
  }
  int64_t n = 0;
  const char* end = text.data() + text.size() - 1;
  const auto r = std::from_chars(text.data(), end, n);
  // The number must fill everything before the unit: "1h30m" ends in m, but reading stops at the
  // h, so it is refused. "15m" gives 15 * 60 = 900. The cap of 2^40 keeps the product with 3600
  // far inside int64_t.
  if (r.ec != std::errc{} || r.ptr != end || n <= 0 || n > int64_t{1} << 40) return std::nullopt;
  return n * unit;
}

ParsedCommandLine parseCommandLine(const std::vector<std::string>& commandLine) {
  ParsedCommandLine out;
  Options& o = out.options;
  Raw raw;
  std::vector<std::string> args = commandLine;
  ConfigPlaces config;
  if (auto why = readConfig(args, config, out.warnings)) return failure(std::move(out), *why);
  std::string configDummy;
  CLI::App app{
      "Reports from Lomvar's event log: totals per tag over days, weeks and months, the intervals, "
      "exports (CSV, TSV, JSON, iCalendar) and checks.",
      "lomvar-report"};
  declareCommandLine(app, config, o, raw, configDummy);
  if (auto why = applyConfigFile(app, config, o)) return failure(std::move(out), *why);
  std::vector<std::string> reversed(args.rbegin(), args.rend() - (args.empty() ? 0 : 1));
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out.outcome = ParsedCommandLine::Outcome::help;
    CLI::App* shown = &app;
    for (CLI::App* sub : app.get_subcommands()) shown = sub;
    out.text = shown->help();
    return out;
  } catch (const CLI::ParseError& e) {
    return failure(std::move(out), e.what());
  }
  if (app.remaining_size(true) > 0) return failure(std::move(out), unexpected(app));
  if (auto why = applyCommandSection(app, config, o.command)) {
    return failure(std::move(out), *why);
  }
  if (auto why = finishOptions(app, raw, o)) return failure(std::move(out), *why);
  if (auto why = usageRefusal(*findCommand(o.command), o)) return failure(std::move(out), *why);
  if (!o.range.empty() && o.from.empty() && o.to.empty() &&
      !resolveRange(o.range, "", "", 0, o.weekStart).range) {
    return failure(std::move(out), unknownWord(o.range, app.get_subcommands().empty()));
  }
  return out;
}

}  // namespace lomvar::report
