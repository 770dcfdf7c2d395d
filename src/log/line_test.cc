/*
 * Pins the exact bytes that appendLine and appendEscaped produce. Two helpers turn these appending
 * functions into ones that return a string, so a test can compare one whole text with the expected
 * one. The LogLineTest cases pass the instant in as an argument and so need neither a clock nor an
 * output descriptor. The LogEscapeTest cases go from a hand-written table to every control byte,
 * and then to special bytes at every position of short texts.
 */
#include "log/line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/support.h"

namespace lomvar::log {
namespace {

using lomvar::testing::at;
using lomvar::testing::LogCapture;
using lomvar::testing::PinnedClock;

// Starts from an empty string, so the result is this one line with its line feed.
// AppendsToWhatIsThere calls appendLine directly to cover a string that already holds text.
std::string line(Level level, std::string_view message, std::initializer_list<Field> fields,
                 const Instant& t) {
  std::string out;
  appendLine(out, level, message, fields, t);
  return out;
}

// Escapes behind a prefix and returns what follows it, so that each escape case also runs on a
// string that is not empty. The 7 is the length of "prefix:"; the two must change together.
std::string escaped(std::string_view s) {
  std::string out = "prefix:";
  appendEscaped(out, s);
  return out.substr(7);
}

TEST(LogLineTest, KeysInOrderAndMessageLast) {
  const Instant t = at("2022-01-05T14:03:07+01:00");
  // Fields stand between level and time in the order given, and the message comes after time
  // although it is passed before the fields. With no fields, time follows level directly.
  EXPECT_EQ(line(Level::debug, "Calculatet Duration for last event",
                 {{"Duration", 5}, {"LastEventName", "coding"}}, t),
            "{\"level\":\"debug\",\"Duration\":5,\"LastEventName\":\"coding\","
            "\"time\":\"2022-01-05T14:03:07+01:00\",\"message\":\"Calculatet Duration for last "
            "event\"}\n");
  EXPECT_EQ(line(Level::info, "Start Lomvar Service", {}, t),
            "{\"level\":\"info\",\"time\":\"2022-01-05T14:03:07+01:00\","
            "\"message\":\"Start Lomvar Service\"}\n");
}

TEST(LogLineTest, EmptyMessageIsLeftOut) {
  const Instant t = at("2022-01-05T14:03:07Z");
  // An empty message drops the whole key, so the line ends after time. An empty field value is
  // treated differently: TextFieldsFromEveryConstructor expects it to stay as a pair of quotes.
  EXPECT_EQ(line(Level::warn, "", {{"typ", "x"}}, t),
            "{\"level\":\"warn\",\"typ\":\"x\",\"time\":\"2022-01-05T14:03:07Z\"}\n");
  EXPECT_EQ(line(Level::error, "", {}, t),
            "{\"level\":\"error\",\"time\":\"2022-01-05T14:03:07Z\"}\n");
}

TEST(LogLineTest, AppendsToWhatIsThere) {
  std::string out = "before\n";
  // The old text must stay in front untouched: appendLine adds to the string and does not clear
  // it.
  appendLine(out, Level::info, "m", {}, at("2022-01-05T14:03:07Z"));
  EXPECT_EQ(out,
            "before\n{\"level\":\"info\",\"time\":\"2022-01-05T14:03:07Z\",\"message\":\"m\"}\n");
}

TEST(LogLineTest, EveryLevelName) {
  const Instant t = at("2022-01-05T14:03:07Z");
  const std::vector<std::pair<Level, std::string>> cases = {
      {Level::trace, "trace"}, {Level::debug, "debug"}, {Level::info, "info"},
      {Level::warn, "warn"},   {Level::error, "error"}, {Level::fatal, "fatal"},
      {Level::panic, "panic"},
  };
  for (const auto& [level, name] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(line(level, "m", {}, t),
              "{\"level\":\"" + name + "\",\"time\":\"2022-01-05T14:03:07Z\",\"message\":\"m\"}\n");
  }
}

TEST(LogLineTest, IntegersAreBareDecimal) {
  const Instant t = at("2022-01-05T14:03:07Z");
  // The first three values are passed as int and the others as int64_t, so both argument types are
  // tried. The cast stands on the first factor of "big" because 86400 * 365 * 1000 = 31536000000
  // would overflow a 32-bit int. The minimum has no positive counterpart in int64_t, so a
  // formatter that simply negates first would fail on it.
  EXPECT_EQ(line(Level::info, "",
                 {{"zero", 0},
                  {"neg", -17},
                  {"int", 2147483647},
                  {"big", int64_t{86400} * 365 * 1000},
                  {"max", std::numeric_limits<int64_t>::max()},
                  {"min", std::numeric_limits<int64_t>::min()}},
                 t),
            "{\"level\":\"info\",\"zero\":0,\"neg\":-17,\"int\":2147483647,\"big\":31536000000,"
            "\"max\":9223372036854775807,\"min\":-9223372036854775808,"
            "\"time\":\"2022-01-05T14:03:07Z\"}\n");
}

TEST(LogLineTest, KeysMessagesAndTextValuesAreEscaped) {
  const Instant t = at("2022-01-05T14:03:07Z");
  // Keys go through the same escaping as values. The line feed inside the message becomes a
  // backslash and an n, so the only real line feed is the one that ends the line.
  EXPECT_EQ(line(Level::info, "say \"hi\"\n", {{"k\"ey", "a\\b"}, {"TimeString", "\x01\xff"}}, t),
            "{\"level\":\"info\",\"k\\\"ey\":\"a\\\\b\",\"TimeString\":\"\\u0001\\ufffd\","
            "\"time\":\"2022-01-05T14:03:07Z\",\"message\":\"say \\\"hi\\\"\\n\"}\n");
}

TEST(LogLineTest, TextFieldsFromEveryConstructor) {
  const Instant t = at("2022-01-05T14:03:07Z");
  const std::string owned = "owned";
  const std::string_view view = "view";
  // A string, a view and a literal reach Field as different argument types and must all come out
  // as quoted text.
  EXPECT_EQ(line(Level::info, "", {{"a", owned}, {"b", view}, {"c", "literal"}, {"d", ""}}, t),
            "{\"level\":\"info\",\"a\":\"owned\",\"b\":\"view\",\"c\":\"literal\",\"d\":\"\","
            "\"time\":\"2022-01-05T14:03:07Z\"}\n");
}

TEST(LogLineTest, TimeFollowsEachInstantsOwnSecondAndOffset) {
  // The time text is cached per second and offset; each change of either must show.
  const std::vector<std::string> times = {
      "2022-01-05T14:03:07+01:00", "2022-01-05T14:03:07+01:00", "2022-01-05T14:03:08+01:00",
      "2022-01-05T13:03:08Z",      "2022-01-05T08:03:08-05:00", "2022-01-05T14:03:07+01:00",
  };
  // The order of the list matters. It begins with a repeat, then moves on by one second. The
  // third, fourth and fifth entries are the same moment, 13:03:08 in UTC, so only the offset tells
  // them apart, and a cache keyed by the second alone would repeat the third text. The last entry
  // goes back to an earlier second.
  for (const std::string& text : times) {
    SCOPED_TRACE(text);
    EXPECT_EQ(line(Level::info, "", {}, at(text)),
              "{\"level\":\"info\",\"time\":\"" + text + "\"}\n");
  }
  // The fraction of a second is cut.
  Instant t = at("2022-01-05T14:03:07.999999999+01:00");
  // Rounding to the nearest second would give 14:03:08 here.
  EXPECT_EQ(line(Level::info, "", {}, t),
            "{\"level\":\"info\",\"time\":\"2022-01-05T14:03:07+01:00\"}\n");
}

TEST(LogEscapeTest, Table) {
  struct Case {
    std::string name;
    // The nul case gives its length, because a string built from a plain literal stops at the
    // first zero byte. The "byte ff" literal is split before the b, because a hex escape takes in
    // all hex digits that follow it.
    std::string in;
    // The text without surrounding quotes, since appendEscaped adds none.
    std::string out;
  };
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"plain", "plain text 123", "plain text 123"},
      {"quote", "a\"b", "a\\\"b"},
      {"backslash", "a\\b", "a\\\\b"},
      {"short escapes", "\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
      {"nul", std::string("\0", 1), "\\u0000"},
      {"other controls", "\x01\x07\x0b\x0e\x1b\x1f", "\\u0001\\u0007\\u000b\\u000e\\u001b\\u001f"},
      {"del", "\x7f", "\\u007f"},
      {"html characters unchanged", "<a href='x'>&amp;</a>", "<a href='x'>&amp;</a>"},
      {"slash unchanged", "/var/lomvar", "/var/lomvar"},
      {"line and paragraph separators unchanged", "\xe2\x80\xa8\xe2\x80\xa9",
       "\xe2\x80\xa8\xe2\x80\xa9"},
      {"two-byte", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"C1 control as UTF-8 unchanged", "\xc2\x80\xc2\x9f", "\xc2\x80\xc2\x9f"},
      {"three-byte", "\xe2\x82\xac", "\xe2\x82\xac"},
      {"replacement character itself unchanged", "\xef\xbf\xbd", "\xef\xbf\xbd"},
      {"four-byte", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"highest scalar", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
      {"lone continuation", "\x80", "\\ufffd"},
      {"byte ff",
       "a\xff"
       "b",
       "a\\ufffdb"},
      {"byte fe", "\xfe", "\\ufffd"},
      {"byte f5", "\xf5\x80\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},
      {"overlong two-byte c0", "\xc0\x80", "\\ufffd\\ufffd"},
      {"overlong two-byte c1", "\xc1\xbf", "\\ufffd\\ufffd"},
      {"overlong three-byte", "\xe0\x80\xaf", "\\ufffd\\ufffd\\ufffd"},
      {"overlong four-byte", "\xf0\x80\x80\xaf", "\\ufffd\\ufffd\\ufffd\\ufffd"},
      {"surrogate", "\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},
      {"last surrogate", "\xed\xbf\xbf", "\\ufffd\\ufffd\\ufffd"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},
      {"truncated two-byte at end", "a\xc3", "a\\ufffd"},
      {"truncated three-byte at end", "\xe2\x82", "\\ufffd\\ufffd"},
      {"truncated four-byte at end", "\xf0\x9f\x98", "\\ufffd\\ufffd\\ufffd"},
      {"lead byte before ASCII", "\xc3x", "\\ufffdx"},
      {"lead byte before valid character", "\xe2\xc3\xa9", "\\ufffd\xc3\xa9"},
      {"mixed", "\"a\"\t\xc3\xa9\x80\x7f", "\\\"a\\\"\\t\xc3\xa9\\ufffd\\u007f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(escaped(c.in), c.out);
  }
}

TEST(LogEscapeTest, EveryControlByte) {
  for (int b = 0; b < 0x20; ++b) {
    SCOPED_TRACE(b);
    // The constructor with a count keeps byte 0 as a string of length one.
    const std::string in(1, static_cast<char>(b));
    std::string want;
    switch (b) {
      case '\b':
        want = "\\b";
        break;
      case '\t':
        want = "\\t";
        break;
      case '\n':
        want = "\\n";
        break;
      case '\f':
        want = "\\f";
        break;
      case '\r':
        want = "\\r";
        break;
      default: {
        const char hex[] = "0123456789abcdef";
        want = std::string("\\u00") + hex[b >> 4] + hex[b & 0xf];
      }
    }
    EXPECT_EQ(escaped(in), want);
  }
}

TEST(LogEscapeTest, EverySpecialByteAtEveryPosition) {
  // Long clean stretches are passed over in words, so each kind of byte that needs attention is
  // tried at each place in texts of many lengths.
  const std::vector<std::pair<std::string, std::string>> specials = {
      {"\x01", "\\u0001"},
      {"\x1f", "\\u001f"},
      {"\n", "\\n"},
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"\x7f", "\\u007f"},
      {"\x80", "\\ufffd"},
      {"\xff", "\\ufffd"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"\xe2\x80\xa8", "\xe2\x80\xa8"},
      {"\xe2\x82", "\\ufffd\\ufffd"},
  };
  for (const auto& [special, want] : specials) {
    // The length counts the filler alone. Lengths 0 to 20 with every position give 231 texts for
    // each special. Twenty is more than two words of eight bytes, so with such words the special
    // falls inside a word, at its edge and in the tail.
    for (std::size_t length = 0; length <= 20; ++length) {
      for (std::size_t pos = 0; pos <= length; ++pos) {
        // The filler in front changes with the length, from 'a' at 0 to 'u' at 20. The filler
        // behind is '~', 0x7e, the last byte below 0x7f, which is escaped, so a limit that is off
        // by one shows.
        const std::string before(pos, 'a' + static_cast<char>(length % 26));
        const std::string after(length - pos, '~');
        SCOPED_TRACE(::testing::PrintToString(before + special + after));
        EXPECT_EQ(escaped(before + special + after), before + want + after);
      }
    }
  }
}

}  // namespace
}  // namespace lomvar::log
