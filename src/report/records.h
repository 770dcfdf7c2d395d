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

// The same, a record at a time, for a report too long to hold: the header (or "[") at once, each
// row as it comes, the end at finish().
class RecordsWriter {
 public:
  RecordsWriter(std::vector<std::string> keys, Format format, std::string& out);
  void row(const std::vector<Field>& fields);
  void finish();

 private:
  std::vector<std::string> keys_;
  Format format_;
  std::string& out_;
  bool any_ = false;
};

}  // namespace lomvar::report
