#include "http/wire/server.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "http/wire/session.h"
#include "log/plain.h"
#include "text/messages.h"
#include "text/system_error.h"

namespace lomvar::http {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Accept failures that pass: out of descriptors or memory, or a connection that went away.
bool isTemporary(const boost::system::error_code& ec) {
  if (ec.category() != boost::system::system_category()) return false;
  switch (ec.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ECONNABORTED:
    case ECONNRESET:
    case EINTR:
    case EAGAIN:
    case ETIMEDOUT:
    case EPROTO:
      return true;
    default:
      return false;
  }
}

std::string delayText(std::chrono::milliseconds d) {
  return d.count() % 1000 == 0 ? std::to_string(d.count() / 1000) + "s"
                               : std::to_string(d.count()) + "ms";
}

// The pause before the next try after d: 5 ms, doubling up to 1 s.
std::chrono::milliseconds nextDelay(std::chrono::milliseconds d) {
  using std::chrono::milliseconds;
  return d.count() == 0 ? milliseconds(5) : std::min(d * 2, milliseconds(1000));
}

// Serves one connection; its slot of the budget goes when the connection does.
asio::awaitable<void> serveCounted(tcp::socket socket, StateAccess& access,
                                   [[maybe_unused]] ConnectionBudget::Slot slot) {
  co_await serveConnection(std::move(socket), access);
}

asio::awaitable<void> acceptLoop(tcp::acceptor& acceptor, StateAccess& access,
                                 std::vector<std::unique_ptr<asio::io_context>>& contexts,
                                 ConnectionBudget& budget, const std::string& listenAddress) {
  using std::chrono::milliseconds;
  milliseconds delay{0};
  std::size_t next = 0;
  asio::steady_timer timer(acceptor.get_executor());
  auto pause = [&](const std::string& error) {
    delay = nextDelay(delay);
    log::plain(access.log(), log::Level::error,
               std::string(msg::kAcceptErrorPrefix) + error + "; retrying in " + delayText(delay));
    timer.expires_after(delay);
    return timer.async_wait(asio::as_tuple(asio::use_awaitable));
  };
  for (;;) {
    std::optional<ConnectionBudget::Slot> slot = budget.tryTake();
    if (!slot) {
      // Accepting now would leave too few descriptors for the event log: wait for connections
      // to end, as when the limit itself is reached.
      co_await pause("accept tcp " + listenAddress + ": " + text::systemErrorText(EMFILE));
      if (!acceptor.is_open()) co_return;
      continue;
    }
    asio::io_context& target = *contexts[next++ % contexts.size()];
    auto [ec, socket] = co_await acceptor.async_accept(target, asio::as_tuple(asio::use_awaitable));
    if (ec) {
      if (!acceptor.is_open() || !isTemporary(ec)) co_return;
      co_await pause("accept tcp " + listenAddress +
                     ": accept4: " + text::systemErrorText(ec.value()));
      continue;
    }
    delay = milliseconds(0);
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    asio::co_spawn(socket.get_executor(), serveCounted(std::move(socket), access, std::move(*slot)),
                   asio::detached);
  }
}

std::vector<std::unique_ptr<asio::io_context>> oneLoop() {
  std::vector<std::unique_ptr<asio::io_context>> v;
  v.push_back(std::make_unique<asio::io_context>(1));
  return v;
}

// The listener on endpoint, served by loop. Throws ListenError naming the step that failed.
tcp::acceptor openListener(asio::io_context& loop, const tcp::endpoint& endpoint) {
  const char* step = "socket";
  try {
    tcp::acceptor acceptor(loop);  // sets up the loop's reactor, with descriptors of its own
    acceptor.open(endpoint.protocol());
    step = "setsockopt";
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    if (endpoint.address().is_v6()) {
      boost::system::error_code ignored;
      acceptor.set_option(asio::ip::v6_only(false), ignored);
    }
    step = "bind";
    acceptor.bind(endpoint);
    step = "listen";
    acceptor.listen(asio::socket_base::max_listen_connections);
    return acceptor;
  } catch (const boost::system::system_error& e) {
    throw ListenError(std::string(step) + ": " + text::systemErrorText(e.code().value()));
  }
}

// Whether loop could set up its reactor. Each loop does that when it first sees a socket; doing
// it now means it cannot fail later for want of descriptors, just when accepting runs short.
bool warmUp(asio::io_context& loop) {
  try {
    tcp::socket socket(loop);
    return true;
  } catch (const boost::system::system_error&) {
    return false;
  }
}

}  // namespace

unsigned allowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return std::thread::hardware_concurrency();
  return static_cast<unsigned>(CPU_COUNT(&set));
}

Server::Server(const tcp::endpoint& endpoint, Tracker& tracker, unsigned threads)
    : contexts_(oneLoop()), access_(tracker), acceptor_(openListener(*contexts_[0], endpoint)) {
  const rlim_t limit = openFileLimit();
  const unsigned most = threads != 0 ? threads : std::max(1u, allowedCpus());
  while (contexts_.size() < most) {
    contexts_.push_back(std::make_unique<asio::io_context>(1));
    bool stays = warmUp(*contexts_.back());
    if (stays) {
      const std::optional<std::size_t> free = freeDescriptors(limit);
      stays = free && leavesHalfFree(*free, limit);
    }
    if (!stays) {
      contexts_.pop_back();
      break;
    }
  }
  budget_ = std::make_unique<ConnectionBudget>(connectionRoom(freeDescriptors(limit).value_or(0)));
  port_ = acceptor_.local_endpoint().port();
  const auto address = endpoint.address();
  listenAddress_ = (address.is_v6() ? "[" + address.to_string() + "]" : address.to_string()) + ":" +
                   std::to_string(port_);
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
    ::pthread_setname_np(threads_.back().native_handle(), "lomvar-loop");  // top -H, /proc
  }
  asio::co_spawn(*contexts_[0], acceptLoop(acceptor_, access_, contexts_, *budget_, listenAddress_),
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

std::unique_ptr<Server> openServiceListener(Tracker& tracker) {
  ::signal(SIGPIPE, SIG_IGN);
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  // IPv6 with IPv4-mapped addresses where the host has IPv6 at all, IPv4 otherwise.
  const int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool ipv6 = probe >= 0 || (errno != EAFNOSUPPORT && errno != EPROTONOSUPPORT);
  if (probe >= 0) ::close(probe);
  const tcp::endpoint endpoint = ipv6 ? tcp::endpoint(asio::ip::address_v6::any(), kServicePort)
                                      : tcp::endpoint(asio::ip::address_v4::any(), kServicePort);
  std::unique_ptr<Server> server;
  try {
    server = std::make_unique<Server>(endpoint, tracker);
  } catch (const ListenError& e) {
    const std::string listenAddress = ":" + std::to_string(kServicePort);
    fatal(tracker.log(), std::string(msg::kCantListenPrefix) + listenAddress,
          {{"error", "listen tcp " + listenAddress + ": " + e.what()}});
  }
  return server;
}

void runHttpServer(Tracker& tracker) { openServiceListener(tracker)->run(); }

}  // namespace lomvar::http
