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

void appendJsonObject(std::string& out, const Records& r, const std::vector<Field>& row) {
  out += "{";
  for (std::size_t k = 0; k < r.keys.size(); ++k) {
    if (k > 0) out += ",";
    text::appendJsonString(out, r.keys[k]);
    out += ":";
    appendJsonField(out, row[k]);
  }
  out += "}";
}

}  // namespace

std::string renderRecords(const Records& r, Format format, bool single) {
  std::string out;
  if (format == Format::json) {
    if (single && r.rows.size() == 1) {
      appendJsonObject(out, r, r.rows.front());
      return out + "\n";
    }
    out += "[";
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
      out += i == 0 ? "\n" : ",\n";
      appendJsonObject(out, r, r.rows[i]);
    }
    return out + (r.rows.empty() ? "]\n" : "\n]\n");
  }
  const char sep = format == Format::tsv ? '\t' : ',';
  const char* end = format == Format::tsv ? "\n" : "\r\n";
  for (std::size_t k = 0; k < r.keys.size(); ++k) {
    if (k > 0) out.push_back(sep);
    out += r.keys[k];
  }
  out += end;
  for (const auto& row : r.rows) {
    for (std::size_t k = 0; k < row.size(); ++k) {
      if (k > 0) out.push_back(sep);
      if (row[k].kind == Field::Kind::text) appendDelimitedField(out, row[k].text, sep);
      if (row[k].kind == Field::Kind::number) out += std::to_string(row[k].number);
      if (row[k].kind == Field::Kind::boolean) out += row[k].number != 0 ? "true" : "false";
    }
    out += end;
  }
  return out;
}

}  // namespace lomvar::report
