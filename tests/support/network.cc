#include "support/network.h"

#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace lomvar::testing {
namespace {

std::string errorText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool writeProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// Brings the loopback device of this network up; "" or what failed.
std::string loopbackUp() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errorText("socket");
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  std::string error;
  if (::ioctl(fd, SIOCGIFFLAGS, &ifr) != 0) {
    error = errorText("SIOCGIFFLAGS lo");
  } else {
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    if (::ioctl(fd, SIOCSIFFLAGS, &ifr) != 0) error = errorText("SIOCSIFFLAGS lo");
  }
  ::close(fd);
  return error;
}

// Maps this user and group to themselves in the user namespace just entered, whose uid and gid
// outside were uid and gid; "" or what failed.
std::string mapToSelf(uid_t uid, gid_t gid) {
  // The group map may be written only once setgroups(2) is given up.
  if (!writeProcFile("/proc/self/setgroups", "deny") ||
      !writeProcFile("/proc/self/uid_map",
                     std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
      !writeProcFile("/proc/self/gid_map",
                     std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
    return errorText("the user namespace's map");
  }
  return "";
}

// Waits until no other test process of this machine holds the shared port, then holds it until
// this process ends (the descriptor stays open; children do not inherit it).
void takeTurnOnSharedPort(unsigned short port) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("lomvar-e2e-port-" + std::to_string(port) + ".lock"))
                               .string();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "note: cannot open %s (%s): test processes may collide on port %u\n",
                 path.c_str(), std::strerror(errno), port);
    return;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
  std::fprintf(stderr, "note: waiting for another test process to end its turn on port %u (%s)\n",
               port, path.c_str());
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

struct Listener {
  unsigned long inode = 0;
  std::string uid;
};

// The listening TCP sockets on port in /proc/net/tcp and tcp6.
std::vector<Listener> listenersOn(unsigned short port) {
  std::vector<Listener> out;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
      unsigned long inode = 0;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode)) {
        continue;
      }
      const std::size_t colon = local.rfind(':');
      if (state != "0A" || colon == std::string::npos) continue;  // 0A: LISTEN
      if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) != port) continue;
      out.push_back({inode, uid});
    }
  }
  return out;
}

std::string commandLineOf(const std::string& pid) {
  std::string text;
  std::ifstream in("/proc/" + pid + "/cmdline", std::ios::binary);
  std::getline(in, text, '\0');
  for (std::string arg; std::getline(in, arg, '\0');) text += " " + arg;
  return text;
}

// The processes that hold socket inode among their descriptors.
std::vector<std::string> processesWithSocket(unsigned long inode) {
  const std::string wanted = "socket:[" + std::to_string(inode) + "]";
  std::vector<std::string> out;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return out;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string fds = "/proc/" + pid + "/fd";
    DIR* dir = ::opendir(fds.c_str());
    if (dir == nullptr) continue;
    while (const dirent* fd = ::readdir(dir)) {
      char target[64];
      const ssize_t n = ::readlinkat(::dirfd(dir), fd->d_name, target, sizeof target - 1);
      if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == wanted) {
        out.push_back(pid);
        break;
      }
    }
    ::closedir(dir);
  }
  ::closedir(proc);
  return out;
}

TestNetwork& given() {
  static TestNetwork net;
  return net;
}

}  // namespace

std::string portHolders(unsigned short port) {
  std::set<std::string> holders;  // a dual-stack socket and a process's two sockets count once
  for (const Listener& l : listenersOn(port)) {
    const std::vector<std::string> pids = processesWithSocket(l.inode);
    if (pids.empty()) holders.insert("a process of uid " + l.uid + " that this user cannot see");
    for (const std::string& pid : pids)
      holders.insert("pid " + pid + " (" + commandLineOf(pid) + ")");
  }
  std::string out;
  for (const std::string& h : holders) out += (out.empty() ? "" : ", ") + h;
  return out;
}

namespace {

TestNetwork isolate(unsigned short port) {
  const char* chosen = std::getenv("LOMVAR_TEST_NETWORK");
  const std::string way = chosen != nullptr ? chosen : "";
  TestNetwork net;
  if (!way.empty() && way != "own" && way != "user" && way != "shared") {
    net.blocked = "LOMVAR_TEST_NETWORK is \"" + way + "\": it takes own, user or shared";
    return net;
  }
  std::string tried;  // why there is no network of its own
  if (way == "shared") {
    tried = "LOMVAR_TEST_NETWORK=shared";
  } else {
    std::string error;  // of a namespace entered but not made usable
    if (way != "user") {
      if (::unshare(CLONE_NEWNET) == 0) {
        net.how = "a network of its own (CLONE_NEWNET)";
      } else {
        tried = errorText("unshare(CLONE_NEWNET)") + "; ";
      }
    }
    if (net.how.empty()) {
      const uid_t uid = ::geteuid();
      const gid_t gid = ::getegid();
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
        net.how = "a network of its own in a user namespace (CLONE_NEWUSER|CLONE_NEWNET)";
        error = mapToSelf(uid, gid);
      } else {
        tried += errorText("unshare(CLONE_NEWUSER|CLONE_NEWNET)");
      }
    }
    if (!net.how.empty()) {
      // This process cannot go back to the machine's network: without a loopback every test
      // fails on that.
      net.own = true;
      if (error.empty()) error = loopbackUp();
      if (!error.empty()) net.blocked = net.how + " has no loopback: " + error;
      return net;
    }
  }

  net.how = "the machine's network (" + tried + ")";
  takeTurnOnSharedPort(port);
  const std::string holders = portHolders(port);
  if (!holders.empty()) {
    net.blocked = "port " + std::to_string(port) + " is taken, by " + holders +
                  ", and the tests share the machine's network (" + tried +
                  "): stop what holds the port, or run the tests as root or where unprivileged "
                  "user namespaces are allowed";
  }
  return net;
}

}  // namespace

const TestNetwork& testNetwork() { return given(); }

TestNetwork isolateNetwork(unsigned short port) {
  given() = isolate(port);
  return given();
}

}  // namespace lomvar::testing
