/*
 * Works out where the configuration file lies, reads it whole under a size bound and sorts what
 * CLI11's TOML reader finds into top-level settings and known sections. readConfigFile leads:
 * readBoundedFile opens and checks the file, the text is parsed, and unquotedValues then scans the
 * same text again for values written without quotes. Option names and values are passed on as
 * strings for the caller to judge. Whether the path was named decides if a failed read is an error
 * or a warning, while bad content is an error either way.
 */
#include "report/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>

#include <CLI/CLI.hpp>

#include "text/system_error.h"
#include "text/trimmed.h"

namespace lomvar::report {

// An empty value fails the test for a leading slash just as a relative one does, so both fall
// through to the next place.
std::string configPlace(const char* xdgConfigHome, const char* home) {
  if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
    return std::string(xdgConfigHome) + "/lomvar/report.toml";
  }
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/lomvar/report.toml";
  return "";
}

namespace {

using text::trimmed;

// What kind of file st describes, for a refusal.
const char* kindOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

// A nullopt result covers both a file that was read and one that is missing, so the caller must
// look at missing before it uses text.
std::optional<std::string> readBoundedFile(const std::string& path, bool given,
                                           const std::string& what, std::string& text,
                                           bool& missing) {
  missing = false;
  // O_NONBLOCK lets the open of a FIFO without a writer return at once, and O_NOCTTY keeps a
  // terminal at this path from becoming the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    // ENOTDIR means that a part of the path is a plain file, so nothing can lie there. Other
    // failures, such as a denied permission, are still reported.
    if (!given && (e == ENOENT || e == ENOTDIR)) {
      missing = true;
      return std::nullopt;
    }
    return "cannot read " + what + " " + path + ": " + text::systemErrorText(e);
  }
  struct stat st {};
  std::optional<std::string> why;
  // The check is on the open descriptor, not the path, so the file judged is the file read even if
  // the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    why = "cannot read " + what + " " + path + ": " + text::systemErrorText(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = what + " " + path + " is " + kindOf(st) + ", not a regular file";
  } else if (static_cast<std::size_t>(st.st_size) > kMaxConfigBytes) {
    why = what + " " + path + " is larger than 1 MiB";
  } else {
    // One byte more than the bound tells a file that grew since fstat.
    text.resize(kMaxConfigBytes + 1);
    std::size_t done = 0;
    // A read may return fewer bytes than asked for, so the loop goes on until the end of the file
    // or a full buffer.
    while (done < text.size()) {
      const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        why = "cannot read " + what + " " + path + ": " + text::systemErrorText(errno);
        break;
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    // Drops the zero bytes that the resize put after the data. 1048576 bytes pass the next test
    // and 1048577 do not.
    text.resize(done);
    if (!why && done > kMaxConfigBytes) {
      why = what + " " + path + " is larger than 1 MiB";
    }
  }
  ::close(fd);
  return why;
}

namespace {

// The keys whose value TOML does not read as a string, a boolean or an array (a word or a
// number without quotes), with that value.
std::map<std::string, std::string, std::less<>> unquotedValues(std::string_view text) {
  std::map<std::string, std::string, std::less<>> out;
  bool inArray = false;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, lf));
    text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
    // An array may run over several lines; they are skipped up to and including the first with a
    // closing bracket.
    if (inArray) {
      inArray = line.find(']') == std::string_view::npos;
      continue;
    }
    if (line.empty() || line[0] == '#' || line[0] == '[') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trimmed(line.substr(0, eq));
    std::string_view value = trimmed(line.substr(eq + 1));
    if (value.empty()) continue;
    if (value[0] == '"' || value[0] == '\'') continue;
    if (value[0] == '[') {
      inArray = value.find(']') == std::string_view::npos;
      continue;
    }
    // Cuts a comment after the value: "5 # a number" becomes "5". Without a '#', find gives npos
    // and the whole value stays.
    value = trimmed(value.substr(0, value.find('#')));
    if (value == "true" || value == "false") continue;
    out.emplace(key, value);
  }
  return out;
}

}  // namespace

ConfigRead readConfigFile(const std::string& path, bool given) {
  ConfigRead out;
  std::string text;
  bool missing = false;
  if (auto why = readBoundedFile(path, given, "the configuration file", text, missing)) {
    (given ? out.error : out.warning) = std::move(*why);
    return out;
  }
  if (missing) return out;
  std::vector<CLI::ConfigItem> items;
  try {
    std::istringstream in(text);
    items = CLI::ConfigTOML().from_config(in);
  } catch (const CLI::Error& e) {
    out.error = path + ": " + e.what();
    return out;
  }
  // CLI11 marks the start of a section with an item named "++" and its end with "--", both with
  // the section's name in parents. The settings between them go to the section opened last.
  for (CLI::ConfigItem& item : items) {
    if (item.parents.size() == 1 &&
        std::find(std::begin(kConfigSections), std::end(kConfigSections), item.parents[0]) !=
            std::end(kConfigSections)) {
      if (item.name == "++") out.sections.push_back({item.parents[0], {}});
      if (item.name != "++" && item.name != "--" && !out.sections.empty()) {
        out.sections.back().settings.push_back({std::move(item.name), std::move(item.inputs), {}});
      }
      continue;
    }
    if (!item.parents.empty()) {
      if (item.name == "++") {
        out.error = path + ": [" + CLI::detail::join(item.parents, ".") +
                    "]: sections are not read; set the options at the top of the file, for every "
                    "command alike";
        return out;
      }
      continue;
    }
    out.settings.push_back({std::move(item.name), std::move(item.inputs), {}});
  }
  if (!out.settings.empty()) {
    const auto unquoted = unquotedValues(text);
    for (ConfigSetting& setting : out.settings) {
      // For order = time the setting gets unquoted "time"; a quoted value has no entry and leaves
      // it empty.
      if (const auto it = unquoted.find(setting.name); it != unquoted.end()) {
        setting.unquoted = it->second;
      }
    }
  }
  return out;
}

}  // namespace lomvar::report
