/*
 * Pins down what the RFC 3339 code accepts, refuses and writes, and which calendar day it puts a
 * moment on. Tables pair input texts with the expected fields or the exact error text, and loops
 * feed them to the parser and compare. Accepted texts are also formatted again, so reader and
 * writer check each other. The day tests parse a text first, then ask for its date as a number and
 * as a key. What counts as a local instant depends on the process's time zone, so the zone must be
 * set up before the tests run.
 */
#include "time/rfc3339.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "time/civil.h"
#include "time/instant.h"

// The test binary runs in Europe/Berlin: +01:00 in winter, +02:00 in summer.
namespace lomvar {
namespace {

// One accepted text with all that the parser must make of it. The four fields in the middle mirror
// those of Instant; the last is what the formatter must give back for them.
struct Accepted {
  std::string text;
  // The moment in UTC, with the offset already taken off: 14:03:07-03:30 is 17:33:07 UTC, so the
  // same clock time that gives 1641387787 at +01:00 gives 1641403987 there, 16200 seconds later.
  int64_t unixSeconds;
  // Counts forward from unixSeconds, before 1970 too: a quarter second before the epoch is -1 and
  // 750000000, not 0 and a negative fraction.
  int32_t nanos;
  // Hours and minutes added up, east positive. Minutes may run to 60, so "+00:60" gives 3600, the
  // same as "+01:00".
  int32_t offsetSeconds;
  // True only when the offset is the one Berlin has at that very moment. 02:00:00+01:00 on 27
  // March 2022 is the same second as 03:00:00+02:00, but the zone is at +02:00 by then, so only
  // the second spelling is local.
  bool local;
  // Differs from text wherever the input is not in the written form: a one-digit hour gains its
  // zero, a fraction is dropped, "+00:00" and "-00:00" become "Z".
  std::string written;
};

TEST(Rfc3339Parse, AcceptedForms) {
  const std::vector<Accepted> cases = {
      {"2022-01-05T14:03:07+01:00", 1641387787, 0, 3600, true, "2022-01-05T14:03:07+01:00"},
      {"2022-01-05T13:03:07Z", 1641387787, 0, 0, false, "2022-01-05T13:03:07Z"},
      // One-digit hour.
      {"2022-01-05T9:00:00Z", 1641373200, 0, 0, false, "2022-01-05T09:00:00Z"},
      {"2022-01-05T0:00:00Z", 1641340800, 0, 0, false, "2022-01-05T00:00:00Z"},
      // Fractions, with a full stop or a comma; fewer digits are scaled, past nine ignored.
      {"2022-01-05T13:03:07.5Z", 1641387787, 500000000, 0, false, "2022-01-05T13:03:07Z"},
      {"2022-01-05T13:03:07,25Z", 1641387787, 250000000, 0, false, "2022-01-05T13:03:07Z"},
      {"2022-01-05T13:03:07.123456789Z", 1641387787, 123456789, 0, false, "2022-01-05T13:03:07Z"},
      {"2022-01-05T13:03:07.1234567899999Z", 1641387787, 123456789, 0, false,
       "2022-01-05T13:03:07Z"},
      {"2022-01-05T13:03:07.000000001Z", 1641387787, 1, 0, false, "2022-01-05T13:03:07Z"},
      {"2022-01-05T14:03:07.999+01:00", 1641387787, 999000000, 3600, true,
       "2022-01-05T14:03:07+01:00"},
      // Offsets other than the local one are kept as written.
      {"2022-01-05T10:03:07-03:00", 1641387787, 0, -10800, false, "2022-01-05T10:03:07-03:00"},
      {"2022-01-05T14:03:07-03:30", 1641403987, 0, -12600, false, "2022-01-05T14:03:07-03:30"},
      {"2022-07-05T14:03:07+02:00", 1657022587, 0, 7200, true, "2022-07-05T14:03:07+02:00"},
      {"2022-07-05T14:03:07+01:00", 1657026187, 0, 3600, false, "2022-07-05T14:03:07+01:00"},
      {"2022-01-05T13:03:07+00:00", 1641387787, 0, 0, false, "2022-01-05T13:03:07Z"},
      {"2022-01-05T13:03:07-00:00", 1641387787, 0, 0, false, "2022-01-05T13:03:07Z"},
      {"2022-01-06T13:03:07+24:00", 1641387787, 0, 86400, false, "2022-01-06T13:03:07+24:00"},
      {"2022-01-05T14:03:07+00:60", 1641387787, 0, 3600, true, "2022-01-05T14:03:07+01:00"},
      // The local offset is the one in force at the parsed moment, on both sides of a change.
      {"2022-03-27T01:59:59+01:00", 1648342799, 0, 3600, true, "2022-03-27T01:59:59+01:00"},
      {"2022-03-27T03:00:00+02:00", 1648342800, 0, 7200, true, "2022-03-27T03:00:00+02:00"},
      {"2022-03-27T02:00:00+01:00", 1648342800, 0, 3600, false, "2022-03-27T02:00:00+01:00"},
      // Leap days.
      {"2000-02-29T00:00:00Z", 951782400, 0, 0, false, "2000-02-29T00:00:00Z"},
      {"2024-02-29T23:59:59+05:45", 1709230499, 0, 20700, false, "2024-02-29T23:59:59+05:45"},
      // The ends of the four-digit years, and a moment before 1970.
      {"0000-01-01T00:00:00Z", -62167219200, 0, 0, false, "0000-01-01T00:00:00Z"},
      {"9999-12-31T23:59:59.999999999Z", 253402300799, 999999999, 0, false, "9999-12-31T23:59:59Z"},
      {"1969-12-31T23:59:59.75Z", -1, 750000000, 0, false, "1969-12-31T23:59:59Z"},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.text);
    Instant t;
    t.hasMonotonic = true;  // must be cleared by the parse
    t.monotonicNanos = 42;
    std::string error = "untouched";
    // ASSERT leaves the whole test at the first text that is refused, as the fields below would
    // mean nothing then; the EXPECT lines let the remaining fields and cases run on.
    ASSERT_TRUE(parseRfc3339(c.text, t, error)) << error;
    EXPECT_EQ(t.unixSeconds, c.unixSeconds);
    EXPECT_EQ(t.nanos, c.nanos);
    EXPECT_EQ(t.offsetSeconds, c.offsetSeconds);
    EXPECT_EQ(t.local, c.local);
    EXPECT_FALSE(t.hasMonotonic);
    EXPECT_EQ(formatRfc3339(t), c.written);
  }
}

// One refused text and the complete message for it. The text is a std::string rather than a char
// pointer so that it can hold a zero byte, as the last case does by giving its length.
struct Refused {
  std::string text;
  std::string error;
};

TEST(Rfc3339Parse, RefusedForms) {
  // The part that syntax errors share, between the quoted input and the quoted remainder. After it
  // come the unread rest of the input and the layout element expected there: "2022-01-5T10:00:00Z"
  // stops at the day, hence "5T10:00:00Z" as "02". Range errors and extra text are reported
  // without it.
  const std::string as = R"( as "2006-01-02T15:04:05Z07:00": cannot parse )";
  // In the inputs an escape such as \r is the byte itself; in the raw strings \x0d is four
  // characters of message text. The byte 0x7f is expected back unescaped, so it stands in ordinary
  // literals between the raw ones.
  const std::vector<Refused> cases = {
      {"", R"(parsing time "" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "2006")"},
      {"22-01-05T10:00:00Z",
       R"(parsing time "22-01-05T10:00:00Z")" + as + R"("22-01-05T10:00:00Z" as "2006")"},
      {" 2022-01-05T10:00:00Z",
       R"(parsing time " 2022-01-05T10:00:00Z")" + as + R"(" 2022-01-05T10:00:00Z" as "2006")"},
      {"202", R"(parsing time "202")" + as + R"("202" as "2006")"},
      {"2022/01/05T10:00:00Z",
       R"(parsing time "2022/01/05T10:00:00Z")" + as + R"("/01/05T10:00:00Z" as "-")"},
      {"2022-1-05T10:00:00Z",
       R"(parsing time "2022-1-05T10:00:00Z")" + as + R"("1-05T10:00:00Z" as "01")"},
      {"2022-01-5T10:00:00Z",
       R"(parsing time "2022-01-5T10:00:00Z")" + as + R"("5T10:00:00Z" as "02")"},
      {"2022-01-05t10:00:00Z",
       R"(parsing time "2022-01-05t10:00:00Z" as "2006-01-02T15:04:05Z07:00": cannot parse )"
       R"("t10:00:00Z" as "T")"},
      {"2022-01-05 10:00:00Z",
       R"(parsing time "2022-01-05 10:00:00Z")" + as + R"(" 10:00:00Z" as "T")"},
      {"2022-01-05T10:00:00z",
       R"(parsing time "2022-01-05T10:00:00z")" + as + R"("z" as "Z07:00")"},
      {"2022-01-05Tx:00:00Z",
       R"(parsing time "2022-01-05Tx:00:00Z")" + as + R"("x:00:00Z" as "15")"},
      {"2022-01-05T100:00:00Z",
       R"(parsing time "2022-01-05T100:00:00Z")" + as + R"("0:00:00Z" as ":")"},
      {"2022-01-05T10:5:00Z", R"(parsing time "2022-01-05T10:5:00Z")" + as + R"("5:00Z" as "04")"},
      {"2022-01-05T10:05:0Z", R"(parsing time "2022-01-05T10:05:0Z")" + as + R"("0Z" as "05")"},
      {"2022-01-05T10:05Z", R"(parsing time "2022-01-05T10:05Z")" + as + R"("Z" as ":")"},
      // A fraction needs a digit after its separator.
      {"2022-01-05T10:00:00.Z",
       R"(parsing time "2022-01-05T10:00:00.Z")" + as + R"(".Z" as "Z07:00")"},
      // The zone is missing, short, without its colon or without its sign.
      {"2022-01-05T10:00:00", R"(parsing time "2022-01-05T10:00:00")" + as + R"("" as "Z07:00")"},
      {"2022-01-05T10:00:00.5",
       R"(parsing time "2022-01-05T10:00:00.5")" + as + R"("" as "Z07:00")"},
      {"2022-01-05T10:00:00+0100",
       R"(parsing time "2022-01-05T10:00:00+0100")" + as + R"("+0100" as "Z07:00")"},
      {"2022-01-05T10:00:00+010:0",
       R"(parsing time "2022-01-05T10:00:00+010:0")" + as + R"("+010:0" as "Z07:00")"},
      {"2022-01-05T10:00:00 01:00",
       R"(parsing time "2022-01-05T10:00:00 01:00")" + as + R"(" 01:00" as "Z07:00")"},
      {"2022-01-05T10:00:00+1a:00",
       R"(parsing time "2022-01-05T10:00:00+1a:00")" + as + R"("+1a:00" as "Z07:00")"},
      {"2022-01-05T10:00:00+01:0a",
       R"(parsing time "2022-01-05T10:00:00+01:0a")" + as + R"("+01:0a" as "Z07:00")"},
      // Ranges.
      {"2022-13-01T10:00:00Z", R"(parsing time "2022-13-01T10:00:00Z": month out of range)"},
      {"2022-00-01T10:00:00Z", R"(parsing time "2022-00-01T10:00:00Z": month out of range)"},
      {"2022-01-05T24:00:00Z", R"(parsing time "2022-01-05T24:00:00Z": hour out of range)"},
      {"2022-01-05T10:60:00Z", R"(parsing time "2022-01-05T10:60:00Z": minute out of range)"},
      {"2022-01-05T10:00:60Z", R"(parsing time "2022-01-05T10:00:60Z": second out of range)"},
      {"2022-01-00T10:00:00Z", R"(parsing time "2022-01-00T10:00:00Z": day out of range)"},
      {"2022-01-32T10:00:00Z", R"(parsing time "2022-01-32T10:00:00Z": day out of range)"},
      {"2022-04-31T10:00:00Z", R"(parsing time "2022-04-31T10:00:00Z": day out of range)"},
      {"1900-02-29T10:00:00Z", R"(parsing time "1900-02-29T10:00:00Z": day out of range)"},
      {"2023-02-29T10:00:00Z", R"(parsing time "2023-02-29T10:00:00Z": day out of range)"},
      {"2022-01-05T10:00:00+25:00",
       R"(parsing time "2022-01-05T10:00:00+25:00": time zone offset hour out of range)"},
      {"2022-01-05T10:00:00+10:61",
       R"(parsing time "2022-01-05T10:00:00+10:61": time zone offset minute out of range)"},
      {"2022-01-05T10:00:00-24:60",
       R"(parsing time "2022-01-05T10:00:00-24:60": time zone offset minute out of range)"},
      // A range error is reported as soon as its value is read; the day only at the end.
      {"2022-13-45T99:99:99Q", R"(parsing time "2022-13-45T99:99:99Q": month out of range)"},
      {"2022-01-05T24:60:60Z", R"(parsing time "2022-01-05T24:60:60Z": hour out of range)"},
      {"2022-02-30T10:00:00", R"(parsing time "2022-02-30T10:00:00")" + as + R"("" as "Z07:00")"},
      {"2022-02-30T10:00:00Zx", R"(parsing time "2022-02-30T10:00:00Zx": extra text: "x")"},
      // Nothing may follow.
      {"2022-01-05T10:00:00Z;coding",
       R"(parsing time "2022-01-05T10:00:00Z;coding": extra text: ";coding")"},
      {"2022-01-05T10:00:00+01:00 ",
       R"(parsing time "2022-01-05T10:00:00+01:00 ": extra text: " ")"},
      {"2022-01-05T10:00:00ZZ", R"(parsing time "2022-01-05T10:00:00ZZ": extra text: "Z")"},
      // Quoting: quotation marks and backslashes escaped, controls and non-ASCII bytes as \xNN.
      {"2022-01-05T10:00:00Z\r\n",
       R"(parsing time "2022-01-05T10:00:00Z\x0d\x0a": extra text: "\x0d\x0a")"},
      {"\"x\\y", R"(parsing time "\"x\\y")" + as + R"("\"x\\y" as "2006")"},
      {"2022-01-05T10:00:00Z \xc3\xa9\x7f~", R"(parsing time "2022-01-05T10:00:00Z \xc3\xa9)"
                                             "\x7f"
                                             R"(~": extra text: " \xc3\xa9)"
                                             "\x7f"
                                             R"(~")"},
      {std::string("2022\0", 5), R"(parsing time "2022\x00")" + as + R"("\x00" as "-")"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.text);
    Instant t;
    t.unixSeconds = 77;
    std::string error;
    EXPECT_FALSE(parseRfc3339(c.text, t, error));
    EXPECT_EQ(error, c.error);
  }
}

// The zone takes up the last six characters, so each shorter piece lacks at least part of it, and
// cuts further left hit the other elements in turn. The empty prefix is included, the full text is
// not.
TEST(Rfc3339Parse, EveryProperPrefixIsRefused) {
  const std::string full = "2022-01-05T14:03:07.123+01:00";
  for (std::size_t n = 0; n < full.size(); ++n) {
    const std::string prefix = full.substr(0, n);
    SCOPED_TRACE(prefix);
    Instant t;
    std::string error;
    EXPECT_FALSE(parseRfc3339(prefix, t, error));
    // rfind with position 0 can match only at the start, so this tests how the message begins. The
    // prefix can be compared as it stands because none of its characters needs escaping in the
    // quoted form.
    EXPECT_EQ(error.rfind("parsing time \"" + prefix + "\"", 0), 0u) << error;
  }
}

// The same clock time and offset in two seasons: +01:00 is Berlin's offset in January but not in
// July. The July instant must keep the offset it was written with and not be moved to +02:00.
TEST(Rfc3339Parse, LocalOnlyWhenTheOffsetIsTheZonesAtThatMoment) {
  Instant winter, summer;
  std::string error;
  ASSERT_TRUE(parseRfc3339("2022-01-05T14:03:07+01:00", winter, error)) << error;
  ASSERT_TRUE(parseRfc3339("2022-07-05T14:03:07+01:00", summer, error)) << error;
  EXPECT_TRUE(winter.local);
  EXPECT_FALSE(summer.local);
  EXPECT_EQ(summer.offsetSeconds, 3600);
  EXPECT_EQ(formatRfc3339(summer), "2022-07-05T14:03:07+01:00");
}

TEST(Rfc3339Format, RoundTripOfWrittenForms) {
  // Each text must already be in the written form, or it could not come back unchanged. 02:30 on
  // 30 October 2022 occurs twice in Berlin, and only the offset tells the two apart. "-00:01" has
  // zero hours, so its sign has to come from the whole offset.
  const std::vector<std::string> texts = {
      "2022-01-05T14:03:07+01:00", "2022-07-05T14:03:07+02:00", "2022-07-05T14:03:07+01:00",
      "2022-01-05T14:03:07Z",      "1999-12-31T23:59:59-09:30", "2022-10-30T02:30:00+02:00",
      "2022-10-30T02:30:00+01:00", "0000-01-01T00:00:00Z",      "9999-12-31T23:59:59+14:00",
      "1969-12-31T23:59:59-00:01",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Instant t;
    std::string error;
    ASSERT_TRUE(parseRfc3339(text, t, error)) << error;
    EXPECT_EQ(formatRfc3339(t), text);
  }
}

TEST(Rfc3339Format, LocalTimesRoundTripThroughTwoYears) {
  // Every step lands on another hour, minute and second, across four changes of offset.
  Instant t;
  std::string error;
  ASSERT_TRUE(parseRfc3339("2021-01-01T00:00:00+01:00", t, error)) << error;
  // The loop needs a local start: its expectations hold only while the instant follows the zone. A
  // run in a zone that is not at +01:00 here stops at this line.
  ASSERT_TRUE(t.local);
  // 25991 seconds in nanoseconds; the 64-bit factor is needed because the product does not fit an
  // int. 2500 steps cover about 752 days, from January 2021 into January 2023.
  const int64_t step = (7 * 3600 + 13 * 60 + 11) * int64_t{1'000'000'000};
  for (int i = 0; i < 2500; ++i, t = addNanos(t, step)) {
    const std::string text = formatRfc3339(t);
    SCOPED_TRACE(text);
    Instant back;
    ASSERT_TRUE(parseRfc3339(text, back, error)) << error;
    EXPECT_EQ(back.unixSeconds, t.unixSeconds);
    EXPECT_EQ(back.offsetSeconds, t.offsetSeconds);
    // This also holds addNanos to its part: if it carried the old offset past a change of the
    // clocks, the text would show an offset the zone no longer has, and the parser would not call
    // it local.
    EXPECT_TRUE(back.local);
  }
}

TEST(Rfc3339Format, CutsTheFraction) {
  Instant t;
  std::string error;
  // Rounding would give 10:00:01 here.
  ASSERT_TRUE(parseRfc3339("2022-01-05T10:00:00.7+01:00", t, error)) << error;
  EXPECT_EQ(formatRfc3339(t), "2022-01-05T10:00:00+01:00");
  // Before 1970 the cut still goes to the earlier second.
  ASSERT_TRUE(parseRfc3339("1969-12-31T23:59:59.999Z", t, error)) << error;
  EXPECT_EQ(formatRfc3339(t), "1969-12-31T23:59:59Z");
}

// The fields are set by hand because the parser cannot produce these values: it reads offsets in
// whole minutes and years of exactly four digits.
TEST(Rfc3339Format, OffsetsAndYears) {
  Instant t;
  t.unixSeconds = 1641387787;
  t.offsetSeconds = -30;  // less than a minute west: no minutes to write, but not zero
  // The clock time does move by the 30 seconds, from 13:03:07 to 13:02:37. "Z" is kept for an
  // offset of exactly zero, so this one is written in digits, with a plus sign.
  EXPECT_EQ(formatRfc3339(t), "2022-01-05T13:02:37+00:00");
  t.offsetSeconds = 3208;  // seconds are dropped from the written offset
  // 3208 seconds are 53 minutes 28 seconds. The clock time uses all of them, 13:03:07 becoming
  // 13:56:35, while the offset shows only the minutes; reading this text back would therefore give
  // a moment 28 seconds later.
  EXPECT_EQ(formatRfc3339(t), "2022-01-05T13:56:35+00:53");
  t.offsetSeconds = -(9 * 3600 + 30 * 60);
  EXPECT_EQ(formatRfc3339(t), "2022-01-05T03:33:07-09:30");
  t.offsetSeconds = 0;
  // Years outside 0 to 9999 are still written in full, with a minus sign before four digits or
  // with a fifth digit, though the parser takes neither form.
  t.unixSeconds = daysFromCivil(-1, 12, 31) * 86400;
  EXPECT_EQ(formatRfc3339(t), "-0001-12-31T00:00:00Z");
  t.unixSeconds = daysFromCivil(12345, 6, 7) * 86400;
  EXPECT_EQ(formatRfc3339(t), "12345-06-07T00:00:00Z");
}

TEST(Rfc3339Format, AppendKeepsWhatIsThere) {
  Instant t;
  t.unixSeconds = 1641387787;
  t.offsetSeconds = 3600;
  std::string line = "x;";
  appendRfc3339(line, t);
  EXPECT_EQ(line, "x;2022-01-05T14:03:07+01:00");
}

TEST(Rfc3339DayKey, DateInTheInstantsOwnOffset) {
  Instant t;
  std::string error;
  ASSERT_TRUE(parseRfc3339("2022-01-05T23:30:00-02:00", t, error)) << error;
  EXPECT_EQ(dayKey(t), "05.01.22");
  Instant utc = t;
  // Only the offset changes, so this is the same moment seen from UTC: 23:30 at -02:00 on the 5th
  // is 01:30 on the 6th, and the day key must follow the offset.
  utc.offsetSeconds = 0;
  utc.local = false;
  EXPECT_EQ(formatRfc3339(utc), "2022-01-06T01:30:00Z");
  EXPECT_EQ(dayKey(utc), "06.01.22");

  // In UTC this is still 23:00 on 28 February, so a key taken from the UTC date would be wrong.
  // The year 2000 is written as "00".
  ASSERT_TRUE(parseRfc3339("2000-02-29T00:00:00+01:00", t, error)) << error;
  EXPECT_EQ(dayKey(t), "29.02.00");
  // One second before the epoch must fall on the day before it; a division that cuts toward zero
  // would give 1 January 1970.
  ASSERT_TRUE(parseRfc3339("1969-12-31T23:59:59Z", t, error)) << error;
  EXPECT_EQ(dayKey(t), "31.12.69");
}

// The day a credit goes to, as a number, names the same date as the day key at either side of
// midnight, before 1970 as after.
TEST(Rfc3339DayKey, TheDayNumberAndTheDayKeyNameOneDate) {
  const struct {
    const char* time;
    // The seconds plus the offset, divided by 86400 and rounded down. 00:30:00+01:00 on 1 January
    // 1970 is -1800 + 3600 = 1800, day 0; 23:30:00-01:00 the evening before is 1800 - 3600 =
    // -1800, day -1.
    int64_t day;
    const char* key;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0, "01.01.70"},
      {"1969-12-31T23:59:59Z", -1, "31.12.69"},
      {"1970-01-01T00:30:00+01:00", 0, "01.01.70"},
      {"1969-12-31T23:30:00-01:00", -1, "31.12.69"},
      {"2022-01-05T23:30:00-02:00", 18997, "05.01.22"},
      {"2022-01-06T00:00:00+14:00", 18998, "06.01.22"},
      {"0001-01-01T00:00:00Z", -719162, "01.01.01"},
  };
  for (const auto& c : cases) {
    Instant t;
    std::string error;
    ASSERT_TRUE(parseRfc3339(c.time, t, error)) << error;
    EXPECT_EQ(dayOf(t), c.day) << c.time;
    EXPECT_EQ(dayKey(t), c.key) << c.time;
    // A new cache for each case, so no key is left from the one before. Day 0 equals the initial
    // day_, so a cache that compared the day without looking at valid_ would return an empty key
    // for the first case.
    DayKeyCache cache;
    EXPECT_EQ(cache.of(t), c.key) << c.time;
  }
}

}  // namespace
}  // namespace lomvar
