/*
 * Starts a program by fork and execve with its output sent to files, polls for its end, and offers
 * probes for TCP ports and the PATH. A child's end is recorded once, by wait(), and the destructor
 * reads that record to decide whether there is still a process to kill and reap. The output files
 * lie in the object's own temporary directory, so their text has to be read while the object
 * lives.
 */
#include "support/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace lomvar::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& args,
                           const std::vector<std::string>& extraEnv)
    : ChildProcess(args, ChildSetup{.extraEnv = extraEnv}) {}

ChildProcess::ChildProcess(const std::vector<std::string>& args, const ChildSetup& setup) {
  // An entry of extraEnv replaces this process's entry of that name (a program reads the first).
  const auto name = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  // With HOME=/a inherited and HOME=/b in extraEnv, the first is dropped here and the second
  // appended below, so the child sees one HOME.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const bool replaced = std::any_of(setup.extraEnv.begin(), setup.extraEnv.end(),
                                      [&](const std::string& x) { return name(x) == name(*e); });
    if (!replaced) env.emplace_back(*e);
  }
  env.insert(env.end(), setup.extraEnv.begin(), setup.extraEnv.end());
  // These arrays point into args and env, which must stay unchanged until the execve. They are
  // built before the fork because the child may not allocate memory.
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // Files, unlike pipes, let the child write without anyone reading at the other end, and can be
  // read while it still runs.
  const std::string errPath = dir_.file("stderr");
  const std::string outPath = dir_.file("stdout");
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int sig : setup.blockedSignals) sigaddset(&blocked, sig);
  pid_ = ::fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls from here on.
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::close_range(3, ~0u, 0);
    // Ignored signals and the signal mask both survive execve, which is how the program gets them.
    for (int sig : setup.ignoredSignals) ::signal(sig, SIG_IGN);
    ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
    if (setup.openFileLimit != 0) {
      const rlimit limit{setup.openFileLimit, setup.openFileLimit};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    }
    if (setup.fileSizeLimit != 0) {
      ::signal(SIGXFSZ, SIG_DFL);
      // Reading the current limit first keeps the hard limit; only the soft one changes.
      rlimit limit{};
      ::getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = setup.fileSizeLimit;
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    // A failed execve shows up as exit code 127, and a refused limit as 126, not as a failure of
    // the constructor. execve does not search the PATH, so args[0] must be a path.
    _exit(127);
  }
  if (pid_ < 0) ADD_FAILURE() << "fork failed";
}

ChildProcess::~ChildProcess() {
  // Once wait() has reaped the child its pid may belong to another process, so it must not be
  // signalled again.
  if (pid_ > 0 && exitCode_ < 0 && termSignal_ == 0) {
    ::kill(pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
  }
}

bool ChildProcess::wait(int timeoutMs) {
  // A reaped child cannot be waited for twice, so later calls answer from the record.
  if (exitCode_ >= 0 || termSignal_ != 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) termSignal_ = WTERMSIG(status);
      return true;
    }
    // Checked after waitpid, so a timeout of 0 still looks once.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildProcess::signal(int sig) { ::kill(pid_, sig); }

bool waitForPort(unsigned short port, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    // Each attempt takes a new socket, and a successful one is closed at once: the server sees a
    // connection that sends nothing.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

PortHolder::PortHolder(unsigned short port) {
  fd_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int off = 0, on = 1;
  ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  // Connections of an earlier run that linger in TIME_WAIT do not count; a listener does.
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_port = htons(port);
  addr.sin6_addr = in6addr_any;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0) {
    ::close(fd_);
    // Makes ok() false and leaves the destructor nothing to close.
    fd_ = -1;
  }
}

PortHolder::~PortHolder() {
  if (fd_ >= 0) ::close(fd_);
}

ProgramRun runProgram(const std::vector<std::string>& args,
                      const std::vector<std::string>& extraEnv, int timeoutMs) {
  ChildProcess p(args, extraEnv);
  // On a time-out the test fails but goes on: the result has status -1 and the output so far, and
  // p's destructor then kills the child.
  EXPECT_TRUE(p.wait(timeoutMs));
  return {p.exitCode(), p.stdoutText(), p.stderrText()};
}

std::string findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + program;
    // Empty entries are skipped: "/a::/b" tries /a, then /b.
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace lomvar::testing
