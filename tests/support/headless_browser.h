// A headless Chromium for end-to-end tests of pages, driven over the DevTools protocol on
// loopback: it opens a page, evaluates expressions in it, taps and types in it, and records what
// the page logged as an error and every request it made. Each browser gets a new empty profile in a
// temporary directory and its own process group, which is ended with it. Not thread-safe.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "support/support.h"

namespace lomvar::testing {

class HeadlessBrowser {
 public:
  // The browser to run: LOMVAR_CHROMIUM when set, else chromium or chromium-browser on PATH;
  // "" when there is none.
  static std::string executable();

  // Starts the browser on about:blank; ok() tells whether it came up, error() why not.
  HeadlessBrowser();
  ~HeadlessBrowser();
  HeadlessBrowser(const HeadlessBrowser&) = delete;
  HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // Sets prefers-color-scheme to "light" or "dark" for the page.
  void colorScheme(const std::string& scheme);
  // Sets the page's time zone (an IANA name), as a device in that zone has it.
  void timeZone(const std::string& zone);
  // Takes any TLS certificate, as a browser does once told to trust a throwaway one.
  void trustAnyCertificate();
  // Lays pages out in a window of width x height CSS pixels.
  void viewport(int width, int height);
  // Loads url and waits for its load event (up to 30 s); false when it does not come.
  bool open(const std::string& url);
  // The value of a JavaScript expression evaluated in the page (by value); null on failure.
  boost::json::value evaluate(const std::string& expression);
  // Waits (up to timeoutMs) until the expression is true in the page; false when it never is.
  bool waitUntil(const std::string& expression, int timeoutMs = 20000);

  // A tap as a person makes it: the mouse pressed and released at the middle of the first
  // element that matches the CSS selector, scrolled into view (trusted input events, not a
  // script's click()). False when nothing matches.
  bool click(const std::string& selector);
  // Types text into the element that has the focus, as a keyboard's input.
  void type(const std::string& text);

  // What the page logged as errors (console errors, exceptions, browser log errors) since start.
  const std::vector<std::string>& errors() const { return errors_; }
  // The URLs of every request the page made, data: URLs left out.
  const std::vector<std::string>& requests() const { return requests_; }

 private:
  struct Connection;
  boost::json::object call(const std::string& method, boost::json::object params,
                           bool inPage = true);
  void handleEvent(const boost::json::object& message);
  bool readMessage(boost::json::object& message);

  TempDir dir_;
  pid_t pid_ = -1;
  std::unique_ptr<Connection> connection_;
  std::string session_;
  int64_t nextId_ = 1;
  bool loaded_ = false;
  std::string error_;
  std::vector<std::string> errors_;
  std::vector<std::string> requests_;
};

}  // namespace lomvar::testing
