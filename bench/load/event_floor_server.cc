// A floor under serving events over HTTP, to measure the service against: it answers every
// request on 127.0.0.1:PORT as an event, with only the system calls an event needs. Under one
// process-wide mutex it opens the event log for appending (creating it), checks it with fstat,
// writes one event line, closes it and writes the event's three log lines to standard error in
// one write (the caller sends it to /dev/null); then it sends the service's answer to an event
// (75 bytes). No parsing beyond the end of each request's head, no routing, no timers, no time
// formatting; each thread has a listener of its own (SO_REUSEPORT) and an edge-triggered epoll
// loop, and a connection stays on the thread that accepted it. At one connection no server that
// keeps the event log's rules can do less; at many it can, by writing the events that wait
// together, where this one takes the mutex for each.
//
// Usage: event_floor_server PORT FILE [THREADS]   (THREADS defaults to the number of cores)
// Runs until killed; exit status 1 when it cannot listen or an append fails.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "event_bytes.h"

namespace {

using floors::kEventLine;
using floors::kLogLines;
using floors::writeAll;

constexpr std::string_view kAnswer =
    "HTTP/1.1 200 OK\r\nDate: Mon, 21 Dec 2026 03:41:00 GMT\r\nContent-Length: 0\r\n\r\n";

std::mutex appendMutex;
const char* eventlogPath = nullptr;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "event_floor_server: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

void appendEvent() {
  const std::lock_guard lock(appendMutex);
  const int fd = ::open(eventlogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) fail("open");
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !writeAll(fd, kEventLine)) fail("append");
  ::close(fd);
  (void)writeAll(STDERR_FILENO, kLogLines);
}

int listenOn(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail("bind");
  if (::listen(fd, 1024) != 0) fail("listen");
  return fd;
}

// One loop: accepts on its own listener, serves its connections.
void serve(int port) {
  const int listener = listenOn(port);
  const int ep = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = listener;
  ::epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
  std::unordered_map<int, std::string> pending;  // bytes of a request head not yet complete
  epoll_event ready[64];
  char buffer[16384];
  for (;;) {
    const int n = ::epoll_wait(ep, ready, 64, -1);
    for (int i = 0; i < n; ++i) {
      const int fd = ready[i].data.fd;
      if (fd == listener) {
        for (;;) {
          const int c = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (c < 0) break;
          const int on = 1;
          ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
          epoll_event cev{};
          cev.events = EPOLLIN | EPOLLET | EPOLLRDHUP;
          cev.data.fd = c;
          ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
        }
        continue;
      }
      std::string& head = pending[fd];
      bool closed = false;
      for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) {
          head.append(buffer, static_cast<std::size_t>(got));
          if (static_cast<std::size_t>(got) < sizeof buffer) break;  // drained: no EAGAIN read
          continue;
        }
        if (got < 0 && errno == EAGAIN) break;
        if (got < 0 && errno == EINTR) continue;
        closed = true;
        break;
      }
      std::string answers;
      for (std::size_t end; (end = head.find("\r\n\r\n")) != std::string::npos;) {
        head.erase(0, end + 4);
        appendEvent();
        answers.append(kAnswer);
      }
      if (!answers.empty() && ::send(fd, answers.data(), answers.size(), MSG_NOSIGNAL) < 0) {
        closed = true;
      }
      if (closed) {
        pending.erase(fd);
        ::close(fd);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: event_floor_server PORT FILE [THREADS]\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  eventlogPath = argv[2];
  unsigned threads =
      argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  std::vector<std::thread> loops;
  for (unsigned i = 1; i < threads; ++i) loops.emplace_back(serve, port);
  serve(port);
}
