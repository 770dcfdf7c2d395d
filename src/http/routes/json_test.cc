#include "http/routes/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace lomvar::http {
namespace {

TEST(AppendJsonStringTest, Escaping) {
  const struct {
    std::string in;
    std::string json;
  } cases[] = {
      {"", R"("")"},
      {"coding", R"("coding")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"/'", R"("/'")"},
      {"\n\r\t", R"("\n\r\t")"},
      {"\b\f", R"("\u0008\u000c")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x01\x1f", R"("\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"<b>&amp;", R"("\u003cb\u003e\u0026amp;")"},
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       R"("a\u2028b\u2029")"},
      {"\xe2\x80\xa7\xe2\x80\xaa", "\"\xe2\x80\xa7\xe2\x80\xaa\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      // Each byte that is not part of valid UTF-8 on its own.
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\xc3", R"("\ufffd")"},
      {"\xc3(", R"("\ufffd(")"},
      {"\xe2\x80", R"("\ufffd\ufffd")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"\x80\xc3\xa9", "\"\\ufffd\xc3\xa9\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string out = "x:";
    appendJsonString(out, c.in);
    EXPECT_EQ(out, "x:" + c.json);
  }
}

TEST(TagsJsonTest, Table) {
  EXPECT_EQ(tagsJson({}), "null");
  EXPECT_EQ(tagsJson({{"coding", {{"05.01.22", 1}}}}), R"(["coding"])");
  const StateTable table = {
      {"reading", {}}, {"Coding", {}}, {"", {}}, {"<b>x</b>", {}}, {"\xc3\xa4", {}}};
  EXPECT_EQ(tagsJson(table), R"(["","\u003cb\u003ex\u003c/b\u003e","Coding","reading","ä"])");
}

TEST(StateJsonTest, Table) {
  EXPECT_EQ(stateJson({}), "{}");
  EXPECT_EQ(stateJson({{"idle", {}}}), R"({"idle":{}})");

  // Keys in byte order at both levels: day first, so not in date order.
  const StateTable table = {
      {"coding", {{"02.01.22", 3600}, {"01.02.22", 1800}, {"31.12.21", 0}}},
      {"Break", {{"05.01.22", -5}}},
      {"a\"b", {{"05.01.22", 7}}},
  };
  EXPECT_EQ(stateJson(table), R"({"Break":{"05.01.22":-5},"a\"b":{"05.01.22":7},)"
                              R"("coding":{"01.02.22":1800,"02.01.22":3600,"31.12.21":0}})");
}

TEST(StateJsonTest, IntegersAtTheLimits) {
  const StateTable table = {{"t",
                             {{"01.01.22", std::numeric_limits<int64_t>::min()},
                              {"02.01.22", std::numeric_limits<int64_t>::max()},
                              {"03.01.22", -1},
                              {"04.01.22", 1000000}}}};
  EXPECT_EQ(stateJson(table),
            R"({"t":{"01.01.22":-9223372036854775808,"02.01.22":9223372036854775807,)"
            R"("03.01.22":-1,"04.01.22":1000000}})");
}

// A body stays allocated while a slow reader takes it, so it holds little more than its bytes:
// for a table of plain names with short totals (where a guess from the row counts runs high), and
// for names that are all escapes (where it runs low and the text grows).
TEST(ReportJsonTest, BodiesHoldLittleMoreThanTheirSize) {
  const auto table = [](const std::string& prefix, int64_t seconds) {
    StateTable t;
    for (int tag = 0; tag < 300; ++tag) {
      DayTotals& days = t[prefix + std::to_string(tag)];
      for (int day = 1; day <= 28; ++day) {
        for (int month = 1; month <= 12; ++month) {
          char key[9];
          std::snprintf(key, sizeof key, "%02d.%02d.22", day, month);
          days.emplace(key, seconds);
        }
      }
    }
    return t;
  };
  const StateTable plain = table("tag-", 7);
  const StateTable escaped = table(std::string(40, '<'), 123456789);
  for (const std::string& body :
       {stateJson(plain), stateJson(escaped), tagsJson(plain), tagsJson(escaped)}) {
    SCOPED_TRACE(body.substr(0, 60));
    EXPECT_LE(body.capacity(), body.size() + body.size() / 10);
  }
}

// The figures are taken when the snapshot is; what the table gets afterwards, new tags and days
// among them, does not show in its text.
TEST(StateJsonTest, ASnapshotKeepsTheFiguresItWasTakenWith) {
  StateTable table{{"b", {{"01.01.22", 5}}}, {"d", {{"02.01.22", -3}, {"03.01.22", 7}}}};
  const std::string before = stateJson(table);
  const StateSnapshot snapshot = snapshotOf(table);
  table["b"]["01.01.22"] = 99;
  table["a"]["01.01.22"] = 1;
  table["d"]["01.01.22"] = 2;
  for (int i = 0; i < 100; ++i) table["c" + std::to_string(i)]["04.01.22"] = i;
  EXPECT_EQ(snapshotJson(snapshot), before);
  EXPECT_EQ(before, R"({"b":{"01.01.22":5},"d":{"02.01.22":-3,"03.01.22":7}})");
}

}  // namespace
}  // namespace lomvar::http
