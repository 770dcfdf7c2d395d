// Reading a service's /state body: equal keys add up, and every shape that is not the state
// table is refused with its reason.
#include "report/service_source.h"

#include <gtest/gtest.h>

namespace lomvar::report {
namespace {

// One tag arrives under two equal keys, and a day repeats inside the second: 3600 + 1800 - 600 =
// 4800, so repeats add up at both levels and negative seconds count.
TEST(ServiceSourceTest, EqualKeysAddUpAndAreNamed) {
  StateTable table;
  std::vector<std::string> repeated;
  ASSERT_EQ(parseStateJson(R"({"caf\ufffd":{"19.12.26":3600,"20.12.26":1},"tea":{"19.12.26":5},)"
                           R"("caf\ufffd":{"19.12.26":1800,"19.12.26":-600}})",
                           table, &repeated),
            std::nullopt);
  EXPECT_EQ(table, (StateTable{{"caf\xEF\xBF\xBD", {{"19.12.26", 4800}, {"20.12.26", 1}}},
                               {"tea", {{"19.12.26", 5}}}}));
  // Although both the tag and a day within it repeat, the tag is named once.
  EXPECT_EQ(repeated, std::vector<std::string>{"caf\xEF\xBF\xBD"});
  // A null body counts as a table without tags, and the entries left in table by the parse above
  // must be gone afterwards.
  ASSERT_EQ(parseStateJson("null", table), std::nullopt);
  EXPECT_TRUE(table.empty());
}

TEST(ServiceSourceTest, AnythingButTheStateTableIsRefused) {
  // 18446744073709551615 is 2^64 - 1, valid JSON but too large for a signed 64-bit count, so it
  // must be refused rather than wrap to -1.
  const struct {
    const char* body;
    const char* error;
  } cases[] = {
      {"[]", "not an object of tags"},
      {R"({"a":1})", "tag \"a\" does not hold an object of days"},
      {R"({"a":{"19.12.26":1.5}})", "tag \"a\", day \"19.12.26\": not a whole number of seconds"},
      {R"({"a":{"19.12.26":"1"}})", "tag \"a\", day \"19.12.26\": not a whole number of seconds"},
      {R"({"a":{"19.12.26":18446744073709551615}})",
       "tag \"a\", day \"19.12.26\": not a whole number of seconds"},
      {R"({"a":{"2026-12-19":1}})", "\"2026-12-19\" is not a day key like 19.12.26"},
      {R"({"a":{"19.12.26":{}}})", "tag \"a\", day \"19.12.26\": not a whole number of seconds"},
  };
  for (const auto& c : cases) {
    StateTable table;
    EXPECT_EQ(parseStateJson(c.body, table), std::optional<std::string>(c.error)) << c.body;
  }
  StateTable table;
  const auto broken = parseStateJson(R"({"a":)", table);
  ASSERT_TRUE(broken);
  // Only the prefix is compared, so the test does not depend on the wording of the reason after
  // it.
  EXPECT_EQ(broken->rfind("not JSON: ", 0), 0u) << *broken;
}

}  // namespace
}  // namespace lomvar::report
