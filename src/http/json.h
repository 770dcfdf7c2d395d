// The JSON texts of the reports: a list of tags and the whole state table. Compact (no blanks, no
// line ends). In strings: " and \ escaped with a backslash; \n \r \t; other bytes below 0x20 as
// \u00XX (lower-case hex); < > & as \u003c \u003e \u0026; U+2028 and U+2029 as \u2028 and \u2029;
// bytes that are not part of valid UTF-8 as \ufffd; everything else, 0x7f included, unchanged.
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "tracking/state.h"

namespace lomvar::http {

// Appends s as a JSON string, quotation marks included.
void appendJsonString(std::string& out, std::string_view s);

// The tags of table as an array of strings; null when the table is empty.
std::string tagsJson(const StateTable& table);

// The table as an object of objects of integers, keys in byte order at both levels; {} when
// empty.
std::string stateJson(const StateTable& table);

}  // namespace lomvar::http
