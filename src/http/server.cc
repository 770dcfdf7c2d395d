#include "http/server.h"

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "http/session.h"
#include "log/plain.h"
#include "text/system_error.h"

namespace lomvar::http {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Accept failures that pass: out of descriptors or memory, or a connection that went away.
bool isTemporary(const boost::system::error_code& ec) {
  if (ec.category() != boost::system::system_category()) return false;
  switch (ec.value()) {
    case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM: case ECONNABORTED: case ECONNRESET:
    case EINTR: case EAGAIN: case ETIMEDOUT: case EPROTO:
      return true;
    default:
      return false;
  }
}

std::string delayText(std::chrono::milliseconds d) {
  return d.count() % 1000 == 0 ? std::to_string(d.count() / 1000) + "s"
                               : std::to_string(d.count()) + "ms";
}

asio::awaitable<void> acceptLoop(tcp::acceptor& acceptor, StateAccess& access,
                                 std::vector<std::unique_ptr<asio::io_context>>& contexts,
                                 const std::string& listenAddress) {
  using std::chrono::milliseconds;
  milliseconds delay{0};
  std::size_t next = 0;
  asio::steady_timer timer(acceptor.get_executor());
  for (;;) {
    asio::io_context& target = *contexts[next++ % contexts.size()];
    auto [ec, socket] = co_await acceptor.async_accept(target, asio::as_tuple(asio::use_awaitable));
    if (ec) {
      if (!acceptor.is_open() || !isTemporary(ec)) co_return;
      delay = delay.count() == 0 ? milliseconds(5) : std::min(delay * 2, milliseconds(1000));
      log::plain("http: Accept error: accept tcp " + listenAddress + ": accept4: " +
                 text::systemErrorText(ec.value()) + "; retrying in " + delayText(delay));
      timer.expires_after(delay);
      co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    delay = milliseconds(0);
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    asio::co_spawn(socket.get_executor(), serveConnection(std::move(socket), access), asio::detached);
  }
}

}  // namespace

Server::Server(const tcp::endpoint& endpoint, Tracker& tracker, unsigned threads)
    : contexts_([&] {
        const unsigned n = threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
        std::vector<std::unique_ptr<asio::io_context>> v;
        for (unsigned i = 0; i < n; ++i) v.push_back(std::make_unique<asio::io_context>(1));
        return v;
      }()),
      access_(tracker),
      acceptor_(*contexts_[0]) {
  // Each loop sets up its reactor (descriptors of its own) when it first sees a socket. Do that
  // now: later it could fail for want of descriptors, just when accepting runs short of them.
  for (auto& c : contexts_) tcp::socket warmUp(*c);
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(tcp::acceptor::reuse_address(true));
  if (endpoint.address().is_v6()) {
    boost::system::error_code ignored;
    acceptor_.set_option(asio::ip::v6_only(false), ignored);
  }
  acceptor_.bind(endpoint);
  acceptor_.listen(asio::socket_base::max_listen_connections);
  port_ = acceptor_.local_endpoint().port();
  const auto address = endpoint.address();
  listenAddress_ = (address.is_v6() ? "[" + address.to_string() + "]" : address.to_string()) +
                   ":" + std::to_string(port_);
}

Server::~Server() {
  stop();
  for (auto& c : contexts_) c->stop();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void Server::run() {
  // Every loop but the first is kept alive by a guard until the listener is done; the first one
  // runs the accept loop on this thread.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  for (std::size_t i = 1; i < contexts_.size(); ++i) {
    guards.push_back(asio::make_work_guard(*contexts_[i]));
    threads_.emplace_back([c = contexts_[i].get()] { c->run(); });
  }
  asio::co_spawn(*contexts_[0], acceptLoop(acceptor_, access_, contexts_, listenAddress_),
                 [this](std::exception_ptr) { contexts_[0]->stop(); });
  contexts_[0]->run();
  for (auto& c : contexts_) c->stop();
  for (auto& t : threads_) t.join();
  threads_.clear();
}

void Server::stop() {
  asio::post(*contexts_[0], [this] {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
  });
}

void runHttpServer(Tracker& tracker) {
  ::signal(SIGPIPE, SIG_IGN);
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  // IPv6 with IPv4-mapped addresses where the host has IPv6 at all, IPv4 otherwise.
  bool ipv6 = false;
  {
    asio::io_context probe;
    tcp::socket socket(probe);
    boost::system::error_code ec;
    socket.open(tcp::v6(), ec);
    ipv6 = !ec;
  }
  const tcp::endpoint endpoint = ipv6 ? tcp::endpoint(asio::ip::address_v6::any(), kServicePort)
                                      : tcp::endpoint(asio::ip::address_v4::any(), kServicePort);
  std::unique_ptr<Server> server;
  try {
    server = std::make_unique<Server>(endpoint, tracker);
  } catch (const boost::system::system_error&) {
    return;  // the port cannot be opened: serving ends at once, unreported
  }
  server->run();
}

}  // namespace lomvar::http
