/*
 * Counts free descriptors by listing /proc/self/fd, sizes the connection room from such a count,
 * and grants slots against a room.
 */
#include "http/wire/descriptor_budget.h"

#include <dirent.h>

#include <cstdlib>

namespace lomvar::http {

rlim_t openFileLimit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return RLIM_INFINITY;
  return limit.rlim_cur;
}

std::optional<std::size_t> freeDescriptors(rlim_t limit) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return std::nullopt;
  const int own = ::dirfd(dir);
  rlim_t used = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const rlim_t fd = std::strtoull(entry->d_name, nullptr, 10);
    // The listing's own descriptor is closed before returning, so it counts as free.
    if (fd < limit && fd != static_cast<rlim_t>(own)) ++used;
  }
  ::closedir(dir);
  return static_cast<std::size_t>(limit > used ? limit - used : 0);
}

bool leavesHalfFree(std::size_t free, rlim_t limit) { return free >= limit / 2; }

std::size_t connectionRoom(std::size_t free) {
  // Compares before subtracting, as the unsigned difference would wrap: 3 free gives 1, 10 gives
  // 6.
  return free > kReservedDescriptors + 1 ? free - kReservedDescriptors : 1;
}

std::optional<ConnectionBudget::Slot> ConnectionBudget::tryTake() {
  // Check and add can be separate steps: with one taker, other threads only lower the count.
  if (taken_.load() >= room_) return std::nullopt;
  taken_.fetch_add(1);
  return Slot(this);
}

}  // namespace lomvar::http
