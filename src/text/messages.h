// The system's fixed texts: the messages of its log lines, the bodies of its answers, the plain
// lines of the HTTP layer and the error texts of its parsers. They are contracts: people's
// scripts, log queries and clients match them byte for byte, so they stay exactly as they are,
// misspellings included ("Calculatet", "pars", "paremter", "Data"). Change one and you change what
// a peer sees.
#pragma once

#include <string_view>

namespace lomvar::msg {

// Log messages.
inline constexpr std::string_view kStart = "Start Lomvar Service";
inline constexpr std::string_view kHandleEvent = "Handle New Event";
inline constexpr std::string_view kDuration = "Calculatet Duration for last event";
inline constexpr std::string_view kAddToDay = "Add Duration to Day";
inline constexpr std::string_view kCantOpenFile = "Cant open file";
inline constexpr std::string_view kCantParseTimeFromEventlog = "Cant parse time from eventlog";
inline constexpr std::string_view kCantParseNameFromEventlog = "Cant parse name from eventlog";
inline constexpr std::string_view kReplayStoppedEarly =
    "Replay of eventlog stopped early, later lines are left out";
inline constexpr std::string_view kReplayLeftOutTornLine =
    "Replay of eventlog left out its last line, which has no line end and cannot be read";
inline constexpr std::string_view kCantCutTornLine = "Cant cut the torn last line off the eventlog";
inline constexpr std::string_view kCantParseForm = "Cant pars form Data from Request to add event";
inline constexpr std::string_view kCantParseTimeFromRequest =
    "Cant parse time from http get parameter";
inline constexpr std::string_view kCantStoreEvent = "Cant store event from Request";
inline constexpr std::string_view kCantListenPrefix = "Cant listen on ";  // + ":8080"

// Answer bodies.
inline constexpr std::string_view kFormRefusedBody = "Cant parse form Data";
inline constexpr std::string_view kTimeRefusedBody =
    "Cant parse date from get paremter, please use RFC3339 Data";
inline constexpr std::string_view kStoreRefusedBodyPrefix = "Cant store event: ";  // + the reason

// The plain lines of the HTTP layer (after the local date and time).
inline constexpr std::string_view kPanicServingPrefix =
    "http: panic serving ";  // + peer ": " error
inline constexpr std::string_view kPanicDetail =
    "eventHandler: addEvent failed to append to the eventlog; the event was neither stored nor "
    "credited and the request is dropped";
inline constexpr std::string_view kSemicolonWarning =
    "http: URL query contains semicolon, which is not a supported separator; parts of the query "
    "may be stripped when parsed";
inline constexpr std::string_view kAcceptErrorPrefix = "http: Accept error: ";

// The summary page's headings.
inline constexpr std::string_view kPageTop = "<h1>Lomvar</h1><h3>Today</h3>";
inline constexpr std::string_view kPageWeek = "<h3>Last 7 Days</h3>";

// The closing event's name.
inline constexpr std::string_view kClosingEventName = "Nothing";

// Error texts of the form parser.
inline constexpr std::string_view kPostTooLarge = "http: POST too large";
inline constexpr std::string_view kSemicolonInQuery = "invalid semicolon separator in query";

}  // namespace lomvar::msg
