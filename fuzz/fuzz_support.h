// What the fuzz targets share: a failed property that stops the run with a readable report, an
// independent UTF-8 reader, and a strict JSON reader that checks that a writer's text is in the
// exact form the writer promises (every escape one the writer may produce, nothing raw that it
// must escape) while it decodes it. Header-only; each target is one process and one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace lomvar::fuzz {

// Bytes as C-style text for a report: printable ASCII as it is, everything else as \xNN.
inline std::string printable(std::string_view s, std::size_t max = 400) {
  std::string out;
  for (std::size_t i = 0; i < s.size() && i < max; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x20 && b < 0x7f && b != '\\') {
      out.push_back(static_cast<char>(b));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", b);
      out += buf;
    }
  }
  if (s.size() > max) out += "...(" + std::to_string(s.size()) + " bytes)";
  return out;
}

// Reports a broken property and aborts, so that libFuzzer keeps the input as a crash.
[[noreturn]] inline void fail(std::string_view property, std::string_view detail = {}) {
  std::fprintf(stderr, "\nPROPERTY FAILED: %.*s\n", static_cast<int>(property.size()),
               property.data());
  if (!detail.empty()) {
    std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
  }
  std::abort();
}

// Checks a property; the detail (a text for the report) is only built when the check fails.
#define FUZZ_CHECK(ok, ...)                       \
  do {                                            \
    if (!(ok)) ::lomvar::fuzz::fail(__VA_ARGS__); \
  } while (false)

// Reads one UTF-8 sequence at s[i] by the Unicode standard's table of well-formed byte
// sequences. Returns its length and sets cp, or returns 0 when s[i] starts none.
inline std::size_t readUtf8(std::string_view s, std::size_t i, char32_t& cp) {
  auto at = [&](std::size_t k) -> int {
    return k < s.size() ? static_cast<unsigned char>(s[k]) : -1;
  };
  const int b0 = at(i);
  if (b0 < 0x80) {
    cp = static_cast<char32_t>(b0);
    return 1;
  }
  int n = 0, lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 == 0xE0) {
    n = 3, lo = 0xA0;
  } else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) {
    n = 3;
  } else if (b0 == 0xED) {
    n = 3, hi = 0x9F;
  } else if (b0 == 0xF0) {
    n = 4, lo = 0x90;
  } else if (b0 >= 0xF1 && b0 <= 0xF3) {
    n = 4;
  } else if (b0 == 0xF4) {
    n = 4, hi = 0x8F;
  } else {
    return 0;
  }
  const int b1 = at(i + 1);
  if (b1 < lo || b1 > hi) return 0;
  char32_t value = static_cast<char32_t>(b0 & (0xFF >> (n + 1)));
  value = value << 6 | static_cast<char32_t>(b1 & 0x3F);
  for (int k = 2; k < n; ++k) {
    const int b = at(i + k);
    if (b < 0x80 || b > 0xBF) return 0;
    value = value << 6 | static_cast<char32_t>(b & 0x3F);
  }
  cp = value;
  return static_cast<std::size_t>(n);
}

inline void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// s with every byte that is not part of a well-formed UTF-8 sequence replaced by U+FFFD: what a
// JSON string written from s must decode to.
inline std::string withReplacementCharacters(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const std::size_t n = readUtf8(s, i, cp);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out;
}

// The two escaping rules of the service's JSON writers.
//   log:  \" \\ \b \t \n \f \r; other bytes below 0x20 and 0x7f as \u00xx; invalid bytes \ufffd.
//   json: \" \\ \n \r \t; other bytes below 0x20 as \u00xx; < > & U+2028 U+2029 as \uXXXX;
//         invalid bytes \ufffd; 0x7f as it is.
// Hex digits are lower-case in both.
enum class Escaping { log, json };

// Reads a JSON string that starts at text[pos] (its opening quotation mark) under the given
// rules. Returns false with why set when the text is not exactly what the writer may produce.
inline bool readJsonString(std::string_view text, std::size_t& pos, Escaping rules,
                           std::string& out, std::string& why) {
  out.clear();
  if (pos >= text.size() || text[pos] != '"') {
    why = "no opening quotation mark at " + std::to_string(pos);
    return false;
  }
  ++pos;
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b == '"') {
      ++pos;
      return true;
    }
    if (b == '\\') {
      if (pos + 1 >= text.size()) break;
      const char e = text[pos + 1];
      pos += 2;
      switch (e) {
        case '"':
          out.push_back('"');
          continue;
        case '\\':
          out.push_back('\\');
          continue;
        case 'n':
          out.push_back('\n');
          continue;
        case 'r':
          out.push_back('\r');
          continue;
        case 't':
          out.push_back('\t');
          continue;
        case 'b':
        case 'f':
          if (rules == Escaping::json) {
            why = std::string("the JSON writer does not write \\") + e;
            return false;
          }
          out.push_back(e == 'b' ? '\b' : '\f');
          continue;
        case 'u':
          break;
        default:
          why = std::string("unknown escape \\") + e;
          return false;
      }
      if (pos + 4 > text.size()) break;
      char32_t v = 0;
      for (int k = 0; k < 4; ++k) {
        const char h = text[pos + k];
        int d;
        if (h >= '0' && h <= '9') {
          d = h - '0';
        } else if (h >= 'a' && h <= 'f') {
          d = h - 'a' + 10;
        } else {
          why = "hex digit " + printable(std::string_view(&h, 1)) + " is not lower-case hex";
          return false;
        }
        v = v << 4 | static_cast<char32_t>(d);
      }
      pos += 4;
      bool allowed = v == 0xFFFD || (v < 0x20 && v != '\n' && v != '\r' && v != '\t');
      if (rules == Escaping::log) {
        allowed = allowed || v == 0x7F;
        if (v == '\b' || v == '\f') allowed = false;
      } else {
        allowed = allowed || v == '<' || v == '>' || v == '&' || v == 0x2028 || v == 0x2029;
      }
      if (!allowed) {
        why = "the writer does not escape U+" + std::to_string(static_cast<unsigned>(v)) +
              " (decimal) as \\u";
        return false;
      }
      appendUtf8(out, v);
      continue;
    }
    if (b < 0x20) {
      why = "raw control byte " + printable(text.substr(pos, 1));
      return false;
    }
    if (b == 0x7F && rules == Escaping::log) {
      why = "raw DEL in a log string";
      return false;
    }
    if (rules == Escaping::json && (b == '<' || b == '>' || b == '&')) {
      why = "raw " + std::string(1, static_cast<char>(b)) + " in a JSON string";
      return false;
    }
    char32_t cp = 0;
    const std::size_t n = readUtf8(text, pos, cp);
    if (n == 0) {
      why = "invalid UTF-8 left raw at " + std::to_string(pos);
      return false;
    }
    if (rules == Escaping::json && (cp == 0x2028 || cp == 0x2029)) {
      why = "raw U+2028 or U+2029 in a JSON string";
      return false;
    }
    out.append(text, pos, n);
    pos += n;
  }
  why = "string not closed";
  return false;
}

// A JSON value as the service writes them: null, integers, strings, arrays and objects (whose
// members keep their order). Enough to read log lines and the report texts back.
struct JsonMember;
struct JsonValue {
  enum class Kind { null, integer, string, array, object } kind = Kind::null;
  int64_t integer = 0;
  std::string string;
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;
};
struct JsonMember {
  std::string key;
  JsonValue value;
};

// Reads one compact JSON value (no blanks anywhere) at text[pos].
inline bool readJsonValue(std::string_view text, std::size_t& pos, Escaping rules, JsonValue& out,
                          std::string& why, int depth = 0) {
  if (depth > 8) {
    why = "nested too deep";
    return false;
  }
  if (pos >= text.size()) {
    why = "value expected at the end";
    return false;
  }
  const char c = text[pos];
  if (c == '"') {
    out.kind = JsonValue::Kind::string;
    return readJsonString(text, pos, rules, out.string, why);
  }
  if (c == 'n') {
    if (text.substr(pos, 4) != "null") {
      why = "bad literal";
      return false;
    }
    pos += 4;
    out.kind = JsonValue::Kind::null;
    return true;
  }
  if (c == '-' || (c >= '0' && c <= '9')) {
    const std::size_t start = pos;
    bool negative = false;
    if (text[pos] == '-') {
      negative = true;
      ++pos;
    }
    const std::size_t digits = pos;
    uint64_t magnitude = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      const uint64_t d = static_cast<uint64_t>(text[pos] - '0');
      if (magnitude > (UINT64_MAX - d) / 10) {
        why = "integer too large";
        return false;
      }
      magnitude = magnitude * 10 + d;
      ++pos;
    }
    const std::size_t n = pos - digits;
    if (n == 0 || (n > 1 && text[digits] == '0') || (negative && magnitude == 0)) {
      why = "not a canonical integer: " + printable(text.substr(start, pos - start));
      return false;
    }
    if (magnitude > (negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1)) {
      why = "integer out of 64-bit range";
      return false;
    }
    out.kind = JsonValue::Kind::integer;
    out.integer = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
  }
  if (c == '[' || c == '{') {
    const bool object = c == '{';
    const char close = object ? '}' : ']';
    out.kind = object ? JsonValue::Kind::object : JsonValue::Kind::array;
    ++pos;
    if (pos < text.size() && text[pos] == close) {
      ++pos;
      return true;
    }
    for (;;) {
      JsonValue item;
      std::string key;
      if (object) {
        if (!readJsonString(text, pos, rules, key, why)) return false;
        if (pos >= text.size() || text[pos] != ':') {
          why = "colon expected";
          return false;
        }
        ++pos;
      }
      if (!readJsonValue(text, pos, rules, item, why, depth + 1)) return false;
      if (object) {
        out.members.push_back({std::move(key), std::move(item)});
      } else {
        out.items.push_back(std::move(item));
      }
      if (pos < text.size() && text[pos] == ',') {
        ++pos;
        continue;
      }
      if (pos < text.size() && text[pos] == close) {
        ++pos;
        return true;
      }
      why = "comma or end expected at " + std::to_string(pos);
      return false;
    }
  }
  why = "unexpected byte " + printable(text.substr(pos, 1));
  return false;
}

// The whole of text as one JSON value.
inline bool parseJson(std::string_view text, Escaping rules, JsonValue& out, std::string& why) {
  std::size_t pos = 0;
  if (!readJsonValue(text, pos, rules, out, why)) return false;
  if (pos != text.size()) {
    why = "text after the value at " + std::to_string(pos);
    return false;
  }
  return true;
}

// Splits data at separator bytes into pieces; used to make several inputs of one.
inline std::vector<std::string_view> split(std::string_view data, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = data.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.push_back(data.substr(start));
      return pieces;
    }
    pieces.push_back(data.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace lomvar::fuzz
