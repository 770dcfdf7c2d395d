#include "report/tag_colors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lomvar::report {
namespace {

// Pairs from Sharma, Wu and Dalal's test data for CIEDE2000, with the differences they give: the
// cases around hue 180 and 270, a grey against a colour, a hue across 0 and the near blacks.
TEST(TagColorsTest, Ciede2000GivesThePublishedDifferences) {
  const struct {
    Lab x, y;
    double difference;
  } cases[] = {
      {{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
      {{50, 3.1571, -77.2803}, {50, 0, -82.7485}, 2.8615},
      {{50, 2.8361, -74.0200}, {50, 0, -82.7485}, 3.4412},
      {{50, -1.3802, -84.2814}, {50, 0, -82.7485}, 1.0000},
      {{50, 0, 0}, {50, -1, 2}, 2.3669},
      {{50, 2.49, -0.001}, {50, -2.49, 0.0009}, 7.1792},
      {{50, 2.5, 0}, {73, 25, -18}, 27.1492},
      {{50, 2.5, 0}, {61, -5, 29}, 22.8977},
      {{50, 2.5, 0}, {56, -27, -3}, 31.9030},
      {{50, 2.5, 0}, {58, 24, 15}, 19.4535},
      {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
      {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
      {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(ciede2000(c.x, c.y), c.difference, 5e-5) << c.difference;
    EXPECT_NEAR(ciede2000(c.y, c.x), c.difference, 5e-5) << c.difference;
  }
  EXPECT_NEAR(colorDistance("#ffffff", "#000000"), 100, 1e-3);
  EXPECT_EQ(colorDistance("#0051ad", "#0051ad"), 0);
}

// The smallest CIEDE2000 distance between two colours of the palette in one scheme, and between
// a palette colour and the grey of "other".
struct Distances {
  double palette = 1e9, other = 1e9;
};

Distances distances(bool dark) {
  Distances d;
  const auto& p = palette();
  for (std::size_t i = 0; i < p.size(); ++i) {
    const std::string& ci = dark ? p[i].dark : p[i].light;
    d.other = std::min(d.other, colorDistance(ci, dark ? kOtherDark : kOtherLight));
    for (std::size_t j = 0; j < i; ++j)
      d.palette = std::min(d.palette, colorDistance(ci, dark ? p[j].dark : p[j].light));
  }
  return d;
}

TEST(TagColorsTest, ThePaletteStaysApartAndStandsOutInBothSchemes) {
  const auto& p = palette();
  for (std::size_t k = 0; k < p.size(); ++k) {
    EXPECT_EQ(p[k].slot, static_cast<int>(k));
    EXPECT_GE(contrastRatio(p[k].light, kLightBackground), 3.0) << p[k].light;
    EXPECT_GE(contrastRatio(p[k].dark, kDarkBackground), 3.0) << p[k].dark;
    for (std::size_t j = 0; j < k; ++j) EXPECT_FALSE(alike(p[j], p[k])) << j << " " << k;
  }
  for (const bool dark : {false, true}) {
    const Distances d = distances(dark);
    RecordProperty(dark ? "dark" : "light", std::to_string(d.palette));
    EXPECT_GE(d.palette, 17.0) << (dark ? "dark" : "light");
    EXPECT_GE(d.other, 17.0) << (dark ? "dark" : "light");
  }
}

TEST(TagColorsTest, EveryHashColourStandsOutFromBothBackgrounds) {
  for (int i = 0; i < 3000; ++i) {
    const std::string tag =
        i % 3 == 0 ? "tag-" + std::to_string(i) : std::string(1 + i % 5, static_cast<char>(i));
    const TagColor c = tagColor(tag);
    EXPECT_EQ(c.slot, -1);
    EXPECT_GE(contrastRatio(c.light, kLightBackground), 3.0) << tag << " " << c.light;
    EXPECT_GE(contrastRatio(c.dark, kDarkBackground), 3.0) << tag << " " << c.dark;
  }
}

std::vector<std::string> tagsNamed(const std::string& stem, int count) {
  std::vector<std::string> tags;
  for (int i = 0; i < count; ++i) tags.push_back(stem + std::to_string(i));
  return tags;
}

std::vector<TagColor> colorsOf(const std::vector<std::string>& tags) {
  return pageColors(std::vector<std::string_view>(tags.begin(), tags.end()));
}

// The largest tags take every palette colour once; the others their hash colour. A smaller tag
// changes nothing for the larger ones, and a tag keeps its own first choice on every page where no
// larger tag took it.
TEST(TagColorsTest, ThePagesLargestTagsTakeThePaletteByTheirOwnPreference) {
  const std::vector<std::string> tags = tagsNamed("client:project-", 20);
  const std::vector<TagColor> colors = colorsOf(tags);
  ASSERT_EQ(colors.size(), tags.size());
  std::vector<int> slots;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i < kPaletteSize) {
      slots.push_back(colors[i].slot);
      EXPECT_EQ(colors[i].light, palette()[colors[i].slot].light);
    } else {
      EXPECT_EQ(colors[i].slot, -1);
      EXPECT_EQ(colors[i].light, tagColor(tags[i]).light);
      EXPECT_EQ(colors[i].dark, tagColor(tags[i]).dark);
    }
  }
  std::sort(slots.begin(), slots.end());
  EXPECT_EQ(slots, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

  for (std::size_t n = 0; n <= tags.size(); ++n) {
    const std::vector<TagColor> fewer = colorsOf({tags.begin(), tags.begin() + n});
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(fewer[i].light, colors[i].light) << n << " " << i;
  }

  // Pages of other tags above one tag: it has its first choice unless one of them has it.
  const std::string tag = "coding";
  const int first = colorsOf({tag})[0].slot;
  const std::vector<std::string> others = tagsNamed("meeting ", 60);
  int kept = 0;
  for (std::size_t from = 0; from + 6 <= others.size(); from += 6) {
    std::vector<std::string> page(others.begin() + from, others.begin() + from + 6);
    page.push_back(tag);
    const std::vector<TagColor> c = colorsOf(page);
    const bool takenAbove =
        std::any_of(c.begin(), c.end() - 1, [&](const TagColor& x) { return x.slot == first; });
    EXPECT_EQ(c.back().slot == first, !takenAbove) << from;
    kept += takenAbove ? 0 : 1;
  }
  EXPECT_GT(kept, 0);
}

}  // namespace
}  // namespace lomvar::report
