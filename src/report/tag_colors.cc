/*
 * Derives a tag's colours from its bytes alone, so a tag has the same colours wherever it appears
 * and nothing is stored. A hash picks a hue and a lightness band; each theme then turns them into
 * an sRGB shade, reducing chroma to fit the gamut and shifting lightness until it stands out from
 * that theme's background. Contrast is measured on the finished hex string, so rounding to bytes
 * is included.
 */
#include "report/tag_colors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <fmt/format.h>

namespace lomvar::report {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kChroma = 0.13;
// Indexed by TagColor's band, so both arrays need as many entries as the modulo in tagColor.
constexpr double kLightBands[] = {0.50, 0.58, 0.65};
constexpr double kDarkBands[] = {0.68, 0.76, 0.84};
constexpr double kMinContrast = 3.0;

// FNV-1a over the bytes, then a finaliser that spreads nearby inputs ("tag-1", "tag-2") apart.
uint32_t tagHash(std::string_view tag) {
  uint32_t h = 2166136261u;
  // unsigned char makes bytes above 0x7f hash alike whether or not plain char is signed.
  for (unsigned char c : tag) h = (h ^ c) * 16777619u;
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  h ^= h >> 16;
  return h;
}

double encodeGamma(double x) {
  return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
}
double decodeGamma(double x) {
  return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

struct Rgb {
  double r, g, b;  // linear, 0 to 1 when in gamut
  bool inGamut() const { return r >= 0 && r <= 1 && g >= 0 && g <= 1 && b >= 0 && b <= 1; }
};

// Oklch to linear sRGB. Strong chroma can push a channel outside 0 to 1, which shade checks with
// inGamut.
Rgb fromOklch(double lightness, double chroma, double hueDegrees) {
  const double a = chroma * std::cos(hueDegrees * kPi / 180),
               b = chroma * std::sin(hueDegrees * kPi / 180);
  const double l = std::pow(lightness + 0.3963377774 * a + 0.2158037573 * b, 3);
  const double m = std::pow(lightness - 0.1055613458 * a - 0.0638541728 * b, 3);
  const double s = std::pow(lightness - 0.0894841775 * a - 1.2914855480 * b, 3);
  return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
          -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
          -0.0041960863 * l - 0.7034186147 * m + 1.7076373010 * s};
}

std::string hex(const Rgb& c) {
  auto byte = [](double x) {
    return static_cast<int>(std::lround(std::clamp(encodeGamma(x), 0.0, 1.0) * 255));
  };
  return fmt::format("#{:02x}{:02x}{:02x}", byte(c.r), byte(c.g), byte(c.b));
}

// The shade at lightness, its chroma lowered until it fits in sRGB.
std::string shade(double lightness, int hue) {
  for (double c = kChroma; c > 0; c -= 0.01) {
    const Rgb rgb = fromOklch(lightness, c, hue);
    if (rgb.inGamut()) return hex(rgb);
  }
  // Without chroma the hue has no effect, leaving a grey of that lightness.
  return hex(fromOklch(lightness, 0, hue));
}

// The shade nearest to lightness that has the contrast against background, moving by step.
std::string contrastingShade(double lightness, int hue, const char* background, double step) {
  std::string s = shade(lightness, hue);
  // step must lead away from the background: down on light, up on dark. The limit of 40 steps ends
  // the search with the last shade tried.
  for (int i = 0; i < 40 && contrastRatio(s, background) < kMinContrast; ++i) {
    lightness += step;
    s = shade(lightness, hue);
  }
  return s;
}

double luminance(std::string_view color) {
  // Anything not shaped like "#rrggbb" counts as black.
  if (color.size() != 7 || color[0] != '#') return 0;
  auto channel = [&](std::size_t at) {
    const std::string part(color.substr(at, 2));
    return decodeGamma(static_cast<double>(std::strtol(part.c_str(), nullptr, 16)) / 255);
  };
  return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
}

}  // namespace

TagColor tagColor(std::string_view tag) {
  const uint32_t h = tagHash(tag);
  TagColor c;
  c.hue = static_cast<int>(h % 360);
  // Uses the quotient, so the band does not follow from the hue: a hash of 1000 gives hue 280 and
  // band 2.
  c.band = static_cast<int>((h / 360) % 3);
  c.light = contrastingShade(kLightBands[c.band], c.hue, kLightBackground, -0.02);
  c.dark = contrastingShade(kDarkBands[c.band], c.hue, kDarkBackground, 0.02);
  return c;
}

bool alike(const TagColor& a, const TagColor& b) {
  const int d = std::abs(a.hue - b.hue);
  // Hues form a circle: 355 and 5 differ by 350 but lie 10 apart, hence alike in any bands.
  const int hueDistance = std::min(d, 360 - d);
  return hueDistance < 12 || (hueDistance < 30 && a.band == b.band);
}

double contrastRatio(std::string_view a, std::string_view b) {
  const double la = luminance(a), lb = luminance(b);
  // The order of a and b does not matter. The 0.05 avoids dividing by zero for black; black on
  // white gives 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace lomvar::report
