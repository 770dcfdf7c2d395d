/*
 * Keeps one FdLog for the process, which stderrLog() hands out as a sink and setOutputFd()
 * redirects.
 */
#include "log/log.h"

#include <unistd.h>

#include "log/sink.h"

namespace lomvar {
namespace {

FdLog& testOutput() {
  static FdLog sink(STDERR_FILENO, false);
  return sink;
}

}  // namespace

LogSink& stderrLog() { return testOutput(); }

int log::setOutputFd(int fd) { return testOutput().setFd(fd); }

}  // namespace lomvar
