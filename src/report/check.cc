#include "report/check.h"

#include <algorithm>
#include <fstream>

#include <fmt/format.h>

#include "report/durations.h"
#include "report/text_width.h"
#include "time/rfc3339.h"
#include "time/zone.h"

namespace lomvar::report {
namespace {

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

}  // namespace

Checker::Checker(CheckSetup setup) : setup_(std::move(setup)) {}

bool Checker::shown(std::string_view tag, const Instant& at) const {
  return setup_.range.holds(creditDay(at, setup_.rule)) &&
         (!setup_.filter.active() || setup_.filter.admits(tag));
}

void Checker::interval(const Interval& i) {
  if (!shown(i.tag, i.start)) return;
  const std::string span = formatRfc3339(i.start) + " to " + formatRfc3339(i.end);
  if (i.seconds > setup_.longSeconds) {
    findings_.push_back(
        {i.line, "long",
         fmt::format("{} ran {} ({}), longer than {}: a forgotten switch?", quoted(i.tag),
                     hoursMinutesSeconds(i.seconds), span, hoursMinutes(setup_.longSeconds))});
  }
  if (i.seconds < 0) {
    findings_.push_back(
        {i.endLine, "order",
         fmt::format("this event is {} earlier than the one on line {}: {} is "
                     "credited a negative interval ({}), which lowers its total",
                     hoursMinutesSeconds(-i.seconds), i.line, quoted(i.tag), span)});
  }
  if (i.tag == "Nothing" && i.seconds != 0) {
    findings_.push_back({i.line, "nothing",
                         fmt::format("{} credited to \"Nothing\", the service's closing event: the "
                                     "time it was down ({})",
                                     hoursMinutesSeconds(i.seconds), span)});
  }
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
    findings_.push_back({i.line, "clock-change",
                         fmt::format("{} runs across a clock change ({}): the wall clocks differ "
                                     "from the {} credited",
                                     quoted(i.tag), span, hoursMinutesSeconds(i.seconds))});
  }
}

void Checker::event(int64_t line, const Event& e) {
  if (!e.name.empty() && shown(e.name, e.eventTimestamp)) {
    spellings_[normalForm(e.name)].emplace(e.name, line);
  }
  if (difference(e.eventTimestamp, setup_.now) > 0 && shown(e.name, e.eventTimestamp)) {
    findings_.push_back({line, "future",
                         "event " + quoted(e.name) + " at " + formatRfc3339(e.eventTimestamp) +
                             " lies in the future"});
  }
}

void Checker::scanSemicolons(const std::string& path, int64_t lastLine) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  for (int64_t n = 1; n <= lastLine && std::getline(in, line); ++n) {
    const std::size_t first = line.find(';');
    if (first == std::string::npos || line.find(';', first + 1) == std::string::npos) continue;
    std::string name = line.substr(first + 1);
    if (!name.empty() && name.back() == '\r') name.pop_back();
    if (setup_.filter.active() && !setup_.filter.admits(name.substr(0, name.find(';')))) continue;
    findings_.push_back({n, "semicolon",
                         "the name " + quoted(name) + " holds \";\": the replay reads it as " +
                             quoted(name.substr(0, name.find(';')))});
  }
}

std::vector<Finding> Checker::findings() {
  for (const auto& [normal, spellings] : spellings_) {
    if (spellings.size() < 2) continue;
    std::string names;
    int64_t firstLine = INT64_MAX;
    for (const auto& [spelling, line] : spellings) {
      names +=
          (names.empty() ? "" : ", ") + quoted(spelling) + " (line " + std::to_string(line) + ")";
      firstLine = std::min(firstLine, line);
    }
    findings_.push_back(
        {firstLine, "similar", "tags that differ only in case or blanks: " + names});
  }
  std::stable_sort(findings_.begin(), findings_.end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
  return std::move(findings_);
}

std::string findingsText(const std::vector<Finding>& findings, int64_t events) {
  std::string out;
  for (const Finding& f : findings) out += fmt::format("line {}: {}: {}\n", f.line, f.kind, f.text);
  if (findings.empty()) {
    out += fmt::format("No findings in {} events.\n", events);
  } else {
    out += fmt::format("{} {} in {} events.\n", findings.size(),
                       findings.size() == 1 ? "finding" : "findings", events);
  }
  return out;
}

}  // namespace lomvar::report
