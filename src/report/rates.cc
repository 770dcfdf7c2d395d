/*
 * Reads hourly rates from their configured text, picks the one that applies to a tag, and computes
 * and prints amounts. parseRate yields the Rate values that rateFor chooses among; the chosen
 * centsPerHour is what amountCents takes, and centsText writes the result. Money stays in whole
 * cents throughout, so the only rounding is the one in amountCents.
 */
#include "report/rates.h"

#include <algorithm>
#include <charconv>

#include "report/tag_levels.h"

namespace lomvar::report {
namespace {

// The characters of glob that are no wildcard: the more, the more specific.
std::size_t literals(std::string_view glob) {
  // "client:acme:*" counts 12 and "client:acme:support" 19, so the second wins where both match.
  std::size_t n = 0;
  for (char c : glob) n += c != '*' && c != '?' && c != '[' && c != ']';
  return n;
}

// "95", "95.5" or "95.50" in cents; nothing for anything else.
std::optional<int64_t> parseCents(std::string_view text) {
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view part = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  // Refuses ".5" (no whole part), "95." (a dot with nothing after it) and "95.005" (too many
  // decimals).
  if (whole.empty() || part.size() > 2 || (dot != std::string_view::npos && part.empty())) {
    return std::nullopt;
  }
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int64_t units = 0;
  // from_chars stops at the first character it cannot use, so the end pointer must be checked to
  // refuse "95x". The upper bound keeps units * 100 well within int64_t.
  const auto r = std::from_chars(whole.data(), whole.data() + whole.size(), units);
  if (r.ec != std::errc{} || r.ptr != whole.data() + whole.size() || units < 0 ||
      units > int64_t{1} << 40) {
    return std::nullopt;
  }
  int64_t cents = 0;
  // A missing decimal counts as 0: "95.5" gives 5, then 50, and so 9550 cents.
  for (std::size_t i = 0; i < 2; ++i) cents = cents * 10 + (i < part.size() ? part[i] - '0' : 0);
  return units * 100 + cents;
}

}  // namespace

RateRead parseRate(std::string glob, std::string text) {
  const std::string_view t = text;
  const std::size_t blank = t.find(' ');
  const auto cents = parseCents(t.substr(0, blank));
  const std::string_view currency =
      blank == std::string_view::npos ? std::string_view{} : t.substr(blank + 1);
  const bool code =
      currency.size() == 3 &&
      std::all_of(currency.begin(), currency.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  if (!cents || !code) {
    return {std::nullopt, "\"" + text +
                              "\" is not an amount per hour and a currency like \"95.00 EUR\" "
                              "(at most two decimals, a code of three capital letters)"};
  }
  // text is copied, not moved, because currency is a view into it and is read after it.
  return {Rate{std::move(glob), text, *cents, std::string(currency)}, ""};
}

// The result points into rates, so it is good only while that vector lives unchanged.
const Rate* rateFor(const std::vector<Rate>& rates, std::string_view tag) {
  const Rate* best = nullptr;
  std::size_t bestLevels = 0, bestLiterals = 0;
  for (const Rate& r : rates) {
    const std::size_t levels = globMatchLevels(r.glob, tag);
    if (levels == 0) continue;
    const std::size_t n = literals(r.glob);
    // Strict comparisons leave a full tie with the rate written first.
    if (best == nullptr || n > bestLiterals || (n == bestLiterals && levels > bestLevels)) {
      best = &r;
      bestLevels = levels;
      bestLiterals = n;
    }
  }
  return best;
}

int64_t amountCents(int64_t seconds, int64_t centsPerHour) {
  // The product is taken in 128 bits so that it cannot overflow. Division truncates towards zero,
  // hence the rounding on the magnitude: 18 seconds at 100 cents make 1800, plus 1800, over 3600:
  // 1 cent, and -18 seconds make -1.
  const __int128 product = static_cast<__int128>(seconds) * centsPerHour;
  const __int128 magnitude = product < 0 ? -product : product;
  const __int128 cents = (magnitude + 1800) / 3600;  // halves away from zero
  return static_cast<int64_t>(product < 0 ? -cents : cents);
}

std::string centsText(int64_t cents) {
  // Negating as unsigned also works for the smallest int64_t. The sign is written apart because
  // -50 / 100 is 0 and would lose it.
  const uint64_t magnitude = cents < 0 ? 0 - static_cast<uint64_t>(cents) : cents;
  std::string out = cents < 0 ? "-" : "";
  out += std::to_string(magnitude / 100);
  out += '.';
  out += static_cast<char>('0' + magnitude % 100 / 10);
  out += static_cast<char>('0' + magnitude % 10);
  return out;
}

}  // namespace lomvar::report
