/*
 * Tests a tag against the include globs first and the exclude globs second, so an exclude match
 * wins over an include match.
 */
#include "report/tag_filter.h"

#include "report/tag_levels.h"

namespace lomvar::report {
namespace {

bool matchesAny(const std::vector<std::string>& globs, std::string_view tag) {
  for (const auto& g : globs) {
    if (globMatches(g, tag)) return true;
  }
  return false;
}

}  // namespace

TagFilter::TagFilter(std::vector<std::string> include, std::vector<std::string> exclude)
    : include_(std::move(include)), exclude_(std::move(exclude)) {}

bool TagFilter::admits(std::string_view tag) const {
  // With no include globs, the exclude globs alone decide.
  if (!include_.empty() && !matchesAny(include_, tag)) return false;
  return !matchesAny(exclude_, tag);
}

}  // namespace lomvar::report
