#include "log/line.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/utf8.h"
#include "time/rfc3339.h"

namespace lomvar::log {
namespace {

std::string_view levelName(Level level) {
  return kLevelTexts[static_cast<std::size_t>(level)].name;
}

// For each byte: 0 when it is written unchanged; 1 for bytes from 0x80 up, which stay when they
// begin a valid UTF-8 sequence and become \ufffd otherwise; else the character that follows the
// backslash ('u' for \u00XX).
constexpr std::array<char, 256> kEscapeClass = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  t['"'] = '"';
  t['\\'] = '\\';
  t[0x7f] = 'u';
  for (int c = 0x80; c < 0x100; ++c) t[c] = 1;
  return t;
}();

constexpr char kHex[] = "0123456789abcdef";

// The most bytes that escaping n bytes can give: \ufffd for each.
constexpr std::size_t escapedBound(std::size_t n) { return 6 * n; }

// The scan for bytes to escape looks at eight bytes at a time (sixteen with SSE2), and short texts
// are copied by fixed-size moves (copyShort): the start-up replay writes three lines per event.
// For the replay of bench/replay_bench.cc (BM_ReplayMillionEvents, standard error to /dev/null):
//                                           instructions per event   CPU for 1,000,000 events
//   this scan and copyShort                          3,270                   413 ms
//   this scan, std::copy_n for copyShort             3,430                   524 ms
//   byte-by-byte scan, std::copy_n                   3,700                   685 ms
// (instructions from callgrind over 100,000 events; CPU the median of 5 runs on a shared machine).
constexpr uint64_t kOnes = 0x0101010101010101;
constexpr uint64_t kHigh = 0x8080808080808080;

// Whether any byte of the word w may need escaping: one below 0x20, '"', '\\', 0x7f or one
// from 0x80 up. May answer true for a word whose bytes all stay (after a byte 0xff); never false
// for one that holds such a byte.
inline bool wordNeedsLook(uint64_t w) {
  auto hasZero = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const uint64_t below20 = (w - 0x20 * kOnes) & ~w & kHigh;
  const uint64_t from7f = (w | (w + kOnes)) & kHigh;
  return (below20 | from7f | hasZero(w ^ ('"' * kOnes)) | hasZero(w ^ ('\\' * kOnes))) != 0;
}

inline bool needsLook(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return wordNeedsLook(w);
}

#if defined(__SSE2__)
// Whether any of the 16 bytes in v may need escaping. Bytes from 0x80 up are negative as signed
// bytes, so the one comparison with 0x20 finds them with the controls.
inline bool vectorNeedsLook(__m128i v) {
  const __m128i low = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
  const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  const __m128i del = _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7f));
  return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(low, quote), _mm_or_si128(backslash, del))) !=
         0;
}

inline __m128i load16(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline __m128i load8(const char* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
#endif

// Whether all of s stays unchanged (may answer false when it does).
inline bool allClean(std::string_view s) {
  const char* p = s.data();
  const std::size_t n = s.size();
#if defined(__SSE2__)
  if (n >= 16) {
    for (std::size_t i = 0; i + 16 < n; i += 16) {
      if (vectorNeedsLook(load16(p + i))) return false;
    }
    return !vectorNeedsLook(load16(p + n - 16));
  }
  if (n >= 8) return !vectorNeedsLook(_mm_unpacklo_epi64(load8(p), load8(p + n - 8)));
#else
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (needsLook(p + i)) return false;
    }
    return !needsLook(p + n - 8);
  }
#endif
  if (n >= 4) {
    // The two overlapping halves of the text, side by side in one word.
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    return !wordNeedsLook(uint64_t{lo} | uint64_t{hi} << 32);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (kEscapeClass[static_cast<unsigned char>(p[i])] != 0) return false;
  }
  return true;
}

// memcpy for the short texts of a line, without a call: overlapping fixed-size moves.
inline void copyShort(char* d, const char* s, std::size_t n) {
  if (n >= 8) {
    std::size_t i = 0;
    for (; i + 8 < n; i += 8) std::memcpy(d + i, s + i, 8);
    std::memcpy(d + n - 8, s + n - 8, 8);
  } else if (n >= 4) {
    uint32_t lo, hi;
    std::memcpy(&lo, s, 4);
    std::memcpy(&hi, s + n - 4, 4);
    std::memcpy(d, &lo, 4);
    std::memcpy(d + n - 4, &hi, 4);
  } else if (n > 0) {
    const char a = s[0], b = s[n / 2], c = s[n - 1];
    d[0] = a;
    d[n / 2] = b;
    d[n - 1] = c;
  }
}

// Writes s escaped at p and returns the end of what it wrote.
char* escapeTo(char* p, std::string_view s) {
  const std::size_t n = s.size();
  const char* data = s.data();
  if (allClean(s)) {
    copyShort(p, data, n);
    return p + n;
  }
  std::size_t runStart = 0;
  std::size_t i = 0;
  while (i < n) {
    // Clean stretches are passed over eight bytes at a time; a rest shorter than that is looked
    // at through the last eight bytes of s.
    if (n - i >= 8) {
      if (!needsLook(data + i)) {
        i += 8;
        continue;
      }
    } else if (n >= 8 && !needsLook(data + n - 8)) {
      i = n;
      break;
    }
    const unsigned char c = static_cast<unsigned char>(data[i]);
    const char cls = kEscapeClass[c];
    if (cls == 0) {
      ++i;
      continue;
    }
    if (cls == 1) {
      const std::size_t len = text::utf8SequenceLength(s, i);
      if (len != 0) {
        i += len;
        continue;
      }
    }
    copyShort(p, data + runStart, i - runStart);
    p += i - runStart;
    *p++ = '\\';
    if (cls == 1) {
      std::memcpy(p, "ufffd", 5);
      p += 5;
    } else if (cls == 'u') {
      p[0] = 'u';
      p[1] = '0';
      p[2] = '0';
      p[3] = kHex[c >> 4];
      p[4] = kHex[c & 0xf];
      p += 5;
    } else {
      *p++ = cls;
    }
    ++i;
    runStart = i;
  }
  copyShort(p, data + runStart, n - runStart);
  return p + (n - runStart);
}

char* copyTo(char* p, std::string_view s) {
  copyShort(p, s.data(), s.size());
  return p + s.size();
}

char* quotedTo(char* p, std::string_view s) {
  *p++ = '"';
  p = escapeTo(p, s);
  *p++ = '"';
  return p;
}

// The most bytes that the line for these values can take.
std::size_t lineBound(std::string_view level, std::string_view message,
                      std::initializer_list<Field> fields, std::string_view time) {
  std::size_t bound = 48 + level.size() + time.size() + escapedBound(message.size());
  for (const Field& f : fields) {
    bound += 8 + escapedBound(f.key.size()) + (f.isNumber ? 20 : escapedBound(f.text.size()));
  }
  return bound;
}

// Appends the line for these values to out.
void formatLineInto(LineBuffer& out, Level level, std::string_view message,
                    std::initializer_list<Field> fields, std::string_view time) {
  const std::string_view name = levelName(level);
  char* p = out.reserveTail(lineBound(name, message, fields, time));
  p = copyTo(p, "{\"level\":\"");
  p = copyTo(p, name);
  *p++ = '"';
  for (const Field& f : fields) {
    *p++ = ',';
    p = quotedTo(p, f.key);
    *p++ = ':';
    if (f.isNumber) {
      p = std::to_chars(p, p + 20, f.number).ptr;
    } else {
      p = quotedTo(p, f.text);
    }
  }
  p = copyTo(p, ",\"time\":\"");
  p = copyTo(p, time);
  *p++ = '"';
  if (!message.empty()) {
    p = copyTo(p, ",\"message\":");
    p = quotedTo(p, message);
  }
  p = copyTo(p, "}\n");
  out.commit(p);
}

}  // namespace

void appendEscaped(std::string& out, std::string_view s) {
  const std::size_t size = out.size();
  out.resize(size + escapedBound(s.size()));
  char* const begin = out.data() + size;
  out.resize(size + static_cast<std::size_t>(escapeTo(begin, s) - begin));
}

std::string_view TimeText::of(const Instant& t) {
  if (!valid_ || second_ != t.unixSeconds || offset_ != t.offsetSeconds) {
    text_.clear();
    appendRfc3339(text_, t);
    second_ = t.unixSeconds;
    offset_ = t.offsetSeconds;
    valid_ = true;
  }
  return text_;
}

void LineBuffer::grow(std::size_t need) {
  const std::size_t capacity = std::max({need, 2 * capacity_, std::size_t{4096}});
  auto data = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

void formatLine(LineBuffer& out, Level level, std::string_view message,
                std::initializer_list<Field> fields, std::string_view time) {
  formatLineInto(out, level, message, fields, time);
}

void appendLine(std::string& out, Level level, std::string_view message,
                std::initializer_list<Field> fields, const Instant& time) {
  thread_local LineBuffer line;
  thread_local TimeText times;
  line.clear();
  formatLine(line, level, message, fields, times.of(time));
  out.append(line.view());
}

}  // namespace lomvar::log
