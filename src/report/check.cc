/*
 * Turns the stream of a replay into findings and hands them on in the order of the events. Raw
 * lines come before their events and leave names holding ";" in semicolons_; event() and
 * superseded() then advance position_, which serves as the place of a finding. The other callbacks
 * check range and filter and file their text with add(), which keeps held_ sorted by place.
 * release() counts what can no longer be preceded and passes it to the callback or to kept_.
 * finish() has to follow the last event, since that event's year, the leftover names and the
 * similar tags are settled there.
 */
#include "report/check.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "report/durations.h"
#include "report/text_width.h"
#include "text/messages.h"
#include "time/rfc3339.h"
#include "time/zone.h"

namespace lomvar::report {
namespace {

// Folds ASCII case and blanks, so that spellings of one tag share a key in spellings_. A blank is
// written only once a character follows it: leading and trailing ones vanish and a run becomes one
// space, as " Client \t A " gives "client a". Other bytes, UTF-8 included, pass unchanged.
std::string normalForm(std::string_view tag) {
  std::string out;
  bool blank = false;
  for (char c : tag) {
    if (c == ' ' || c == '\t') {
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

int32_t zoneOffset(const date::time_zone& zone, int64_t unixSeconds) {
  const auto info = zone.get_info(date::sys_seconds{std::chrono::seconds{unixSeconds}});
  return static_cast<int32_t>(info.offset.count());
}

std::string quoted(std::string_view tag) { return "\"" + printable(tag) + "\""; }

// A name on line that holds ";", which the replay cuts at its first one.
Finding semicolonFinding(int64_t line, const std::string& name) {
  return {line, "semicolon",
          "the name " + quoted(name) + " holds \";\": the replay reads it as " +
              quoted(name.substr(0, name.find(';')))};
}

// The year of t's date in its own offset.
int64_t yearOf(const Instant& t) {
  const date::year_month_day ymd{date::sys_days{date::days{dayOf(t)}}};
  return static_cast<int>(ymd.year());
}

}  // namespace

bool isFinding(const Finding& f) { return f.kind != "correction" && f.kind != "undo"; }

void CheckCounts::count(const Finding& f) {
  if (f.kind == "correction") {
    ++corrections;
  } else if (f.kind == "undo") {
    ++undos;
  } else {
    ++findings;
  }
}

Checker::Checker(CheckSetup setup, FindingFunction onFinding)
    : setup_(std::move(setup)), onFinding_(std::move(onFinding)) {}

void Checker::add(int64_t position, Finding f) {
  // Findings come nearly in order: the place is found from the back.
  auto at = held_.end();
  while (at != held_.begin() && std::prev(at)->position > position) --at;
  // The search stops at an equal place, so findings of one event keep the order they came in. With
  // 3, 4, 4 held, a new 3 goes between the first 3 and the 4s.
  held_.insert(at, Held{position, sequence_++, std::move(f)});
}

// Counting happens here and not in add(), so the totals of findings, corrections and undos are
// complete only after finish(). The callback gets a reference into held_, which is gone after the
// erase below: it has to copy what it keeps and must not feed the checker, as an insertion could
// move the elements under this loop.
void Checker::release(int64_t limit) {
  std::size_t n = 0;
  while (n < held_.size() && held_[n].position < limit) {
    Finding& f = held_[n].finding;
    counts_.count(f);
    if (onFinding_) {
      onFinding_(f);
    } else {
      kept_.push_back(std::move(f));
    }
    ++n;
  }
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
}

bool Checker::shown(std::string_view tag, const Instant& at) const {
  return setup_.range.holds(creditDay(at, setup_.rule)) &&
         (!setup_.filter.active() || setup_.filter.admits(tag));
}

// Range and filter are applied to the tag and the start alone, so an interval that begins before
// the range is skipped even when it ends inside it.
void Checker::interval(const Interval& i) {
  if (!shown(i.tag, i.start)) return;
  const std::string span = formatRfc3339(i.start) + " to " + formatRfc3339(i.end);
  // An interval of exactly the limit is no finding.
  if (i.seconds > setup_.longSeconds) {
    add(lastCredited_,
        {i.line, "long",
         fmt::format("{} ran {} ({}), longer than {}: probably a forgotten stop", quoted(i.tag),
                     hoursMinutesSeconds(i.seconds), span, hoursMinutes(setup_.longSeconds))});
  }
  if (i.seconds < 0) {
    // The event that ends it comes next.
    add(position_ + 1, {i.endLine, "order",
                        fmt::format("this event is {} earlier than the one on line {}: {} is "
                                    "credited a negative interval ({}), which lowers its total",
                                    hoursMinutesSeconds(-i.seconds), i.line, quoted(i.tag), span)});
  }
  // Zero credited seconds are not enough: 10:00:00.2 to 10:00:00.7 also counts as 0, so the exact
  // difference has to be zero too. A tag repeated at the same instant replaces nothing, while a
  // stop, with its empty endTag, does replace the tag.
  if (i.seconds == 0 && !i.running && difference(i.end, i.start) == 0 && i.endTag != i.tag) {
    add(lastCredited_,
        {i.line, "replaced",
         fmt::format("{} is replaced by {} on line {} at the same instant ({}): it is credited 0 "
                     "seconds and shows as a 0:00 row",
                     quoted(i.tag), i.endTag.empty() ? "a stop" : quoted(i.endTag), i.endLine,
                     formatRfc3339(i.start))});
  }
  if (i.tag == msg::kClosingEventName && i.seconds != 0) {
    add(lastCredited_, {i.line, "nothing",
                        fmt::format("{} credited to \"Nothing\", the service's closing event: the "
                                    "time it was down ({})",
                                    hoursMinutesSeconds(i.seconds), span)});
  }
  // The offsets as written are compared first. Equal ones prove little when times are written in
  // UTC, say, so a positive interval is then compared by the offsets of the zone at its two ends.
  // Only the ends count: an interval over two changes that cancel out has wall clocks that agree
  // with the seconds credited.
  bool crosses = i.start.offsetSeconds != i.end.offsetSeconds;
  if (!crosses && i.seconds > 0) {
    if (setup_.zone != nullptr) {
      crosses = zoneOffset(*setup_.zone, i.start.unixSeconds) !=
                zoneOffset(*setup_.zone, i.end.unixSeconds);
    } else {
      crosses = localOffsetAt(i.start.unixSeconds) != localOffsetAt(i.end.unixSeconds);
    }
  }
  if (crosses && !i.running) {
    add(lastCredited_, {i.line, "clock-change",
                        fmt::format("{} runs across a clock change ({}): the wall clocks differ "
                                    "from the {} credited",
                                    quoted(i.tag), span, hoursMinutesSeconds(i.seconds))});
  }
}

void Checker::event(int64_t line, const Event& e) {
  lastCredited_ = ++position_;
  lookedAt(line, e);
  // A place can still gain findings: interval() files under lastCredited_, and checkYear() under
  // previous_ once the next event is seen. What lies before both is complete. If place 5 was the
  // last one looked at and 6 and 7 fall outside the range, the limit stays 5 although
  // lastCredited_ is 7.
  release(std::min(lastCredited_, previous_ ? previous_->position : lastCredited_));
}

// Takes a place of its own but leaves lastCredited_ alone, so that an interval reported later is
// still filed under the credited event. With that event at 4, this one gets place 5 and the limit
// is at most 4.
void Checker::superseded(int64_t line, const Event& e) {
  ++position_;
  lookedAt(line, e);
  release(std::min(lastCredited_, previous_ ? previous_->position : lastCredited_));
}

void Checker::lookedAt(int64_t line, const Event& e) {
  // Comes before the range test because rawLine() has already applied range and filter. Erasing
  // the entry leaves finish() just the names whose event never came.
  if (const auto s = semicolons_.find(line); s != semicolons_.end()) {
    add(position_, semicolonFinding(line, s->second));
    semicolons_.erase(s);
  }
  // A stop has an empty name, which a tag filter need not admit; within the range it is looked at
  // and counted all the same.
  if (!shown(e.name, e.eventTimestamp) &&
      !(e.name.empty() && setup_.range.holds(creditDay(e.eventTimestamp, setup_.rule)))) {
    return;
  }
  ++counts_.events;
  Seen seen{line, yearOf(e.eventTimestamp), e.name, e.eventTimestamp, position_};
  // The year of an event is judged once its successor is known, so this has to run before the two
  // shift by one.
  if (previous_) checkYear(older_ ? &*older_ : nullptr, *previous_, &seen);
  older_ = std::move(previous_);
  previous_ = std::move(seen);
  // emplace() keeps the line already stored when the same spelling comes again.
  if (!e.name.empty()) spellings_[normalForm(e.name)].emplace(e.name, line);
  if (difference(e.eventTimestamp, setup_.now) > 0) {
    add(position_, {line, "future",
                    "event " + quoted(e.name) + " at " + formatRfc3339(e.eventTimestamp) +
                        " lies in the future"});
  }
}

void Checker::correction(const Correction& c) {
  if (!setup_.range.holds(creditDay(c.from, setup_.rule))) return;
  // A correction concerns two tags, the one that gains the time and the one that loses it; either
  // one passing the filter is enough.
  if (setup_.filter.active() && !setup_.filter.admits(c.tag) && !setup_.filter.admits(c.before)) {
    return;
  }
  const auto named = [](std::string_view tag, const char* none) {
    return tag.empty() ? std::string(none) : quoted(tag);
  };
  std::string text = formatRfc3339(c.from);
  if (c.to) {
    text += " to " + formatRfc3339(*c.to) + " (" +
            hoursMinutesSeconds(elapsedSeconds(difference(*c.to, c.from))) + ")";
  } else {
    text += " on (still running)";
  }
  if (c.tag == c.before) {
    text += " stays with " + named(c.tag, "nothing") + ", which ran there already";
  } else {
    text += " goes to " + named(c.tag, "nothing (a stop)") + " instead of " +
            named(c.before, "nothing");
  }
  // 0 means that there is no such line, here and for replaces.
  if (c.backdatedBehind > 0) {
    text += "; sent after line " + std::to_string(c.backdatedBehind) + " (" +
            formatRfc3339(c.behindTime) + ")";
  }
  if (c.replaces > 0) {
    text += "; replaces line " + std::to_string(c.replaces) + " at the same instant";
  }
  add(lastCredited_, {c.line, "correction", std::move(text)});
}

void Checker::undo(const Undo& u) {
  if (!setup_.range.holds(creditDay(u.at, setup_.rule))) return;
  // No line was taken back, so there is no other tag to filter by: the filter is asked about the
  // undo tag itself, and one event is counted.
  if (u.takesBack == 0) {
    if (setup_.filter.active() && !setup_.filter.admits(kUndoTag)) return;
    ++counts_.events;
    add(position_ + 1, {u.line, "lone-undo",
                        quoted(kUndoTag) + " at " + formatRfc3339(u.at) +
                            " finds no line before it at its instant to take back: it takes "
                            "nothing back"});
    return;
  }
  if (setup_.filter.active() && !setup_.filter.admits(u.takenTag) &&
      !setup_.filter.admits(u.resumed)) {
    return;
  }
  // The undo event, the line it takes back and the resume: lines looked at, not credited.
  counts_.events += u.resume > 0 ? 3 : 2;
  std::string text = "takes back line " + std::to_string(u.takesBack) + " (" +
                     (u.takenTag.empty() ? std::string("a stop") : quoted(u.takenTag)) + " at " +
                     formatRfc3339(u.takenAt) + "); " +
                     (u.resumed.empty() ? std::string("nothing") : quoted(u.resumed)) +
                     " runs on from there, as before it";
  text += u.resume > 0 ? " (line " + std::to_string(u.resume) + " resumes it)"
                       : " (no line resumes it)";
  // Filed one place ahead, after all that belongs to the events handed in so far.
  add(position_ + 1, {u.line, "undo", std::move(text)});
}

void Checker::rawLine(int64_t line, std::string_view text) {
  const std::size_t first = text.find(';');
  if (first == std::string_view::npos || text.find(';', first + 1) == std::string_view::npos)
    return;
  const std::string_view name = text.substr(first + 1);
  Instant at;
  std::string error;
  // The filter sees the name as the replay will cut it: for "a;b" it is asked about "a", while the
  // whole name is stored for the message. A line whose time does not parse is passed over.
  if (!parseRfc3339(text.substr(0, first), at, error) ||
      !shown(name.substr(0, name.find(';')), at)) {
    return;
  }
  semicolons_.emplace(line, std::string(name));
}

// A year before 1970 is odd by itself; a later one has to be more than one year from both
// neighbours. A missing neighbour is not far, so the first and last events are caught by the 1970
// rule alone. 2016 between two events of 2026 is odd, 2025 next to 2026 is not.
void Checker::checkYear(const Seen* before, const Seen& middle, const Seen* after) {
  auto far = [&](const Seen* other) {
    return other != nullptr && (middle.year - other->year > 1 || other->year - middle.year > 1);
  };
  const bool odd = middle.year < 1970 || (far(before) && far(after));
  if (!odd) return;
  std::string around;
  for (const Seen* s : {before, after}) {
    if (s == nullptr) continue;
    const std::string y = fmt::format("{:04}", s->year);
    // Two neighbours of the same year are named once: "2026", not "2026 and 2026".
    if (around.find(y) == std::string::npos) around += (around.empty() ? "" : " and ") + y;
  }
  add(middle.position,
      {middle.line, "year",
       fmt::format("event {} at {} is in the year {:04}{}: a mistyped year?", quoted(middle.name),
                   formatRfc3339(middle.at), middle.year,
                   around.empty() ? "" : ", far from the events around it (" + around + ")")});
}

void Checker::finish() {
  // findings() calls this too, so a second call has to do nothing.
  if (finished_) return;
  finished_ = true;
  if (previous_) checkYear(older_ ? &*older_ : nullptr, *previous_, nullptr);
  previous_.reset();
  // Names with ";" on lines that no event came from (lines that an undo takes back).
  for (const auto& [line, name] : semicolons_) add(position_ + 1, semicolonFinding(line, name));
  semicolons_.clear();
  for (const auto& [normal, spellings] : spellings_) {
    if (spellings.size() < 2) continue;
    std::string names;
    int64_t firstLine = INT64_MAX;
    for (const auto& [spelling, line] : spellings) {
      names +=
          (names.empty() ? "" : ", ") + quoted(spelling) + " (line " + std::to_string(line) + ")";
      firstLine = std::min(firstLine, line);
    }
    // One place behind the leftover names above, which keeps the similar tags last. The finding
    // carries the lowest line among the spellings.
    add(position_ + 2, {firstLine, "similar", "tags that differ only in case or blanks: " + names});
  }
  release(INT64_MAX);
}

std::vector<Finding> Checker::findings() {
  finish();
  // The findings are moved out, so they can be fetched once. With a callback set none were kept
  // and the result is empty.
  return std::move(kept_);
}

bool anyFinding(const std::vector<Finding>& findings) {
  return std::any_of(findings.begin(), findings.end(), isFinding);
}

std::string findingLine(const Finding& f) {
  return fmt::format("line {}: {}: {}\n", f.line, f.kind, f.text);
}

std::string closingLine(const CheckCounts& counts) {
  std::string out;
  const std::size_t proper = counts.findings;
  if (proper == 0) {
    out += fmt::format("No findings in {} events", counts.events);
  } else {
    out += fmt::format("{} {} in {} events", proper, proper == 1 ? "finding" : "findings",
                       counts.events);
  }
  if (counts.corrections > 0) {
    out += fmt::format("; {} {}", counts.corrections,
                       counts.corrections == 1 ? "correction" : "corrections");
  }
  if (counts.undos > 0) {
    // The first of the two counts follows a semicolon, the second a comma: "; 6 corrections, 1
    // undo", but "; 1 undo" when there are no corrections.
    out += fmt::format("{} {} {}", counts.corrections > 0 ? "," : ";", counts.undos,
                       counts.undos == 1 ? "undo" : "undos");
  }
  return out + ".\n";
}

// The kinds are counted anew from the list; the number of events cannot be derived from it and is
// the caller's to give.
std::string findingsText(const std::vector<Finding>& findings, int64_t events) {
  std::string out;
  CheckCounts counts;
  counts.events = events;
  for (const Finding& f : findings) {
    out += findingLine(f);
    counts.count(f);
  }
  return out + closingLine(counts);
}

}  // namespace lomvar::report
