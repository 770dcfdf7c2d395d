#include "time/zone.h"

#include <stdlib.h>
#include <time.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace lomvar {
namespace {

// A zone file is usable when it opens and starts with the TZif magic.
bool isZoneFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char magic[4] = {};
  const bool ok = std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic, "TZif", 4) == 0;
  std::fclose(f);
  return ok;
}

// The zone file that TZ names, or "" when it names none that can be loaded.
std::string zoneFileFor(std::string name) {
  if (!name.empty() && name.front() == ':') name.erase(0, 1);
  if (name.empty() || name.find("..") != std::string::npos) return "";
  if (name.front() == '/') return isZoneFile(name) ? name : "";
  for (const char* dir :
       {"/usr/share/zoneinfo/", "/usr/share/lib/zoneinfo/", "/usr/lib/locale/TZ/"}) {
    std::string path = dir + name;
    if (isZoneFile(path)) return path;
  }
  return "";
}

// Lookups come in runs of nearby moments (the lines of one second, the replay's events, the
// summary page's eight days), so each thread keeps a small table of quarter hours whose offset
// is known to hold throughout: the offsets at both ends agree, and no zone changes its offset
// twice within a quarter hour. A quarter hour with a change in it is looked up second by second.
constexpr int64_t kSpan = 900;
struct CacheEntry {
  int64_t span = 0;
  int32_t offset = 0;
  bool valid = false;
};
thread_local std::array<CacheEntry, 1021> offsetCache;
// The entry of the last lookup, looked at first: most lookups are of the same quarter hour as the
// one before (a report reads the clock for every tag), and one entry stays in the processor's
// cache where the table's slot, after a walk through a large table, may not.
thread_local CacheEntry lastEntry;

int32_t lookupOffset(int64_t unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  struct tm parts {};
  return localtime_r(&t, &parts) ? static_cast<int32_t>(parts.tm_gmtoff) : 0;
}

}  // namespace

void initLocalZone() {
  const char* tz = std::getenv("TZ");
  if (tz != nullptr) {
    const std::string name = tz;
    if (name.empty() || name == "UTC") {
      setenv("TZ", "UTC0", 1);
    } else {
      const std::string file = zoneFileFor(name);
      setenv("TZ", file.empty() ? "UTC0" : (":" + file).c_str(), 1);
    }
  } else if (!isZoneFile("/etc/localtime")) {
    setenv("TZ", "UTC0", 1);
  }
  tzset();
  for (auto& e : offsetCache) e.valid = false;
  lastEntry.valid = false;
}

int32_t localOffsetAt(int64_t unixSeconds) {
  const int64_t span = unixSeconds >= 0 ? unixSeconds / kSpan : (unixSeconds - kSpan + 1) / kSpan;
  if (lastEntry.valid && lastEntry.span == span) return lastEntry.offset;
  // A prime number of slots: quarter hours up to ten days apart never share one.
  const int64_t slot = span % static_cast<int64_t>(offsetCache.size());
  CacheEntry& e =
      offsetCache[static_cast<std::size_t>(slot < 0 ? slot + offsetCache.size() : slot)];
  if (e.valid && e.span == span) {
    lastEntry = e;
    return e.offset;
  }
  const int32_t first = lookupOffset(span * kSpan);
  const int32_t last = lookupOffset(span * kSpan + kSpan - 1);
  if (first != last) return lookupOffset(unixSeconds);
  e = {span, first, true};
  lastEntry = e;
  return first;
}

}  // namespace lomvar
