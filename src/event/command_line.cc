/*
 * Turns the argument list into ClientOptions, or into a text to print instead. CLI11 does the
 * splitting; its exceptions are caught here and become messages of this program's own. What CLI11
 * is not told, namely which modes exclude each other and how many words each takes, is checked
 * afterwards by hand. The steps run from parsing to help, then the URL, then those checks, and the
 * first that fails decides the message.
 */
#include "event/command_line.h"

#include <CLI/CLI.hpp>

#include "event/delivery.h"

namespace lomvar::event {
namespace {

// Takes the result by value and callers move theirs in, so after a call the local out and the
// reference o into it must not be used again.
ParsedClientLine failure(ParsedClientLine out, const std::string& text) {
  out.outcome = ParsedClientLine::Outcome::error;
  out.text = text;
  return out;
}

}  // namespace

// The seven blanks that start the later lines are as wide as "Usage: ", which puts the program
// names under each other.
std::string usageText(const std::string& p) {
  const std::string pad(p.size(), ' ');
  return "Usage: " + p + " [-u URL] [-n] [--] TAG [TIME]\n" +                        //
         "       " + p + " [-u URL] [-n] [--eventlog PATH] [--] TAG FROM UNTIL\n" +  //
         "       " + p + " [-u URL] [-n] [--eventlog PATH] --undo\n" +               //
         "       " + p + " [-u URL] [-n] [--eventlog PATH] --retag TAG\n" +          //
         "       " + p + " [-u URL] [-n] --flush\n";
}

std::string helpText(const std::string& p) {
  // The program name is spliced between raw string pieces, so blanks and line breaks inside them
  // are printed as they stand; the first piece opens with a line break, which leaves an empty line
  // after the usage.
  return usageText(p) + R"T(
Records an event: from TIME on (from now on when TIME is left out) the activity is TAG.

  TAG    the activity's name, sent as it is (blanks, "+", "&", "%" and non-ASCII are encoded);
         an empty TAG ('') ends the running activity without starting another.
  TIME   when the activity began; the service's current time when left out. One of:
           -20m, -1h30m, -90s         that long ago (h, m, s)
           "20 minutes ago"           also "an hour ago", "1 hour 20 minutes ago", "90 s ago"
           12:30, 9:05:30, 9, 9h      today, at that time of day; one later than now could be
                                      yesterday's too, and is refused: say "today 12:30" or
                                      "yesterday 12:30"
           "yesterday 18:00"          also "today 9:00", "yesterday 9"
           "2026-12-18 09:00"         a date and time in the local time zone (also with T, and
                                      with seconds); a time that the clocks skip or that comes
                                      twice in the night they go back is refused, with both
                                      readings
           2026-12-18T09:00+01:00     with an offset (Z, +01:00 or +0100), seconds and a
                                      fraction of a second optional
           now                        this machine's clock
         Whatever the form, the service is sent RFC 3339 with seconds and an offset, such as
         2026-12-18T09:00:00+01:00. A TIME that fits none of these (a date without a time of
         day, "in 20 minutes", 12.30), or longer than 256 bytes, is refused before anything is
         sent.
  FROM UNTIL
         a break: TAG from FROM to UNTIL (each a TIME), then what was running at FROM again
         (in time order), or nothing when nothing was. Refused when UNTIL is not after FROM or
         is still to come, or when another event lies between them.
  --undo takes back the last event that came (the last line of the event log, or the last
         queued event) that is not taken back yet: sends an "(undo)" event at its time and then
         the activity that ran before it, and says what it sent. Each --undo goes one event
         further back. A queued event that was never sent is taken out of the queue instead.
  --retag TAG
         gives the last event in time order the tag TAG, at its exact time.
  --flush
         sends what waits in the queue, and nothing else.
  --eventlog PATH
         the event log that --undo, --retag and a break read; default $LOMVAR_EVENTLOG, else
         the first that exists of $XDG_STATE_HOME/lomvar/eventlog (~/.local/state/lomvar/eventlog
         when XDG_STATE_HOME is unset), /var/lib/lomvar/eventlog and /var/lomvar/eventlog, the
         places that lomvar-report looks in too.
  -n, --dry-run
         print what would be sent and send nothing.
  -u URL the service's address; default $LOMVAR_URL, or http://localhost:8080 when unset.
  -h, --help
         this text.

When the service cannot be reached, answers with a server error (5xx) or gives no answer, the
event waits in a queue, $XDG_STATE_HOME/lomvar/queue (~/.local/state/lomvar/queue), with the
time it was meant for; every later call sends what waits there first, oldest first. An event
sent without an answer is sent again unless the event log shows that it arrived.

Local times are those of the TZ environment variable, else of /etc/localtime.

Examples:
  )T" + p +
         R"T( coding                      from now on: coding
  )T" + p +
         R"T( lunch 12:30                 lunch began at 12:30 today
  )T" + p +
         R"T( lunch 12:30 13:15           a lunch break, then what ran before it
  )T" + p +
         R"T( '' "yesterday 18:00"        the activity ended yesterday at 18:00
  )T" + p +
         R"T( 'code review' -20m          began 20 minutes ago
  )T" + p +
         R"T( --retag review              the running activity is review, not what was sent
  )T" + p +
         R"T( --undo                      take back the last event

Exit status: 0 the event is recorded (or shown, with -n); 1 the service refused it (its answer
is printed); 2 wrong usage, a TIME it cannot read, or an event log it cannot read (nothing is
sent); 3 the event is neither recorded nor queued (no place for the queue, or the queue is
full); 4 the event waits in the queue (the service could not be reached, answered 5xx or gave
no answer).
)T";
}

ParsedClientLine parseClientLine(const std::vector<std::string>& commandLine, const char* envUrl) {
  ParsedClientLine out;
  ClientOptions& o = out.options;
  std::string program = commandLine.empty() ? "lomvar-event" : commandLine[0];
  // For "/usr/bin/lomvar-event" the last slash is at 8 and the name starts at 9. Without a slash
  // rfind gives npos, and npos + 1 wraps to 0, which keeps the whole string.
  program = program.substr(program.rfind('/') + 1);
  const std::string usage = usageText(program);
  const std::string prefix = program + ": ";

  CLI::App app;
  // Called without a name, this removes CLI11's built-in help option, so that -h is an ordinary
  // flag and the help text can be our own.
  app.set_help_flag();
  // Without this, the -20m in "lunch -20m" would be read as options. The price is that options
  // must stand before TAG: in "lunch -n" the -n is an argument.
  app.positionals_at_end();
  bool help = false;
  std::string url;
  // A plain string cannot tell "--retag ''" from no --retag at all, and an empty tag is a valid
  // one. The option's count() decides that further down.
  std::string retag;
  app.add_flag("-h,--help", help);
  CLI::Option* urlOption = app.add_option("-u", url);
  app.add_flag("-n,--dry-run", o.dryRun);
  app.add_flag("--undo", o.undo);
  app.add_flag("--flush", o.flush);
  CLI::Option* retagOption = app.add_option("--retag", retag);
  app.add_option("--eventlog", o.eventlog);
  app.add_option("args", o.args);
  // CLI11's parse for a vector expects the words last first, without the program name.
  // {"lomvar-event", "lunch", "12:30"} becomes {"12:30", "lunch"}: once reversed, the program name
  // is at the back and is popped. The check covers an empty command line.
  std::vector<std::string> reversed(commandLine.rbegin(), commandLine.rend());
  if (!reversed.empty()) reversed.pop_back();
  try {
    app.parse(reversed);
  } catch (const CLI::ExtrasError&) {
    // The two specific handlers must stand before the one for ParseError, their base class, which
    // would otherwise catch these errors too.
    const std::vector<std::string> extra = app.remaining();
    return failure(std::move(out), prefix + "unknown option " +
                                       (extra.empty() ? std::string("?") : extra.front()) + "\n" +
                                       usage);
  } catch (const CLI::ArgumentMismatch& e) {
    const std::string name = e.what();
    // The message is expected to start with the option's name, so its first characters tell which
    // value is missing. What matches neither -u nor --retag is put down to --eventlog.
    if (name.rfind("-u", 0) == 0) return failure(std::move(out), prefix + "-u needs a URL\n");
    if (name.rfind("--retag", 0) == 0) {
      return failure(std::move(out), prefix + "--retag needs a TAG\n");
    }
    return failure(std::move(out), prefix + "--eventlog needs a path\n");
  } catch (const CLI::ParseError& e) {
    return failure(std::move(out), prefix + e.what() + "\n" + usage);
  }
  // Comes after a successful parse but before the checks on modes and words, so "-h --undo
  // --flush" still prints the help, while -h with an unknown option is an error.
  if (help) {
    out.outcome = ParsedClientLine::Outcome::help;
    out.text = helpText(program);
    return out;
  }
  o.url = urlOption->count() > 0                   ? url
          : envUrl != nullptr && envUrl[0] != '\0' ? std::string(envUrl)
                                                   : "http://localhost:8080";
  while (o.url.size() > 1 && o.url.back() == '/') o.url.pop_back();
  if (retagOption->count() > 0) o.retag = retag;
  const int modes = (o.undo ? 1 : 0) + (o.retag ? 1 : 0) + (o.flush ? 1 : 0);
  if (modes > 1) {
    return failure(std::move(out),
                   prefix + "--undo, --retag and --flush go one at a time\n" + usage);
  }
  if (o.undo && !o.args.empty()) {
    return failure(std::move(out), prefix + "--undo takes no TAG or TIME\n" + usage);
  }
  if (o.retag && !o.args.empty()) {
    return failure(std::move(out),
                   prefix + "--retag takes no TIME: the event keeps its own\n" + usage);
  }
  if (o.flush && !o.args.empty()) {
    return failure(std::move(out), prefix + "--flush takes no TAG or TIME\n" + usage);
  }
  // Counts words and not their length, so a single empty TAG passes. With one of the three modes
  // set, the checks above have already made sure that args is empty.
  if (modes == 0 && (o.args.empty() || o.args.size() > 3)) return failure(std::move(out), usage);
  return out;
}

}  // namespace lomvar::event
