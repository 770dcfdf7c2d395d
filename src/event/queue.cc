/*
 * Keeps undelivered events in a file that one client at a time may hold. Opening takes the lock
 * first and then reads every line into memory; callers change the events there, and saving writes
 * them all to a new file that replaces the old one. The descriptor in the Queue object carries the
 * lock, so it passes from file to file on a save and the lock ends when it is closed. Functions
 * that can fail return the reason as text, and nothing on success.
 */
#include "event/queue.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <filesystem>

#include "report/eventlog_places.h"
#include "text/system_error.h"
#include "time/rfc3339.h"

namespace lomvar::event {
namespace {

namespace json = boost::json;

// Blocks until the lock is free. A signal only interrupts the wait, so it starts again; on other
// failures errno is left for the caller to report.
bool lockFile(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// write may take only part of the bytes, so the loop goes on from where it stopped. A result of 0
// counts as failure, or the loop might never end.
bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> readAll(int fd, const std::string& path, std::string& out) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return text::pathErrorText("read", path, errno);
    if (n == 0) return std::nullopt;
    out.append(buf, static_cast<std::size_t>(n));
    // Checked after each block, so at most one buffer of 64 KiB is held beyond the limit. The
    // shift by 20 turns the bytes back into MiB: 80 in the message.
    if (out.size() > kMaxQueueBytes) {
      return "the queue " + path + " is larger than " + std::to_string(kMaxQueueBytes >> 20) +
             " MiB: it is not read";
    }
  }
}

}  // namespace

std::optional<std::string> queuePlace(const char* xdgStateHome, const char* home) {
  return report::userStateFile(xdgStateHome, home, "queue");
}

std::string queueLine(const QueuedEvent& e) {
  json::object o;
  o["url"] = e.url;
  o["time"] = timeText(e.event.eventTimestamp);
  o["name"] = e.event.name;
  // The details of a send are written only for a sent event, and "log" only when there was an
  // event log, since a size of -1 means none. Reading a line without them restores the defaults.
  if (e.sent) {
    o["sent"] = true;
    if (e.sentNoTime) o["sentWithoutTime"] = true;
    if (e.mark.size >= 0) {
      o["log"] = json::array{e.mark.device, e.mark.inode, e.mark.size};
    }
  }
  // JSON escapes a line feed inside a string, so an event always stays on one line, as the reader
  // needs.
  return json::serialize(o);
}

std::optional<std::string> parseQueueLine(std::string_view line, QueuedEvent& out) {
  out = QueuedEvent{};
  json::parse_options options;
  // By default the parser refuses strings that are not valid UTF-8; with this, a name with such
  // bytes can still be read back.
  options.allow_invalid_utf8 = true;
  boost::system::error_code ec;
  const json::value v = json::parse(line, ec, {}, options);
  if (ec || !v.is_object()) return "not a JSON object";
  const json::object& o = v.as_object();
  const auto text = [&](const char* key) -> const json::string* {
    const json::value* f = o.if_contains(key);
    return f != nullptr && f->is_string() ? &f->as_string() : nullptr;
  };
  const json::string* url = text("url");
  const json::string* time = text("time");
  const json::string* name = text("name");
  if (url == nullptr || time == nullptr || name == nullptr) return "no url, time or name";
  out.url.assign(url->data(), url->size());
  out.event.name.assign(name->data(), name->size());
  std::string error;
  if (!parseRfc3339(std::string_view(time->data(), time->size()), out.event.eventTimestamp,
                    error)) {
    return error;
  }
  // A missing key, or one that is not a boolean, counts as false.
  const auto flag = [&](const char* key) {
    const json::value* f = o.if_contains(key);
    return f != nullptr && f->is_bool() && f->as_bool();
  };
  out.sent = flag("sent");
  out.sentNoTime = flag("sentWithoutTime");
  if (const json::value* log = o.if_contains("log")) {
    const json::array* a = log->if_array();
    if (a == nullptr || a->size() != 3 || !(*a)[0].is_number() || !(*a)[1].is_number() ||
        !(*a)[2].is_number()) {
      return "\"log\" is not [device, inode, size]";
    }
    out.mark.device = (*a)[0].to_number<uint64_t>();
    out.mark.inode = (*a)[1].to_number<uint64_t>();
    out.mark.size = (*a)[2].to_number<int64_t>();
  }
  return std::nullopt;
}

Queue::~Queue() {
  if (fd_ >= 0) ::close(fd_);
}

Queue& Queue::operator=(Queue&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = other.fd_;
    events_ = std::move(other.events_);
    // The source must give up the descriptor, or its destructor would close it and release the
    // lock this object now holds.
    other.fd_ = -1;
  }
  return *this;
}

std::optional<std::string> Queue::open(const std::string& path, bool create, Queue& out) {
  // Closes what out held before. An flock belongs to the open file, so a lock still held through
  // out would make the one below wait on this very process.
  out = Queue{};
  out.path_ = path;
  if (create) {
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::path(path).parent_path();
    // Only a directory made here has its mode set; an existing one keeps its own.
    if (!std::filesystem::exists(dir, ec)) {
      std::filesystem::create_directories(dir, ec);
      if (ec) return "cannot make the directory " + dir.string() + ": " + ec.message();
      ::chmod(dir.c_str(), 0700);
    }
  }
  int fd = -1;
  for (;;) {
    // O_NOFOLLOW refuses a symbolic link in the file's place, and O_CLOEXEC keeps a program
    // started by exec from inheriting the descriptor and its lock.
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
    if (fd < 0) {
      if (errno == ENOENT && !create) return std::nullopt;
      return text::pathErrorText("open", path, errno);
    }
    if (!lockFile(fd)) {
      // Saved before close, which may change errno.
      const int err = errno;
      ::close(fd);
      return text::pathErrorText("lock", path, err);
    }
    // The file may have been replaced while this client waited for the lock: lock the new one.
    struct stat held {
    }, now{};
    if (::fstat(fd, &held) != 0) {
      const int err = errno;
      ::close(fd);
      return text::pathErrorText("stat", path, err);
    }
    if (!S_ISREG(held.st_mode)) {
      ::close(fd);
      return "the queue " + path + " is not a regular file";
    }
    // Compared only once the lock is held, because a save replaces the file while holding it. If
    // another client saved during the wait, the path leads to a new inode and this lock is on a
    // file no longer in use: close it and start over. The old inode number cannot be reused
    // meanwhile, as the descriptor keeps that file alive.
    const bool there = ::stat(path.c_str(), &now) == 0;
    if (there && now.st_dev == held.st_dev && now.st_ino == held.st_ino) break;
    const bool gone = !there && errno == ENOENT;
    ::close(fd);
    if (gone && !create) return std::nullopt;
  }
  // From here on out owns the descriptor, so the error returns below need not close it.
  out.fd_ = fd;
  std::string bytes;
  if (auto why = readAll(fd, path, bytes)) return why;
  std::size_t start = 0;
  int64_t lineNumber = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    ++lineNumber;
    const std::string_view line(bytes.data() + start, end - start);
    start = end + 1;
    // Empty lines are skipped but still counted, so the number in the message is the line's place
    // in the file.
    if (line.empty()) continue;
    QueuedEvent e;
    // One bad line refuses the whole queue instead of being dropped, which a later save would make
    // permanent.
    if (auto why = parseQueueLine(line, e)) {
      return "the queue " + path + ": line " + std::to_string(lineNumber) +
             " is not a queued event (" + *why + "); move the file away to go on without it";
    }
    out.events_.push_back(std::move(e));
  }
  return std::nullopt;
}

// Until the rename, a failure removes the new file and leaves the old one, with its lock, as it
// was. The events stay in memory either way.
std::optional<std::string> Queue::save() {
  std::string bytes;
  for (const QueuedEvent& e : events_) bytes += queueLine(e) + "\n";
  // In the same directory, so that the rename stays within one file system. O_TRUNC below clears
  // what an interrupted save may have left.
  const std::string fresh = path_ + ".new";
  const int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return text::pathErrorText("open", fresh, errno);
  const auto fail = [&](const char* what) {
    const int err = errno;
    ::close(fd);
    ::unlink(fresh.c_str());
    return text::pathErrorText(what, fresh, err);
  };
  // Locked before it takes the old file's place: a client that opens the queue after the rename
  // waits for this one.
  if (!lockFile(fd)) return fail("lock");
  if (!writeAll(fd, bytes)) return fail("write");
  // The contents must reach the disk before the name does, or a crash after the rename could leave
  // an incomplete file as the queue.
  if (::fsync(fd) != 0) return fail("sync");
  if (::rename(fresh.c_str(), path_.c_str()) != 0) return fail("rename");
  const std::string dir = std::filesystem::path(path_).parent_path().string();
  // Syncing the directory makes the rename itself last through a crash. Its failure is not
  // reported: the new file is already in place.
  if (const int d = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      d >= 0) {
    ::fsync(d);
    ::close(d);
  }
  ::close(fd_);
  // Closing the old descriptor lets waiting clients go on; they find the path changed and queue up
  // for the new file, whose lock this object already holds.
  fd_ = fd;
  return std::nullopt;
}

}  // namespace lomvar::event
