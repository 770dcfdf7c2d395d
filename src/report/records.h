// Reports that are lists rather than grids (now, check, reconcile) as records: named fields of
// text, whole numbers, true or false, or nothing, the same for every format. CSV follows RFC 4180
// (CR LF, a header, fields quoted when needed); TSV is the same with tabs and LF; JSON is an array
// of objects (or one object, for a report of one record) with null for nothing. Pure; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/options.h"

namespace lomvar::report {

struct Field {
  enum class Kind { none, text, number, boolean };
  Kind kind = Kind::none;
  std::string text;
  int64_t number = 0;

  static Field of(std::string s) { return {Kind::text, std::move(s), 0}; }
  static Field of(int64_t n) { return {Kind::number, {}, n}; }
  static Field truth(bool b) { return {Kind::boolean, {}, b ? 1 : 0}; }
  static Field nothing() { return {}; }
};

struct Records {
  std::vector<std::string> keys;
  std::vector<std::vector<Field>> rows;  // each as many fields as keys
};

// records in format (csv, tsv or json); a json report of one record is that object alone when
// single is set.
std::string renderRecords(const Records& records, Format format, bool single = false);

}  // namespace lomvar::report
