// The shape of a request head, checked byte by byte as it comes in, before Beast's parser sees
// it. It finds the request line's end and the head's end, refuses at once a request line that
// breaks "method SP target SP HTTP/d.d CRLF" and any line feed without its carriage return (the
// head is CR LF throughout: a bare LF is never taken as a line end), and says which version the
// line names. Each byte is looked at once however the head is cut on the way. Not thread-safe.
#pragma once

#include <cstddef>
#include <string_view>

namespace lomvar::http {

class HeadScanner {
 public:
  enum class Status {
    more,     // no verdict yet: the head has not ended
    bad,      // a byte the head cannot hold where it stands (400)
    version,  // a whole, well-formed request line naming a major version other than 1 (505)
    done,     // the head ended at headEnd(); only its request line was checked for form
  };

  // Scans received, all the bytes of the head received so far from the request line's first
  // byte on (each call with the same bytes and perhaps more). Once it has returned a verdict
  // other than more, it returns the same one.
  Status scan(std::string_view received);

  // Just past the request line's line feed; 0 until it has come.
  std::size_t requestLineEnd() const { return lineEnd_; }
  // Just past the empty line that ends the head; 0 until it has come.
  std::size_t headEnd() const { return headEnd_; }
  // The offset of the request line's minor version digit; valid once the request line has come.
  std::size_t minorDigitAt() const { return minorAt_; }
  int major() const { return major_; }
  int minor() const { return minor_; }

 private:
  enum class Phase { method, target, version, fields, finished };
  Status step(std::string_view received, std::size_t i);

  Phase phase_ = Phase::method;
  Status verdict_ = Status::more;
  std::size_t at_ = 0;          // the next byte to look at
  std::size_t phaseStart_ = 0;  // where the method, the target or the version began
  std::size_t lineStart_ = 0;   // where the current header line began
  std::size_t lineEnd_ = 0;
  std::size_t headEnd_ = 0;
  std::size_t minorAt_ = 0;
  int major_ = 0;
  int minor_ = 0;
};

}  // namespace lomvar::http
