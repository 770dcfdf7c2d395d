// End-to-end test of the way in from a phone that docs/operations.md shows: Debian's nginx with
// dist/nginx-lomvar.conf (its addresses and files moved into a temporary directory and onto the
// loopback), a throwaway certificate from openssl and a password, in front of the real service
// on port 8080. Without the password (or with a wrong one) a request gets 401 and nothing is
// stored; with it the event is stored and the reports answer; the one-tap page served at the
// same address reads the answer of each tap in headless Chromium, the 502 of a service that is
// down included. nginx runs as one process in the foreground, ended with the test. Skipped where
// nginx, openssl or curl is missing (scripts/deps.sh installs them).
#include <signal.h>
#include <sys/stat.h>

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
using testing::findOnPath;
using testing::ProgramRun;
using testing::runProgram;

const std::string kDoc = std::string(LOMVAR_SOURCE_DIR) + "/docs/operations.md";
const std::string kConf = std::string(LOMVAR_SOURCE_DIR) + "/dist/nginx-lomvar.conf";
const std::string kAddress = "https://localhost:8443";

// text with every `from` replaced by `to`; fails the test when text holds no `from`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  EXPECT_NE(text.find(from), std::string::npos) << from;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

class PhoneProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nginx_ = findOnPath("nginx");
    if (nginx_.empty() && ::access("/usr/sbin/nginx", X_OK) == 0) nginx_ = "/usr/sbin/nginx";
    openssl_ = findOnPath("openssl");
    curl_ = findOnPath("curl");
    if (nginx_.empty() || openssl_.empty() || curl_.empty()) {
      GTEST_SKIP() << "needs nginx, openssl and curl (scripts/deps.sh installs them)";
    }

    // The throwaway certificate and the password file, as the docs make them.
    const ProgramRun cert = runProgram({openssl_, "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                        "-days", "2", "-subj", "/CN=localhost", "-addext",
                                        "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout",
                                        dir.file("key.pem"), "-out", dir.file("cert.pem")});
    ASSERT_EQ(cert.status, 0) << cert.err;
    const ProgramRun hash = runProgram({openssl_, "passwd", "-6", "secret word"});
    ASSERT_EQ(hash.status, 0) << hash.err;
    testing::writeFile(dir.file("htpasswd"), "phone:" + hash.out);

    std::filesystem::create_directories(dir.file("www"));
    testing::writeFile(dir.file("seed"), "2026-12-01T09:00:00+01:00;coding\r\n");
    const ProgramRun page =
        testing::runReport({"buttons", "all", "--eventlog", dir.file("seed"), "--url", kAddress,
                            "-o", dir.file("www/buttons.html")});
    ASSERT_EQ(page.status, 0) << page.err;

    // The shipped server block, on the loopback and with this test's files, in a configuration
    // of nginx's own that keeps everything in the directory and runs in the foreground.
    std::string server = testing::readFile(kConf);
    server = replaced(server, "listen 443 ssl;", "listen 127.0.0.1:8443 ssl;");
    server = replaced(server, "listen [::]:443 ssl;", "listen [::1]:8443 ssl;");
    server = replaced(server, "/etc/nginx/lomvar/", dir.path() + "/");
    server = replaced(server, "/var/www/lomvar", dir.file("www"));
    const std::string logs = dir.file("logs");
    std::filesystem::create_directories(logs);
    testing::writeFile(dir.file("nginx.conf"),
                       "daemon off;\nmaster_process off;\npid " + logs +
                           "/nginx.pid;\n"
                           "error_log " +
                           logs +
                           "/error.log info;\nevents {}\nhttp {\n"
                           "access_log " +
                           logs +
                           "/access.log;\n"
                           "client_body_temp_path " +
                           logs + "/body;\nproxy_temp_path " + logs +
                           "/proxy;\nfastcgi_temp_path " + logs + "/fastcgi;\nuwsgi_temp_path " +
                           logs + "/uwsgi;\nscgi_temp_path " + logs + "/scgi;\n" + server + "}\n");
    nginx = std::make_unique<ChildProcess>(std::vector<std::string>{
        nginx_, "-p", dir.path(), "-e", logs + "/error.log", "-c", dir.file("nginx.conf")});
    ASSERT_TRUE(testing::waitForPort(8443)) << testing::readFile(logs + "/error.log");
    startService();
  }

  void startService() {
    service = std::make_unique<ChildProcess>(
        std::vector<std::string>{testing::kBinary, "-eventlog", dir.file("eventlog")});
    ASSERT_TRUE(testing::waitForPort(8080)) << service->stderrText();
  }

  // curl's status code and body for path on the proxy, with the user and password given, if any.
  std::pair<std::string, std::string> fetch(const std::string& path,
                                            const std::string& userAndPassword = "") {
    std::vector<std::string> args{curl_, "-sS",           "--cacert", dir.file("cert.pem"),
                                  "-w",  "\n%{http_code}"};
    if (!userAndPassword.empty()) args.insert(args.end(), {"-u", userAndPassword});
    args.push_back(kAddress + path);
    const ProgramRun run = runProgram(args);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::size_t cut = run.out.rfind('\n');
    return {run.out.substr(cut + 1), run.out.substr(0, cut)};
  }

  testing::TempDir dir;
  std::unique_ptr<ChildProcess> nginx, service;

 private:
  std::string nginx_, openssl_, curl_;
};

TEST_F(PhoneProxyTest, ThePasswordLetsAnEventInAndNothingElseDoes) {
  const struct {
    std::string what, user, path, status;
  } cases[] = {
      {"no password", "", "/event?name=intruder", "401"},
      {"a wrong one", "phone:guess", "/event?name=intruder", "401"},
      {"another user", "root:secret word", "/event?name=intruder", "401"},
      {"no password for the page", "", "/buttons.html", "401"},
      {"no password for the totals", "", "/state", "401"},
      {"the password", "phone:secret word", "/event?name=coding&time=2026-12-20T09:00:00%2B01:00",
       "200"},
      {"the password, a stop", "phone:secret word", "/event?time=2026-12-20T09:30:00%2B01:00",
       "200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fetch(c.path, c.user).first, c.status);
  }
  EXPECT_EQ(testing::readFile(dir.file("eventlog")),
            "2026-12-20T09:00:00+01:00;coding\r\n2026-12-20T09:30:00+01:00;\r\n");
  EXPECT_EQ(fetch("/state", "phone:secret word"),
            std::make_pair(std::string("200"), std::string(R"({"coding":{"20.12.26":1800}})")));
  // The page comes at the same address with the password.
  EXPECT_EQ(fetch("/buttons.html", "phone:secret word"),
            std::make_pair(std::string("200"), testing::readFile(dir.file("www/buttons.html"))));
}

// The page at the proxy's address: the same origin as the service's, so it reads every answer.
TEST_F(PhoneProxyTest, ThePageServedThroughItReadsEachAnswer) {
  if (testing::HeadlessBrowser::executable().empty()) GTEST_SKIP() << "no chromium";
  testing::HeadlessBrowser browser;
  ASSERT_TRUE(browser.ok()) << browser.error();
  browser.trustAnyCertificate();
  ASSERT_TRUE(browser.open("https://phone:secret%20word@localhost:8443/buttons.html"));
  const auto tap = [&](const std::string& selector) {
    EXPECT_TRUE(browser.click(selector));
    EXPECT_TRUE(
        browser.waitUntil("['stored', 'failed'].includes("
                          "document.getElementById('status').className)"));
    return std::string(
        browser.evaluate("document.getElementById('status').textContent").as_string());
  };

  const std::string stored = tap(".tag[data-tag=coding]");
  const std::string log = testing::readFile(dir.file("eventlog"));
  static const std::regex line(R"(^\d{4}-\d\d-\d\dT(\d\d:\d\d:\d\d)(Z|[+-]\d\d:\d\d);coding\r\n$)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(log, m, line)) << log;
  EXPECT_EQ(stored, "coding at " + m[1].str() + ": stored");

  service->signal(SIGTERM);
  ASSERT_TRUE(service->wait());
  static const std::regex badGateway(
      R"(Stop at \d\d:\d\d:\d\d: not stored, the service answered 502)");
  const std::string failed = tap("#stop");
  EXPECT_TRUE(std::regex_match(failed, badGateway)) << failed;
  EXPECT_EQ(testing::readFile(dir.file("eventlog")), log);
  for (const std::string& e : browser.errors()) {
    EXPECT_NE(e.find("502"), std::string::npos) << "no error but the 502: " << e;
  }
}

// The server block that the docs show is the one this test runs.
TEST(PhoneProxyDocTest, TheDocsShowTheTestedServerBlock) {
  const std::string doc = testing::readFile(kDoc);
  const std::string conf = testing::readFile(kConf);
  const std::string block = conf.substr(conf.find("server {"));
  EXPECT_NE(doc.find("```nginx\n" + block + "```\n"), std::string::npos);
}

}  // namespace
}  // namespace lomvar
