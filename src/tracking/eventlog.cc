#include "tracking/eventlog.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/system_error.h"

namespace lomvar {
namespace {

// Closes the descriptor it holds when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The file's own error texts, as "open PATH: not a regular file".
std::string pathText(std::string_view operation, const std::string& path, std::string_view what) {
  std::string text(operation);
  text += ' ';
  text += path;
  text += ": ";
  text += what;
  return text;
}

[[noreturn]] void fail(std::string_view operation, const std::string& path, int err) {
  throw AppendError(text::pathErrorText(operation, path, err));
}

// Opens path for appending without ever waiting: O_NONBLOCK makes the open of a FIFO return at
// once (on a regular file it changes nothing), and whatever is not a regular file is refused
// before anything is written. Read access too where the file grants it, so that its last byte
// can be looked at; a file that may be written but not read is opened for writing alone.
// Returns the descriptor and whether it may be read; throws AppendError.
int openForAppend(const std::string& path, bool& readable, struct stat& st) {
  constexpr int kFlags = O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  readable = true;
  int fd = ::open(path.c_str(), O_RDWR | kFlags, 0600);
  if (fd < 0 && errno == EACCES) {
    readable = false;
    fd = ::open(path.c_str(), O_WRONLY | kFlags, 0600);
  }
  if (fd < 0) fail("open", path, errno);
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    fail("stat", path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw AppendError(pathText("open", path, "not a regular file"));
  }
  return fd;
}

// What must be written before a line so that the file's last line ends: nothing when the file is
// empty or ends with a line feed, the line feed when it ends with a carriage return (cut between
// the two), carriage return and line feed otherwise.
std::string_view lineEndOwed(int fd, bool readable, off_t size, const std::string& path) {
  if (size == 0 || !readable) return "";
  char last = '\n';
  for (;;) {
    const ssize_t n = ::pread(fd, &last, 1, size - 1);
    if (n == 1) break;
    if (n < 0 && errno == EINTR) continue;
    fail("read", path, n < 0 ? errno : EIO);
  }
  return last == '\n' ? "" : last == '\r' ? "\n" : "\r\n";
}

}  // namespace

std::string eventLine(const Event& e) {
  std::string line;
  line.reserve(28 + e.name.size());
  appendRfc3339(line, e.eventTimestamp);
  line.push_back(';');
  line += e.name;
  line += "\r\n";
  return line;
}

std::optional<std::string> whyNotStorable(const Event& e, const std::string& line) {
  if (e.name.find_first_of("\r\n") != std::string::npos) {
    return "event name holds a carriage return or a line feed";
  }
  if (e.name.find(';') != std::string::npos) {
    return "event name holds a \";\", which the eventlog reads as the end of the name";
  }
  // Without its line feed the line must fit the replay's line limit.
  if (line.size() - 1 > kMaxEventLineBytes) {
    return "event name too long: its eventlog line would pass " +
           std::to_string(kMaxEventLineBytes) + " bytes";
  }
  return std::nullopt;
}

EventlogAppender::EventlogAppender(std::string path) : path_(std::move(path)) {}

void EventlogAppender::settleTornPiece(int fd, struct stat& st) {
  if (!torn_) return;
  if (st.st_dev != torn_->device || st.st_ino != torn_->inode || st.st_size <= torn_->start) {
    torn_.reset();  // another file by now, or one that no longer holds the piece
    return;
  }
  // Only a file that is still as the failed append left it is cut: anything written after the
  // piece is not this service's to remove.
  if (st.st_size == torn_->end && ::ftruncate(fd, torn_->start) == 0) {
    st.st_size = torn_->start;
    torn_.reset();
    return;
  }
  throw AppendError(torn_->error);
}

void EventlogAppender::append(std::string_view line) {
  const Appended appended = appendLines(std::span(&line, 1));
  if (appended.error) throw *appended.error;
}

EventlogAppender::Appended EventlogAppender::appendLines(std::span<const std::string_view> lines) {
  if (lines.empty()) return {};
  bool readable = false;
  struct stat st {};
  int fd = -1;
  try {
    fd = openForAppend(path_, readable, st);
  } catch (const AppendError& e) {
    return {0, e};
  }
  const Descriptor file(fd);
  std::string_view breakFirst;
  try {
    settleTornPiece(fd, st);
    const bool asLeft =
        st.st_dev == lastDevice_ && st.st_ino == lastInode_ && st.st_size == lastEnd_;
    lastEnd_ = -1;
    breakFirst = asLeft ? "" : lineEndOwed(fd, readable, st.st_size, path_);
  } catch (const AppendError& e) {
    lastEnd_ = -1;
    return {0, e};
  }
  // One line goes out as it is; more, or one that a line end must go before, in one buffer.
  std::string joined;
  std::string_view bytes = lines.front();
  if (lines.size() > 1 || !breakFirst.empty()) {
    std::size_t size = breakFirst.size();
    for (const std::string_view line : lines) size += line.size();
    joined.reserve(size);
    joined.append(breakFirst);
    for (const std::string_view line : lines) joined.append(line);
    bytes = joined;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A regular file never answers EAGAIN here; should it, the write failed like any other.
    const int err = n < 0 ? errno : EIO;
    AppendError writeError(text::pathErrorText("write", path_, err));
    // The lines written whole are stored; the one the write stopped in is cut back, so that the
    // file ends with the last of them (or is as it was, line end owed included, when none is).
    std::size_t stored = 0;
    std::size_t keep = 0;  // the bytes of this append that stay
    if (done > breakFirst.size()) {
      std::size_t end = breakFirst.size();
      while (stored < lines.size() && end + lines[stored].size() <= done) {
        end += lines[stored].size();
        ++stored;
      }
      if (stored > 0) keep = end;
    }
    const std::size_t cut = done - keep;
    if (cut == 0) {
      if (stored > 0) {
        lastDevice_ = st.st_dev;
        lastInode_ = st.st_ino;
        lastEnd_ = st.st_size + static_cast<off_t>(keep);
      }
      return {stored, std::move(writeError)};
    }
    struct stat now {};
    int cutErr = EIO;
    if (::fstat(fd, &now) != 0) {
      cutErr = errno;
      now.st_size = st.st_size + static_cast<off_t>(done);
    } else if (now.st_size >= static_cast<off_t>(cut) &&
               ::ftruncate(fd, now.st_size - static_cast<off_t>(cut)) == 0) {
      if (stored > 0) {
        lastDevice_ = st.st_dev;
        lastInode_ = st.st_ino;
        lastEnd_ = now.st_size - static_cast<off_t>(cut);
      }
      return {stored, std::move(writeError)};
    } else {
      cutErr = now.st_size < static_cast<off_t>(cut) ? EIO : errno;
    }
    torn_ = Torn{st.st_dev, st.st_ino, now.st_size - static_cast<off_t>(cut), now.st_size,
                 pathText("write", path_,
                          "appends stopped: the file ends in a torn line that cannot be cut off (" +
                              text::pathErrorText("truncate", path_, cutErr) + ")")};
    return {stored, std::move(writeError)};
  }
  lastDevice_ = st.st_dev;
  lastInode_ = st.st_ino;
  lastEnd_ = st.st_size + static_cast<off_t>(bytes.size());
  return {lines.size(), std::nullopt};
}

std::optional<std::string> cutTornLastLine(const std::string& path, const ReplayOutcome& outcome) {
  if (outcome.leftOutLine == 0) return std::nullopt;
  // O_APPEND: an append-only file is opened for writing no other way, and then it is the cut
  // that fails, which names the cause.
  const Descriptor file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return text::pathErrorText("open", path, errno);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return text::pathErrorText("stat", path, errno);
  if (st.st_dev != outcome.fileDevice || st.st_ino != outcome.fileInode ||
      st.st_size != outcome.leftOutEnd) {
    return pathText("truncate", path, "the file changed after the replay read it");
  }
  if (::ftruncate(file.get(), outcome.leftOutOffset) != 0) {
    return text::pathErrorText("truncate", path, errno);
  }
  return std::nullopt;
}

}  // namespace lomvar
