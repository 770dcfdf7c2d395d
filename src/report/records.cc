/*
 * Writes records as CSV, TSV or JSON into a string owned by the caller. A RecordsWriter puts the
 * header or the opening bracket there when it is constructed, then takes rows one at a time, and
 * finish must come last to close the JSON array. renderRecords drives the same writer over a whole
 * list, except for a single record that is to be a bare JSON object.
 */
#include "report/records.h"

#include <fmt/format.h>

#include "report/rows_format.h"
#include "text/json_string.h"

namespace lomvar::report {
namespace {

void appendJsonField(std::string& out, const Field& f) {
  switch (f.kind) {
    case Field::Kind::none:
      out += "null";
      break;
    case Field::Kind::text:
      text::appendJsonString(out, f.text);
      break;
    case Field::Kind::number:
      fmt::format_to(std::back_inserter(out), "{}", f.number);
      break;
    case Field::Kind::boolean:
      out += f.number != 0 ? "true" : "false";
      break;
  }
}

// row must have a field for each key: it is indexed by the key's position without a check.
void appendJsonObject(std::string& out, const std::vector<std::string>& keys,
                      const std::vector<Field>& row) {
  out += "{";
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (k > 0) out += ",";
    text::appendJsonString(out, keys[k]);
    out += ":";
    appendJsonField(out, row[k]);
  }
  out += "}";
}

}  // namespace

// out is kept by reference and must outlive the writer. A format other than json and tsv is
// written as CSV.
RecordsWriter::RecordsWriter(std::vector<std::string> keys, Format format, std::string& out)
    : keys_(std::move(keys)), format_(format), out_(out) {
  if (format_ == Format::json) {
    out_ += "[";
    return;
  }
  const char sep = format_ == Format::tsv ? '\t' : ',';
  for (std::size_t k = 0; k < keys_.size(); ++k) {
    if (k > 0) out_.push_back(sep);
    // Keys go out as they are, without quoting, so they must not contain a separator, a quote or a
    // line end.
    out_ += keys_[k];
  }
  out_ += format_ == Format::tsv ? "\n" : "\r\n";
}

void RecordsWriter::row(const std::vector<Field>& fields) {
  if (format_ == Format::json) {
    // The comma goes before a row, not after it, since the writer cannot know which row is the
    // last.
    out_ += any_ ? ",\n" : "\n";
    appendJsonObject(out_, keys_, fields);
    any_ = true;
    return;
  }
  const char sep = format_ == Format::tsv ? '\t' : ',';
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (k > 0) out_.push_back(sep);
    const Field& f = fields[k];
    // A field of kind none matches no line here and leaves its column empty, with the separators
    // still in place.
    if (f.kind == Field::Kind::text) appendDelimitedField(out_, f.text, sep);
    if (f.kind == Field::Kind::number) out_ += std::to_string(f.number);
    if (f.kind == Field::Kind::boolean) out_ += f.number != 0 ? "true" : "false";
  }
  out_ += format_ == Format::tsv ? "\n" : "\r\n";
  any_ = true;
}

void RecordsWriter::finish() {
  // Without rows the array closes on the same line, as "[]".
  if (format_ == Format::json) out_ += any_ ? "\n]\n" : "]\n";
}

std::string renderRecords(const Records& r, Format format, bool single) {
  std::string out;
  // With no rows, or more than one, single has no effect and the array is written.
  if (format == Format::json && single && r.rows.size() == 1) {
    appendJsonObject(out, r.keys, r.rows.front());
    return out + "\n";
  }
  RecordsWriter writer(r.keys, format, out);
  for (const auto& row : r.rows) writer.row(row);
  writer.finish();
  return out;
}

}  // namespace lomvar::report
