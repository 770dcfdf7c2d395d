// The stop signals SIGTERM, SIGINT and SIGHUP: each ends the service at once, with no closing
// event, and the parent sees a death by that signal. They never cut an append to the event log
// short: a stop signal that arrives while an append is in progress, on any thread, ends the
// process right after that append's write, when the last AppendInProgress goes.
//
// installStopHandlers() runs once on the main thread before any other thread exists.
// AppendInProgress may be used from any thread; it is lock-free and touches no lock, so it may be
// held under stateLock.
#pragma once

namespace lomvar::signals {

// Handles SIGTERM whatever was inherited (even when ignored or blocked), and SIGINT and SIGHUP
// unless they were inherited as ignored (nohup, a script's background jobs): those stay ignored.
// Unblocks the handled signals in this thread's mask, which threads made later inherit.
void installStopHandlers();

// While one lives, a stop signal waits; when the last one ends, a stop signal that came meanwhile
// ends the process there (the destructor does not return then). Hold it around the open, write and
// close of an append, and nothing else.
class AppendInProgress {
 public:
  AppendInProgress();
  ~AppendInProgress();
  AppendInProgress(const AppendInProgress&) = delete;
  AppendInProgress& operator=(const AppendInProgress&) = delete;
};

}  // namespace lomvar::signals
