// The service's log output as the tests hold it: the date prefix of the plain lines that the HTTP
// layer writes, and the JSON lines of start-up with the value of "time" cut to "T". Pure; safe
// from any thread.
#pragma once

#include <string>

namespace lomvar::testing {

// A plain line without its date prefix "YYYY/MM/DD hh:mm:ss "; fails the test when the line does
// not start with one (the line is then returned whole).
std::string withoutDate(const std::string& line);

// The line of a start.
inline const std::string kStartLine =
    R"({"level":"info","time":"T","message":"Start Lomvar Service"})"
    "\n";
// The line of each event handled, in the replay at start-up as in service.
inline const std::string kHandleLine =
    R"({"level":"debug","time":"T","message":"Handle New Event"})"
    "\n";
// The fatal line of a start that finds port 8080 taken.
inline const std::string kPortTakenLine =
    R"({"level":"fatal","error":"listen tcp :8080: bind: address already in use","time":"T",)"
    R"("message":"Cant listen on :8080"})"
    "\n";

}  // namespace lomvar::testing
