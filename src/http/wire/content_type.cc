#include "http/wire/content_type.h"

#include <cstddef>

namespace lomvar::http {
namespace {

// The tags that make a body HTML, upper case; letters match either case.
constexpr std::string_view kHtmlTags[] = {
    "<!DOCTYPE HTML", "<HTML", "<HEAD",  "<SCRIPT", "<IFRAME", "<H1",   "<DIV", "<FONT",
    "<TABLE",         "<A",    "<STYLE", "<TITLE",  "<B",      "<BODY", "<BR",  "<P",
    "<!--",
};

constexpr std::size_t kSniffBytes = 512;

bool isLeadingBlank(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Whether data starts with tag, letters compared without case, followed by " " or ">".
bool startsWithTag(std::string_view data, std::string_view tag) {
  if (data.size() < tag.size() + 1) return false;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    char c = data[i];
    if (tag[i] >= 'A' && tag[i] <= 'Z' && c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    if (c != tag[i]) return false;
  }
  const char next = data[tag.size()];
  return next == ' ' || next == '>';
}

}  // namespace

std::string_view sniffContentType(std::string_view body) {
  if (body.empty()) return {};
  std::string_view data = body.substr(0, kSniffBytes);
  std::size_t start = 0;
  while (start < data.size() && isLeadingBlank(data[start])) ++start;
  data.remove_prefix(start);
  for (const std::string_view tag : kHtmlTags) {
    if (startsWithTag(data, tag)) return kHtmlType;
  }
  return kTextType;
}

}  // namespace lomvar::http
