/*
 * Drives a headless Chromium over its DevTools protocol, as JSON messages on one WebSocket that
 * the calling thread writes and reads synchronously. The constructor starts the browser, learns
 * its port from the profile, connects and attaches to a blank page; a step that fails leaves its
 * reason in error_ and ends the set-up. From then on call() sends a command and reads until its
 * reply, passing what arrives in between to handleEvent(), which gathers errors, requested URLs
 * and the load flag. Events are therefore noticed only while a call or open() is reading. The
 * destructor ends the browser's whole process group.
 */
#include "support/headless_browser.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace lomvar::testing {
namespace {

namespace json = boost::json;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

constexpr int kReadTimeoutSeconds = 30;

bool executableAt(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// Polls every 20 ms and reaps the child when it has ended. The status is checked before the
// deadline, so a timeout of 0 still makes one check.
bool waitForExit(pid_t pid, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A missing key and a value of another type both give "", so replies can be picked apart without
// checking each level.
std::string stringAt(const json::object& o, const char* key) {
  const auto* v = o.if_contains(key);
  return v != nullptr && v->is_string() ? std::string(v->get_string()) : std::string();
}

// The result refers into o, or to a shared empty object when the key is missing or no object, so
// it must not outlive o. Lookups can be chained even on the empty reply of a failed call.
const json::object& objectAt(const json::object& o, const char* key) {
  static const json::object empty;
  const auto* v = o.if_contains(key);
  return v != nullptr && v->is_object() ? v->get_object() : empty;
}

}  // namespace

// ws is built on io, so io has to be declared first; it is then also destroyed last.
struct HeadlessBrowser::Connection {
  boost::asio::io_context io;
  websocket::stream<tcp::socket> ws{io};
};

// LOMVAR_CHROMIUM is returned as it stands, without a check that it can be run; set but empty
// counts as unset. Otherwise the first match in PATH order wins.
std::string HeadlessBrowser::executable() {
  if (const char* set = std::getenv("LOMVAR_CHROMIUM"); set != nullptr && *set != '\0') return set;
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    for (const char* name : {"chromium", "chromium-browser"}) {
      // An empty PATH entry means the current directory: "/a::/b" tries /a, then ".", then /b.
      const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
      if (executableAt(candidate)) return candidate;
    }
  }
  return "";
}

HeadlessBrowser::HeadlessBrowser() {
  const std::string exe = executable();
  if (exe.empty()) {
    error_ =
        "no chromium on PATH and LOMVAR_CHROMIUM unset: install Debian's chromium "
        "(scripts/deps.sh)";
    return;
  }
  const std::string profile = dir_.file("profile");
  std::vector<std::string> args{exe,
                                "--headless",
                                "--disable-gpu",
                                "--disable-quic",
                                "--no-first-run",
                                "--disable-background-networking",
                                "--disable-component-update",
                                "--disable-sync",
                                "--user-data-dir=" + profile,
                                "--remote-debugging-port=0",
                                "--remote-debugging-address=127.0.0.1"};
  // Chromium's sandbox refuses to run as root; anyone else keeps it.
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  args.push_back("about:blank");
  // These pointers lead into the strings of args, which must not change from here on. The array is
  // built before the fork, so that the child need not allocate memory before execv.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string logPath = dir_.file("chromium.log");
  // Parent and child both call setpgid, so the group exists whichever of them runs first; the
  // destructor signals that group by its negative number.
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setpgid(0, 0);
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(log, 1);
    ::dup2(log, 2);
    ::execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the parent's exit handlers and buffered output,
    // and the wait loop below sees the early end.
    _exit(127);
  }
  if (pid_ < 0) {
    error_ = "fork failed";
    return;
  }
  ::setpgid(pid_, pid_);

  // The browser writes its DevTools port and path into the profile once it listens.
  std::string active;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((active = readFile(profile + "/DevToolsActivePort")).find('\n') == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline || waitForExit(pid_, 0)) {
      error_ = "chromium did not come up: " + readFile(logPath);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The first line is the port, the rest the WebSocket path: "35211\n/devtools/browser/ab" gives
  // "35211" and "/devtools/browser/ab".
  const std::string port = active.substr(0, active.find('\n'));
  std::string path = active.substr(active.find('\n') + 1);
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();

  connection_ = std::make_unique<Connection>();
  boost::system::error_code ec;
  auto& socket = connection_->ws.next_layer();
  socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"),
                               static_cast<unsigned short>(std::stoi(port))),
                 ec);
  if (ec) {
    error_ = "cannot reach chromium's DevTools on port " + port + ": " + ec.message();
    return;
  }
  timeval timeout{kReadTimeoutSeconds, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  // 64 << 20 is 67108864 bytes, 64 MiB; a longer message makes the read fail.
  connection_->ws.read_message_max(64 << 20);
  connection_->ws.handshake("127.0.0.1:" + port, path, ec);
  if (ec) {
    error_ = "DevTools handshake: " + ec.message();
    return;
  }
  // There is no page session yet, so these two calls go to the browser itself (inPage is false).
  // With flatten, the page's messages share this socket and are told apart by their sessionId.
  const json::object target = call("Target.createTarget", {{"url", "about:blank"}}, false);
  const std::string targetId = stringAt(objectAt(target, "result"), "targetId");
  const json::object attached =
      call("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}}, false);
  session_ = stringAt(objectAt(attached, "result"), "sessionId");
  // A failure in either call above ends up here as an empty session, so one check covers both.
  if (session_.empty()) {
    error_ = "cannot attach to a page: " + json::serialize(attached);
    return;
  }
  // Chromium reports a domain's events only once it is enabled; without Page.enable, for instance,
  // open() would never see the load event.
  for (const char* domain : {"Page.enable", "Runtime.enable", "Log.enable", "Network.enable"})
    call(domain, {});
}

HeadlessBrowser::~HeadlessBrowser() {
  // Must come before the kills: with a pid_ of 0, kill(-pid_) would hit the caller's own process
  // group.
  if (pid_ <= 0) return;
  if (connection_ && ok()) call("Browser.close", {}, false);
  if (!waitForExit(pid_, 10000)) {
    ::kill(-pid_, SIGKILL);
    waitForExit(pid_, 10000);
  }
  // Helpers of the browser left in its group go with it.
  ::kill(-pid_, SIGKILL);
}

// False when the read fails or the text is not a JSON object; message is then left as it was, and
// the callers' loops end.
bool HeadlessBrowser::readMessage(json::object& message) {
  boost::beast::flat_buffer buffer;
  boost::system::error_code ec;
  connection_->ws.read(buffer, ec);
  if (ec) return false;
  json::value v = json::parse(boost::beast::buffers_to_string(buffer.data()), ec);
  if (ec || !v.is_object()) return false;
  message = std::move(v.get_object());
  return true;
}

// Returns the whole reply, with its "result" or "error", or an empty object when the connection is
// missing or fails. Each request takes a new id, and the reply is known by it, since events may
// arrive first.
json::object HeadlessBrowser::call(const std::string& method, json::object params, bool inPage) {
  if (!connection_) return {};
  const int64_t id = nextId_++;
  json::object request{{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (inPage) request["sessionId"] = session_;
  boost::system::error_code ec;
  connection_->ws.write(boost::asio::buffer(json::serialize(request)), ec);
  if (ec) return {};
  json::object message;
  while (readMessage(message)) {
    if (const auto* got = message.if_contains("id");
        got != nullptr && got->to_number<int64_t>() == id) {
      return message;
    }
    handleEvent(message);
  }
  return {};
}

// Goes by "method" alone; a message without one, such as a reply to another id, changes nothing.
void HeadlessBrowser::handleEvent(const json::object& message) {
  const std::string method = stringAt(message, "method");
  const json::object& params = objectAt(message, "params");
  if (method == "Page.loadEventFired") {
    loaded_ = true;
  } else if (method == "Runtime.consoleAPICalled") {
    const std::string type = stringAt(params, "type");
    if (type == "error" || type == "assert")
      errors_.push_back("console." + type + ": " + json::serialize(params.at("args")));
  } else if (method == "Runtime.exceptionThrown") {
    errors_.push_back("exception: " + json::serialize(params.at("exceptionDetails")));
  } else if (method == "Log.entryAdded") {
    const json::object& entry = objectAt(params, "entry");
    if (stringAt(entry, "level") == "error")
      errors_.push_back("log: " + stringAt(entry, "text") + " " + stringAt(entry, "url"));
  } else if (method == "Network.requestWillBeSent") {
    const std::string url = stringAt(objectAt(params, "request"), "url");
    if (url.rfind("data:", 0) != 0) requests_.push_back(url);
  }
}

void HeadlessBrowser::colorScheme(const std::string& scheme) {
  call("Emulation.setEmulatedMedia",
       {{"features",
         json::array{json::object{{"name", "prefers-color-scheme"}, {"value", scheme}}}}});
}

void HeadlessBrowser::viewport(int width, int height) {
  call("Emulation.setDeviceMetricsOverride",
       {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}});
}

void HeadlessBrowser::timeZone(const std::string& zone) {
  call("Emulation.setTimezoneOverride", {{"timezoneId", zone}});
}

void HeadlessBrowser::trustAnyCertificate() {
  call("Security.setIgnoreCertificateErrors", {{"ignore", true}});
}

bool HeadlessBrowser::open(const std::string& url) {
  // Cleared before the navigation, because the load event may arrive while call() still waits for
  // the reply; clearing it later could lose that event and leave the loop below waiting.
  loaded_ = false;
  const json::object r = call("Page.navigate", {{"url", url}});
  if (!stringAt(objectAt(r, "result"), "errorText").empty() || r.empty()) return false;
  json::object message;
  while (!loaded_ && readMessage(message)) handleEvent(message);
  return loaded_;
}

// returnByValue makes the browser send the value itself as JSON. A script exception gives null and
// is added to errors_; undefined and a lost connection give null too.
json::value HeadlessBrowser::evaluate(const std::string& expression) {
  const json::object r =
      call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
  const json::object& result = objectAt(r, "result");
  if (result.contains("exceptionDetails")) {
    errors_.push_back("evaluate: " + json::serialize(result.at("exceptionDetails")));
    return nullptr;
  }
  // The outer "result" belongs to the reply, the inner one describes the value: for 1+1 the 2 is
  // at result.result.value.
  const json::object& value = objectAt(result, "result");
  const auto* v = value.if_contains("value");
  return v != nullptr ? *v : json::value(nullptr);
}

// Takes a JavaScript expression, not statements, and accepts any truthy value. It is evaluated at
// least once; if it throws, that counts as not yet, but each round adds an entry to errors_.
bool HeadlessBrowser::waitUntil(const std::string& expression, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const json::value v = evaluate("Boolean(" + expression + ")");
    if (v.is_bool() && v.get_bool()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Clicks the middle of the first match; false if there is none. Serializing the selector as JSON
// quotes it for the script. Scrolling comes before measuring, because mouse events use viewport
// coordinates: left 100 and width 40 give x = 120.
bool HeadlessBrowser::click(const std::string& selector) {
  const json::value at = evaluate("(() => { const e = document.querySelector(" +
                                  json::serialize(json::value(selector)) +
                                  "); if (!e) return null; e.scrollIntoView({block: 'center'}); "
                                  "const r = e.getBoundingClientRect(); "
                                  "return [r.left + r.width / 2, r.top + r.height / 2]; })()");
  if (!at.is_array() || at.as_array().size() != 2) return false;
  // JSON may hold 120 as an integer and 120.5 as a double; to_number takes both.
  const double x = at.as_array()[0].to_number<double>();
  const double y = at.as_array()[1].to_number<double>();
  // The page gets its click event only from a press followed by a release at the same spot.
  for (const char* type : {"mousePressed", "mouseReleased"}) {
    call("Input.dispatchMouseEvent",
         {{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}});
  }
  return true;
}

// Inserts the text in one go at the focused element, without key events, so the field must have
// the focus first, for instance through click().
void HeadlessBrowser::type(const std::string& text) { call("Input.insertText", {{"text", text}}); }

}  // namespace lomvar::testing
