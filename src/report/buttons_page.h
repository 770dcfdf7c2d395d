// The buttons command's page: one self-contained HTML file for a phone, with a large button for
// each recent tag (most used first), one to stop and a field for a new tag. A tap sends the event
// to the service's /event with the moment of the tap as its time, one tap after the other, and
// the page says whether it went out or failed. No request but those to the service: a Content
// Security Policy in the page allows nothing else. It holds the service's address and the tags,
// nothing secret (an address with a user name or password is refused). It works opened from a
// file and served by any web server: served from the service's own address (through a web server
// in front of it), the page reads the answer; from anywhere else the browser hands it no answer
// (the service sends no CORS header), only whether one came. Pure; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "report/crediting.h"
#include "report/file_source.h"
#include "report/range.h"
#include "report/tag_filter.h"

namespace lomvar::report {

// The most tag buttons a page has.
inline constexpr std::size_t kButtonTags = 24;
// How far back the tags are counted when no range is given: the last four weeks, today included.
inline constexpr int64_t kButtonDays = 28;
// Where the taps go when no --url is given.
inline constexpr const char* kDefaultServiceUrl = "http://localhost:8080";

// The range whose events rank the buttons when none is asked for: the kButtonDays up to today.
DateRange recentDays(Day today);

// Counts the events of each tag that start in the range on the day rule's days: the tags that get
// a button. The stop (the empty name), the undo event, the service's closing event "Nothing", tags
// that the filter leaves out and tags that a page cannot send back as they are (not valid UTF-8,
// or holding a control character) are not counted.
class RecentTags : public ReplaySink {
 public:
  RecentTags(const DateRange& range, const DayRule& rule, const TagFilter& filter);
  void interval(const Interval&) override {}
  void event(int64_t line, const Event& e) override;

  // The counted tags, most events first, then the latest use first, then by name; at most limit.
  std::vector<std::string> mostUsed(std::size_t limit = kButtonTags) const;

 private:
  struct Use {
    int64_t events = 0;
    int64_t last = 0;  // unix seconds of the latest event
  };
  DateRange range_;
  DayRule rule_;
  TagFilter filter_;
  std::map<std::string, Use> uses_;
};

// The page for tags (given most used first) sending to serviceUrl, an absolute http or https URL
// of the service (a path is a prefix before /event); the refusal text instead when the URL is of
// no use to a page.
struct ButtonsPage {
  std::optional<std::string> html;
  std::string refusal;
};
ButtonsPage buttonsPage(const std::vector<std::string>& tags, const std::string& serviceUrl);

}  // namespace lomvar::report
