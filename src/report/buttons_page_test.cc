#include "report/buttons_page.h"

#include <gtest/gtest.h>

#include "report/calendar.h"
#include "support/support.h"

namespace lomvar::report {
namespace {

// The buttons of an event log's events on and before 2026-12-19 (ranked over the four weeks up
// to that day, or over range), with the filter.
std::vector<std::string> buttonsOf(const std::string& eventlog, const TagFilter& filter = {},
                                   std::optional<DateRange> range = std::nullopt) {
  testing::TempDir dir;
  testing::writeFile(dir.file("eventlog"), eventlog);
  RecentTags recent(range.value_or(recentDays(dayOf(testing::at("2026-12-19T12:00:00+01:00")))),
                    DayRule{}, filter);
  ReplayFacts facts;
  EXPECT_FALSE(replayFile(dir.file("eventlog"), recent, facts, {}));
  return recent.mostUsed();
}

TEST(ButtonsPageTest, TheMostUsedRecentTagsGetButtons) {
  const std::string log =
      "2026-11-21T09:00:00+01:00;old\r\n"    // a day before the four weeks
      "2026-11-22T09:00:00+01:00;email\r\n"  // their first day
      "2026-12-01T09:00:00+01:00;coding\r\n"
      "2026-12-01T10:00:00+01:00;(undo)\r\n"
      "2026-12-01T10:00:00+01:00;coding\r\n"
      "2026-12-02T09:00:00+01:00;\r\n"
      "2026-12-02T10:00:00+01:00;Nothing\r\n"
      "2026-12-03T09:00:00+01:00;caf\xe9\r\n"  // not UTF-8
      "2026-12-03T10:00:00+01:00;a\x01z\r\n"
      "2026-12-04T09:00:00+01:00;tea & <biscuits>\r\n"
      "2026-12-05T09:00:00+01:00;b-side\r\n"
      "2026-12-05T09:00:00+01:00;a-side\r\n"
      "2026-12-19T23:00:00+01:00;email\r\n"   // the last day
      "2026-12-20T09:00:00+01:00;later\r\n";  // after it
  // Most events first, then the latest use, then the name.
  EXPECT_EQ(buttonsOf(log),
            (std::vector<std::string>{"email", "coding", "a-side", "b-side", "tea & <biscuits>"}));
  EXPECT_EQ(buttonsOf(log, TagFilter({}, {"*-side", "email"})),
            (std::vector<std::string>{"coding", "tea & <biscuits>"}));
  DateRange all;
  all.all = true;
  EXPECT_EQ(buttonsOf(log, {}, all),
            (std::vector<std::string>{"email", "coding", "later", "a-side", "b-side",
                                      "tea & <biscuits>", "old"}));

  std::string many;
  for (int i = 0; i < 30; ++i)
    many +=
        "2026-12-10T09:00:" + std::to_string(10 + i) + "+01:00;t" + std::to_string(10 + i) + "\r\n";
  const std::vector<std::string> buttons = buttonsOf(many);
  ASSERT_EQ(buttons.size(), kButtonTags);
  EXPECT_EQ(buttons.front(), "t39");  // the latest first
}

// The part of the page between from and the next to.
std::string between(const std::string& page, const std::string& from, const std::string& to) {
  const std::size_t at = page.find(from);
  if (at == std::string::npos) return "(no " + from + ")";
  const std::size_t start = at + from.size();
  return page.substr(start, page.find(to, start) - start);
}

TEST(ButtonsPageTest, ThePageSendsToTheServiceAloneAndHoldsNoSecret) {
  const struct {
    std::string url;
    std::string service;  // what the page's script sends to
    std::string connect;  // the one address the page may reach
  } sends[] = {
      {"http://localhost:8080", "http://localhost:8080", "http://localhost:8080"},
      {"https://tracker.example.org/", "https://tracker.example.org",
       "https://tracker.example.org"},
      {"https://tracker.example.org:8443/lomvar//", "https://tracker.example.org:8443/lomvar",
       "https://tracker.example.org:8443"},
      {"http://[::1]:8080", "http://[::1]:8080", "http:"},  // no source expression names IPv6
  };
  for (const auto& c : sends) {
    SCOPED_TRACE(c.url);
    const ButtonsPage page = buttonsPage({"coding"}, c.url);
    ASSERT_TRUE(page.html) << page.refusal;
    EXPECT_EQ(between(*page.html, "const service = ", ";"), "\"" + c.service + "\"");
    EXPECT_EQ(between(*page.html, "connect-src ", ";"), c.connect);
    EXPECT_EQ(between(*page.html, "default-src ", ";"), "'none'");
  }

  const std::string notAnAddress =
      "\" is not the service's address like http://localhost:8080 or https://tracker.example.org";
  const struct {
    std::string url, refusal;
  } refused[] = {
      {"localhost:8080", "--url \"localhost:8080" + notAnAddress},
      {"ftp://host", "--url \"ftp://host" + notAnAddress},
      {"http://host/?x=1", "--url \"http://host/?x=1" + notAnAddress},
      {"https://me:secret@host",
       "--url \"https://me:secret@host\" holds a user name or password, which the page would "
       "show to whoever has it: give the address alone, and the password to the browser when it "
       "asks"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.url);
    const ButtonsPage page = buttonsPage({}, c.url);
    EXPECT_FALSE(page.html);
    EXPECT_EQ(page.refusal, c.refusal);
  }
}

TEST(ButtonsPageTest, TagsAreEscapedWhereverThePageHoldsThem) {
  const ButtonsPage page = buttonsPage({"</script><b x=\"1\">&'"}, "http://localhost:8080");
  ASSERT_TRUE(page.html);
  EXPECT_EQ(page.html->find("<b "), std::string::npos);
  EXPECT_EQ(between(*page.html, "data-tag=\"", "\""),
            "&lt;/script&gt;&lt;b x=&#34;1&#34;&gt;&amp;&#39;");
  const std::string button = between(*page.html, "<button class=\"tag\"", "</button>");
  EXPECT_EQ(button.substr(button.find("\">") + 2),
            "&lt;/script&gt;&lt;b x=&#34;1&#34;&gt;&amp;&#39;");
  // One script element, the page's own.
  EXPECT_EQ(page.html->find("</script>"), page.html->rfind("</script>"));
}

}  // namespace
}  // namespace lomvar::report
