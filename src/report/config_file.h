// The report tool's configuration file: a TOML file of option names and values that set the
// options' defaults, read with CLI11's TOML reader. It lies at $XDG_CONFIG_HOME/lomvar/report.toml,
// else ~/.config/lomvar/report.toml, or where --config names. An option given on the command line
// (or through its environment variable) wins over the file, the file over the built-in default.
//
//   order = "time"
//   tz = "Europe/Berlin"
//   week-start = "sunday"
//   round = "15m"
//
// Pure apart from reading the file; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lomvar::report {

struct ConfigSetting {
  std::string name;                 // the option's long name without "--", e.g. "week-start"
  std::vector<std::string> values;  // one, or several for a TOML array
};

// The default place of the file, from the values of XDG_CONFIG_HOME and HOME (null: unset; a
// relative value counts as unset); "" when there is none.
std::string configPlace(const char* xdgConfigHome, const char* home);

// Reads the file at path into settings. A missing file is no settings when it is only the default
// place (given is false), and an error when --config named it. Errors: the text for the user,
// naming the file. A [section] is an error: the file sets the options of every command alike.
std::optional<std::string> readConfigFile(const std::string& path, bool given,
                                          std::vector<ConfigSetting>& settings);

}  // namespace lomvar::report
