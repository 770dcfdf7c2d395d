/*
 * Reads an event log through one descriptor, in as many passes as asked, and notices when the file
 * changes between or during them. The constructor records a regular file's identity, size and a
 * hash of its first bytes; readEvents and readLines each rewind, read to their end and then have
 * checkAfterPass compare. The first difference found is kept in changed_. Input that is not a
 * regular file, such as a pipe, is neither rewound nor checked.
 */
#include "report/eventlog_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "text/messages.h"
#include "text/system_error.h"

namespace lomvar::report {
namespace {

// The first bytes compared before and after each pass.
constexpr std::size_t kPrefixBytes = 4096;

// 64-bit FNV-1a; the multiplication is meant to wrap. The cast keeps bytes above 127 from being
// sign-extended into the upper bits.
uint64_t fnv1a(const char* data, std::size_t size) {
  uint64_t h = 14695981039346656037ull;
  for (std::size_t i = 0; i < size; ++i) {
    h ^= static_cast<unsigned char>(data[i]);
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

EventlogFile::EventlogFile(std::string path, ReadHook hook)
    : path_(std::move(path)), hook_(std::move(hook)) {
  struct stat st {};
  // A path that cannot be looked up is recorded as missing, apart from one that exists but does
  // not open.
  if (::stat(path_.c_str(), &st) != 0) {
    missing_ = true;
    return;
  }
  // O_NONBLOCK keeps the open of a pipe without a writer from hanging, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    // Saved at once, since building the strings below may change errno.
    const int err = errno;
    openRefusal_ = ReplayRefusal{ReplayRefusal::Kind::cantOpen,
                                 std::string(msg::kCantOpenFile),
                                 text::pathErrorText("open", path_, err),
                                 "",
                                 0,
                                 err};
    return;
  }
  // Opened without waiting for a writer; the reads wait as usual (a pipe's writer may be slow).
  if (const int flags = ::fcntl(fd_, F_GETFL); flags >= 0) {
    ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  }
  // Taken from the descriptor, so the recorded identity is that of the file really opened, even if
  // the path was replaced after the stat above.
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
    seekable_ = true;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    size_ = st.st_size;
    // A file shorter than the prefix is hashed whole. The length stays fixed afterwards, so lines
    // appended later do not alter the hash.
    prefixLength_ = std::min<std::size_t>(kPrefixBytes, static_cast<std::size_t>(st.st_size));
    prefix_ = prefixHash(prefixLength_);
  }
}

EventlogFile::~EventlogFile() {
  if (fd_ >= 0) ::close(fd_);
}

uint64_t EventlogFile::prefixHash(std::size_t length) const {
  std::vector<char> bytes(length);
  std::size_t done = 0;
  while (done < length) {
    // pread leaves the descriptor's offset alone, so hashing does not disturb a pass.
    const ssize_t n = ::pread(fd_, bytes.data() + done, length - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Fewer bytes than asked for hash differently: the file is shorter now.
  return fnv1a(bytes.data(), done) ^ done;
}

void EventlogFile::markChanged(std::string why) {
  if (changed_.empty()) changed_ = std::move(why);
}

void EventlogFile::checkAfterPass(bool reachedEnd, int64_t end) {
  if (!seekable_ || !changed_.empty()) return;
  struct stat st {};
  // Growth is allowed, as a log may be appended to: opened at 1000 bytes and now 1200 passes, now
  // 900 does not.
  if (::fstat(fd_, &st) != 0 || st.st_size < end || st.st_size < size_) {
    changed_ = "it is shorter now than what was read";
  } else if (reachedEnd && end < size_) {
    // The size is large enough again, yet the pass met the end before the size at opening: the
    // file was cut and then grew back.
    changed_ = "it was cut shorter while it was read";
  } else if (::stat(path_.c_str(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_) {
    // Looks at the path, not the descriptor, which would still point to the old file after a
    // rename.
    changed_ = "another file is at its path now";
  } else if (prefixHash(prefixLength_) != prefix_) {
    // Catches a file rewritten in place, with the same inode and no loss of size.
    changed_ = "its first bytes are not the ones it had";
  }
}

ReplayOutcome EventlogFile::readEvents(const EventCallback& onEvent, const ReplayOptions& options) {
  if (seekable_) ::lseek(fd_, 0, SEEK_SET);
  const ReplayOutcome outcome = hook_ ? lomvar::readEvents(
                                            fd_, path_,
                                            [&](int64_t line, const Event& e) {
                                              onEvent(line, e);
                                              hook_(line);
                                            },
                                            options)
                                      : lomvar::readEvents(fd_, path_, onEvent, options);
  if (seekable_) {
    // A refused or early-stopped pass ends before the file does, which must not be taken for a
    // cut.
    const bool reachedEnd = !outcome.refusal && outcome.stoppedEarly.empty();
    checkAfterPass(reachedEnd, static_cast<int64_t>(::lseek(fd_, 0, SEEK_CUR)));
  }
  return outcome;
}

LinesOutcome EventlogFile::readLines(
    const std::function<void(int64_t line, std::string_view text)>& onLine) {
  LinesOutcome out;
  if (seekable_) ::lseek(fd_, 0, SEEK_SET);
  constexpr std::size_t kChunk = 1 << 20;
  // At most kMaxEventLineBytes are carried over between reads, so there is always room for more
  // than a chunk. A read of size zero would look like the end of the file.
  std::vector<char> buf(kChunk + kMaxEventLineBytes + 1);
  std::size_t filled = 0;
  int64_t consumed = 0;  // bytes read from the file
  bool reachedEnd = false;
  for (;;) {
    const ssize_t n = ::read(fd_, buf.data() + filled, buf.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) {
      reachedEnd = true;
      // Bytes after the last line feed are reported here but neither counted nor handed to onLine.
      out.unterminated = filled > 0;
      out.tooLong = filled > kMaxEventLineBytes;
      break;
    }
    consumed += n;
    filled += static_cast<std::size_t>(n);
    std::size_t start = 0;
    while (const void* lf = std::memchr(buf.data() + start, '\n', filled - start)) {
      const auto length =
          static_cast<std::size_t>(static_cast<const char*>(lf) - buf.data()) - start;
      if (length > kMaxEventLineBytes) {
        out.tooLong = true;
        break;
      }
      // The view points into buf, which the next round overwrites, so it is valid only during the
      // callback.
      std::string_view line(buf.data() + start, length);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      onLine(++out.lines, line);
      if (hook_) hook_(out.lines);
      start += length + 1;
    }
    // An unfinished line already over the limit ends the pass without waiting for its line feed.
    if (out.tooLong || filled - start > kMaxEventLineBytes) {
      out.tooLong = true;
      break;
    }
    // Moves the unfinished line to the front, so that the next read continues it.
    std::memmove(buf.data(), buf.data() + start, filled - start);
    filled -= start;
  }
  if (out.tooLong) out.unterminated = false;
  // consumed counts bytes read, including an unfinished last line, so it can be compared with file
  // sizes.
  checkAfterPass(reachedEnd && !out.tooLong, consumed);
  return out;
}

}  // namespace lomvar::report
