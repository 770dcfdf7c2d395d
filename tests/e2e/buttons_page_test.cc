// End-to-end tests of lomvar-report's buttons page in headless Chromium against the real service
// on port 8080: taps as a person makes them (mouse events at a button, text typed into the field)
// put their lines in the event log, in the order tapped, with the moment of the tap as the time,
// and the page says what it could tell: from a file or from another web server (another origin)
// that the event went out and an answer came, with the service down that it was not sent, and a
// failed tap sent again later keeps its time. The page requests nothing but the service.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/headless_browser.h"
#include "support/process.h"
#include "support/programs.h"
#include "support/support.h"

namespace lomvar {
namespace {

using testing::ChildProcess;
using testing::HeadlessBrowser;

const std::string kService = "http://127.0.0.1:8080";
const std::string kSent =
    ": sent, and the service's address answered (from another address this page cannot read the "
    "answer)";

// The last line of the event log, split into its time and name; fails the test unless it is an
// event of now (within a minute of now).
struct Line {
  std::string time, name;
};
Line lastLine(const std::string& eventlog) {
  const std::vector<std::string> all = testing::lines(testing::readFile(eventlog));
  if (all.empty()) {
    ADD_FAILURE() << "the event log is empty";
    return {};
  }
  static const std::regex line(R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(?:Z|[+-]\d\d:\d\d));(.*)\r$)");
  std::smatch m;
  if (!std::regex_match(all.back(), m, line)) {
    ADD_FAILURE() << "not an event line: " << all.back();
    return {};
  }
  const int64_t age = now().unixSeconds - testing::at(m[1]).unixSeconds;
  EXPECT_TRUE(age >= 0 && age < 60) << m[1];
  return {m[1], m[2]};
}

// What the status line says once the tap under way is over.
std::string settledStatus(HeadlessBrowser& browser) {
  EXPECT_TRUE(
      browser.waitUntil("document.getElementById('status').className !== 'sending' && "
                        "document.getElementById('status').className !== ''"));
  return browser.evaluate("document.getElementById('status').textContent").as_string().c_str();
}

class ButtonsPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (HeadlessBrowser::executable().empty()) GTEST_SKIP() << "no chromium (scripts/deps.sh)";
    std::filesystem::create_directories(dir.file("www"));
    testing::writeFile(dir.file("seed"),
                       "2026-12-01T09:00:00+01:00;coding\r\n2026-12-01T10:00:00+01:00;email\r\n"
                       "2026-12-02T09:00:00+01:00;coding\r\n2026-12-02T13:00:00+01:00;\r\n");
    const testing::ProgramRun page =
        testing::runReport({"buttons", "all", "--eventlog", dir.file("seed"), "--url",
                            kService + "/", "-o", dir.file("www/buttons.html")});
    ASSERT_EQ(page.status, 0) << page.err;
    startService();
  }

  void startService() {
    service = std::make_unique<ChildProcess>(
        std::vector<std::string>{testing::kBinary, "-eventlog", eventlog()});
    ASSERT_TRUE(testing::waitForPort(8080)) << service->stderrText();
  }

  std::string eventlog() const { return dir.file("eventlog"); }

  // Taps the button, waits for the page to settle and checks the line it put in the event log
  // and what the page says about it: the tapped name and the time it sent, then end.
  void tapAndExpect(HeadlessBrowser& browser, const std::string& selector, const std::string& name,
                    const std::string& end) {
    SCOPED_TRACE(selector);
    ASSERT_TRUE(browser.click(selector));
    const std::string status = settledStatus(browser);
    const Line line = lastLine(eventlog());
    EXPECT_EQ(line.name, name);
    EXPECT_EQ(status, (name.empty() ? "Stop" : name) + " at " + line.time.substr(11, 8) + end);
  }

  testing::TempDir dir;
  std::unique_ptr<ChildProcess> service;
};

// The page from a file and from a web server of another origin: each tap is one line, in the
// order of the taps, and the page can tell only that the event went out and an answer came.
TEST_F(ButtonsPageTest, TapsFromAFileAndFromAnotherOriginPutTheirLinesInTheEventLog) {
  ChildProcess web({"/usr/bin/python3", "-m", "http.server", "8000", "--bind", "127.0.0.1",
                    "--directory", dir.file("www")});
  ASSERT_TRUE(testing::waitForPort(8000)) << web.stderrText();
  const struct {
    std::string what, url, zone, offset;  // the phone's zone, and the offset its taps carry
  } places[] = {
      {"a file", "file://" + dir.file("www/buttons.html"), "UTC", "Z"},
      {"another origin", "http://127.0.0.1:8000/buttons.html", "Asia/Kolkata", "+05:30"},
  };
  for (const auto& place : places) {
    SCOPED_TRACE(place.what);
    HeadlessBrowser browser;
    ASSERT_TRUE(browser.ok()) << browser.error();
    browser.timeZone(place.zone);
    ASSERT_TRUE(browser.open(place.url));
    const std::size_t before = testing::lines(testing::readFile(eventlog())).size();
    EXPECT_EQ(browser.evaluate("[...document.querySelectorAll('.tag')].map(b => b.dataset.tag)"),
              boost::json::parse(R"(["coding","email"])"));

    tapAndExpect(browser, ".tag[data-tag=coding]", "coding", kSent);
    EXPECT_TRUE(lastLine(eventlog()).time.ends_with(place.offset)) << lastLine(eventlog()).time;
    EXPECT_EQ(browser.evaluate("document.querySelector('.tag.on').dataset.tag"),
              boost::json::value("coding"));
    ASSERT_TRUE(browser.click("#name"));
    browser.type("tea & biscuits + 50%");
    tapAndExpect(browser, "form button", "tea & biscuits + 50%", kSent);
    EXPECT_EQ(browser.evaluate("document.getElementById('name').value"), boost::json::value(""));
    tapAndExpect(browser, "#stop", "", kSent);
    EXPECT_EQ(testing::lines(testing::readFile(eventlog())).size(), before + 3);
    EXPECT_EQ(browser.errors(), std::vector<std::string>{});
    for (const std::string& r : browser.requests()) {
      EXPECT_TRUE(r == place.url || r.starts_with(kService + "/event?name=")) << r;
    }
  }
}

// With the service down a tap is not sent and the page says so; once the service is back,
// "Send again" sends that event with the time of the tap.
TEST_F(ButtonsPageTest, AFailedTapIsSaidAndSentAgainWithItsTime) {
  HeadlessBrowser browser;
  ASSERT_TRUE(browser.ok()) << browser.error();
  ASSERT_TRUE(browser.open("file://" + dir.file("www/buttons.html")));
  service->signal(SIGTERM);
  ASSERT_TRUE(service->wait());
  ASSERT_TRUE(browser.click(".tag[data-tag=email]"));
  const std::string status = settledStatus(browser);
  static const std::regex failed(
      R"(email at (\d\d:\d\d:\d\d): not sent, http://127\.0\.0\.1:8080 cannot be reached)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(status, m, failed)) << status;
  const std::string tapped = m[1];
  EXPECT_EQ(testing::readFile(eventlog()), "");
  EXPECT_EQ(browser.evaluate("getComputedStyle(document.getElementById('again')).display"),
            boost::json::value("inline-block"));

  startService();
  tapAndExpect(browser, "#again", "email", kSent);
  EXPECT_EQ(lastLine(eventlog()).time.substr(11, 8), tapped);
  EXPECT_EQ(testing::lines(testing::readFile(eventlog())).size(), 1u);
}

}  // namespace
}  // namespace lomvar
