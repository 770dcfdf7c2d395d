/*
 * Runs tables of inputs through the form parser, the component decoder and the media-type parser,
 * and compares the results and the exact error texts. In the pair and media-type tables the error
 * column also gives the expected return value: an empty text means success. Each row starts from
 * fresh output objects, so no row can lean on what an earlier one left. Lookup by name is checked
 * on forms that the parser has filled.
 */
#include "http/routes/form.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace lomvar::http {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(ParseUrlEncodedTest, Table) {
  // The pairs column is filled in for failing rows too, because a refused text still gives its
  // good pairs: "a=%zz&b=2" must return false and yet leave b = 2 readable. Splitting comes before
  // decoding, so "a%3Db=c%26d" is one pair, a=b with the value c&d.
  const struct {
    std::string text;
    Pairs pairs;
    std::string error;  // empty when the text parses
  } cases[] = {
      {"", {}, ""},
      {"name=coding&time=2022-01-05T10:00:00Z",
       {{"name", "coding"}, {"time", "2022-01-05T10:00:00Z"}},
       ""},
      {"a=1&a=2", {{"a", "1"}, {"a", "2"}}, ""},
      {"a", {{"a", ""}}, ""},
      {"a=", {{"a", ""}}, ""},
      {"=x", {{"", "x"}}, ""},
      {"=", {{"", ""}}, ""},
      {"a=b=c", {{"a", "b=c"}}, ""},
      {"&&a=1&", {{"a", "1"}}, ""},
      // "+" is a blank, %2B a plus sign.
      {"a=x+y&b=x%2By&c=%2b", {{"a", "x y"}, {"b", "x+y"}, {"c", "+"}}, ""},
      {"time=2022-01-05T10:00:00+01:00", {{"time", "2022-01-05T10:00:00 01:00"}}, ""},
      {"a%3Db=c%26d", {{"a=b", "c&d"}}, ""},
      {"n+m%20o=1", {{"n m o", "1"}}, ""},
      {"a=%e9", {{"a", "\xe9"}}, ""},
      {"a=%E9%c3%A9%00", {{"a", std::string("\xe9\xc3\xa9\0", 4)}}, ""},
      {"a=caf\xc3\xa9", {{"a", "caf\xc3\xa9"}}, ""},
      // A ";" spoils its pair; the other pairs are kept.
      {"a=1;b=2", {}, "invalid semicolon separator in query"},
      {"a=1;b=2&c=3", {{"c", "3"}}, "invalid semicolon separator in query"},
      {"c=3&;", {{"c", "3"}}, "invalid semicolon separator in query"},
      // Malformed escapes, in names and values.
      {"a=%zz&b=2", {{"b", "2"}}, "invalid URL escape \"%zz\""},
      {"a=%", {}, "invalid URL escape \"%\""},
      {"a=%a", {}, "invalid URL escape \"%a\""},
      {"a=%a&b=1", {{"b", "1"}}, "invalid URL escape \"%a\""},
      {"%a=1", {}, "invalid URL escape \"%a\""},
      {"a=x%4g1", {}, "invalid URL escape \"%4g\""},
      {"a=%\xff"
       "1",
       {},
       "invalid URL escape \"%\\xff1\""},
      {"a=%\xc3\xa9", {}, "invalid URL escape \"%\xc3\xa9\""},
      // The first escape error counts; a ";" error replaces any earlier error.
      {"a=%zz&b=%yy", {}, "invalid URL escape \"%zz\""},
      {"a=%zz&b;c&d=%yy&e=5", {{"e", "5"}}, "invalid semicolon separator in query"},
      {"b;c&a=%zz", {}, "invalid semicolon separator in query"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FormValues form;
    std::string error;
    EXPECT_EQ(parseUrlEncoded(c.text, form, error), c.error.empty());
    // The form is asked even after a failure. For "a=1;b=2&c=3" the whole piece "a=1;b=2" is left
    // out, not just the part after the semicolon, and c = 3 remains.
    EXPECT_EQ(form.pairs(), c.pairs);
    EXPECT_EQ(error, c.error);
  }
}

// The request's form: the body's pairs are read first, then the query's, into one FormValues.
TEST(ParseUrlEncodedTest, BodyThenQuery) {
  FormValues form;
  // A value no parse would give, so that a write on success would show, even one that only cleared
  // the text.
  std::string bodyError = "untouched";
  ASSERT_TRUE(parseUrlEncoded("name=body&x=1", form, bodyError));
  EXPECT_EQ(bodyError, "untouched");  // success leaves the error alone
  std::string queryError;
  ASSERT_TRUE(parseUrlEncoded("name=query&time=t", form, queryError));
  // The parentheses around the list keep the macro from taking its commas as argument separators.
  // Both name pairs are still there: a later text adds to the form and replaces nothing.
  EXPECT_EQ(form.pairs(), (Pairs{{"name", "body"}, {"x", "1"}, {"name", "query"}, {"time", "t"}}));
  // Adding the body first is what makes its name win, as the earliest match across the texts is
  // taken.
  EXPECT_EQ(form.first("name"), "body");
  EXPECT_EQ(form.first("time"), "t");

  // Each text reports its own error, so the caller can put the body's first.
  FormValues bad;
  bodyError.clear();
  queryError.clear();
  EXPECT_FALSE(parseUrlEncoded("a=%zz", bad, bodyError));
  // The semicolon error outranks an escape error only within one text. Here the escape error came
  // from another call with its own string, so it stays as it was.
  EXPECT_FALSE(parseUrlEncoded("b;c", bad, queryError));
  EXPECT_EQ(bodyError, "invalid URL escape \"%zz\"");
  EXPECT_EQ(queryError, "invalid semicolon separator in query");
}

TEST(FormValuesTest, First) {
  FormValues form;
  // A form with no texts answers with the empty text, the same as for "time=" below, so a caller
  // of first() can't tell an absent field from an empty one.
  EXPECT_EQ(form.first("name"), "");
  std::string error;
  ASSERT_TRUE(parseUrlEncoded("name=a&=empty&name=b&Name=c&time=", form, error));
  EXPECT_EQ(form.first("name"), "a");
  EXPECT_EQ(form.first("Name"), "c");
  EXPECT_EQ(form.first(""), "empty");
  EXPECT_EQ(form.first("time"), "");
  EXPECT_EQ(form.first("nam"), "");
}

// A name is matched as it decodes; the pairs that do not count are passed over.
TEST(FormValuesTest, FirstMatchesTheDecodedName) {
  // A comparison with the raw text would miss "%6eame=1" when asked for name and wrongly return 2.
  // In "a%3Db=1&a=b=2" the second pair is a with the value b=2, so a=b finds only the first.
  const struct {
    const char* text;
    const char* name;
    const char* value;
  } cases[] = {
      {"a%3Db=1&a=b=2", "a=b", "1"},      {"n+m%20o=x+y", "n m o", "x y"},
      {"%6eame=1&name=2", "name", "1"},   {"name=%zz&name=ok", "name", "ok"},
      {"name;x=1&name=ok", "name;x", ""}, {"name;x=1&name=ok", "name", "ok"},
      {"nam%65=v", "name", "v"},          {"name%zz=1&name=2", "name", "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FormValues form;
    // Four of the eight texts hold a bad pair and make the parse fail. The result is dropped
    // because the lookup has to work either way.
    std::string error;
    (void)parseUrlEncoded(c.text, form, error);
    EXPECT_EQ(form.first(c.name), c.value);
  }
}

TEST(QueryUnescapeTest, Table) {
  const struct {
    std::string in;
    bool ok;
    std::string out;  // the decoded text, or the error
  } cases[] = {
      {"", true, ""},
      {"plain", true, "plain"},
      {"a+b++", true, "a b  "},
      {"%2B%2b", true, "++"},
      {"%41%42c", true, "ABc"},
      {"%ff%FE", true, "\xff\xfe"},
      {"100%", false, "invalid URL escape \"%\""},
      {"%G0", false, "invalid URL escape \"%G0\""},
      {"%0", false, "invalid URL escape \"%0\""},
      {"%41%4", false, "invalid URL escape \"%4\""},
      {"%\n1", false, "invalid URL escape \"%\\n1\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string out, error;
    // Stops the test on a mismatch, because the next line uses ok to pick which of the two strings
    // to look at.
    ASSERT_EQ(queryUnescape(c.in, out, error), c.ok);
    // After a failure only the error is compared, not what out holds. "%41%4" must name the broken
    // "%4", not the good escape before it.
    EXPECT_EQ(c.ok ? out : error, c.out);
  }
}

TEST(ParseMediaTypeTest, Table) {
  // Parameter names are compared without regard to case, and a repeat is refused only if its value
  // differs: "a=1; A=1" parses, "a=b; A=c" does not.
  const struct {
    std::string value;
    std::string mediaType;
    std::string error;  // empty when the value parses
  } cases[] = {
      {"application/x-www-form-urlencoded", "application/x-www-form-urlencoded", ""},
      {"application/x-www-form-urlencoded; charset=UTF-8", "application/x-www-form-urlencoded", ""},
      {"APPLICATION/X-WWW-Form-Urlencoded", "application/x-www-form-urlencoded", ""},
      {" \t text/plain \t ", "text/plain", ""},
      {"text", "text", ""},
      {"text/plain;", "text/plain", ""},
      {"text/plain ; ", "text/plain", ""},
      {"text/plain; charset=utf-8;", "text/plain", ""},
      {"text/plain;charset=utf-8", "text/plain", ""},
      {"text/plain; charset = utf-8", "text/plain", ""},
      {"text/plain; charset=\"utf-8\"", "text/plain", ""},
      {"text/plain; a=\"x\\\"y;z\"", "text/plain", ""},
      {"text/plain; a=\"C:\\dev\\x\"", "text/plain", ""},
      {"text/plain; a=\"\"", "text/plain", ""},
      {"text/plain; a=1; A=1", "text/plain", ""},
      {"text/plain; a*0=x; a*1=y", "text/plain", ""},
      {"multipart/form-data; boundary=xyz", "multipart/form-data", ""},
      // Unicode white space is trimmed too, and two non-ASCII letters lower-case to ASCII.
      {"application/x-www-form-urlencoded\xc2\xa0", "application/x-www-form-urlencoded", ""},
      {"\xe2\x80\x83text/plain", "text/plain", ""},
      {"\xc4\xb0mage/png", "image/png", ""},
      {"text/\xe2\x84\xaa", "text/k", ""},

      {"", "", "mime: no media type"},
      {"   ", "", "mime: no media type"},
      {"; charset=x", "", "mime: no media type"},
      {"/plain", "", "mime: no media type"},
      {"text plain", "", "mime: expected slash after first token"},
      {"text(x)", "", "mime: expected slash after first token"},
      {"text/", "", "mime: expected token after slash"},
      {"text/ plain", "", "mime: expected token after slash"},
      {"a/b/c", "", "mime: unexpected content after media subtype"},
      {"text/plain x=1", "", "mime: unexpected content after media subtype"},
      {"text/pl\xc3\xa4in", "", "mime: unexpected content after media subtype"},
      {"text/plain\xc2", "", "mime: unexpected content after media subtype"},

      {"application/x-www-form-urlencoded; =x", "application/x-www-form-urlencoded",
       "mime: invalid media parameter"},
      {"text/plain; charset", "text/plain", "mime: invalid media parameter"},
      {"text/plain; charset=", "text/plain", "mime: invalid media parameter"},
      {"text/plain; charset=;", "text/plain", "mime: invalid media parameter"},
      {"text/plain;;", "text/plain", "mime: invalid media parameter"},
      {"text/plain; a=b c=d", "text/plain", "mime: invalid media parameter"},
      {"text/plain; a=\"open", "text/plain", "mime: invalid media parameter"},
      {"text/plain; a=\"x\ry\"", "text/plain", "mime: invalid media parameter"},
      {"text/plain; a=b; a=c", "", "mime: duplicate parameter name"},
      {"text/plain; a=b; A=c", "", "mime: duplicate parameter name"},
      {"text/plain; a*=x; a*=y", "", "mime: duplicate parameter name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Starts as a text no row expects, so a failure that left the output alone would show. Rows
    // with an invalid parameter expect the type all the same; the other failures, a duplicate name
    // among them, expect it emptied.
    std::string mediaType = "unset", error;
    EXPECT_EQ(parseMediaType(c.value, mediaType, error), c.error.empty());
    EXPECT_EQ(mediaType, c.mediaType);
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace lomvar::http
