/*
 * Compares two tables of seconds by tag and day and reports where they differ. asTheServiceSendsIt
 * first brings the file's table into the form its tags take in /state, since otherwise a tag with
 * invalid bytes would show up as two differences. compareTables then joins both tables, and its
 * list feeds either differencesRecords for machines or differencesText for people.
 */
#include "report/reconcile.h"

#include <fmt/format.h>

#include "report/calendar.h"
#include "report/durations.h"
#include "report/text_width.h"
#include "text/utf8.h"

namespace lomvar::report {

StateTable asTheServiceSendsIt(const StateTable& table, std::vector<std::string>* merged) {
  StateTable out;
  for (const auto& [tag, days] : table) {
    if (text::isValidUtf8(tag)) {
      auto [it, fresh] = out.try_emplace(tag, days);
      // Falls through when an earlier tag was already turned into this very text; its seconds are
      // then added below.
      if (fresh) continue;
    }
    const std::string sent = text::withReplacementCharacters(tag);
    auto [it, fresh] = out.try_emplace(sent);
    if (!fresh && merged != nullptr) merged->push_back(sent);
    for (const auto& [day, seconds] : days) {
      int64_t& sum = it->second[day];
      // Added as unsigned numbers, where an overflow wraps around; in signed arithmetic it would
      // be undefined.
      sum = static_cast<int64_t>(static_cast<uint64_t>(sum) + static_cast<uint64_t>(seconds));
    }
  }
  return out;
}

std::vector<Difference> compareTables(const StateTable& file, const StateTable& service) {
  // The map's key sets the order of the result: by tag, then by the day key as text, so "01.02.26"
  // comes before "02.01.26" although it is the later day.
  std::map<std::pair<std::string, std::string>, Difference> all;
  for (const auto& [tag, days] : file) {
    for (const auto& [day, seconds] : days) {
      Difference& d = all[{tag, day}];
      d.tag = tag;
      d.day = day;
      d.file = seconds;
      d.inFile = true;
    }
  }
  for (const auto& [tag, days] : service) {
    for (const auto& [day, seconds] : days) {
      Difference& d = all[{tag, day}];
      d.tag = tag;
      d.day = day;
      d.service = seconds;
      d.inService = true;
    }
  }
  std::vector<Difference> out;
  for (auto& [key, d] : all) {
    // Both flags are needed: a day with 0 seconds on one side and no entry on the other still
    // counts as a difference.
    if (d.inFile && d.inService && d.file == d.service) continue;
    out.push_back(std::move(d));
  }
  return out;
}

Records differencesRecords(const std::vector<Difference>& differences) {
  Records r{{"date", "tag", "file_seconds", "service_seconds"}, {}};
  for (const Difference& d : differences) {
    // A key that is not a valid day is shown as it stands, so the row is not lost.
    const auto day = dayFromKey(d.day);
    r.rows.push_back({Field::of(day ? isoDate(*day) : d.day), Field::of(d.tag),
                      d.inFile ? Field::of(d.file) : Field::nothing(),
                      d.inService ? Field::of(d.service) : Field::nothing()});
  }
  return r;
}

std::string differencesText(const std::vector<Difference>& differences, const std::string& url) {
  std::string out;
  for (const Difference& d : differences) {
    const auto day = dayFromKey(d.day);
    const std::string date = day ? isoDate(*day) : d.day;
    if (!d.inService) {
      out += fmt::format("{} \"{}\": file {}s ({}), service has nothing\n", date, printable(d.tag),
                         d.file, hoursMinutesSeconds(d.file));
    } else if (!d.inFile) {
      out += fmt::format("{} \"{}\": file has nothing, service {}s ({})\n", date, printable(d.tag),
                         d.service, hoursMinutesSeconds(d.service));
    } else {
      // Positive when the file has more seconds than the service.
      out += fmt::format("{} \"{}\": file {}s, service {}s, difference {}s\n", date,
                         printable(d.tag), d.file, d.service, d.file - d.service);
    }
  }
  if (differences.empty()) {
    out += "The event log and " + url + "/state agree on every tag and day.\n";
  } else {
    out += fmt::format("{} {} between the event log and {}/state.\n", differences.size(),
                       differences.size() == 1 ? "difference" : "differences", url);
  }
  return out;
}

}  // namespace lomvar::report
