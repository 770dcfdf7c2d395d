// The report tool's configuration file: a TOML file of option names and values that set the
// options' defaults, read with CLI11's TOML reader. It lies at $XDG_CONFIG_HOME/lomvar/report.toml,
// else ~/.config/lomvar/report.toml, or where --config names. An option given on the command line
// (or through its environment variable) wins over the file, the file over the built-in default.
//
//   order = "file"
//   tz = "Europe/Berlin"
//   week-start = "sunday"
//   round = "15m"
//
// The file is opened without waiting (a FIFO at its path cannot hold the tool up) and must be a
// regular file of at most kMaxConfigBytes. Pure apart from reading the file; thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace lomvar::report {

// The largest configuration file read.
inline constexpr std::size_t kMaxConfigBytes = std::size_t{1} << 20;

struct ConfigSetting {
  std::string name;                 // the option's long name without "--", e.g. "week-start"
  std::vector<std::string> values;  // one, or several for a TOML array
  // The value as written when it is neither quoted nor a boolean (order = time), which TOML does
  // not read as a string: an error once the key is known to be an option's.
  std::string unquoted;
};

// The default place of the file, from the values of XDG_CONFIG_HOME and HOME (null: unset; a
// relative value counts as unset); "" when there is none.
std::string configPlace(const char* xdgConfigHome, const char* home);

// The sections read besides the options: [targets], [days-off], [rates] and [invoice] (a key and
// its values each; ledger_config.h reads them). Any other [section] is refused.
inline constexpr const char* kConfigSections[] = {"targets", "days-off", "rates", "invoice"};

struct ConfigSection {
  std::string name;
  std::vector<ConfigSetting> settings;
};

struct ConfigRead {
  std::vector<ConfigSetting> settings;
  std::vector<ConfigSection> sections;  // in the file's order
  // The file is refused: the run stops with this text (naming the file).
  std::string error;
  // The file at the default place cannot be read: the run goes on without it, with this text on
  // standard error.
  std::string warning;
};

// Reads the file at path. given: --config named it; else it is the default place. Nothing at the
// default place is no settings and no complaint. A file that cannot be opened, or that is no
// regular file (a FIFO, a device, a directory) or is larger than kMaxConfigBytes, is an error
// when given and a warning at the default place. What the file holds is checked alike wherever
// it lies: a [section] not in kConfigSections is an error naming the file, and a value without
// quotes is marked (ConfigSetting::unquoted) for the caller to refuse.
ConfigRead readConfigFile(const std::string& path, bool given);

// All of the regular file at path, of at most kMaxConfigBytes, read without waiting for a
// writer, into text; the reason when it cannot be, naming the file as what ("the configuration
// file") and path. When given is false, a file that does not exist is no reason: missing is set.
std::optional<std::string> readBoundedFile(const std::string& path, bool given,
                                           const std::string& what, std::string& text,
                                           bool& missing);

}  // namespace lomvar::report
