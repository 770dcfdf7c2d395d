#include "tracking/held_lines.h"

#include "log/line.h"
#include "time/instant.h"

namespace lomvar {

void HeldLines::write(log::Level level, std::string_view message,
                      std::initializer_list<log::Field> fields) {
  held_ += target_.linePrefix(level);
  log::appendLine(held_, level, message, fields, coarseNow());
}

void HeldLines::flush() {
  if (held_.empty()) return;
  target_.writeLines(held_);
  held_.clear();
  // A group is small; what a long replay held is not kept once it is out.
  if (held_.capacity() > (std::size_t{1} << 21)) held_.shrink_to_fit();
}

}  // namespace lomvar
