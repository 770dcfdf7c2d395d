// The host's local time zone. TZ, when set, names it: an empty value, "UTC" or a zone that cannot
// be loaded give UTC. Without TZ, /etc/localtime; without that, UTC.
//
// initLocalZone() runs once, on the start-up thread, before any other thread exists (tests call
// it from main). After that localOffsetAt() is thread-safe.
#pragma once

#include <cstdint>

namespace lomvar {

void initLocalZone();

// The local zone's offset east of UTC, in seconds, at the given moment.
int32_t localOffsetAt(int64_t unixSeconds);

}  // namespace lomvar
