// A request waiting on its own loop for what another thread makes for it: a report's body from
// the reader thread. Its loop is kept from running out of work meanwhile, and it is resumed
// through the handler of its asynchronous operation.
//
// Thread-safe to hand between threads; complete() must be called on the waiter's executor.
#pragma once

#include <memory>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>

namespace lomvar::http {

template <class Result>
struct Waiter {
  explicit Waiter(boost::asio::any_io_executor e)
      : work(boost::asio::make_work_guard(std::move(e))) {}
  virtual ~Waiter() = default;
  // Resumes the request with result; called on its executor.
  virtual void complete(Result result) = 0;
  boost::asio::executor_work_guard<boost::asio::any_io_executor> work;
};

// The waiter for handler, on the executor associated with it: complete(result) calls
// handler(std::move(result)).
template <class Result, class Handler>
std::unique_ptr<Waiter<Result>> makeWaiter(Handler handler) {
  struct Done final : Waiter<Result> {
    explicit Done(Handler h)
        : Waiter<Result>(boost::asio::get_associated_executor(h)), handler(std::move(h)) {}
    void complete(Result result) override { std::move(handler)(std::move(result)); }
    Handler handler;
  };
  return std::make_unique<Done>(std::move(handler));
}

}  // namespace lomvar::http
