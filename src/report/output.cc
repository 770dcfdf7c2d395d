/*
 * Hands the gathered text to write() until all of it is out; after one failure each later flush
 * only empties the buffer.
 */
#include "report/output.h"

#include <errno.h>
#include <unistd.h>

namespace lomvar::report {

bool Output::flush() {
  std::size_t done = 0;
  while (!failed_ && done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return !failed_;
}

}  // namespace lomvar::report
