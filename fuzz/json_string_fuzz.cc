// Fuzz target: the JSON writer of the reports. A string written from any bytes must be exactly
// what the JSON rules allow (checked by a strict reader: < > & U+2028 U+2029 escaped, DEL raw, no
// \b or \f) and must decode back to the input with every byte that is not valid UTF-8 as U+FFFD.
// The tag list and the state table built from the input must read back as the table: keys in
// byte order, null for an empty list, {} for an empty table, totals as bare integers.
//
// Input: the whole input is one string; split at NUL bytes, its pieces are tags and, one byte
// each, day keys, with totals spread over the whole 64-bit range.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "http/routes/json.h"
#include "tracking/state.h"

namespace {

using lomvar::fuzz::Escaping;
using lomvar::fuzz::JsonValue;
using lomvar::fuzz::printable;
using lomvar::fuzz::withReplacementCharacters;

void checkString(std::string_view s) {
  std::string out = "x";
  lomvar::http::appendJsonString(out, s);
  FUZZ_CHECK(out[0] == 'x', "appendJsonString keeps what was there");
  std::size_t pos = 1;
  std::string decoded, why;
  FUZZ_CHECK(
      lomvar::fuzz::readJsonString(out, pos, Escaping::json, decoded, why) && pos == out.size(),
      "the string is in the JSON writer's exact form",
      printable(s) + " -> " + printable(out.substr(1)) + ": " + why);
  const std::string expected = withReplacementCharacters(s);
  FUZZ_CHECK(decoded == expected, "the string decodes to the input, invalid bytes as U+FFFD",
             printable(s) + " -> " + printable(decoded) + ", expected " + printable(expected));
}

int64_t totalFrom(std::string_view piece, std::size_t salt) {
  uint64_t h = 0x9E3779B97F4A7C15ull * (salt + 1);
  for (const char c : piece) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
  // Every fourth total sits at a limit of the 64-bit range.
  switch (h % 8) {
    case 0:
      return INT64_MIN;
    case 1:
      return INT64_MAX;
    default:
      return static_cast<int64_t>(h);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkString(input);

  lomvar::StateTable table;
  const std::vector<std::string_view> pieces = lomvar::fuzz::split(input, '\0');
  for (std::size_t i = 0; i < pieces.size() && i < 64; ++i) {
    auto& days = table[std::string(pieces[i])];
    const std::string day = pieces[i].empty() ? "" : std::string(pieces[i].substr(0, 1)) + ".01.22";
    days[day] = totalFrom(pieces[i], i);
    if (i % 3 == 0) days["31.12.99"] = totalFrom(pieces[i], i + 100);
  }

  const std::string tags = lomvar::http::tagsJson(table);
  JsonValue v;
  std::string why;
  FUZZ_CHECK(lomvar::fuzz::parseJson(tags, Escaping::json, v, why), "the tag list is compact JSON",
             printable(tags) + ": " + why);
  if (table.empty()) {
    FUZZ_CHECK(v.kind == JsonValue::Kind::null, "no tags give null", tags);
  } else {
    FUZZ_CHECK(v.kind == JsonValue::Kind::array && v.items.size() == table.size(),
               "the tag list is an array of every tag", printable(tags));
    std::size_t i = 0;
    for (const auto& [tag, days] : table) {
      FUZZ_CHECK(v.items[i].kind == JsonValue::Kind::string &&
                     v.items[i].string == withReplacementCharacters(tag),
                 "the tags come in byte order and read back", printable(tag));
      ++i;
    }
  }

  const std::string state = lomvar::http::stateJson(table);
  FUZZ_CHECK(lomvar::fuzz::parseJson(state, Escaping::json, v, why),
             "the state table is compact JSON", printable(state) + ": " + why);
  FUZZ_CHECK(v.kind == JsonValue::Kind::object && v.members.size() == table.size(),
             "the state table is an object of every tag", printable(state));
  std::size_t i = 0;
  for (const auto& [tag, days] : table) {
    const auto& [key, inner] = v.members[i++];
    FUZZ_CHECK(key == withReplacementCharacters(tag), "the tags are keys in byte order",
               printable(tag));
    FUZZ_CHECK(inner.kind == JsonValue::Kind::object && inner.members.size() == days.size(),
               "each tag holds an object of its days", printable(state));
    std::size_t k = 0;
    for (const auto& [day, seconds] : days) {
      const auto& [dayKey, total] = inner.members[k++];
      FUZZ_CHECK(dayKey == withReplacementCharacters(day), "the days are keys in byte order",
                 printable(day));
      FUZZ_CHECK(total.kind == JsonValue::Kind::integer && total.integer == seconds,
                 "a total is its integer", printable(state));
    }
  }
  return 0;
}
