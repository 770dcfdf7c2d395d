// Where lomvar-report looks for the event log when none is named (no --eventlog, no
// LOMVAR_EVENTLOG), in this order, taking the first that exists:
//   1. the per-user place, $XDG_STATE_HOME/lomvar/eventlog, else ~/.local/state/lomvar/eventlog
//      (none when neither XDG_STATE_HOME nor HOME is set to an absolute path);
//   2. /var/lib/lomvar/eventlog, where the systemd unit keeps it;
//   3. /var/lomvar/eventlog, the service binary's own default.
// A place "exists" when stat finds something there, or fails for any reason but ENOENT and
// ENOTDIR (a directory the user may not enter hides a file that is there). lomvar-event
// (src/event) looks in the same places in the same order, through these functions. Pure apart
// from stat; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lomvar::report {

// The places in order, from the values of XDG_STATE_HOME and HOME (null: unset).
std::vector<std::string> eventlogPlaces(const char* xdgStateHome, const char* home);

// The per-user file of that name: $XDG_STATE_HOME/lomvar/NAME, else ~/.local/state/lomvar/NAME;
// nothing when neither is set to an absolute path. lomvar-event's queue lies there too.
std::optional<std::string> userStateFile(const char* xdgStateHome, const char* home,
                                         const std::string& name);

// The first of places that exists; nothing when none does.
std::optional<std::string> firstExistingPlace(const std::vector<std::string>& places);

// "A, B or C": the places for a refusal that names every one looked at.
std::string placesText(const std::vector<std::string>& places);

}  // namespace lomvar::report
