// The configuration file's sections that are no options' defaults: [targets] (a glob and what its
// tags should get, "work:*" = "8h per weekday"), [days-off] (days = a list of dates and ranges,
// file = a file of them, relative to the configuration file's folder) and [rates] (a glob and an
// amount per hour, "client:acme:*" = "95.00 EUR"). [invoice] sets the invoice command's
// defaults, like the top of the file does for every command (command_line.cc). Pure apart from
// reading the days-off file; thread-safe.
//
//   [targets]
//   "work:*" = "8h per weekday"
//   [days-off]
//   days = ["2026-12-24..2026-12-26", "2026-12-31"]
//   file = "holidays.txt"
//   [rates]
//   "client:*" = "80 EUR"
//   "client:acme:*" = "95.00 EUR"
//   [invoice]
//   round = "15m"
//   round-per = "day"
#pragma once

#include <optional>
#include <string>

#include "report/config_file.h"
#include "report/options.h"

namespace lomvar::report {

// Fills the targets, days off and rates of o from the sections that config read from path; the
// complaint instead, naming the file, the section and the key.
std::optional<std::string> readLedgerSections(const ConfigRead& config, const std::string& path,
                                              Options& o);

}  // namespace lomvar::report
