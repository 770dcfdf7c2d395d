#include "signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace lomvar::signals {
namespace {

// The handler and the guards meet through two lock-free atomics, in sequentially consistent
// order: the handler stores the signal, then reads the count; a guard lowers the count, then reads
// the signal. So at least one of them sees the other, and a stop signal is never lost.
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
  pendingSignal.store(sig);
  if (appendsInProgress.load() == 0) endBy(sig);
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
  handle(SIGTERM);
  for (int sig : {SIGINT, SIGHUP}) {
    if (!inheritedAsIgnored(sig)) handle(sig);
  }
}

AppendInProgress::AppendInProgress() { appendsInProgress.fetch_add(1); }

AppendInProgress::~AppendInProgress() {
  if (appendsInProgress.fetch_sub(1) == 1) {
    const int sig = pendingSignal.load();
    if (sig != 0) endBy(sig);
  }
}

}  // namespace lomvar::signals
