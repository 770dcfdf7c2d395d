// Fuzz target: the command-line parser. The input is split at NUL bytes into arguments (at most
// sixteen). An independent reading of the rules gives the outcome, the event log's path and the
// exact error line:
//   one or two dashes, then the name, optionally "=" and the value; "eventlog" takes the next
//   argument whatever it holds when no "=" is given, and the last one counts; "h" and "help"
//   ask for help, with or without a value; parsing stops at "--", at a lone "-" or at the first
//   argument that is no option; "-", "--" followed by "-" or "=" is bad syntax.
// The usage text must be the three lines it promises, for any program name.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "flags.h"
#include "fuzz_support.h"

namespace {

using lomvar::CommandLine;
using lomvar::fuzz::printable;

CommandLine expectedOutcome(const std::vector<std::string>& args) {
  CommandLine r;
  auto error = [&](std::string text) {
    r.outcome = CommandLine::Outcome::error;
    r.error = std::move(text);
    r.eventlog = std::string(lomvar::kDefaultEventlog);
    return r;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") break;
    if (a.size() < 2 || a[0] != '-') break;
    const std::string body = a.substr(a[1] == '-' ? 2 : 1);
    if (body.empty() || body[0] == '-' || body[0] == '=') return error("bad flag syntax: " + a);
    const std::size_t eq = body.find('=');
    const std::string name = body.substr(0, eq);
    if (name == "h" || name == "help") {
      r.outcome = CommandLine::Outcome::help;
      r.eventlog = std::string(lomvar::kDefaultEventlog);
      return r;
    }
    if (name != "eventlog") return error("flag provided but not defined: -" + name);
    if (eq != std::string::npos) {
      r.eventlog = body.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      r.eventlog = args[++i];
    } else {
      return error("flag needs an argument: -eventlog");
    }
  }
  return r;
}

const char* outcomeName(CommandLine::Outcome o) {
  switch (o) {
    case CommandLine::Outcome::run:
      return "run";
    case CommandLine::Outcome::help:
      return "help";
    case CommandLine::Outcome::error:
      return "error";
  }
  return "?";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  for (const std::string_view piece : lomvar::fuzz::split(input, '\0')) {
    if (args.size() == 16) break;
    args.emplace_back(piece);
  }
  std::string shown;
  for (const auto& a : args) shown += "[" + printable(a) + "]";

  const CommandLine got = lomvar::parseCommandLine(args);
  const CommandLine expected = expectedOutcome(args);
  FUZZ_CHECK(
      got.outcome == expected.outcome, "the outcome is the one the rules give",
      shown + ": got " + outcomeName(got.outcome) + ", expected " + outcomeName(expected.outcome));
  if (got.outcome == CommandLine::Outcome::run) {
    FUZZ_CHECK(
        got.eventlog == expected.eventlog, "the path is the last value given",
        shown + ": got " + printable(got.eventlog) + ", expected " + printable(expected.eventlog));
  }
  if (got.outcome == CommandLine::Outcome::error) {
    FUZZ_CHECK(got.error == expected.error, "the error line is the one the rules give",
               shown + ": got " + printable(got.error) + ", expected " + printable(expected.error));
  }

  const std::string program = args.empty() ? "" : args[0];
  const std::string usage = lomvar::usageText(program);
  FUZZ_CHECK(usage == "Usage of " + program +
                          ":\n  -eventlog string\n    \tWhere to store the eventlog file (default "
                          "\"/var/lomvar/eventlog\")\n",
             "the usage text is its three lines", printable(usage));
  return 0;
}
