// Runs the service's binary as a child process for end-to-end tests: arguments and environment
// given, standard output and standard error captured in files. The child never outlives its
// ChildProcess: the destructor kills and reaps it. Not thread-safe.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/support.h"

namespace lomvar::testing {

// What a child inherits beside its arguments. It always gets /dev/null as standard input and
// output and no other descriptor of this process.
struct ChildSetup {
  // "NAME=value" entries added to this process's environment, each replacing its own of that name
  std::vector<std::string> extraEnv{};
  std::vector<int> ignoredSignals{};  // set to be ignored, as nohup and background jobs do
  std::vector<int> blockedSignals{};  // blocked in its signal mask
  rlim_t openFileLimit = 0;           // its soft and hard limit on open files; 0 keeps this one's
  // Its soft limit on the size of a file it writes (ulimit -f), with SIGXFSZ at its default
  // action, so that what the child does about the signal is its own; 0 keeps this one's.
  rlim_t fileSizeLimit = 0;
};

class ChildProcess {
 public:
  // Starts program with args (argv[0] included). extraEnv entries ("NAME=value") are added to
  // this process's environment.
  ChildProcess(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {});
  ChildProcess(const std::vector<std::string>& args, const ChildSetup& setup);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits up to timeoutMs for the child to end. True when it ended; then exitCode() or
  // termSignal() tell how.
  bool wait(int timeoutMs = 10000);
  void signal(int sig);
  pid_t pid() const { return pid_; }

  int exitCode() const { return exitCode_; }      // -1 unless it exited
  int termSignal() const { return termSignal_; }  // 0 unless a signal ended it
  std::string stderrText() const { return readFile(dir_.file("stderr")); }
  std::string stdoutText() const { return readFile(dir_.file("stdout")); }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int exitCode_ = -1;
  int termSignal_ = 0;
};

// How a program that ran to its end went: its exit status (-1 unless it exited) and what it
// wrote to standard output and standard error.
struct ProgramRun {
  int status = -1;
  std::string out, err;
};

// Runs args (argv[0] included) to its end, with extraEnv added to this process's environment;
// fails the test when it is still running after timeoutMs (it is then killed).
ProgramRun runProgram(const std::vector<std::string>& args,
                      const std::vector<std::string>& extraEnv = {}, int timeoutMs = 60000);

// The full path of an executable of that name in a directory of the PATH, or "".
std::string findOnPath(const std::string& program);

// Waits until something accepts connections on 127.0.0.1:port (up to timeoutMs).
bool waitForPort(unsigned short port, int timeoutMs = 10000);

// Holds a port taken for as long as it lives: a listening socket on [::]:port that also takes
// IPv4. ok() tells whether the port could be taken.
class PortHolder {
 public:
  explicit PortHolder(unsigned short port);
  ~PortHolder();
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace lomvar::testing
