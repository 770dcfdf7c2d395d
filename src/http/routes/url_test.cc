/*
 * Table tests for the steps a request target goes through: parsing into path and raw query,
 * cleaning the path, and building the Location and page of a redirect. Each function is tested
 * alone with exact expected strings, and one test chains parsing, cleaning and escaping as
 * routeRequest does. The inputs are byte strings, so some rows hold NUL, control or non-ASCII
 * bytes.
 */
#include "http/routes/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lomvar::http {
namespace {

TEST(ParseRequestTargetTest, SplitsPathAndQuery) {
  const struct {
    std::string target;
    std::string path;
    std::string rawQuery;
  } cases[] = {
      {"/", "/", ""},
      {"/event?name=coding&time=2022-01-05T10:00:00Z", "/event",
       "name=coding&time=2022-01-05T10:00:00Z"},
      // Percent escapes in the path are decoded; "+" is not a blank there.
      {"/%74ags", "/tags", ""},
      {"/%2e%2e/tags", "/../tags", ""},
      {"/a%2Fb", "/a/b", ""},
      {"/a%2fb", "/a/b", ""},
      {"/a+b", "/a+b", ""},
      {"/a%20b", "/a b", ""},
      {"/%e9", "/\xe9", ""},
      {"/%00x", std::string("/\0x", 3), ""},
      {"/caf\xc3\xa9", "/caf\xc3\xa9", ""},
      // The query is kept as sent, escapes and all.
      {"/x?a=%zz;b+c", "/x", "a=%zz;b+c"},
      {"/x?", "/x", ""},
      {"/x?a?", "/x", "a?"},
      {"/x??", "/x", "?"},
      {"/x?a?b", "/x", "a?b"},
      // A "#" has no special meaning in a request target.
      {"/a#frag", "/a#frag", ""},
      {"/a?b#c", "/a", "b#c"},
      // Without a scheme a doubled slash starts the path, not an authority.
      {"//event", "//event", ""},
      {"//host/x", "//host/x", ""},
      {"/a:b", "/a:b", ""},
      // Absolute form: the authority is dropped.
      {"http://example.com/state?x=1", "/state", "x=1"},
      {"http://example.com:8080//event", "//event", ""},
      {"HTTP://example.com/a%41", "/aA", ""},
      {"http://example.com", "", ""},
      {"http://example.com?x=1", "", "x=1"},
      {"http:/abs", "/abs", ""},
      {"a1+.-:/x", "/x", ""},
      // Opaque: a scheme with a rootless rest has no path.
      {"mailto:someone@example.com", "", ""},
      {"x:y/z?q", "", "q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    RequestTarget out;
    std::string error;
    ASSERT_TRUE(parseRequestTarget(c.target, out, error)) << error;
    EXPECT_EQ(out.path, c.path);
    EXPECT_EQ(out.rawQuery, c.rawQuery);
    EXPECT_FALSE(out.asterisk);
    // Success leaves error untouched, so it is still the empty string it started as.
    EXPECT_EQ(error, "");
  }
}

TEST(ParseRequestTargetTest, Asterisk) {
  RequestTarget out;
  std::string error;
  ASSERT_TRUE(parseRequestTarget("*", out, error));
  EXPECT_EQ(out.path, "*");
  EXPECT_EQ(out.rawQuery, "");
  EXPECT_TRUE(out.asterisk);

  // Only the bare "*" is the asterisk form.
  EXPECT_FALSE(parseRequestTarget("*?x", out, error));
  EXPECT_EQ(error, "invalid URI for request");
  ASSERT_TRUE(parseRequestTarget("/*", out, error));
  EXPECT_EQ(out.path, "/*");
  // The same out is reused throughout; each parse resets it first, so the flag from the bare "*"
  // does not carry over.
  EXPECT_FALSE(out.asterisk);
}

// The control byte check covers the whole target, query included, and runs before the others. A
// leading ":" is a missing scheme, while "1http:" and "h_t:" count as having none and fail as
// relative targets. With several bad escapes the first is reported: "/%41%zz%yy" names "%zz".
TEST(ParseRequestTargetTest, Refusals) {
  const struct {
    std::string target;
    std::string error;
  } cases[] = {
      {"", "empty url"},
      {"/a\x01", "net/url: invalid control character in URL"},
      {"/a\tb", "net/url: invalid control character in URL"},
      {"/a\x7f", "net/url: invalid control character in URL"},
      {"/a?x=\n", "net/url: invalid control character in URL"},
      {std::string("/\0", 2), "net/url: invalid control character in URL"},
      {":foo", "missing protocol scheme"},
      {"://host/x", "missing protocol scheme"},
      {"event", "invalid URI for request"},
      {"?x=1", "invalid URI for request"},
      {"1http://host/x", "invalid URI for request"},
      {"h_t://host/x", "invalid URI for request"},
      {"%2F", "invalid URI for request"},
      {"/%zz", "invalid URL escape \"%zz\""},
      {"/a%", "invalid URL escape \"%\""},
      {"/a%4", "invalid URL escape \"%4\""},
      {"/%4g/x", "invalid URL escape \"%4g\""},
      {"/%41%zz%yy", "invalid URL escape \"%zz\""},
      {"/%\xff", "invalid URL escape \"%\\xff\""},
      {"/%\"x", "invalid URL escape \"%\\\"x\""},
      {"http://host/%zz", "invalid URL escape \"%zz\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    RequestTarget out;
    std::string error;
    EXPECT_FALSE(parseRequestTarget(c.target, out, error));
    EXPECT_EQ(error, c.error);
  }
}

// "/a/b/../c//" grows to "/a/b", drops back to "/a", becomes "/a/c" and regains one trailing
// slash. In "/a/../../b" the second ".." finds only the root and changes nothing. "/a/./b/." ends
// in a dot, not a slash, so none is added. Names such as "..a" and "..." are ordinary segments,
// and "%zz" stays because the path counts as already decoded.
TEST(CleanPathTest, Table) {
  const struct {
    std::string path;
    std::string cleaned;
  } cases[] = {
      {"", "/"},
      {"/", "/"},
      {"//", "/"},
      {"///", "/"},
      {"tags", "/tags"},
      {"/tags", "/tags"},
      {"/tags/", "/tags/"},
      {"//event", "/event"},
      {"/x/..", "/"},
      {"/x/../", "/"},
      {"/./state/", "/state/"},
      {"/../tags", "/tags"},
      {"/..", "/"},
      {"/.", "/"},
      {"/a/b/../c//", "/a/c/"},
      {"/a/../../b", "/b"},
      {"/a/./b/.", "/a/b"},
      {"/a/./b/./", "/a/b/"},
      {"/a//b", "/a/b"},
      {"/..a/b../...", "/..a/b../..."},
      {"*", "/*"},
      {"/a b/%zz", "/a b/%zz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(cleanPath(c.path), c.cleaned);
  }
}

// The path is in decoded form, so a literal "%" must become "%25" and "?" must become "%3F", or
// the client's next request would be read differently. In the query 0x80 is the first byte
// escaped; 0x7f stays as it is, though parseRequestTarget would refuse it in a target.
TEST(RedirectLocationTest, Table) {
  const struct {
    std::string path;
    std::string rawQuery;
    std::string location;
  } cases[] = {
      {"/", "", "/"},
      {"/event", "", "/event"},
      {"/event", "name=coding", "/event?name=coding"},
      {"/tags/", "", "/tags/"},
      {"/a b", "", "/a%20b"},
      {"/a b", "x=1", "/a%20b?x=1"},
      // Kept in a path.
      {"/$&+,:;=@-_.~AZaz09", "", "/$&+,:;=@-_.~AZaz09"},
      // Escaped in a path, with upper-case hex.
      {"/?#%!*()'", "", "/%3F%23%25%21%2A%28%29%27"},
      {"/\"<>\\^`{|}[]", "", "/%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D"},
      {"/100%", "", "/100%25"},
      {"/caf\xc3\xa9", "", "/caf%C3%A9"},
      {"/\xff", "", "/%FF"},
      // The query is kept raw, but for its non-ASCII bytes.
      {"/x", "a=b c&d=%zz;e/../f", "/x?a=b c&d=%zz;e/../f"},
      {"/x", "q=caf\xc3\xa9", "/x?q=caf%C3%A9"},
      {"/x", "a=\x7f\x80", "/x?a=\x7f%80"},
      {"/x", "a?b#c", "/x?a?b#c"},
      {"/x/", "y", "/x/?y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " ? " + c.rawQuery);
    EXPECT_EQ(redirectLocation(c.path, c.rawQuery), c.location);
  }
}

// What a client sees for a non-canonical target: the Location of its redirect.
TEST(RedirectLocationTest, FromRequestTarget) {
  // Decoding comes before cleaning: "/x/..%2Fy" becomes "/x/../y" and then "/y". Escapes the path
  // still needs are written anew, as in "/b%20c", and an empty query loses its "?".
  const struct {
    std::string target;
    std::string location;
  } cases[] = {
      {"//event", "/event"},      {"//event?name=x&time=", "/event?name=x&time="},
      {"/%2e%2e/tags", "/tags"},  {"/state/./", "/state/"},
      {"/a/../b%20c?", "/b%20c"}, {"/x/..%2Fy", "/y"},
      {"/%C3%A9//", "/%C3%A9/"},  {"http://host//tags?a", "/tags?a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    RequestTarget target;
    std::string error;
    ASSERT_TRUE(parseRequestTarget(c.target, target, error)) << error;
    const std::string cleaned = cleanPath(target.path);
    // routeRequest redirects on this same inequality, so a row with a canonical path would not
    // belong here.
    ASSERT_NE(cleaned, target.path);
    EXPECT_EQ(redirectLocation(cleaned, target.rawQuery), c.location);
  }
}

TEST(RedirectBodyTest, ExactBytes) {
  EXPECT_EQ(redirectBody("/event"), "<a href=\"/event\">Moved Permanently</a>.\n\n");
  // The location sits inside a quoted href, so its quotes must be escaped or they would end the
  // attribute.
  EXPECT_EQ(redirectBody("/a?x=1&y=<2>\"'"),
            "<a href=\"/a?x=1&amp;y=&lt;2&gt;&#34;&#39;\">Moved Permanently</a>.\n\n");
  EXPECT_EQ(redirectBody(""), "<a href=\"\">Moved Permanently</a>.\n\n");
}

}  // namespace
}  // namespace lomvar::http
