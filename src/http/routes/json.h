// The JSON texts of the reports: a list of tags and the whole state table. Compact (no blanks, no
// line ends). In strings: " and \ escaped with a backslash; \n \r \t; other bytes below 0x20 as
// \u00XX (lower-case hex); < > & as \u003c \u003e \u0026; U+2028 and U+2029 as \u2028 and \u2029;
// bytes that are not part of valid UTF-8 as \ufffd; everything else, 0x7f included, unchanged.
// A text returned holds at most a tenth more than its size allocated (a body is kept while a slow
// reader takes it). Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/json_string.h"
#include "tracking/state.h"

namespace lomvar::http {

// The string escaping lives in text/json_string.h; the name stays here for the service's units.
using text::appendJsonString;

// The tags of table as an array of strings; null when the table is empty.
std::string tagsJson(const StateTable& table);

// The table as an object of objects of integers, keys in byte order at both levels; {} when
// empty.
std::string stateJson(const StateTable& table);

// The figures of a table, taken while the state lock is held, so that its JSON text can be
// written after the lock is released: the long part of "/state" then keeps events waiting no
// longer than the copy of the figures takes. The tags' and days' keys are not copied but pointed
// to: an entry of the table, once made, is never removed and its key never changes (state.h), so
// they stay valid for as long as the table lives.
struct StateSnapshot {
  struct Tag {
    const std::string* name;
    std::size_t firstDay;  // its days are days[firstDay, nextTag's firstDay)
  };
  std::vector<Tag> tags;
  std::vector<std::pair<const std::string*, int64_t>> days;
};
StateSnapshot snapshotOf(const StateTable& table);

// The same text as stateJson of the table the snapshot was taken of.
std::string snapshotJson(const StateSnapshot& snapshot);

}  // namespace lomvar::http
