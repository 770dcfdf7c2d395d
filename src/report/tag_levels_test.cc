// A tag's levels: cut at a depth, split, and matched by a glob on the tag or a tag above it.
#include "report/tag_levels.h"

#include <gtest/gtest.h>

#include "report/tag_filter.h"

namespace lomvar::report {
namespace {

TEST(TagLevelsTest, ATagIsCutToItsFirstLevels) {
  const struct {
    const char* tag;
    std::size_t depth;
    const char* cut;
  } cases[] = {
      {"client:acme:web", 0, "client:acme:web"},
      {"client:acme:web", 1, "client"},
      {"client:acme:web", 2, "client:acme"},
      {"client:acme:web", 3, "client:acme:web"},
      {"client:acme:web", 9, "client:acme:web"},
      {"lunch", 1, "lunch"},
      {":a", 1, ""},
      {"a::b", 2, "a:"},
      {"a:", 1, "a"},
      {"a:", 2, "a:"},
      {"", 1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tagAtDepth(c.tag, c.depth), c.cut) << c.tag << " at " << c.depth;
  }
  EXPECT_EQ(tagLevels("client:acme:web"), (std::vector<std::string_view>{"client", "acme", "web"}));
  EXPECT_EQ(tagLevels("a::b"), (std::vector<std::string_view>{"a", "", "b"}));
  EXPECT_EQ(tagLevels("lunch"), (std::vector<std::string_view>{"lunch"}));
}

// A glob matches a tag or a tag above it, and says how many levels deep it matched: the filters
// take everything under a tag, and the most specific rate is the one that matched deepest.
TEST(TagLevelsTest, AGlobMatchesTheTagOrATagAboveIt) {
  const struct {
    const char* glob;
    const char* tag;
    std::size_t levels;
  } cases[] = {
      {"client:acme", "client:acme:web", 2},
      {"client:acme", "client:acme", 2},
      {"client:acme", "client:acmecorp", 0},
      {"client:acme", "client", 0},
      {"client:*", "client:acme:web", 3},
      {"client:*", "client", 0},
      {"*", "client:acme:web", 3},
      {"client", "client:acme:web", 1},
      {"acme", "client:acme:web", 0},
      {"*:web", "client:acme:web", 3},
      {"c*", "client:acme", 2},
      {"lunch", "lunch", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(globMatchLevels(c.glob, c.tag), c.levels) << c.glob << " on " << c.tag;
  }
  const TagFilter filter({"client:acme"}, {"client:acme:internal"});
  EXPECT_TRUE(filter.admits("client:acme"));
  EXPECT_TRUE(filter.admits("client:acme:web"));
  EXPECT_FALSE(filter.admits("client:acme:internal"));
  EXPECT_FALSE(filter.admits("client:acme:internal:mail"));
  EXPECT_FALSE(filter.admits("client:beta"));
}

}  // namespace
}  // namespace lomvar::report
