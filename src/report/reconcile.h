// The reconcile command: the event log's totals, replayed as the service replays them, against a
// running service's /state, tag by tag and day by day. Pure; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/records.h"
#include "tracking/state.h"

namespace lomvar::report {

struct Difference {
  std::string tag;
  std::string day;      // the day key
  int64_t file = 0;     // seconds in the file's replay (0: absent)
  int64_t service = 0;  // seconds in /state (0: absent)
  bool inFile = false, inService = false;
};

// The file's table as the service sends it in /state: each byte of a tag that is not UTF-8 made
// U+FFFD, and the tags that become equal so added up (each appended to merged, when given).
StateTable asTheServiceSendsIt(const StateTable& table, std::vector<std::string>* merged);

// Every tag and day whose seconds differ, or that only one side has, in byte order.
std::vector<Difference> compareTables(const StateTable& file, const StateTable& service);

// The differences as records: date, tag, file_seconds, service_seconds (nothing where a side
// has none).
Records differencesRecords(const std::vector<Difference>& differences);

// The differences as lines for people, and a closing line.
std::string differencesText(const std::vector<Difference>& differences, const std::string& url);

}  // namespace lomvar::report
