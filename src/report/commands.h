// The report tool's commands as one table, in the shape of a tool table: each command's name and
// help, what it needs from a source (the intervals, which only the event log holds, or totals,
// which a running service's /state gives too), the formats it writes, the range it covers when
// none is given (or why it takes none), the options of its own, and the function that runs it.
// The command line, its help and the run all read the table and nothing else knows the list of
// commands: a command is one row here and its function. Two functions refuse what a command
// cannot do: one for the command line (a format it does not write, a range it does not take),
// one for what a source cannot give. The table is constant; thread-safe.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "report/options.h"
#include "report/range.h"

namespace lomvar::report {

struct Run;
struct RunResult;

enum class Needs {
  intervals,  // the event log only
  totals,     // the event log or --url
  both,       // the event log and --url, side by side (reconcile)
  eventsTo,   // the event log, and --url as where a page sends events (buttons)
};

// The formats a command writes, as a bit set of 1 << Format.
using Formats = unsigned;
constexpr Formats formatBit(Format f) { return 1u << static_cast<unsigned>(f); }
inline constexpr Formats kTableFormats = formatBit(Format::table) | formatBit(Format::csv) |
                                         formatBit(Format::tsv) | formatBit(Format::json);

// The options that only some commands take, as a bit set; a row names those it takes, and the
// command line declares each once (command_line.cc).
using OwnOptions = unsigned;
inline constexpr OwnOptions kLongOption = 1u << 0;      // --long DURATION
inline constexpr OwnOptions kOutputOption = 1u << 1;    // -o, --output FILE
inline constexpr OwnOptions kRoundPerOption = 1u << 2;  // --round-per interval|day|range

struct CommandInfo {
  const char* name;
  const char* help;
  RunResult (*run)(Run& run);
  Needs needs = Needs::totals;
  Formats formats = kTableFormats;
  const char* defaultRange = "this-week";  // the range when none is given
  const char* noRange = nullptr;  // set: it takes no range, and this says why ("compares ...")
  // Set: the range when none is given, from today's date, for one that no range's name gives
  // (buttons' last four weeks); defaultRange is not read then.
  DateRange (*defaultRangeOf)(Day today) = nullptr;
  OwnOptions own = 0;
  // Set: the help of the shared range or --url, where the command reads them its own way.
  const char* rangeHelp = nullptr;
  const char* urlHelp = nullptr;
};

// Every command, in the order of --help; the first is the default command.
std::span<const CommandInfo> commandTable();
// The command of that name; null when there is none.
const CommandInfo* findCommand(std::string_view name);

// Why the command line asks for what the command does not do; nothing when it may run.
std::optional<std::string> usageRefusal(const CommandInfo& info, const Options& options);

// The order a run of the command credits the events in: --order as typed, else the service's
// order (file) where the command reads or compares with the service (--url, reconcile; not
// buttons, whose --url is where its page sends), else the configuration file's or the built-in
// default (time).
Order creditOrder(const CommandInfo& info, const Options& options);

// Why the source that options name cannot give what the command needs (with --url: no
// intervals, no running activity, no other day rule); nothing when it can. order is the order
// the run credits the events in.
std::optional<std::string> sourceRefusal(const CommandInfo& info, const Options& options,
                                         Order order);

}  // namespace lomvar::report
