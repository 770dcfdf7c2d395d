// One client connection: requests are read one after another (pipelined ones included), each is
// checked, routed and answered before the next is read. Between requests an idle connection holds
// only its socket and a pending read into a buffer of 512 bytes. There are no time-outs.
//
// A malformed head is answered 400 (431 when it is too long, 505 for another HTTP version) and
// the connection is closed before any handler runs. A failed append inside a handler drops the
// request with no answer at all: "http: panic serving ..." goes to the StateAccess's sink and the
// connection is closed; the other connections go on.
//
// Each connection runs on one executor (one thread); handlers reach shared state only through
// the StateAccess, and the loop waits only while an event of its own is queued to be stored (the
// groups and report pieces queued before it), never for a client or a whole report.
#pragma once

#include <cstddef>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace lomvar::http {

class StateAccess;

// The longest request head (request line, headers and the empty line) that is read.
inline constexpr std::size_t kMaxHeadBytes = 1052672;

// A body that the handler left unread is skipped when at most this much of it remains; a longer
// one closes the connection after the answer.
inline constexpr std::size_t kMaxDiscardBytes = 256 * 1024;

// Serves the connection until it closes; the handlers reach the state through access.
boost::asio::awaitable<void> serveConnection(boost::asio::ip::tcp::socket socket,
                                             StateAccess& access);

}  // namespace lomvar::http
