#include "http/routes/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "text/json_string.h"

namespace lomvar::http {
namespace {

// The most bytes of an int64 in decimal.
constexpr std::size_t kMaxIntegerBytes = 20;

using text::maxJsonStringBytes;
using text::writeJsonString;

// An output text written through a pointer: room() makes space for at most n more bytes and
// returns where they go, advance() sets the end of what was written there. Kept over appending to
// a std::string piece by piece: for "/state" of 1,000 tags x 365 days (BM_StateReport in
// bench/reports_bench.cc, 6.1 MB) the appends take 178 M instructions per body against 92 M
// (callgrind) and 53 ms against 25 ms of CPU (medians of 3 x 15 runs).
class Writer {
 public:
  explicit Writer(std::size_t estimate) { buffer_.resize(estimate); }

  char* room(std::size_t n) {
    if (n > buffer_.size() - used_) buffer_.resize(std::max(buffer_.size() * 2, used_ + n));
    return buffer_.data() + used_;
  }
  void advance(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }
  void put(char c) { *room(1) = c, ++used_; }

  // The text, holding no more than a tenth over its size: a body stays allocated while a slow
  // reader takes it, and the estimate can pass it by a third (the copy costs ~2 ms of the 25).
  std::string finish() {
    buffer_.resize(used_);
    if (buffer_.capacity() - used_ > used_ / 10) buffer_.shrink_to_fit();
    return std::move(buffer_);
  }

 private:
  std::string buffer_;
  std::size_t used_ = 0;
};

}  // namespace

std::string tagsJson(const StateTable& table) {
  if (table.empty()) return "null";
  std::size_t estimate = 2;
  for (const auto& entry : table) estimate += entry.first.size() + 3;
  Writer out(estimate);
  out.put('[');
  bool first = true;
  for (const auto& entry : table) {
    if (!first) out.put(',');
    first = false;
    out.advance(writeJsonString(out.room(maxJsonStringBytes(entry.first)), entry.first));
  }
  out.put(']');
  return out.finish();
}

std::string stateJson(const StateTable& table) { return snapshotJson(snapshotOf(table)); }

StateSnapshot snapshotOf(const StateTable& table) {
  StateSnapshot s;
  std::size_t days = 0;
  for (const auto& entry : table) days += entry.second.size();
  s.tags.reserve(table.size());
  s.days.reserve(days);
  for (const auto& [tag, tagDays] : table) {
    s.tags.push_back({&tag, s.days.size()});
    for (const auto& [day, seconds] : tagDays) s.days.emplace_back(&day, seconds);
  }
  return s;
}

std::string snapshotJson(const StateSnapshot& snapshot) {
  // Room for the usual text: plain keys, day keys of eight bytes, numbers of up to ten digits.
  std::size_t estimate = 2 + snapshot.days.size() * 22;
  for (const auto& tag : snapshot.tags) estimate += tag.name->size() + 6;
  Writer out(estimate);
  out.put('{');
  for (std::size_t t = 0; t < snapshot.tags.size(); ++t) {
    const std::string& tag = *snapshot.tags[t].name;
    char* p = out.room(maxJsonStringBytes(tag) + 3);
    if (t != 0) *p++ = ',';
    p = writeJsonString(p, tag);
    *p++ = ':';
    *p++ = '{';
    out.advance(p);
    const std::size_t end =
        t + 1 < snapshot.tags.size() ? snapshot.tags[t + 1].firstDay : snapshot.days.size();
    for (std::size_t d = snapshot.tags[t].firstDay; d < end; ++d) {
      const auto& [day, seconds] = snapshot.days[d];
      p = out.room(maxJsonStringBytes(*day) + kMaxIntegerBytes + 2);
      if (d != snapshot.tags[t].firstDay) *p++ = ',';
      p = writeJsonString(p, *day);
      *p++ = ':';
      p = std::to_chars(p, p + kMaxIntegerBytes, seconds).ptr;
      out.advance(p);
    }
    out.put('}');
  }
  out.put('}');
  return out.finish();
}

}  // namespace lomvar::http
