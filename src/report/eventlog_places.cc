/*
 * Turns two environment values into an ordered list of candidate paths, picks one of them by stat
 * and words the same list for a refusal, so the message names the places in the order they were
 * tried.
 */
#include "report/eventlog_places.h"

#include <sys/stat.h>

#include <cerrno>

namespace lomvar::report {

std::optional<std::string> userStateFile(const char* xdgStateHome, const char* home,
                                         const std::string& name) {
  if (xdgStateHome != nullptr && xdgStateHome[0] == '/') {
    return std::string(xdgStateHome) + "/lomvar/" + name;
  }
  if (home != nullptr && home[0] == '/') {
    std::string h(home);
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    // A HOME of "/" adds nothing, as its slash would double the one that follows: "/" gives
    // /.local/state/lomvar/NAME, and "/home/a//" gives /home/a/.local/state/lomvar/NAME.
    return (h == "/" ? "" : h) + "/.local/state/lomvar/" + name;
  }
  return std::nullopt;
}

std::vector<std::string> eventlogPlaces(const char* xdgStateHome, const char* home) {
  std::vector<std::string> out;
  if (auto own = userStateFile(xdgStateHome, home, "eventlog")) out.push_back(std::move(*own));
  out.emplace_back("/var/lib/lomvar/eventlog");
  out.emplace_back("/var/lomvar/eventlog");
  return out;
}

std::optional<std::string> firstExistingPlace(const std::vector<std::string>& places) {
  for (const std::string& p : places) {
    struct stat st {};
    // errno means something only once stat has failed, which the order of these tests ensures.
    if (::stat(p.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return p;
  }
  return std::nullopt;
}

std::string placesText(const std::vector<std::string>& places) {
  std::string out;
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (i > 0) out += i + 1 == places.size() ? " or " : ", ";
    out += places[i];
  }
  return out;
}

}  // namespace lomvar::report
