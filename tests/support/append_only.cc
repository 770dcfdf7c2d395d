/*
 * Makes a file append-only through its inode flags until clear() or destruction, keeping the
 * reason when that fails.
 */
#include "support/append_only.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lomvar::testing {
namespace {

// Sets or clears the append-only attribute of path; 0 or the errno.
int setAppendOnly(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  int flags = 0;
  int err = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    err = errno;
  } else {
    // The set call replaces the whole flag word, so the file's other flags are read first and
    // carried over.
    flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
    if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) err = errno;
  }
  ::close(fd);
  return err;
}

}  // namespace

AppendOnly::AppendOnly(std::string path) : path_(std::move(path)) {
  const int err = setAppendOnly(path_, true);
  set_ = err == 0;
  if (!set_) why_ = "cannot make " + path_ + " append-only: " + std::strerror(err);
}

AppendOnly::~AppendOnly() { clear(); }

// Resetting set_ makes the destructor's call after an explicit clear() do nothing.
void AppendOnly::clear() {
  if (set_) (void)setAppendOnly(path_, false);
  set_ = false;
}

}  // namespace lomvar::testing
