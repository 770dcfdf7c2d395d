// Shared helpers of the tests: a temporary directory, a capture of the log output, and a pinned
// clock. Not thread-safe unless stated; each test uses its own instances.
#pragma once

#include <string>
#include <vector>

#include "time/instant.h"
#include "tracking/state.h"
#include "tracking/tracker.h"

namespace lomvar::testing {

// A fresh directory under the system's temporary directory, removed with everything in it when
// the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Everything in the file at path, or "" when it cannot be read.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& contents);

// Sends the log output to a temporary file while it lives; text() is what was written so far.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const;

 private:
  TempDir dir_;
  int fd_ = -1;
  int previous_ = -1;
};

// Pins now() to a settable instant while it lives. The pinned instant has no monotonic reading
// unless set() is given one.
class PinnedClock {
 public:
  explicit PinnedClock(const Instant& t);
  ~PinnedClock();
  PinnedClock(const PinnedClock&) = delete;
  PinnedClock& operator=(const PinnedClock&) = delete;

  void set(const Instant& t);
};

// An instant from RFC 3339 text; fails the test when the text does not parse.
Instant at(const std::string& rfc3339);

// The table as "tag/day=seconds" entries in order, separated by blanks.
std::string dumpTable(const StateTable& table);

// The tracker's table as dumpTable gives it, read under the state lock.
std::string dumpTable(const Tracker& tracker);

// The name of the tracker's last event, read under the state lock.
std::string lastEventName(const Tracker& tracker);

// The lines of text, without their line feeds.
std::vector<std::string> lines(const std::string& text);

}  // namespace lomvar::testing
