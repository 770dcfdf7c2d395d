// The text of a system error number as the service writes it in its messages: the C library's
// description with a lower-case first letter ("no such file or directory"). Thread-safe.
#pragma once

#include <string>

namespace lomvar::text {

std::string systemErrorText(int errorNumber);

}  // namespace lomvar::text
