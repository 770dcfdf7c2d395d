// Rates as written in [rates], the most specific one winning, and invoice amounts to the cent:
// rounded per interval, per day or per range, exact where binary floating point is not.
#include "report/invoice.h"

#include <gtest/gtest.h>

#include "support/support.h"

namespace lomvar::report {
namespace {

TEST(InvoiceTest, ARateIsAnAmountPerHourInCentsAndACurrency) {
  const struct {
    const char* text;
    int64_t cents;
    const char* currency;
  } cases[] = {{"95 EUR", 9500, "EUR"},
               {"95.5 EUR", 9550, "EUR"},
               {"0.01 CHF", 1, "CHF"},
               {"120.00 USD", 12000, "USD"}};
  for (const auto& c : cases) {
    const RateRead r = parseRate("x", c.text);
    ASSERT_TRUE(r.rate) << c.text << ": " << r.error;
    EXPECT_EQ(r.rate->centsPerHour, c.cents) << c.text;
    EXPECT_EQ(r.rate->currency, c.currency) << c.text;
  }
  for (const char* bad : {"95", "95.123 EUR", "95,50 EUR", "-5 EUR", "95 eur", "95 EURO", "EUR 95",
                          "95. EUR", ".5 EUR"}) {
    EXPECT_FALSE(parseRate("x", bad).rate) << bad;
  }
  EXPECT_EQ(parseRate("x", "95").error,
            "\"95\" is not an amount per hour and a currency like \"95.00 EUR\" (at most two "
            "decimals, a code of three capital letters)");
}

TEST(InvoiceTest, TheMostSpecificGlobWins) {
  const std::vector<Rate> rates{
      *parseRate("client:*", "80 EUR").rate, *parseRate("client:acme", "90 EUR").rate,
      *parseRate("client:acme:*", "95 EUR").rate, *parseRate("client:acme:support", "120 EUR").rate,
      *parseRate("client:a*", "85 EUR").rate};
  const struct {
    const char* tag;
    const char* glob;  // null: none
  } cases[] = {
      {"client:acme:support", "client:acme:support"},  // the tag itself
      {"client:acme:support:phone", "client:acme:support"},
      {"client:acme:web", "client:acme:*"},  // more characters that are no wildcard
      {"client:acme", "client:acme"},        // client:acme:* does not match it
      {"client:alpha", "client:a*"},
      {"client:beta", "client:*"},
      {"internal:mail", nullptr},
  };
  for (const auto& c : cases) {
    const Rate* r = rateFor(rates, c.tag);
    EXPECT_EQ(r == nullptr ? std::string("none") : r->glob,
              c.glob == nullptr ? std::string("none") : c.glob)
        << c.tag;
  }
}

TEST(InvoiceTest, AmountsAreExactToTheCentWithHalvesAwayFromZero) {
  const struct {
    int64_t seconds, centsPerHour, cents;
  } cases[] = {
      {3600, 9500, 9500},
      {900, 9500, 2375},  // a quarter hour
      {1, 9500, 3},       // 2.638... cents
      {18, 100, 1},       // exactly half a cent: away from zero
      {17, 100, 0},
      {-18, 100, -1},
      {360, 3333, 333},  // 333.3 cents
      {3600 * 100000, 12345, 1234500000},
      {INT64_C(1) << 40, 99999999, 30541989355024548},  // 2^40 s x 999,999.99 /h, no overflow
  };
  for (const auto& c : cases) {
    EXPECT_EQ(amountCents(c.seconds, c.centsPerHour), c.cents)
        << c.seconds << " at " << c.centsPerHour;
  }
  EXPECT_EQ(centsText(116375), "1163.75");
  EXPECT_EQ(centsText(5), "0.05");
  EXPECT_EQ(centsText(-50), "-0.50");
  // 0.1 + 0.2 hours at 10.00: 3.00 exactly (in doubles, 0.30000000000000004 hours).
  EXPECT_EQ(amountCents(360, 1000) + amountCents(720, 1000), 300);
}

Interval at(const char* tag, const char* start, const char* end) {
  Interval i;
  i.tag = tag;
  i.start = testing::at(start);
  i.end = testing::at(end);
  i.seconds = i.end.unixSeconds - i.start.unixSeconds;
  return i;
}

// Three intervals of acme:web in the range, 10, 10 and 50 minutes, two on one day and one the
// next, rounded up to 15m: each interval 15m + 15m + 1h, each day's total 30m + 1h, the range's
// total (1h10m) 1h15m. The interval before the range is not billed.
TEST(InvoiceTest, TheContractRoundsEachIntervalEachDayOrTheRange) {
  const std::vector<Rate> rates{*parseRate("acme:*", "90.00 EUR").rate};
  const struct {
    RoundPer per;
    int64_t billed;
  } cases[] = {
      {RoundPer::interval, 900 + 900 + 3600},
      {RoundPer::day, 1800 + 3600},
      {RoundPer::range, 4500},
  };
  for (const auto& c : cases) {
    InvoiceSetup setup{&rates,
                       {Rounding(900, RoundMode::up), c.per, 0},
                       {*parseIsoDate("2026-12-01"), *parseIsoDate("2026-12-31"), false, ""},
                       {},
                       {}};
    InvoiceSink sink(setup);
    sink.interval(at("acme:web", "2026-12-14T09:00:00+01:00", "2026-12-14T09:10:00+01:00"));
    sink.interval(at("acme:web", "2026-12-14T11:00:00+01:00", "2026-12-14T11:10:00+01:00"));
    sink.interval(at("acme:web", "2026-12-15T09:00:00+01:00", "2026-12-15T09:50:00+01:00"));
    sink.interval(at("lunch", "2026-12-15T12:00:00+01:00", "2026-12-15T12:30:00+01:00"));
    sink.interval(at("acme:web", "2026-11-30T09:00:00+01:00", "2026-11-30T10:00:00+01:00"));
    const auto lines = sink.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].tag, "acme:web");
    EXPECT_EQ(lines[0].seconds, 4200);
    const int64_t billed = c.billed;
    EXPECT_EQ(lines[0].billed, billed);
    EXPECT_EQ(lines[0].cents, billed * 9000 / 3600);
    EXPECT_EQ(lines[1].tag, "lunch");
    EXPECT_EQ(lines[1].rate, nullptr);
    EXPECT_EQ(invoiceTotals(lines).size(), 1u);
    EXPECT_EQ(invoiceTotals(lines)[0].cents, billed * 9000 / 3600);
  }
}

// At depth 1 the tags under acme with different rates make a line each.
TEST(InvoiceTest, ACutTagWithTwoRatesMakesTwoLines) {
  const std::vector<Rate> rates{*parseRate("acme:*", "90.00 EUR").rate,
                                *parseRate("acme:support", "120.00 EUR").rate,
                                *parseRate("beta", "100 CHF").rate};
  InvoiceSink sink({&rates, {Rounding(), RoundPer::interval, 1}, {0, 0, true, "all"}, {}, {}});
  sink.interval(at("acme:web", "2026-12-14T09:00:00+01:00", "2026-12-14T10:00:00+01:00"));
  sink.interval(at("acme:api", "2026-12-14T10:00:00+01:00", "2026-12-14T10:30:00+01:00"));
  sink.interval(at("acme:support", "2026-12-14T10:30:00+01:00", "2026-12-14T10:31:01+01:00"));
  sink.interval(at("beta:x", "2026-12-14T11:00:00+01:00", "2026-12-14T11:20:00+01:00"));
  const auto lines = sink.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].tag, "acme");
  EXPECT_EQ(lines[0].rate->glob, "acme:*");
  EXPECT_EQ(lines[0].billed, 5400);
  EXPECT_EQ(lines[0].cents, 13500);
  EXPECT_EQ(lines[1].tag, "acme");
  EXPECT_EQ(lines[1].rate->glob, "acme:support");
  EXPECT_EQ(lines[1].cents, 203);  // 61 s at 120.00: 203.33 cents
  EXPECT_EQ(lines[2].tag, "beta");
  EXPECT_EQ(lines[2].cents, 3333);  // 20 minutes at 100.00: 33.333...
  const auto totals = invoiceTotals(lines);
  ASSERT_EQ(totals.size(), 2u);
  EXPECT_EQ(totals[0].currency, "CHF");
  EXPECT_EQ(totals[0].cents, 3333);
  EXPECT_EQ(totals[1].currency, "EUR");
  EXPECT_EQ(totals[1].cents, 13703);
}

}  // namespace
}  // namespace lomvar::report
