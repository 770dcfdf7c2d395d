// Makes a file append-only (the attribute that chattr +a sets) for as long as it lives: it may
// then be opened for writing only in append mode, and neither truncated, renamed nor removed.
// Setting it takes CAP_LINUX_IMMUTABLE and a file system that keeps the attribute (ext4, xfs,
// btrfs; not tmpfs); ok() tells whether it took. Not thread-safe.
#pragma once

#include <string>

namespace lomvar::testing {

class AppendOnly {
 public:
  explicit AppendOnly(std::string path);
  ~AppendOnly();  // clears the attribute again, so that the file can be removed
  AppendOnly(const AppendOnly&) = delete;
  AppendOnly& operator=(const AppendOnly&) = delete;

  bool ok() const { return set_; }
  // Why it could not be set, for a skipped test.
  const std::string& why() const { return why_; }
  // Clears the attribute now.
  void clear();

 private:
  std::string path_;
  bool set_ = false;
  std::string why_;
};

}  // namespace lomvar::testing
