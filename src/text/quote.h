// Double-quoted text in the style of the %q verb: quotation marks and backslashes escaped,
// \a \b \f \n \r \t \v for those controls, other ASCII controls and DEL as \xNN, bytes that are
// not valid UTF-8 as \xNN, characters that do not print (C1 controls, separators other than the
// blank, format characters, private use) as \uNNNN or \UNNNNNNNN; all others unchanged.
// Used by the usage text and by the form parser's "invalid URL escape" error. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace lomvar::text {

std::string goQuote(std::string_view s);

// HTML escaping of text content: & < > " ' become &amp; &lt; &gt; &#34; &#39;; every other byte
// is kept. Used by the summary page and the redirect page.
std::string htmlEscape(std::string_view s);
void appendHtmlEscaped(std::string& out, std::string_view s);

}  // namespace lomvar::text
