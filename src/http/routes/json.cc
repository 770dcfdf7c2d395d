#include "http/routes/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "text/utf8.h"

namespace lomvar::http {
namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

// The bytes that go into a JSON string as they are: printable ASCII and DEL, but for " \ < > &.
constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (int b = 0x20; b < 0x80; ++b) plain[b] = true;
  for (const char c : {'"', '\\', '<', '>', '&'}) plain[static_cast<unsigned char>(c)] = false;
  return plain;
}();

// The most bytes that s can take as a JSON string: six for each byte, and the quotation marks.
constexpr std::size_t maxJsonStringBytes(std::string_view s) { return 6 * s.size() + 2; }

// The most bytes of an int64 in decimal.
constexpr std::size_t kMaxIntegerBytes = 20;

// Writes s as a JSON string at p, which has room for maxJsonStringBytes(s); returns the end.
char* writeJsonString(char* p, std::string_view s) {
  *p++ = '"';
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (kPlainBytes[b]) {
      *p++ = s[i++];
      continue;
    }
    if (b >= 0x80) {
      const std::size_t len = text::utf8SequenceLength(s, i);
      if (len == 0) {
        p = std::copy_n("\\ufffd", 6, p);
        ++i;
        continue;
      }
      if (len == 3) {
        const char32_t c = text::utf8Decode(s, i, len);
        if (c == 0x2028 || c == 0x2029) {
          p = std::copy_n(c == 0x2028 ? "\\u2028" : "\\u2029", 6, p);
          i += len;
          continue;
        }
      }
      p = std::copy_n(s.data() + i, len, p);
      i += len;
      continue;
    }
    *p++ = '\\';
    switch (b) {
      case '"':
        *p++ = '"';
        break;
      case '\\':
        *p++ = '\\';
        break;
      case '\n':
        *p++ = 'n';
        break;
      case '\r':
        *p++ = 'r';
        break;
      case '\t':
        *p++ = 't';
        break;
      default:  // other controls, and < > &
        p = std::copy_n("u00", 3, p);
        *p++ = kLowerHex[b >> 4];
        *p++ = kLowerHex[b & 0xf];
        break;
    }
    ++i;
  }
  *p++ = '"';
  return p;
}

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

void appendJsonString(std::string& out, std::string_view s) {
  const std::size_t start = out.size();
  out.resize(start + maxJsonStringBytes(s));
  const char* end = writeJsonString(out.data() + start, s);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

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
