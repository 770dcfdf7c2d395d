// Rates: what an hour of the tags that a glob matches is billed at, as the configuration file's
// [rates] says ("client:acme:*" = "95.00 EUR"): an amount per hour, to the cent, and a currency.
// A tag gets the rate of the most specific glob that matches it or a tag above it: the one with
// the most characters that are no wildcard (client:acme:support over client:acme:* for
// client:acme:support:phone), then the one that matches the most levels (tag_levels.h), then the
// one written first. Amounts are whole cents, never binary floating point.
// Pure; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lomvar::report {

struct Rate {
  std::string glob;
  std::string text;      // as written: "95.00 EUR"
  int64_t centsPerHour;  // 9500
  std::string currency;  // "EUR"
};

// The rate that text gives glob ("95 EUR", "95.5 EUR", "95.00 EUR": an amount of at most two
// decimals and a currency of three capital letters); the complaint instead.
struct RateRead {
  std::optional<Rate> rate;
  std::string error;
};
RateRead parseRate(std::string glob, std::string text);

// The rate of tag: the most specific of rates that matches it; null when none does.
const Rate* rateFor(const std::vector<Rate>& rates, std::string_view tag);

// seconds at centsPerHour, in cents, halves away from zero.
int64_t amountCents(int64_t seconds, int64_t centsPerHour);

// cents as a decimal amount: "1163.75", "-0.50".
std::string centsText(int64_t cents);

}  // namespace lomvar::report
