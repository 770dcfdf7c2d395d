/*
 * Turns typed text into an instant by trying one form after another: "now", a short length, a
 * spoken length with "ago", a time of day, then a date with a time. Lengths are subtracted from
 * the clock in the context, while wall-clock times without an offset go through resolveWallTime,
 * which may refuse them. In the functions that return an optional string, a value is the reason
 * for a refusal and nothing means no refusal. A refusal can come after out was written, so out
 * counts only on success.
 */
#include "event/time_text.h"

#include <cstdint>
#include <vector>

#include "event/local_time.h"
#include "time/civil.h"
#include "time/rfc3339.h"

namespace lomvar::event {
namespace {

// A cursor over the text: each step takes what it reads, or nothing and leaves the cursor.
class Scanner {
 public:
  // Keeps a view: the text must outlive the scanner.
  explicit Scanner(std::string_view s) : s_(s) {}
  bool done() const { return at_ == s_.size(); }
  std::string_view rest() const { return s_.substr(at_); }
  bool take(char c) {
    if (at_ < s_.size() && s_[at_] == c) return ++at_, true;
    return false;
  }
  bool take(std::string_view word) {
    // Near the end substr gives a shorter piece, which then differs from word, so no length check
    // is needed.
    if (s_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  // Up to max digits, at least min; their value.
  std::optional<int64_t> digits(std::size_t min, std::size_t max) {
    std::size_t n = 0;
    int64_t value = 0;
    // Stops at max even when more digits follow; the rest stays for the caller, which then fails
    // on it. With max 6, "1234567 minutes" leaves "7" where a unit is expected.
    while (n < max && at_ + n < s_.size() && s_[at_ + n] >= '0' && s_[at_ + n] <= '9') {
      value = value * 10 + (s_[at_ + n] - '0');
      ++n;
    }
    // The cursor has not moved yet, so a failed read consumes nothing.
    if (n < min) return std::nullopt;
    at_ += n;
    return value;
  }
  std::size_t blanks() {
    const std::size_t from = at_;
    while (at_ < s_.size() && s_[at_] == ' ') ++at_;
    return at_ - from;
  }
  std::string_view letters() {
    const std::size_t from = at_;
    while (at_ < s_.size() && s_[at_] >= 'a' && s_[at_] <= 'z') ++at_;
    return s_.substr(from, at_ - from);
  }
  std::size_t position() const { return at_; }
  void reset(std::size_t at) { at_ = at; }

 private:
  std::string_view s_;
  std::size_t at_ = 0;
};

struct TimeOfDay {
  int64_t hour = 0, minute = 0, second = 0;
  bool hasSeconds = false;
};

// H, Hh, H:MM or H:MM:SS (hour 0 to 23 in one or two digits), to the end of the scanner's text
// unless more may follow (a fraction and an offset after H:MM:SS).
std::optional<TimeOfDay> scanTimeOfDay(Scanner& s, bool hourAlone) {
  TimeOfDay t;
  const auto hour = s.digits(1, 2);
  if (!hour || *hour > 23) return std::nullopt;
  t.hour = *hour;
  if (!s.take(':')) {
    // A bare hour such as "9" is a time only where the caller allows it.
    if (!hourAlone) return std::nullopt;
    s.take('h');
    return t;
  }
  const auto minute = s.digits(2, 2);
  if (!minute || *minute > 59) return std::nullopt;
  t.minute = *minute;
  const std::size_t at = s.position();
  if (s.take(':')) {
    const auto second = s.digits(2, 2);
    if (!second || *second > 59) {
      // Steps back to before the colon and gives H:MM. For "12:30:60" the leftover ":60" then
      // makes the caller's check for the end of the text fail.
      s.reset(at);
      return t;
    }
    t.second = *second;
    t.hasSeconds = true;
  }
  return t;
}

// The seconds in one unit of a spoken length, or nothing for another word.
std::optional<int64_t> unitSeconds(std::string_view unit) {
  for (std::string_view u : {"s", "sec", "secs", "second", "seconds"}) {
    if (unit == u) return 1;
  }
  for (std::string_view u : {"m", "min", "mins", "minute", "minutes"}) {
    if (unit == u) return 60;
  }
  for (std::string_view u : {"h", "hr", "hrs", "hour", "hours"}) {
    if (unit == u) return 3600;
  }
  return std::nullopt;
}

// "1 hour 20 minutes", "an hour", "90s": pieces of a number (or "a", "an") and a unit,
// separated by blanks, to the end of text.
std::optional<int64_t> spokenLength(std::string_view text) {
  Scanner s(text);
  int64_t total = 0;
  // Without this an empty length, as left by "  ago", would skip the loop and count as 0 seconds.
  if (s.done()) return std::nullopt;
  while (!s.done()) {
    int64_t n = 1;
    if (const auto number = s.digits(1, 6)) {
      n = *number;
      s.blanks();
    } else if (s.take("an") || s.take('a')) {
      // "an" is tried before "a", which would otherwise leave the "n" behind. The blank is
      // required: "anhour" is no length.
      if (s.blanks() == 0) return std::nullopt;
    } else {
      return std::nullopt;
    }
    const auto per = unitSeconds(s.letters());
    if (!per) return std::nullopt;
    // Pieces add up in whatever order they come, repeated units too: "1 s 1 s" is 2. Six digits a
    // number and the limit on the text's length keep the sum far inside int64_t.
    total += n * *per;
    // Pieces must be parted by a blank: "1h 20m" passes, "1h20m" does not.
    if (!s.done() && s.blanks() == 0) return std::nullopt;
  }
  return total;
}

// "-20m", "-1h30m", "-90s": h, m and s in that order, each at most once, at least one.
std::optional<int64_t> shortLength(std::string_view text) {
  Scanner s(text);
  if (!s.take('-')) return std::nullopt;
  int64_t total = 0;
  bool any = false;
  const struct {
    char unit;
    std::size_t maxDigits;
    int64_t seconds;
  } parts[] = {{'h', 6, 3600}, {'m', 6, 60}, {'s', 8, 1}};
  // The order of parts enforces the order of units. For "-1h30m" the sum is 1 * 3600 + 30 * 60 =
  // 5400; in "-20m5h" the "5h" comes too late and is left over, so the text is refused.
  for (const auto& p : parts) {
    const std::size_t at = s.position();
    const auto n = s.digits(1, p.maxDigits);
    if (!n) continue;
    if (!s.take(p.unit)) {
      // Gives the digits back so that the next unit can try them: in "-20m" the 20 is read for h,
      // returned, and read again for m.
      s.reset(at);
      continue;
    }
    total += *n * p.seconds;
    any = true;
  }
  if (!any || !s.done()) return std::nullopt;
  return total;
}

std::string unreadable(std::string_view typed) {
  return "cannot read the time \"" + std::string(typed) +
         "\": give it as -20m, \"20 minutes ago\", 12:30, \"yesterday 18:00\", \"2026-12-18 "
         "09:00\" or 2026-12-18T09:00+01:00 (see --help)";
}

std::string noSuchDate(std::string_view typed) {
  return "cannot read the time \"" + std::string(typed) + "\": there is no such date";
}

// The instant of now less seconds, whole seconds, in the local offset of that moment.
void before(const TimeContext& c, int64_t seconds, TypedTime& out) {
  // Starting afresh drops the fraction of now: 15:00:00.25 less 0 seconds is 15:00:00.
  out.instant = Instant{};
  out.instant.unixSeconds = c.now.unixSeconds - seconds;
  // Looked up at the result, not at now, because the clocks may have changed in between.
  out.instant.offsetSeconds = offsetAt(c.zone, out.instant.unixSeconds);
  out.instant.local = true;
  out.text = timeText(out.instant);
}

// The local day (days since 1970-01-01 on that zone's calendar) that c.now falls on.
int64_t today(const TimeContext& c) {
  Instant local = c.now;
  // The offset now came with need not be the zone's: 23:30Z on 20 December is already the 21st in
  // Berlin.
  local.offsetSeconds = offsetAt(c.zone, c.now.unixSeconds);
  return dayOf(local);
}

bool later(const Instant& a, const Instant& b) {
  // The fraction matters: typed at 15:00:00.25, "15:00" is not later than now.
  return a.unixSeconds != b.unixSeconds ? a.unixSeconds > b.unixSeconds : a.nanos > b.nanos;
}

// A time of day, after "today", "yesterday" or nothing (dayWord empty).
std::optional<std::string> readTimeOfDay(std::string_view typed, std::string_view dayWord,
                                         std::string_view clock, const TimeOfDay& t,
                                         const TimeContext& c, TypedTime& out) {
  const int64_t seconds = t.hour * 3600 + t.minute * 60 + t.second;
  const int64_t day = today(c) - (dayWord == "yesterday" ? 1 : 0);
  // The wall time is passed as seconds since 1970 as the local clock shows them, with no offset
  // taken off yet.
  if (auto refused = resolveWallTime(c.zone, day * 86400 + seconds, 0, "", out.instant)) {
    return refused;
  }
  out.text = timeText(out.instant);
  // A day word settles the question, so "today 23:00" is accepted although still to come.
  if (!dayWord.empty() || !later(out.instant, c.now)) return std::nullopt;
  // Today's is still to come: yesterday's may be meant as well.
  std::string readings = "today (" + out.text + ", still to come) or yesterday";
  Instant yesterday;
  // Resolved on its own, as yesterday's offset may differ. If that time cannot be resolved, the
  // message names yesterday without an instant.
  if (!resolveWallTime(c.zone, (day - 1) * 86400 + seconds, 0, "", yesterday)) {
    readings += " (" + formatRfc3339(yesterday) + ")";
  }
  // Repeats the clock as typed, so "17h" is answered with "today 17h".
  const std::string clockText(clock);
  return "cannot read the time \"" + std::string(typed) + "\": it could mean " + readings +
         "; give \"today " + clockText + "\" or \"yesterday " + clockText + "\"";
}

// YYYY-MM-DD, then "T" or a blank and a time of day, then optionally (after H:MM:SS) a fraction,
// and (after H:MM) an offset: Z, z, +hh:mm or +hhmm. Without an offset it is a local time.
std::optional<std::string> readDateAndTime(std::string_view typed, const TimeContext& c,
                                           TypedTime& out, bool& matched) {
  Scanner s(typed);
  // While matched is false, a return of nothing means "not this form", not success; the caller
  // must look at matched first.
  matched = false;
  const auto year = s.digits(4, 4);
  if (!year || !s.take('-')) return std::nullopt;
  const auto month = s.digits(2, 2);
  if (!month || !s.take('-')) return std::nullopt;
  const auto day = s.digits(2, 2);
  if (!day) return std::nullopt;
  const bool blank = s.take(' ');
  if (!blank && !s.take('T')) return std::nullopt;
  const std::size_t clockAt = s.position();
  // An hour alone is allowed after a blank but not after "T": "2026-12-18 9" is read,
  // "2026-12-18T9" is not.
  auto t = scanTimeOfDay(s, blank);
  if (!t) return std::nullopt;
  // No colon in the clock part means an hour alone, which takes neither a fraction nor an offset.
  const bool hourAlone =
      typed.substr(clockAt, s.position() - clockAt).find(':') == std::string_view::npos;
  std::string fraction;
  if (!hourAlone && (s.take('.') || s.take(','))) {
    const std::size_t at = s.position();
    const auto digits = s.digits(1, 9);
    if (!digits) return std::nullopt;
    fraction = "." + std::string(typed.substr(at, s.position() - at));
    if (!t->hasSeconds) {
      matched = true;
      return "cannot read the time \"" + std::string(typed) + "\": a fraction needs seconds";
    }
  }
  std::optional<int64_t> offset;
  if (!hourAlone) {
    if (s.take('Z') || s.take('z')) {
      offset = 0;
    } else if (!s.done() && (s.rest()[0] == '+' || s.rest()[0] == '-')) {
      const bool west = s.take('-');
      if (!west) s.take('+');
      const auto hh = s.digits(2, 2);
      if (!hh || *hh > 23) return std::nullopt;
      s.take(':');
      const auto mm = s.digits(2, 2);
      if (!mm || *mm > 59) return std::nullopt;
      // "-0330" gives -(3 * 3600 + 30 * 60) = -12600.
      offset = (west ? -1 : 1) * (*hh * 3600 + *mm * 60);
    }
  }
  if (!s.done()) return std::nullopt;
  matched = true;
  // Checked only after the whole text has fitted the form, so malformed text gets the general
  // message. The month's range is tested before daysInMonth is asked about it.
  if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, int(*month))) {
    return noSuchDate(typed);
  }
  int32_t nanos = 0;
  if (!fraction.empty()) {
    std::string nine = fraction.substr(1);
    // Pads to nanoseconds: "5" becomes "500000000". Nine digits fit a long even where it has 32
    // bits.
    nine.resize(9, '0');
    nanos = static_cast<int32_t>(std::stol(nine));
  }
  const int64_t wall = daysFromCivil(*year, int(*month), int(*day)) * 86400 + t->hour * 3600 +
                       t->minute * 60 + t->second;
  if (offset) {
    out.instant = Instant{};
    // 09:00+05:30 is 03:30 UTC. A given offset bypasses the zone, so it also picks one of two
    // readings when the clocks show a time twice.
    out.instant.unixSeconds = wall - *offset;
    out.instant.nanos = nanos;
    out.instant.offsetSeconds = static_cast<int32_t>(*offset);
  } else if (auto refused = resolveWallTime(c.zone, wall, nanos, fraction, out.instant)) {
    return refused;
  }
  out.text = timeText(out.instant);
  return std::nullopt;
}

}  // namespace

std::string timeText(const Instant& t) {
  std::string text = formatRfc3339(t);
  if (t.nanos == 0) return text;
  std::string nanos = std::to_string(t.nanos);
  // Restores the leading zeros that to_string drops: 75000000 becomes "075000000", then "075". The
  // trimming below ends because nanos is not 0 here.
  nanos.insert(0, 9 - nanos.size(), '0');
  while (nanos.back() == '0') nanos.pop_back();
  // 19 is the length of "2026-12-18T09:00:00", so the fraction lands between the seconds and the
  // offset.
  return text.insert(19, "." + nanos);
}

std::optional<std::string> readTime(std::string_view typed, const TimeContext& c, TypedTime& out) {
  if (typed.size() > kMaxTimeBytes) {
    return "cannot read the time: it is " + std::to_string(typed.size()) +
           " bytes long, and a time is at most " + std::to_string(kMaxTimeBytes);
  }
  std::string lower(typed);
  for (char& ch : lower) {
    // Changes ASCII letters in place, so positions in lower are also positions in typed; the cut
    // of the clock text further down relies on that.
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  if (lower == "now") {
    before(c, 0, out);
    return std::nullopt;
  }
  if (const auto seconds = shortLength(lower)) {
    before(c, *seconds, out);
    return std::nullopt;
  }
  std::string_view l(lower);
  if (l.size() > 4 && l.substr(l.size() - 4) == " ago") {
    std::string_view length = l.substr(0, l.size() - 4);
    while (!length.empty() && length.back() == ' ') length.remove_suffix(1);
    if (const auto seconds = spokenLength(length)) {
      before(c, *seconds, out);
      return std::nullopt;
    }
  }
  {
    Scanner s(l);
    std::string_view dayWord;
    for (std::string_view word : {"today", "yesterday"}) {
      const std::size_t at = s.position();
      if (s.take(word)) {
        if (s.blanks() > 0) {
          dayWord = word;
          break;
        }
        // "yesterday9" has no blank after the word, so the word is given back and the scan for an
        // hour fails on it.
        s.reset(at);
      }
    }
    const std::size_t clockAt = s.position();
    // The whole text must be used up. "2026-12-18 09:00" scans as hour 20 with text left over, and
    // so goes on to the date form.
    if (const auto t = scanTimeOfDay(s, true); t && s.done()) {
      return readTimeOfDay(typed, dayWord, typed.substr(clockAt), *t, c, out);
    }
  }
  bool matched = false;
  // Gets typed, not lower, since this form wants a capital "T".
  auto refused = readDateAndTime(typed, c, out, matched);
  if (matched) return refused;
  return unreadable(typed);
}

}  // namespace lomvar::event
