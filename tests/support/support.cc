/*
 * Gives tests scratch files, log capture, a fixed clock and text dumps of tracker state. Log
 * capture writes into its own temporary directory and reads it back with the plain file helper.
 * Pinned clocks share one process-wide pointer, so only one may live at a time.
 */
#include "support/support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "log/log.h"
#include "time/rfc3339.h"

namespace lomvar::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lomvar-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the path is copied only afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // With the error code, a file system error does not throw out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

LogCapture::LogCapture() {
  fd_ = ::open(dir_.file("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  previous_ = log::setOutputFd(fd_);
}

LogCapture::~LogCapture() {
  // Logging goes back to the earlier descriptor before this one closes; the directory member is
  // removed after both.
  log::setOutputFd(previous_);
  ::close(fd_);
}

std::string LogCapture::text() const { return readFile(dir_.file("log")); }

namespace {
std::atomic<Instant*> pinned{nullptr};
Instant pinnedNow() { return *pinned.load(); }
}  // namespace

PinnedClock::PinnedClock(const Instant& t) {
  // Stored before the clock is installed, because pinnedNow dereferences the pointer unchecked;
  // the destructor undoes this in reverse.
  pinned.store(new Instant(t));
  setClockForTesting(&pinnedNow);
}

PinnedClock::~PinnedClock() {
  setClockForTesting(nullptr);
  delete pinned.exchange(nullptr);
}

void PinnedClock::set(const Instant& t) { *pinned.load() = t; }

Instant at(const std::string& rfc3339) {
  Instant t;
  std::string error;
  EXPECT_TRUE(parseRfc3339(rfc3339, t, error)) << error;
  return t;
}

std::string dumpTable(const StateTable& table) {
  std::string out;
  for (const auto& [tag, days] : table) {
    for (const auto& [day, seconds] : days) {
      if (!out.empty()) out += ' ';
      out += tag + "/" + day + "=" + std::to_string(seconds);
    }
  }
  return out;
}

std::string dumpTable(const Tracker& tracker) {
  return tracker.read([](const State& s) { return dumpTable(s.currentState()); });
}

std::string lastEventName(const Tracker& tracker) {
  // The lambda returns by value, so the name is copied inside the callback.
  return tracker.read([](const State& s) { return s.lastEvent().name; });
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    // Steps past the line feed: "a\n\nb\n" gives "a", "", "b", with no empty last line.
    start = end + 1;
  }
  return out;
}

}  // namespace lomvar::testing
