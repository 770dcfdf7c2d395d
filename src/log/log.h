// The log output of the tests' own support (tests/support: LogCapture, TestServer): stderrLog()
// (sink.h) writes to standard error, or to the descriptor given here. The service does not use it:
// main makes an FdLog of its own and hands it down, so that the binary holds no process-wide log.
//
// Thread-safe as an FdLog is.
#pragma once

namespace lomvar::log {

// Sends stderrLog()'s lines to another file descriptor (standard error at first). Not to be
// called while other threads log. Returns the previous one.
int setOutputFd(int fd);

}  // namespace lomvar::log
