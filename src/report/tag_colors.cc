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

// The palette: twelve colours, each in a shade for the light page and a lighter one of the same
// hue for the dark page, chosen by a search for the largest smallest distance between any two
// within the contrast bounds. Any two lie 17.9 apart or more by CIEDE2000 in the light scheme,
// 18.2 in the dark one, and as far from the grey of "other" (tag_colors_test.cc).
const std::array<TagColor, kPaletteSize> kPalette{{
    {"#cc5768", "#ffaab1", 0},
    {"#a9512c", "#f65f06", 1},
    {"#b87703", "#ea9901", 2},
    {"#747121", "#c7c00b", 3},
    {"#4f9549", "#19b20c", 4},
    {"#2b7866", "#0ad4af", 5},
    {"#056a80", "#4594aa", 6},
    {"#069bc0", "#70dbfe", 7},
    {"#0051ad", "#2f88fe", 8},
    {"#9159f4", "#9177d1", 9},
    {"#ae72a7", "#ed98e5", 10},
    {"#a8036f", "#c25f92", 11},
}};

// FNV-1a over the bytes from seed, then a finaliser that spreads nearby inputs ("tag-1",
// "tag-2") apart.
uint32_t tagHash(std::string_view tag, uint32_t seed = 2166136261u) {
  uint32_t h = seed;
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

// The linear sRGB channels of "#rrggbb"; black for anything else.
Rgb linearRgb(std::string_view color) {
  if (color.size() != 7 || color[0] != '#') return {0, 0, 0};
  auto channel = [&](std::size_t at) {
    const std::string part(color.substr(at, 2));
    return decodeGamma(static_cast<double>(std::strtol(part.c_str(), nullptr, 16)) / 255);
  };
  return {channel(1), channel(3), channel(5)};
}

double luminance(std::string_view color) {
  const Rgb c = linearRgb(color);
  return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
}

Lab labOf(std::string_view color) {
  const auto [r, g, b] = linearRgb(color);
  auto f = [](double t) {
    return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
  };
  const double fx = f((0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047);
  const double fy = f(0.2126729 * r + 0.7151522 * g + 0.0721750 * b);
  const double fz = f((0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double radians(double degrees) { return degrees * kPi / 180; }

// The hue angle of (a, b) in degrees, 0 to 360.
double hueAngle(double a, double b) {
  if (a == 0 && b == 0) return 0;
  const double h = std::atan2(b, a) * 180 / kPi;
  return h < 0 ? h + 360 : h;
}

}  // namespace

// With the weights kL = kC = kH = 1.
double ciede2000(const Lab& x, const Lab& y) {
  const double pow25to7 = 6103515625.0;
  const double meanC = (std::hypot(x.a, x.b) + std::hypot(y.a, y.b)) / 2;
  const double g = 0.5 * (1 - std::sqrt(std::pow(meanC, 7) / (std::pow(meanC, 7) + pow25to7)));
  const double a1 = (1 + g) * x.a, a2 = (1 + g) * y.a;
  const double c1 = std::hypot(a1, x.b), c2 = std::hypot(a2, y.b);
  const double h1 = hueAngle(a1, x.b), h2 = hueAngle(a2, y.b);
  const double dL = y.l - x.l, dC = c2 - c1;
  double dh = 0;
  if (c1 * c2 != 0) {
    dh = h2 - h1;
    if (dh > 180) dh -= 360;
    if (dh < -180) dh += 360;
  }
  const double dH = 2 * std::sqrt(c1 * c2) * std::sin(radians(dh / 2));
  const double meanL = (x.l + y.l) / 2, meanCp = (c1 + c2) / 2;
  double meanH = h1 + h2;
  if (c1 * c2 != 0) {
    meanH = std::abs(h1 - h2) <= 180 ? (h1 + h2) / 2
            : h1 + h2 < 360          ? (h1 + h2 + 360) / 2
                                     : (h1 + h2 - 360) / 2;
  }
  const double t = 1 - 0.17 * std::cos(radians(meanH - 30)) + 0.24 * std::cos(radians(2 * meanH)) +
                   0.32 * std::cos(radians(3 * meanH + 6)) -
                   0.20 * std::cos(radians(4 * meanH - 63));
  const double dTheta = 30 * std::exp(-std::pow((meanH - 275) / 25, 2));
  const double rC = 2 * std::sqrt(std::pow(meanCp, 7) / (std::pow(meanCp, 7) + pow25to7));
  const double sL = 1 + 0.015 * std::pow(meanL - 50, 2) / std::sqrt(20 + std::pow(meanL - 50, 2));
  const double sC = 1 + 0.045 * meanCp, sH = 1 + 0.015 * meanCp * t;
  const double rT = -std::sin(radians(2 * dTheta)) * rC;
  return std::sqrt(std::pow(dL / sL, 2) + std::pow(dC / sC, 2) + std::pow(dH / sH, 2) +
                   rT * (dC / sC) * (dH / sH));
}

const std::array<TagColor, kPaletteSize>& palette() { return kPalette; }

TagColor tagColor(std::string_view tag) {
  const uint32_t h = tagHash(tag);
  const int hue = static_cast<int>(h % 360);
  const int band = static_cast<int>((h / 360) % 3);
  return {contrastingShade(kLightBands[band], hue, kLightBackground, -0.02),
          contrastingShade(kDarkBands[band], hue, kDarkBackground, 0.02), -1};
}

std::vector<TagColor> pageColors(const std::vector<std::string_view>& largestFirst) {
  std::vector<TagColor> out;
  out.reserve(largestFirst.size());
  std::array<bool, kPaletteSize> taken{};
  for (std::string_view tag : largestFirst) {
    if (out.size() >= kPaletteSize) {
      out.push_back(tagColor(tag));
      continue;
    }
    // The tag's preference for each colour: a hash of the tag seeded with the colour's place
    // (rendezvous hashing), so that one tag's choice does not depend on which others exist.
    std::size_t best = kPaletteSize;
    uint32_t bestScore = 0;
    for (std::size_t k = 0; k < kPaletteSize; ++k) {
      if (taken[k]) continue;
      const uint32_t score = tagHash(tag, 2166136261u ^ static_cast<uint32_t>(k * 0x9e3779b9u));
      if (best == kPaletteSize || score > bestScore) best = k, bestScore = score;
    }
    taken[best] = true;
    out.push_back(kPalette[best]);
  }
  return out;
}

bool alike(const TagColor& a, const TagColor& b) {
  return colorDistance(a.light, b.light) < kAlikeDistance ||
         colorDistance(a.dark, b.dark) < kAlikeDistance;
}

double colorDistance(std::string_view a, std::string_view b) {
  return ciede2000(labOf(a), labOf(b));
}

double contrastRatio(std::string_view a, std::string_view b) {
  const double la = luminance(a), lb = luminance(b);
  // The order of a and b does not matter. The 0.05 avoids dividing by zero for black; black on
  // white gives 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace lomvar::report
