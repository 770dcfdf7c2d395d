/*
 * Collects replayed intervals into invoice lines and prices them at the end. Each interval is
 * credited to days, days outside the range are dropped, and the tag is resolved to a line index
 * that is remembered per tag. Rounding per interval happens while collecting; rounding per day or
 * over the range waits for lines(), which works on a copy, so the collected state stays as it was.
 * invoiceTotals then adds up the priced lines by currency.
 */
#include "report/invoice.h"

#include <algorithm>
#include <map>

#include "report/tag_levels.h"

namespace lomvar::report {
namespace {

// Line in the upper bits, day in the lower 40; lines() gets the line back with key >> 40. The mask
// keeps the sign bits of a negative day out of the line's part. The line must not be -1, which
// interval() rules out first.
uint64_t dayKeyOf(int line, Day day) {
  return static_cast<uint64_t>(line) << 40 |
         (static_cast<uint64_t>(day) & ((uint64_t{1} << 40) - 1));
}

}  // namespace

InvoiceSink::InvoiceSink(InvoiceSetup setup) : setup_(std::move(setup)) {}

// Filtered tags are indexed too, as -1, so the filter and the rate search run once per distinct
// tag. lastTag_ is an owned copy because the interval's tag lives only for the call.
int InvoiceSink::lineOf(std::string_view tag) {
  if (!lastTag_.empty() && tag == lastTag_) return lastLine_;
  int line = -1;
  if (const auto it = index_.find(std::string(tag)); it != index_.end()) {
    line = it->second;
  } else {
    if (setup_.filter.admits(tag)) {
      const std::string cut(tagAtDepth(tag, setup_.rules.depth));
      const Rate* rate = rateFor(*setup_.rates, tag);
      const auto same = std::find_if(lines_.begin(), lines_.end(), [&](const InvoiceLine& l) {
        return l.tag == cut && l.rate == rate;
      });
      // Taken before push_back, which may invalidate the iterator: when nothing matched, end minus
      // begin is the index the new line is about to get.
      line = static_cast<int>(same - lines_.begin());
      if (same == lines_.end()) lines_.push_back({cut, rate, 0, 0, 0});
    }
    index_.emplace(std::string(tag), line);
  }
  lastTag_ = tag;
  lastLine_ = line;
  return line;
}

void InvoiceSink::interval(const Interval& interval) {
  creditInterval(interval, setup_.rule, [&](Day day, int64_t seconds) {
    if (!setup_.range.holds(day)) return;
    const int line = lineOf(interval.tag);
    if (line < 0) return;
    InvoiceLine& l = lines_[static_cast<std::size_t>(line)];
    l.seconds += seconds;
    switch (setup_.rules.per) {
      case RoundPer::interval:
        l.billed += setup_.rules.rounding.apply(seconds);
        break;
      case RoundPer::day:
        days_[dayKeyOf(line, day)] += seconds;
        break;
      case RoundPer::range:
        break;
    }
  });
}

std::vector<InvoiceLine> InvoiceSink::lines() const {
  std::vector<InvoiceLine> out = lines_;
  const Rounding& rounding = setup_.rules.rounding;
  if (setup_.rules.per == RoundPer::day) {
    for (InvoiceLine& l : out) l.billed = 0;
    // Rounds each day before adding: with a 15m step upward, two days of 50 minutes bill 60 + 60 =
    // 120 minutes, where rounding the sum of 100 would give 105.
    for (const auto& [key, seconds] : days_) out[key >> 40].billed += rounding.apply(seconds);
  } else if (setup_.rules.per == RoundPer::range) {
    for (InvoiceLine& l : out) l.billed = rounding.apply(l.seconds);
  }
  for (InvoiceLine& l : out)
    l.cents = l.rate != nullptr ? amountCents(l.billed, l.rate->centsPerHour) : 0;
  std::stable_sort(out.begin(), out.end(), [](const InvoiceLine& a, const InvoiceLine& b) {
    if ((a.rate == nullptr) != (b.rate == nullptr)) return b.rate == nullptr;
    if (a.tag != b.tag) return a.tag < b.tag;
    // Here both rates are null or neither is; the check keeps the comparisons below from
    // dereferencing null.
    if (a.rate == nullptr || b.rate == nullptr) return false;
    if (a.rate->currency != b.rate->currency) return a.rate->currency < b.rate->currency;
    return a.rate->glob < b.rate->glob;
  });
  return out;
}

std::vector<InvoiceTotal> invoiceTotals(const std::vector<InvoiceLine>& lines) {
  std::map<std::string, int64_t> sums;
  // Adds cents already rounded per line, so a total equals the sum of the amounts shown. A
  // currency without a billed line gets no entry.
  for (const InvoiceLine& l : lines) {
    if (l.rate != nullptr) sums[l.rate->currency] += l.cents;
  }
  std::vector<InvoiceTotal> out;
  for (const auto& [currency, cents] : sums) out.push_back({currency, cents});
  return out;
}

}  // namespace lomvar::report
