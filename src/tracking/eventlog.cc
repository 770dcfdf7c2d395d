#include "tracking/eventlog.h"

#include "tracking/replay.h"

namespace lomvar {

std::string eventLine(const Event& e) {
  std::string line;
  line.reserve(28 + e.name.size());
  appendRfc3339(line, e.eventTimestamp);
  line.push_back(';');
  line += e.name;
  line += "\r\n";
  return line;
}

std::optional<std::string> whyNotStorable(const Event& e, const std::string& line) {
  if (e.name.find_first_of("\r\n") != std::string::npos) {
    return "event name holds a carriage return or a line feed";
  }
  if (e.name.find(';') != std::string::npos) {
    return "event name holds a \";\", which the eventlog reads as the end of the name";
  }
  // Without its line feed the line must fit the replay's line limit.
  if (line.size() - 1 > kMaxEventLineBytes) {
    return "event name too long: its eventlog line would pass " +
           std::to_string(kMaxEventLineBytes) + " bytes";
  }
  return std::nullopt;
}

}  // namespace lomvar
