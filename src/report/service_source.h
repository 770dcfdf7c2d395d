// A running service as the source of a report: its /state fetched over HTTP with Beast and read
// with Boost.JSON. It gives totals per tag and day key only, no intervals. Blocking; each call
// uses its own connection, so calls may run on any threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/calendar.h"
#include "report/file_source.h"
#include "tracking/state.h"

namespace lomvar::report {

// The longest /state body read: 64 MiB, some 3,000,000 tag-days. A longer one is refused as soon
// as its Content-Length is read, or once that many bytes of it came (chunked, or up to the end of
// the connection), so that a hostile or broken peer costs no more than this.
inline constexpr std::size_t kMaxStateBytes = std::size_t{64} << 20;

// Fetches url's /state (url like "http://localhost:8080"; http only) into table. Refused, with
// status 1: a malformed URL, a failed connection or read (10 s at most), a status other than
// 200, a body longer than kMaxStateBytes, a body that is not the state table's JSON (with
// nothing but blanks after it). A tag named twice is added up, with a note appended to notes
// (when given).
std::optional<SourceError> fetchServiceState(const std::string& url, StateTable& table,
                                             std::string* notes = nullptr);

// Reads the state table's JSON text (an object of objects of integers, blanks around it). An error
// text when it is anything else. A key that comes twice (the service writes bytes that are not
// UTF-8 as U+FFFD, so two tags may come as one) adds up; each such tag is appended to repeatedTags
// (when given).
std::optional<std::string> parseStateJson(std::string_view body, StateTable& table,
                                          std::vector<std::string>* repeatedTags = nullptr);

// The note for tags that came more than once from source and were added up.
std::string repeatedTagsNote(const std::string& source, std::vector<std::string> tags);

}  // namespace lomvar::report
