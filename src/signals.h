// The stop signals SIGTERM, SIGINT and SIGHUP: each ends the service at once, with no closing
// event, and the parent sees a death by that signal. They never cut an append to the event log
// short: once a stop signal has been taken no append begins, and one that is in progress, on any
// thread, is waited for: the process ends right after its write, when the last AppendInProgress
// goes, or after kAppendWaitSeconds should it hang (by then the open or write is stuck in a file
// system that does not answer, and nothing but the end of the process would end it).
//
// installStopHandlers() runs once on the main thread before any other thread exists.
// AppendInProgress may be used from any thread; it is lock-free and touches no lock, so it may be
// held under stateLock.
#pragma once

namespace lomvar::signals {

// How long a stop signal waits for the appends in progress.
inline constexpr unsigned kAppendWaitSeconds = 5;

// Handles SIGTERM whatever was inherited (even when ignored or blocked), and SIGINT and SIGHUP
// unless they were inherited as ignored (nohup, a script's background jobs): those stay ignored.
// Unblocks the handled signals in this thread's mask, which threads made later inherit. Takes
// SIGALRM for the bound on the wait for appends (nothing else in the service uses it).
void installStopHandlers();

// While one lives, a stop signal waits; when the last one ends, a stop signal that came meanwhile
// ends the process there (the destructor does not return then). Made after a stop signal was
// taken, the constructor does not return: the append does not begin, and the process ends with
// the last append in progress. Hold it around the open, write and close of an append, and
// nothing else.
class AppendInProgress {
 public:
  AppendInProgress();
  ~AppendInProgress();
  AppendInProgress(const AppendInProgress&) = delete;
  AppendInProgress& operator=(const AppendInProgress&) = delete;
};

}  // namespace lomvar::signals
