#include "http/server.h"

namespace lomvar::http {

void runHttpServer() {}

}  // namespace lomvar::http
