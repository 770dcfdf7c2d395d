// A tag's levels: the parts between its colons. "client:acme:web" has three (client, acme, web)
// and rolls up into "client:acme" and "client"; a tag without a colon is a top level of its own.
// --depth keeps a tag's first levels; a glob of --tag, --exclude, a target or a rate matches a
// tag when it matches the tag or one of the tags above it. Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lomvar::report {

// The tag's first depth levels ("client:acme" of "client:acme:web" at depth 2); the whole tag
// when depth is 0 or the tag has no more levels.
std::string_view tagAtDepth(std::string_view tag, std::size_t depth);

// The levels of tag in order ("client", "acme", "web"); an empty tag is one empty level.
std::vector<std::string_view> tagLevels(std::string_view tag);

// How many levels of tag, starting with its top one, glob matches as a shell pattern (fnmatch,
// no flags): 0 when it matches neither the tag nor any tag above it, else the number of levels of
// the longest of them that it matches ("client:acme" matches "client:acme:web" at 2, "client:*"
// at 3, "*" at 3).
std::size_t globMatchLevels(const std::string& glob, std::string_view tag);

// Whether glob matches tag or a tag above it.
inline bool globMatches(const std::string& glob, std::string_view tag) {
  return globMatchLevels(glob, tag) > 0;
}

}  // namespace lomvar::report
