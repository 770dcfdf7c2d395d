/*
 * Checks both escapers against tables of named rows, each an input with its exact expected bytes.
 * The quoting rows cover ASCII controls, characters of two to four bytes, unprintable characters
 * and malformed UTF-8. The HTML rows run through both entry points, so the returning and the
 * appending form must agree.
 */
#include "text/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lomvar::text {
namespace {

// Strings that own their bytes, so a row can hold a NUL when it is built with an explicit length.
struct Case {
  std::string name;
  std::string in;
  std::string out;
};

TEST(GoQuoteTest, Table) {
  // Rows at 0x9f, 0xa0 and 0xa1 pin the edge between escaped and kept characters. Malformed
  // sequences expect one \x escape for each bad byte. The literal after \x80 is split because a
  // hex escape would otherwise take the b as a further digit.
  const std::vector<Case> cases = {
      {"empty", "", "\"\""},
      {"default path", "/var/lomvar/eventlog", "\"/var/lomvar/eventlog\""},
      {"url escape", "%zz", "\"%zz\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"single quote unchanged", "it's", "\"it's\""},
      {"named controls", "\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {"nul", std::string("\0", 1), "\"\\x00\""},
      {"other controls", "\x01\x0e\x1b\x1f", "\"\\x01\\x0e\\x1b\\x1f\""},
      {"del", "\x7f", "\"\\x7f\""},
      {"printable ASCII unchanged", " ~<>&{}", "\" ~<>&{}\""},
      {"two-byte kept", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"three-byte kept", "\xe2\x82\xac", "\"\xe2\x82\xac\""},
      {"four-byte kept", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      {"first C1 control", "\xc2\x80", "\"\\u0080\""},
      {"last C1 control", "\xc2\x9f", "\"\\u009f\""},
      {"soft hyphen", "\xc2\xad", "\"\\u00ad\""},
      {"no-break space", "\xc2\xa0", "\"\\u00a0\""},
      {"line separator", "\xe2\x80\xa8", "\"\\u2028\""},
      {"byte order mark", "\xef\xbb\xbf", "\"\\ufeff\""},
      {"supplementary private use", "\xf3\xb0\x80\x80", "\"\\U000f0000\""},
      {"a letter beyond the BMP", "\xf0\x9d\x90\x80", "\"\xf0\x9d\x90\x80\""},
      {"inverted exclamation kept", "\xc2\xa1", "\"\xc2\xa1\""},
      {"invalid byte lower-case hex", "\xff", "\"\\xff\""},
      {"lone continuation",
       "a\x80"
       "b",
       "\"a\\x80b\""},
      {"truncated sequence", "%\xc3", "\"%\\xc3\""},
      {"truncated before ASCII", "\xe2\x82z", "\"\\xe2\\x82z\""},
      {"overlong", "\xc0\xaf", "\"\\xc0\\xaf\""},
      {"surrogate", "\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\"\\xf4\\x90\\x80\\x80\""},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message; EXPECT_EQ does not stop the loop, so later rows still
    // run.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(goQuote(c.in), c.out);
  }
}

TEST(HtmlEscapeTest, Table) {
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"plain", "coding 12", "coding 12"},
      {"all five", "&<>\"'", "&amp;&lt;&gt;&#34;&#39;"},
      {"in text", "a<b>&c", "a&lt;b&gt;&amp;c"},
      {"entity escaped again", "&amp;", "&amp;amp;"},
      {"other bytes kept", std::string("\0\n\xff\xc3\xa9/=", 7),
       std::string("\0\n\xff\xc3\xa9/=", 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(htmlEscape(c.in), c.out);
    // Starts with text already in place, to show that appending keeps it and leaves its < and >
    // unescaped.
    std::string appended = "<p>";
    appendHtmlEscaped(appended, c.in);
    EXPECT_EQ(appended, "<p>" + c.out);
  }
}

}  // namespace
}  // namespace lomvar::text
