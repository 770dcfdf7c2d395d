/*
 * Runs a server on its own thread inside the test process and talks to it through a plain blocking
 * socket. All reading goes through fill(), which appends to buffer_; readAnswer() cuts one answer
 * off its front and leaves any further bytes for the next read. read() and tryRead() differ in how
 * they report an incomplete answer: by a test failure or by a return value.
 */
#include "support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/ip/address_v4.hpp>

namespace lomvar::testing {

// dir_ is declared before tracker_, so the directory exists when the default event log path is
// formed from it.
TestServer::TestServer(unsigned threads, const std::optional<std::string>& eventlogPath)
    : tracker_(eventlogPath.value_or(dir_.file("eventlog")), stderrLog()) {
  server_ = std::make_unique<http::Server>(
      boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0), tracker_,
      threads);
  thread_ = std::thread([this] { server_->run(); });
}

TestServer::~TestServer() {
  // The order matters: stop() lets run() return, join() waits for that, and only then is the
  // server destroyed, while the tracker it was given still lives.
  server_->stop();
  thread_.join();
  server_.reset();
}

RawClient::RawClient(unsigned short port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ADD_FAILURE() << "connect to port " << port << " failed";
  }
}

RawClient::~RawClient() { ::close(fd_); }

void RawClient::send(const std::string& bytes) {
  if (!trySend(bytes)) ADD_FAILURE() << "send of " << bytes.size() << " bytes failed";
}

bool RawClient::trySend(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // send may take only part of the bytes, so the loop goes on from done. MSG_NOSIGNAL turns a
    // closed connection into an error instead of a SIGPIPE that would end the test process.
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void RawClient::shutdownWrite() { ::shutdown(fd_, SHUT_WR); }

void RawClient::noDelay() {
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool RawClient::fill() {
  pollfd p{fd_, POLLIN, 0};
  // The patience applies to each wait, not to a whole answer: one that keeps trickling in may take
  // longer in total.
  if (::poll(&p, 1, static_cast<int>(patience_.count())) <= 0) return false;
  char chunk[65536];
  const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The value of a header in a raw head, "" when absent.
std::string headerValue(const std::string& head, const std::string& name) {
  const std::string wanted = lower(name) + ":";
  // Starts after the status line. The head must end in CRLF, as the one cut by readAnswer() does,
  // so that each find succeeds. The first of several equal headers wins.
  std::size_t start = head.find("\r\n") + 2;
  while (start < head.size()) {
    const std::size_t end = head.find("\r\n", start);
    const std::string line = head.substr(start, end - start);
    if (lower(line.substr(0, wanted.size())) == wanted) {
      std::string v = line.substr(wanted.size());
      while (!v.empty() && v.front() == ' ') v.erase(0, 1);
      return v;
    }
    start = end + 2;
  }
  return "";
}

}  // namespace

RawClient::ReadResult RawClient::readAnswer(RawResponse& r, bool headRequest) {
  std::size_t headEnd;
  while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) {
      r.head = buffer_;
      buffer_.clear();
      return ReadResult::noHead;
    }
  }
  r.head = buffer_.substr(0, headEnd + 4);
  buffer_.erase(0, headEnd + 4);
  r.date = headerValue(r.head, "Date");
  if (!r.date.empty()) {
    const std::size_t at = r.head.find("Date: " + r.date);
    if (at != std::string::npos) r.head.replace(at + 6, r.date.size(), "DATE");
  }
  // "HTTP/1.1 " is 9 characters long, so the three digits of the status start at index 9.
  const std::string status = r.head.substr(9, 3);
  // These answers end with their head, even if it names a Content-Length; waiting for a body would
  // stall. After a 100 the final answer takes another read.
  if (headRequest || status == "100" || status == "304" || status == "204") {
    return ReadResult::whole;
  }
  const std::string length = headerValue(r.head, "Content-Length");
  if (!length.empty()) {
    const std::size_t n = std::stoul(length);
    while (buffer_.size() < n && fill()) {
    }
    const bool whole = buffer_.size() >= n;
    r.body = buffer_.substr(0, n);
    buffer_.erase(0, std::min(n, buffer_.size()));
    return whole ? ReadResult::whole : ReadResult::bodyCut;
  }
  if (lower(headerValue(r.head, "Transfer-Encoding")) == "chunked") {
    for (;;) {
      std::size_t lineEnd;
      while ((lineEnd = buffer_.find("\r\n")) == std::string::npos && fill()) {
      }
      if (lineEnd == std::string::npos) return ReadResult::chunkedCut;
      // The size line is hexadecimal. For "5\r\nhello\r\n", lineEnd is 1 and size 5, so 1 + 2 + 5
      // + 2 = 10 bytes are awaited and then erased. The closing "0\r\n\r\n" takes 5.
      const std::size_t size = std::stoul(buffer_.substr(0, lineEnd), nullptr, 16);
      while (buffer_.size() < lineEnd + 2 + size + 2 && fill()) {
      }
      if (buffer_.size() < lineEnd + 2 + size + 2) return ReadResult::chunkedCut;
      if (size == 0) {
        buffer_.erase(0, lineEnd + 4);
        return ReadResult::whole;
      }
      r.body += buffer_.substr(lineEnd + 2, size);
      buffer_.erase(0, lineEnd + 2 + size + 2);
    }
  }
  while (fill()) {
  }
  r.body = buffer_;
  buffer_.clear();
  return ReadResult::whole;
}

RawResponse RawClient::read(bool headRequest) {
  RawResponse r;
  switch (readAnswer(r, headRequest)) {
    case ReadResult::noHead:
      ADD_FAILURE() << "no complete head; got: " << r.head;
      break;
    case ReadResult::chunkedCut:
      ADD_FAILURE() << "chunked body cut short";
      break;
    case ReadResult::whole:
    case ReadResult::bodyCut:
      break;
  }
  return r;
}

bool RawClient::tryRead(RawResponse& out, bool headRequest) {
  // Chunks are appended to the body, so what an earlier answer left in out has to go first.
  out = RawResponse{};
  return readAnswer(out, headRequest) == ReadResult::whole;
}

std::string RawClient::readToClose() {
  while (fill()) {
  }
  std::string all = buffer_;
  buffer_.clear();
  return all;
}

bool RawClient::answerWaiting() {
  // The last read may have brought in bytes of the next answer too; the socket alone would not
  // show them.
  if (!buffer_.empty()) return true;
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

bool RawClient::closedByServer() {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 1000) <= 0) return false;
  char c;
  // An orderly close reads as 0 bytes. MSG_PEEK leaves a byte that did come for a later read.
  return ::recv(fd_, &c, 1, MSG_PEEK) == 0;
}

RawResponse exchange(unsigned short port, const std::string& request, bool headRequest) {
  RawClient client(port);
  client.send(request);
  return client.read(headRequest);
}

}  // namespace lomvar::testing
