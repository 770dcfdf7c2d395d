// The report tool's commands as one table, in the shape of a tool table: each command's name and
// help, what it needs from a source (the intervals, which only the event log holds, or totals,
// which a running service's /state gives too), the formats it writes and whether it covers a
// range, and the function that runs it. Two functions refuse what a command cannot do: one for
// the command line (a format it does not write, a range it does not take), one for what a
// source cannot give. The table is constant; thread-safe.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "report/options.h"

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

struct CommandInfo {
  const char* name;
  Command command;
  const char* help;
  Needs needs;
  Formats formats;
  bool takesRange;
  RunResult (*run)(Run& run);
};

std::span<const CommandInfo> commandTable();
const CommandInfo& commandInfo(Command command);

// Why the command line asks for what the command does not do; nothing when it may run.
std::optional<std::string> usageRefusal(const CommandInfo& info, const Options& options);

// Why the source that options name cannot give what the command needs (with --url: no
// intervals, no running activity, no other day rule); nothing when it can.
std::optional<std::string> sourceRefusal(const CommandInfo& info, const Options& options);

}  // namespace lomvar::report
