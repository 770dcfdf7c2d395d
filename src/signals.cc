#include "signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace lomvar::signals {
namespace {

// The handler and the guards meet through two lock-free atomics, in sequentially consistent
// order: the handler stores the signal, then reads the count; a guard changes the count, then
// reads the signal. So at least one of them sees the other: a stop signal is never lost, and no
// append begins once the handler has found none in progress.
std::atomic<int> appendsInProgress{0};
std::atomic<int> pendingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Ends the process by sig with its default action, as if no handler had been installed.
// Async-signal-safe.
[[noreturn]] void endBy(int sig) {
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  ::sigaction(sig, &defaultAction, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);  // blocked while its handler runs
  ::raise(sig);
  _exit(128 + sig);  // not reached: the default action of a stop signal ends the process
}

void onStopSignal(int sig) {
  int expected = 0;
  // The first stop signal is the one the process ends by.
  if (!pendingSignal.compare_exchange_strong(expected, sig)) return;
  if (appendsInProgress.load() == 0) endBy(sig);
  // An append is in progress: the last one to end ends the process, or the alarm does, should
  // one hang (a file system that does not answer).
  ::alarm(kAppendWaitSeconds);
}

// The wait for the appends in progress has run out.
void onAlarm(int) {
  const int sig = pendingSignal.load();
  endBy(sig != 0 ? sig : SIGALRM);
}

void handle(int sig) {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(sig, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool inheritedAsIgnored(int sig) {
  struct sigaction current {};
  return ::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

void installStopHandlers() {
  struct sigaction alarmAction {};
  alarmAction.sa_handler = onAlarm;
  sigemptyset(&alarmAction.sa_mask);
  ::sigaction(SIGALRM, &alarmAction, nullptr);
  handle(SIGTERM);
  for (int sig : {SIGINT, SIGHUP}) {
    if (!inheritedAsIgnored(sig)) handle(sig);
  }
}

AppendInProgress::AppendInProgress() {
  appendsInProgress.fetch_add(1);
  const int sig = pendingSignal.load();
  if (sig == 0) return;
  // A stop signal has been taken: this append does not begin. The last append in progress ends
  // the process; until then this thread waits.
  if (appendsInProgress.fetch_sub(1) == 1) endBy(sig);
  for (;;) ::pause();
}

AppendInProgress::~AppendInProgress() {
  if (appendsInProgress.fetch_sub(1) == 1) {
    const int sig = pendingSignal.load();
    if (sig != 0) endBy(sig);
  }
}

}  // namespace lomvar::signals
