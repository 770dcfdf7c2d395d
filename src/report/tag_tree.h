// The rows of a report as a tree of tag levels (tag_levels.h): client:acme:web and client:beta
// give a row "client" with the sum of all its time, under it "acme" with its own sum and, under
// that, "web"; a tag that has time of its own and tags under it too (client:acme beside
// client:acme:web) shows its own time as one more row under its subtotal, "(acme itself)". A
// tag without a colon is a top level of its own. Pure; thread-safe.
#pragma once

#include <vector>

#include "report/sheet.h"

namespace lomvar::report {

// tags (rows of distinct tags, none of them "other", each with its cells and total) as a tree:
// each subtotal row before the rows it adds up, each level indented one more, siblings largest
// first (byTotal, equal totals by tag) or by tag in byte order. The tags' own rows are moved in
// unchanged but for their level and name.
std::vector<SheetRow> tagTree(std::vector<SheetRow> tags, bool byTotal);

}  // namespace lomvar::report
