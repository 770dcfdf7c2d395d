/*
 * Goes through the parsed sections in order and adds what [targets], [rates] and [days-off] say to
 * the caller's Options. Each section has a reader that returns nullopt on success or a complaint
 * beginning with the key; readLedgerSections puts the path and the section in front and stops at
 * the first complaint. Readers append as they go, so after a complaint the Options still hold the
 * entries read before it.
 */
#include "report/ledger_config.h"

namespace lomvar::report {
namespace {

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

std::optional<std::string> readTargets(const ConfigSection& section, Options& o) {
  for (const ConfigSetting& s : section.settings) {
    if (s.values.size() != 1) return s.name + ": takes one text, like \"8h per weekday\"";
    TargetRead read = parseTarget(s.name, s.values[0]);
    if (!read.target) return s.name + ": " + read.error;
    o.targets.push_back(std::move(*read.target));
  }
  return std::nullopt;
}

std::optional<std::string> readRates(const ConfigSection& section, Options& o) {
  for (const ConfigSetting& s : section.settings) {
    if (s.values.size() != 1) return s.name + ": takes one text, like \"95.00 EUR\"";
    RateRead read = parseRate(s.name, s.values[0]);
    if (!read.rate) return s.name + ": " + read.error;
    o.rates.push_back(std::move(*read.rate));
  }
  return std::nullopt;
}

std::optional<std::string> readDaysOffFile(const std::string& file, Options& o) {
  std::string text;
  bool missing = false;
  if (auto why = readBoundedFile(file, true, "the days-off file", text, missing)) return why;
  if (auto why = addDaysOffLines(text, o.daysOff)) return file + ": " + *why;
  return std::nullopt;
}

std::optional<std::string> readDaysOff(const ConfigSection& section, const std::string& path,
                                       Options& o) {
  for (const ConfigSetting& s : section.settings) {
    if (s.name == "days") {
      for (const std::string& v : s.values) {
        if (auto why = addDaysOff(v, o.daysOff)) return "days: " + *why;
      }
    } else if (s.name == "file") {
      if (s.values.size() != 1) return std::string("file: takes one path");
      const std::string& f = s.values[0];
      // rfind from position 0 can match only at the very start, so this tests for an absolute
      // path, which is used as written.
      if (auto why = readDaysOffFile(f.rfind('/', 0) == 0 ? f : folderOf(path) + f, o)) {
        return "file: " + *why;
      }
    } else {
      return "\"" + s.name + "\" is neither days (a list of dates and ranges) nor file";
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> readLedgerSections(const ConfigRead& config, const std::string& path,
                                              Options& o) {
  for (const ConfigSection& section : config.sections) {
    std::optional<std::string> why;
    // The three names differ, so at most one reader runs for a section; with another name, such as
    // [invoice], why stays empty and the section is passed over here.
    if (section.name == "targets") why = readTargets(section, o);
    if (section.name == "rates") why = readRates(section, o);
    if (section.name == "days-off") why = readDaysOff(section, path, o);
    if (why) return path + ": [" + section.name + "] " + *why;
  }
  // Reached only when no section was refused. A section of another name is enough to set it, an
  // empty configuration leaves it alone.
  if (!config.sections.empty()) o.rulesFile = path;
  return std::nullopt;
}

}  // namespace lomvar::report
