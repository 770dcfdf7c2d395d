// The service's HTTP listener: one TCP socket, every connection served concurrently on a small
// pool of threads, the routes bound to their handlers.
//
// runHttpServer() is the service's entry: it serves on port 8080 of the wildcard address until
// the listener cannot be opened or fails, and reports neither.
#pragma once

namespace lomvar::http {

void runHttpServer();

}  // namespace lomvar::http
