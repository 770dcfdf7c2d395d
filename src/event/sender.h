// Sending one event to the service's /event: a POST with a form-encoded body (name, and time when
// one is given; without it the service's clock gives it), over HTTP with Beast, 30 s at most for
// the whole exchange. The outcome tells apart what the queue must tell apart: recorded (200),
// refused (any other answer below 500: never worth sending again), a server error (5xx: not
// recorded, worth sending again), unreachable (nothing was sent), and no answer (the request went
// out, and the connection closed or timed out before the answer came: it may or may not have
// been recorded). Blocking; one object per thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "report/service_url.h"

namespace lomvar::event {

struct SendOutcome {
  enum class Kind { recorded, refused, serverError, unreachable, noAnswer };
  Kind kind = Kind::unreachable;
  int status = 0;    // the answer's status (recorded, refused, serverError)
  std::string body;  // the answer's body, up to kMaxAnswerBytes
  // unreachable, noAnswer: what failed, such as "connect: Connection refused"; empty for a
  // connection closed without an answer
  std::string why;
};

// The longest answer body read.
inline constexpr std::size_t kMaxAnswerBytes = 64 * 1024;

// Where events go; abstract so that the queue's rules can be tested without a service.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual SendOutcome send(std::string_view name, const std::optional<std::string>& time) = 0;
};

using report::parseServiceUrl;
using report::ServiceUrl;

// The form body: each value percent-encoded but for letters, digits and "-._~".
std::string formBody(std::string_view name, const std::optional<std::string>& time);

class HttpTransport : public Transport {
 public:
  explicit HttpTransport(ServiceUrl url, std::chrono::milliseconds limit = std::chrono::seconds(30))
      : url_(std::move(url)), limit_(limit) {}
  SendOutcome send(std::string_view name, const std::optional<std::string>& time) override;

 private:
  ServiceUrl url_;
  std::chrono::milliseconds limit_;
};

}  // namespace lomvar::event
