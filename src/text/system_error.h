// The text of a system error number as the service writes it in its messages: the C library's
// description with a lower-case first letter ("no such file or directory"). Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace lomvar::text {

std::string systemErrorText(int errorNumber);

// The text of a failed operation on a file, as "open PATH: permission denied".
std::string pathErrorText(std::string_view operation, std::string_view path, int errorNumber);

}  // namespace lomvar::text
