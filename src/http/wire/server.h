// The service's HTTP listener: one TCP socket, whose connections are served concurrently on a
// pool of threads, each thread with its own event loop; every connection stays on one thread.
// No time-outs. Connections are limited only by the limit on open files: the listener stops
// accepting while no more than kReservedDescriptors are free, so that the event log can always be
// opened, and goes on once connections have ended.
//
// runHttpServer() is the service's entry: it serves on port 8080 of the wildcard address until
// the listener fails; a listener that cannot be opened is fatal. Server serves on any endpoint,
// so that tests run in process on an ephemeral port.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "http/state/state_access.h"
#include "http/wire/descriptor_budget.h"

namespace lomvar::http {

inline constexpr unsigned short kServicePort = 8080;

// A listener that cannot be opened. Its text names the step that failed and the system's error,
// such as "bind: address already in use" (the steps: socket, setsockopt, bind, listen).
class ListenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Server {
 public:
  // Opens the listener first, then as many event loops as the limit on open files allows: up to
  // threads (0: one for each CPU the process may use), at least one, and none that would leave
  // less than half of the limit free. Throws ListenError when the listener cannot be opened (the
  // port is taken, say). Its handlers reach the state through tracker, which must outlive the
  // Server, and write their lines to tracker's sink.
  Server(const boost::asio::ip::tcp::endpoint& endpoint, Tracker& tracker, unsigned threads = 0);
  ~Server();  // stops serving and joins the threads
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  unsigned short port() const { return port_; }
  std::size_t loops() const { return contexts_.size(); }

  // Serves until the listener fails or stop() is called; then the pool stops, cutting off what
  // is still being served.
  void run();

  // Makes run() return. Thread-safe.
  void stop();

 private:
  // Declared first, so that it outlives the connections that the loops still hold when they go.
  std::unique_ptr<ConnectionBudget> budget_;
  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
  // After the loops, so that it goes first: its threads' last completions are posted to loops
  // that still exist.
  StateAccess access_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::string listenAddress_;  // as the accept errors name it: "[::]:8080"
  unsigned short port_ = 0;
  std::vector<std::thread> threads_;
};

// The number of CPUs in the process's affinity mask (sched_getaffinity), which taskset and
// systemd's CPUAffinity= narrow; the machine's count when it cannot be read.
unsigned allowedCpus();

// Opens the service's listener on ":8080" (IPv6 with IPv4-mapped addresses where the host allows
// it, IPv4 otherwise); nothing is served before run(). A listener that cannot be opened is fatal:
// the log line, to tracker's sink, "Cant listen on :8080" with the error, such as "listen tcp
// :8080: bind: address already in use", and exit status 1. Raises the soft limit on open files to
// the hard limit first and ignores SIGPIPE.
std::unique_ptr<Server> openServiceListener(Tracker& tracker);

// openServiceListener, then serves until the listener fails.
void runHttpServer(Tracker& tracker);

}  // namespace lomvar::http
