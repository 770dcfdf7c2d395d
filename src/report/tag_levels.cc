/*
 * Cuts, splits and matches tags by searching for their colons. The views returned point into the
 * caller's characters and must not outlive them; glob matching shortens a copy of its own.
 */
#include "report/tag_levels.h"

#include <fnmatch.h>

namespace lomvar::report {

std::string_view tagAtDepth(std::string_view tag, std::size_t depth) {
  if (depth == 0) return tag;
  std::size_t at = 0;
  for (std::size_t level = 0; level < depth; ++level) {
    at = tag.find(':', at);
    if (at == std::string_view::npos) return tag;
    // Steps past the colon except on the last pass, where at is the cut: "a::b" at depth 2 finds
    // 1, then 2, giving "a:".
    if (level + 1 < depth) ++at;
  }
  return tag.substr(0, at);
}

std::vector<std::string_view> tagLevels(std::string_view tag) {
  std::vector<std::string_view> out;
  for (std::size_t from = 0;;) {
    const std::size_t colon = tag.find(':', from);
    out.push_back(tag.substr(from, colon == std::string_view::npos ? colon : colon - from));
    if (colon == std::string_view::npos) return out;
    from = colon + 1;
  }
}

std::size_t globMatchLevels(const std::string& glob, std::string_view tag) {
  // The whole tag first, then each tag above it, each as a string of its own for fnmatch.
  std::string candidate(tag);
  std::size_t levels = 1;
  for (char c : tag) levels += c == ':';
  for (;;) {
    if (::fnmatch(glob.c_str(), candidate.c_str(), 0) == 0) return levels;
    const std::size_t colon = candidate.rfind(':');
    if (colon == std::string::npos) return 0;
    // Dropping the last level and lowering levels together keeps the result equal to the
    // candidate's own level count.
    candidate.resize(colon);
    --levels;
  }
}

}  // namespace lomvar::report
