// The service's HTTP listener: one TCP socket, whose connections are served concurrently on a
// pool of threads, each thread with its own event loop; every connection stays on one thread.
// No time-outs and no limit on connections.
//
// runHttpServer() is the service's entry: it serves on port 8080 of the wildcard address until
// the listener cannot be opened or fails, and reports neither. Server serves on any endpoint, so
// that tests run in process on an ephemeral port.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "http/state_access.h"

namespace lomvar::http {

inline constexpr unsigned short kServicePort = 8080;

class Server {
 public:
  // Opens the listener; its handlers reach the state through tracker, which must outlive the
  // Server. Throws boost::system::system_error when it cannot be opened (the port is taken, say).
  // threads 0 means one per core.
  Server(const boost::asio::ip::tcp::endpoint& endpoint, Tracker& tracker, unsigned threads = 0);
  ~Server();  // stops serving and joins the threads
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  unsigned short port() const { return port_; }

  // Serves until the listener fails or stop() is called; then the pool stops, cutting off what
  // is still being served.
  void run();

  // Makes run() return. Thread-safe.
  void stop();

 private:
  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
  // After the loops, so that it goes first: its threads' last completions are posted to loops
  // that still exist.
  StateAccess access_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::string listenAddress_;  // as the accept errors name it: "[::]:8080"
  unsigned short port_ = 0;
  std::vector<std::thread> threads_;
};

// Opens the service's listener on ":8080" (IPv6 with IPv4-mapped addresses where the host allows
// it, IPv4 otherwise) and serves until it fails. A listener that cannot be opened ends serving at
// once. Raises the soft limit on open files to the hard limit first and ignores SIGPIPE.
void runHttpServer(Tracker& tracker);

}  // namespace lomvar::http
