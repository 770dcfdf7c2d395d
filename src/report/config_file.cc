/*
 * Works out the default place of the configuration file and turns a TOML file into a list of names
 * and values. A stat call sorts out missing files and directories before CLI11 parses the text.
 * Failures come back as text; nullopt means success, or a missing file that was not named.
 */
#include "report/config_file.h"

#include <sys/stat.h>

#include <cerrno>

#include <CLI/CLI.hpp>

#include "text/system_error.h"

namespace lomvar::report {

std::string configPlace(const char* xdgConfigHome, const char* home) {
  if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
    return std::string(xdgConfigHome) + "/lomvar/report.toml";
  }
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/lomvar/report.toml";
  return "";
}

std::optional<std::string> readConfigFile(const std::string& path, bool given,
                                          std::vector<ConfigSetting>& settings) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (!given && (errno == ENOENT || errno == ENOTDIR)) return std::nullopt;
    return "cannot read the configuration file " + path + ": " + text::systemErrorText(errno);
  }
  if (S_ISDIR(st.st_mode)) return "the configuration file " + path + " is a directory";
  std::vector<CLI::ConfigItem> items;
  try {
    items = CLI::ConfigTOML().from_file(path);
  } catch (const CLI::FileError&) {
    // FileError derives from CLI::Error, so this handler has to stand before the general one.
    return "cannot read the configuration file " + path;
  } catch (const CLI::Error& e) {
    return path + ": " + e.what();
  }
  for (CLI::ConfigItem& item : items) {
    if (!item.parents.empty()) {
      // CLI11 announces an opening section with an item named "++" whose parents spell its path.
      if (item.name == "++") {
        return path + ": [" + CLI::detail::join(item.parents, ".") +
               "]: sections are not read; set the options at the top of the file, for every "
               "command alike";
      }
      continue;
    }
    // Entries are appended as they pass, so after a section error settings may already hold those
    // above it.
    settings.push_back({std::move(item.name), std::move(item.inputs)});
  }
  return std::nullopt;
}

}  // namespace lomvar::report
