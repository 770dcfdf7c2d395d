// TIME as people type it, against a pinned clock (2026-12-20 15:00:00.25 in Berlin): each form
// and the instant it sends, and each refusal with its exact text.
#include "event/time_text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/support.h"

namespace lomvar::event {
namespace {

// The zone is looked up by name in the time zone database, which must be available where the tests
// run; locate_zone throws when it does not find the name.
TimeContext berlinAt(const std::string& now) {
  TimeContext c;
  c.now = testing::at(now);
  c.zone = date::locate_zone("Europe/Berlin");
  return c;
}

std::string unreadable(const std::string& typed) {
  // Repeats the message of time_text.cc word for word instead of sharing it, so a change of
  // wording there must be made here too, or the refusals below fail.
  return "cannot read the time \"" + typed +
         "\": give it as -20m, \"20 minutes ago\", 12:30, \"yesterday 18:00\", \"2026-12-18 "
         "09:00\" or 2026-12-18T09:00+01:00 (see --help)";
}

TEST(TimeTextTest, ReadsEachFormAndSendsRfc3339WithSecondsAndAnOffset) {
  // The quarter second is there on purpose: "now" and the lengths must drop it, while a time of
  // day is compared with it.
  const TimeContext c = berlinAt("2026-12-20T15:00:00.25+01:00");
  // Offsets in the right column follow the date typed, not the clock: Berlin is at +01:00 in
  // December and +02:00 in July, so "2026-07-01 9:00:15" is sent with +02:00. Rows with an offset
  // of their own keep it, and the row for 25 October needs it, as the clocks show 02:30 twice that
  // night.
  const struct {
    std::string typed;
    std::string sent;
  } forms[] = {
      {"now", "2026-12-20T15:00:00+01:00"},
      {"NOW", "2026-12-20T15:00:00+01:00"},
      {"-20m", "2026-12-20T14:40:00+01:00"},
      {"-1h30m", "2026-12-20T13:30:00+01:00"},
      {"-90s", "2026-12-20T14:58:30+01:00"},
      {"-1h1s", "2026-12-20T13:59:59+01:00"},
      {"-48h", "2026-12-18T15:00:00+01:00"},
      {"20 minutes ago", "2026-12-20T14:40:00+01:00"},
      {"1 hour 20 minutes ago", "2026-12-20T13:40:00+01:00"},
      {"an hour ago", "2026-12-20T14:00:00+01:00"},
      {"a minute  ago", "2026-12-20T14:59:00+01:00"},
      {"90 s ago", "2026-12-20T14:58:30+01:00"},
      {"5min ago", "2026-12-20T14:55:00+01:00"},
      {"2 hrs 1 sec ago", "2026-12-20T12:59:59+01:00"},
      {"12:30", "2026-12-20T12:30:00+01:00"},
      {"9:05:30", "2026-12-20T09:05:30+01:00"},
      {"09:05", "2026-12-20T09:05:00+01:00"},
      {"9", "2026-12-20T09:00:00+01:00"},
      {"9h", "2026-12-20T09:00:00+01:00"},
      {"14H", "2026-12-20T14:00:00+01:00"},
      {"0", "2026-12-20T00:00:00+01:00"},
      {"today 0:00", "2026-12-20T00:00:00+01:00"},
      {"today  9h", "2026-12-20T09:00:00+01:00"},
      {"today 23:00", "2026-12-20T23:00:00+01:00"},
      {"yesterday 9", "2026-12-19T09:00:00+01:00"},
      {"yesterday 18:00", "2026-12-19T18:00:00+01:00"},
      {"Yesterday 23:59:59", "2026-12-19T23:59:59+01:00"},
      {"2026-12-18 09:00", "2026-12-18T09:00:00+01:00"},
      {"2026-12-18T09:00", "2026-12-18T09:00:00+01:00"},
      {"2026-12-18 9", "2026-12-18T09:00:00+01:00"},
      {"2026-12-18 9h", "2026-12-18T09:00:00+01:00"},
      {"2026-07-01 9:00:15", "2026-07-01T09:00:15+02:00"},
      {"2026-12-18T09:00:00,5", "2026-12-18T09:00:00.5+01:00"},
      {"2026-12-18T09:00+01:00", "2026-12-18T09:00:00+01:00"},
      {"2026-12-18T09:00+05:30", "2026-12-18T09:00:00+05:30"},
      {"2026-12-18T09:00-0330", "2026-12-18T09:00:00-03:30"},
      {"2026-12-18T09:00Z", "2026-12-18T09:00:00Z"},
      {"2026-12-18 09:00:07z", "2026-12-18T09:00:07Z"},
      {"2026-12-18T09:00:00.75+01:00", "2026-12-18T09:00:00.75+01:00"},
      {"2026-12-18T09:00:00.123456789Z", "2026-12-18T09:00:00.123456789Z"},
      // Shown as it is sent: the fraction without its trailing zeros.
      {"2026-12-18T09:00:00.50+01:00", "2026-12-18T09:00:00.5+01:00"},
      {"2024-02-29T12:00:00+01:00", "2024-02-29T12:00:00+01:00"},
      {"2026-10-25T02:30+02:00", "2026-10-25T02:30:00+02:00"},
      {"2027-06-01 12:00", "2027-06-01T12:00:00+02:00"},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.typed);
    // A fresh result for each row, so that no text is carried over from the row before.
    TypedTime t;
    const auto refused = readTime(f.typed, c, t);
    // Stops the test at the first form refused, showing the reason, since t is not to be used
    // after a refusal.
    ASSERT_FALSE(refused) << *refused;
    EXPECT_EQ(t.text, f.sent);
  }
}

TEST(TimeTextTest, RefusesWhatItCannotReadOrCouldReadTwoWays) {
  // The same clock as for the accepted forms, so "16:00", "17h" and "15:00:01" are all still to
  // come on this day.
  const TimeContext c = berlinAt("2026-12-20T15:00:00.25+01:00");
  // Pairs of typed text and full message. The first rows fit no form: "-20m5h" has its units out
  // of order, "1234567 minutes ago" has a digit too many, "9 " has a blank left over. Then come
  // texts that fit the date form but lack seconds before a fraction or name no real date, and last
  // the times with two readings.
  const std::string refusals[][2] = {
      {"yesterday", unreadable("yesterday")},
      {"2026-12-18", unreadable("2026-12-18")},
      {"20 minutes", unreadable("20 minutes")},
      {"in 20 minutes", unreadable("in 20 minutes")},
      {"+20m", unreadable("+20m")},
      {"-20", unreadable("-20")},
      {"-", unreadable("-")},
      {"-20m5h", unreadable("-20m5h")},
      {"20 parsecs ago", unreadable("20 parsecs ago")},
      {"ago", unreadable("ago")},
      {"1234567 minutes ago", unreadable("1234567 minutes ago")},
      {"12.30", unreadable("12.30")},
      {"24:00", unreadable("24:00")},
      {"24", unreadable("24")},
      {"12:60", unreadable("12:60")},
      {"12:5", unreadable("12:5")},
      {"9h30", unreadable("9h30")},
      {"yesterday9", unreadable("yesterday9")},
      {" 9", unreadable(" 9")},
      {"9 ", unreadable("9 ")},
      {"monday 9:00", unreadable("monday 9:00")},
      {"2026-12-18T9", unreadable("2026-12-18T9")},
      {"2026-12-18t09:00", unreadable("2026-12-18t09:00")},
      {"2026-12-18 9h+01:00", unreadable("2026-12-18 9h+01:00")},
      {"2026-12-18T09:00:00 01:00", unreadable("2026-12-18T09:00:00 01:00")},
      {"2026-12-18T09:00+01:75", unreadable("2026-12-18T09:00+01:75")},
      {"2026-12-18T09:00+24:00", unreadable("2026-12-18T09:00+24:00")},
      {"2026-12-18T09:00:00.1234567890Z", unreadable("2026-12-18T09:00:00.1234567890Z")},
      {"18.12.2026 09:00", unreadable("18.12.2026 09:00")},
      {"2026-12-18T09:00.5+01:00",
       "cannot read the time \"2026-12-18T09:00.5+01:00\": a fraction needs seconds"},
      {"2026-02-29T12:00Z", "cannot read the time \"2026-02-29T12:00Z\": there is no such date"},
      {"2026-02-29 12:00", "cannot read the time \"2026-02-29 12:00\": there is no such date"},
      {"2026-13-01 12:00", "cannot read the time \"2026-13-01 12:00\": there is no such date"},
      // Later than now today: today's, still to come, or yesterday's.
      {"16:00",
       "cannot read the time \"16:00\": it could mean today (2026-12-20T16:00:00+01:00, still to "
       "come) or yesterday (2026-12-19T16:00:00+01:00); give \"today 16:00\" or \"yesterday "
       "16:00\""},
      {"17h",
       "cannot read the time \"17h\": it could mean today (2026-12-20T17:00:00+01:00, still to "
       "come) or yesterday (2026-12-19T17:00:00+01:00); give \"today 17h\" or \"yesterday 17h\""},
      {"15:00:01",
       "cannot read the time \"15:00:01\": it could mean today (2026-12-20T15:00:01+01:00, still "
       "to come) or yesterday (2026-12-19T15:00:01+01:00); give \"today 15:00:01\" or \"yesterday "
       "15:00:01\""},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r[0]);
    TypedTime t;
    // Should a text be read after all, value_or puts what was read into the comparison, so the
    // failure shows it. This relies on readTime running before the argument of value_or is built,
    // which C++17 guarantees.
    EXPECT_EQ(readTime(r[0], c, t).value_or("(read as " + t.text + ")"), r[1]);
  }
  // 15:00:00 is not later than 15:00:00.25: today's.
  TypedTime t;
  // Pins the edge of the rule: a time in the same second as now, but without its fraction, is
  // already past and needs no day word.
  ASSERT_FALSE(readTime("15:00", c, t));
  EXPECT_EQ(t.text, "2026-12-20T15:00:00+01:00");
}

// The longest text is read; one byte more is refused before it is looked at.
TEST(TimeTextTest, ATimeOfMoreThan256BytesIsRefusedAtOnce) {
  const TimeContext c = berlinAt("2026-12-20T15:00:00+01:00");
  std::string longest;
  // 63 pieces of 4 bytes are 252, and " ago" makes 256. Each piece adds one second, so the result
  // is 63 seconds before 15:00:00, which is 14:58:57. The last piece ends in a blank of its own,
  // so this also covers two blanks before "ago".
  for (int i = 0; i < 63; ++i) longest += "1 s ";
  longest += " ago";
  ASSERT_EQ(longest.size(), kMaxTimeBytes);
  TypedTime t;
  ASSERT_FALSE(readTime(longest, c, t));
  EXPECT_EQ(t.text, "2026-12-20T14:58:57+01:00");
  // One blank in front makes 257 bytes. The message must be the one about length, not the general
  // one a leading blank would get in a shorter text. If the text were read, value_or would give an
  // empty string and the comparison would fail.
  EXPECT_EQ(readTime(" " + longest, c, t).value_or(""),
            "cannot read the time: it is 257 bytes long, and a time is at most 256");
  // 1 << 20 is 1048576. The message gives only the size and does not repeat the text, so it stays
  // short however much was typed.
  EXPECT_EQ(readTime(std::string(1 << 20, '1'), c, t).value_or(""),
            "cannot read the time: it is 1048576 bytes long, and a time is at most 256");
}

}  // namespace
}  // namespace lomvar::event
