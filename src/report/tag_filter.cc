/*
 * A tag passes when the include list is empty or one of its globs matches, and no exclude glob
 * does, so an exclude match beats an include match.
 */
#include "report/tag_filter.h"

#include <fnmatch.h>

namespace lomvar::report {
namespace {

bool matchesAny(const std::vector<std::string>& globs, const std::string& tag) {
  for (const auto& g : globs) {
    // With no flags set, a * also matches slashes and a leading dot.
    if (::fnmatch(g.c_str(), tag.c_str(), 0) == 0) return true;
  }
  return false;
}

}  // namespace

TagFilter::TagFilter(std::vector<std::string> include, std::vector<std::string> exclude)
    : include_(std::move(include)), exclude_(std::move(exclude)) {}

bool TagFilter::admits(std::string_view tag) const {
  const std::string t(tag);
  if (!include_.empty() && !matchesAny(include_, t)) return false;
  return !matchesAny(exclude_, t);
}

}  // namespace lomvar::report
