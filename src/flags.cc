/*
 * Goes through the arguments once, left to right, and lets the first stop, help or error decide
 * the outcome, so nothing behind it is examined. A stop keeps the eventlog value gathered so far,
 * while help and errors return from inside the loop.
 */
#include "flags.h"

#include <utility>

#include "text/quote.h"

namespace lomvar {
namespace {

constexpr std::string_view kEventlogName = "eventlog";

// Starts from a fresh CommandLine, so an eventlog value read before the error is dropped and the
// default stands.
CommandLine failure(std::string error) {
  CommandLine result;
  result.outcome = CommandLine::Outcome::error;
  result.error = std::move(error);
  return result;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine result;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s.size() < 2 || s[0] != '-') break;  // a lone "-" or the first argument that is no option
    std::size_t dashes = 1;
    if (s[1] == '-') {
      dashes = 2;
      if (s.size() == 2) break;  // "--" ends the options and is used up
    }
    std::string_view name = std::string_view(s).substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return failure("bad flag syntax: " + s);

    // Tells "-eventlog=", which sets an empty value, from "-eventlog", which takes the next
    // argument.
    bool hasValue = false;
    std::string_view value;
    if (const std::size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }

    if (name != kEventlogName) {
      if (name == "help" || name == "h") {
        result.outcome = CommandLine::Outcome::help;
        return result;
      }
      return failure("flag provided but not defined: -" + std::string(name));
    }
    if (!hasValue) {
      // The value is the next argument, whatever it holds.
      if (i + 1 >= args.size()) return failure("flag needs an argument: -" + std::string(name));
      // Moving i on keeps the loop from reading the value as an option; the view stays valid
      // because it points into args.
      value = args[++i];
    }
    result.eventlog.assign(value);
  }
  return result;
}

std::string usageText(std::string_view programName) {
  std::string out = "Usage of ";
  out.append(programName);
  out.append(":\n  -eventlog string\n    \tWhere to store the eventlog file (default ");
  out.append(text::goQuote(kDefaultEventlog));
  out.append(")\n");
  return out;
}

}  // namespace lomvar
