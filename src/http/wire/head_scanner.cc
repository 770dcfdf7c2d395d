/*
 * Runs a state machine over the request head: scan() feeds each new byte to step(), which moves
 * phase_ from method through target and version to the header fields. Position, phase and verdict
 * stay in members between calls, while the bytes stay with the caller, so every offset counts from
 * the start of received.
 */
#include "http/wire/head_scanner.h"

namespace lomvar::http {
namespace {

// The bytes of a method: token characters.
bool tokenChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// The bytes of a target as Beast reads them: above the blank, but DEL.
bool targetChar(unsigned char c) { return c > 0x20 && c != 0x7f; }

bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

HeadScanner::Status HeadScanner::scan(std::string_view received) {
  while (verdict_ == Status::more && at_ < received.size()) {
    verdict_ = step(received, at_);
    ++at_;
  }
  return verdict_;
}

HeadScanner::Status HeadScanner::step(std::string_view received, std::size_t i) {
  const char c = received[i];
  const auto u = static_cast<unsigned char>(c);
  switch (phase_) {
    case Phase::method:
      if (tokenChar(u)) return Status::more;
      // A blank right at phaseStart_ means an empty method; the same test below refuses two blanks
      // before the target.
      if (c != ' ' || i == phaseStart_) return Status::bad;
      phase_ = Phase::target;
      phaseStart_ = i + 1;
      return Status::more;
    case Phase::target:
      if (targetChar(u)) return Status::more;
      if (c != ' ' || i == phaseStart_) return Status::bad;
      phase_ = Phase::version;
      phaseStart_ = i + 1;
      return Status::more;
    case Phase::version: {
      // "HTTP/" digit "." digit CR LF
      const std::size_t k = i - phaseStart_;
      // For "HTTP/1.1" k is 5 at the major digit, 7 at the minor one, 8 at CR and 9 at LF.
      if (k < 5) return c == "HTTP/"[k] ? Status::more : Status::bad;
      if (k == 5 || k == 7) {
        if (!digit(c)) return Status::bad;
        (k == 5 ? major_ : minor_) = c - '0';
        if (k == 7) minorAt_ = i;
        return Status::more;
      }
      if (k == 6) return c == '.' ? Status::more : Status::bad;
      if (k == 8) return c == '\r' ? Status::more : Status::bad;
      if (c != '\n') return Status::bad;
      lineEnd_ = i + 1;
      lineStart_ = i + 1;
      phase_ = Phase::fields;
      // Decided only at the line feed, so "HTTP/2.x" is bad, not version.
      return major_ == 1 ? Status::more : Status::version;
    }
    case Phase::fields:
      if (c != '\n') return Status::more;
      if (i == 0 || received[i - 1] != '\r') return Status::bad;
      // After "GET / HTTP/1.1" CR LF, lineStart_ is 16; CR at 16 and LF at 17 make an empty line,
      // and headEnd_ becomes 18.
      if (i - 1 == lineStart_) {
        headEnd_ = i + 1;
        phase_ = Phase::finished;
        return Status::done;
      }
      lineStart_ = i + 1;
      return Status::more;
    case Phase::finished:
      break;
  }
  return Status::done;
}

}  // namespace lomvar::http
