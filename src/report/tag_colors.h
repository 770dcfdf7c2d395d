// The colours of tags in the HTML page, with one shade for a light page and one for a dark page.
// The largest tags of a page take the colours of a fixed palette of kPaletteSize, chosen so that
// any two stay apart (by CIEDE2000) in both schemes. Each tag has its own order of preference
// among the palette's colours, from a hash of its bytes; the largest tag takes its first choice,
// each next one its first choice that no larger tag took. So a tag keeps its colour from report
// to report unless a larger tag of that report took it first. Tags beyond the palette get their
// own colour from the hash alone (its hue, and one of three lightness bands). Every shade, of the
// palette or the hash, stands out from its page's background by a contrast ratio of at least 3:1
// (the WCAG figure for graphics). Two colours closer than kAlikeDistance are "alike": the page
// then draws the later tag with a pattern. Pure; thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lomvar::report {

inline constexpr const char* kLightBackground = "#ffffff";
inline constexpr const char* kDarkBackground = "#17191e";
// The colour of "other", the tags that a chart groups into one segment.
inline constexpr const char* kOtherLight = "#6e737c";
inline constexpr const char* kOtherDark = "#9ba1ab";
inline constexpr std::size_t kPaletteSize = 12;
// Colours closer than this (CIEDE2000, in the light or in the dark scheme) are hard to tell
// apart in a small patch.
inline constexpr double kAlikeDistance = 12;

struct TagColor {
  std::string light;  // "#rrggbb" for the light page
  std::string dark;   // "#rrggbb" for the dark page
  int slot = -1;      // its place in the palette; -1 for a colour from the hash alone
};

// The palette, in no particular order.
const std::array<TagColor, kPaletteSize>& palette();

// The colour of tag (any bytes) from its hash alone.
TagColor tagColor(std::string_view tag);

// The colours of a page's tags, given largest first: the first kPaletteSize take palette
// colours by their preferences, the rest their hash colours.
std::vector<TagColor> pageColors(const std::vector<std::string_view>& largestFirst);

// Whether two colours are too close to tell apart at a glance, in either scheme.
bool alike(const TagColor& a, const TagColor& b);

// The CIEDE2000 colour difference of two "#rrggbb" colours (sRGB, D65 white).
double colorDistance(std::string_view a, std::string_view b);

// A colour in CIELAB, and the CIEDE2000 difference of two (Sharma, Wu and Dalal's formulation).
struct Lab {
  double l, a, b;
};
double ciede2000(const Lab& x, const Lab& y);

// The WCAG contrast ratio of two "#rrggbb" colours, 1 to 21.
double contrastRatio(std::string_view a, std::string_view b);

}  // namespace lomvar::report
