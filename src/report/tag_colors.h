// The colour of a tag in the HTML page: derived from the tag's bytes alone, so that a tag has the
// same colour in every report, with one shade for a light page and one for a dark page. The hue
// comes from a hash of the tag and the lightness from one of three bands, and each shade is moved
// until it stands out from its page's background by a contrast ratio of at least 3:1 (the WCAG
// figure for graphics). Two tags whose colours lie close together are "alike": the page then
// draws the later one with a pattern. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace lomvar::report {

inline constexpr const char* kLightBackground = "#ffffff";
inline constexpr const char* kDarkBackground = "#17191e";

struct TagColor {
  int hue = 0;        // degrees, 0 to 359 (OKLCH)
  int band = 0;       // lightness band, 0 to 2
  std::string light;  // "#rrggbb" for the light page
  std::string dark;   // "#rrggbb" for the dark page
};

// The colour of tag (any bytes).
TagColor tagColor(std::string_view tag);

// Whether two colours are too close to tell apart at a glance.
bool alike(const TagColor& a, const TagColor& b);

// The WCAG contrast ratio of two "#rrggbb" colours, 1 to 21.
double contrastRatio(std::string_view a, std::string_view b);

}  // namespace lomvar::report
