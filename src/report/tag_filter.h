// Which tags a report shows: --tag globs (a tag must match one, when any is given) and --exclude
// globs (a tag matching one is left out), matched as shell patterns by fnmatch against the tag
// and each tag above it (tag_levels.h): --tag client:acme takes client:acme:web too. Immutable
// after construction; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lomvar::report {

class TagFilter {
 public:
  TagFilter() = default;
  TagFilter(std::vector<std::string> include, std::vector<std::string> exclude);

  // Whether tag is shown.
  bool admits(std::string_view tag) const;
  // Whether any glob was given.
  bool active() const { return !include_.empty() || !exclude_.empty(); }

 private:
  std::vector<std::string> include_, exclude_;
};

}  // namespace lomvar::report
