// An invoice over a range: a line for each tag (at the chosen depth) and rate (rates.h), with its
// time as credited, its time as the contract rounds it (each interval, each line's total of a
// day, or its total over the range, to the step of --round) and its amount at the rate; the
// tags that no rate matches are listed apart, not billed. A tag's rate is the one for the tag as
// credited, so that the tags under one line at a depth that have different rates make a line
// each. Amounts are whole cents (rates.h). Not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "report/crediting.h"
#include "report/file_source.h"
#include "report/options.h"
#include "report/range.h"
#include "report/rounding.h"
#include "report/tag_filter.h"

namespace lomvar::report {

struct InvoiceRules {
  Rounding rounding;  // inactive: billed as credited
  RoundPer per = RoundPer::interval;
  std::size_t depth = 0;
};

struct InvoiceLine {
  std::string tag;             // at the depth
  const Rate* rate = nullptr;  // null: no rate matches, not billed
  int64_t seconds = 0;         // as credited
  int64_t billed = 0;          // as the rules round them
  int64_t cents = 0;           // billed at the rate
};

struct InvoiceTotal {
  std::string currency;
  int64_t cents = 0;
};

struct InvoiceSetup {
  const std::vector<Rate>* rates = nullptr;
  InvoiceRules rules;
  DateRange range;
  DayRule rule;
  TagFilter filter;
};

class InvoiceSink : public ReplaySink {
 public:
  explicit InvoiceSink(InvoiceSetup setup);

  // Credits the interval's days in the range to its line.
  void interval(const Interval& interval) override;

  // The lines, billed ones by tag and then currency, then the ones without a rate by tag.
  std::vector<InvoiceLine> lines() const;

 private:
  int lineOf(std::string_view tag);  // -1: filtered out

  InvoiceSetup setup_;
  std::vector<InvoiceLine> lines_;
  std::unordered_map<std::string, int> index_;  // each tag as credited to its line
  std::string lastTag_;
  int lastLine_ = -1;
  // Each line's seconds per day, for rounding per day: line << 40 | day from 1970 on.
  std::unordered_map<uint64_t, int64_t> days_;
};

// Each currency's total: the sum of its lines, by currency code.
std::vector<InvoiceTotal> invoiceTotals(const std::vector<InvoiceLine>& lines);

}  // namespace lomvar::report
