// Fuzz target: the log writer's string escaping and whole log lines. The escaped text of any
// bytes must be exactly what the log's rules allow (checked by a strict reader) and must decode
// back to the input with every byte that is not valid UTF-8 as U+FFFD. A whole line built from
// the input must be one JSON object on one line, its keys in the promised order, its values
// reading back as given, and its "time" the RFC 3339 text of the instant it was stamped with.
//
// Input: the first two bytes choose where the input is cut into a message and a field value,
// the level, and the instant; the rest is the text.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "log/line.h"
#include "time/instant.h"
#include "time/rfc3339.h"
#include "time/zone.h"

namespace {

using lomvar::fuzz::Escaping;
using lomvar::fuzz::JsonValue;
using lomvar::fuzz::printable;
namespace log = lomvar::log;

constexpr const char* kLevels[] = {"trace", "debug", "info", "warn", "error", "fatal", "panic"};

void checkEscaped(std::string_view s) {
  std::string out = "x";  // appendEscaped appends
  log::appendEscaped(out, s);
  FUZZ_CHECK(out[0] == 'x', "appendEscaped keeps what was there");
  const std::string quoted = "\"" + out.substr(1) + "\"";
  std::size_t pos = 0;
  std::string decoded, why;
  FUZZ_CHECK(lomvar::fuzz::readJsonString(quoted, pos, Escaping::log, decoded, why) &&
                 pos == quoted.size(),
             "the escaped text is in the log's exact form",
             printable(s) + " -> " + printable(out.substr(1)) + ": " + why);
  const std::string expected = lomvar::fuzz::withReplacementCharacters(s);
  FUZZ_CHECK(decoded == expected, "the escaped text decodes to the input, invalid bytes as U+FFFD",
             printable(s) + " -> " + printable(decoded) + ", expected " + printable(expected));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("TZ", "Europe/Berlin", 1);
  lomvar::initLocalZone();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
  checkEscaped(text);

  const std::size_t cut = text.size() * data[0] / 256;
  const std::string_view message = text.substr(0, cut);
  const std::string_view value = text.substr(cut);
  const int level = data[1] % 7;
  // Instants over four centuries either side of now, in local time, UTC or a fixed offset.
  lomvar::Instant t;
  t.unixSeconds = 1'700'000'000 +
                  static_cast<int64_t>(data[0] << 8 | data[1]) * 192'007 * ((data[0] & 1) ? 1 : -1);
  t.nanos = data[0] * 3'000'000;
  switch (data[1] % 3) {
    case 0:
      t.offsetSeconds = lomvar::localOffsetAt(t.unixSeconds);
      t.local = true;
      break;
    case 1:
      t.offsetSeconds = 0;
      break;
    case 2:
      t.offsetSeconds = -(data[0] % 48) * 1800;
      break;
  }

  std::string line = "prefix";
  log::appendLine(line, static_cast<log::Level>(level), message,
                  {{"Text", value}, {"Number", static_cast<int64_t>(size) - 1000}, {"K\x01", "v"}},
                  t);
  FUZZ_CHECK(line.rfind("prefix", 0) == 0, "appendLine keeps what was there");
  line.erase(0, 6);
  FUZZ_CHECK(!line.empty() && line.back() == '\n', "a line ends with a line feed", printable(line));
  line.pop_back();
  FUZZ_CHECK(line.find('\n') == std::string::npos, "a line is one line", printable(line));
  JsonValue v;
  std::string why;
  FUZZ_CHECK(lomvar::fuzz::parseJson(line, Escaping::log, v, why),
             "a line is one compact JSON value", printable(line) + ": " + why);
  FUZZ_CHECK(v.kind == JsonValue::Kind::object, "a line is a JSON object", printable(line));
  const auto& m = v.members;
  const std::size_t expectedKeys = message.empty() ? 5 : 6;
  FUZZ_CHECK(m.size() == expectedKeys, "a line has level, the fields, time and a non-empty message",
             printable(line));
  FUZZ_CHECK(m[0].key == "level" && m[0].value.string == kLevels[level], "the level comes first",
             printable(line));
  FUZZ_CHECK(m[1].key == "Text" && m[1].value.kind == JsonValue::Kind::string &&
                 m[1].value.string == lomvar::fuzz::withReplacementCharacters(value),
             "a text field reads back as given", printable(line));
  FUZZ_CHECK(m[2].key == "Number" && m[2].value.kind == JsonValue::Kind::integer &&
                 m[2].value.integer == static_cast<int64_t>(size) - 1000,
             "an integer field is a bare number", printable(line));
  FUZZ_CHECK(m[3].key == "K\x01" && m[3].value.string == "v", "a key is escaped like a value",
             printable(line));
  FUZZ_CHECK(m[4].key == "time" && m[4].value.string == lomvar::formatRfc3339(t),
             "the time is the RFC 3339 text of the instant",
             printable(line) + " vs " + lomvar::formatRfc3339(t));
  if (!message.empty()) {
    FUZZ_CHECK(m[5].key == "message" &&
                   m[5].value.string == lomvar::fuzz::withReplacementCharacters(message),
               "the message comes last and reads back as given", printable(line));
  }
  return 0;
}
