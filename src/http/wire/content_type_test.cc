/*
 * Checks sniffContentType with bodies whose type hangs on one detail: letter case, leading blanks,
 * the byte after the tag, or the 512-byte window. Bodies and expected types sit in a table, and
 * the window's edge has a test of its own.
 */
#include "http/wire/content_type.h"

#include <gtest/gtest.h>

#include <string>

namespace lomvar::http {
namespace {

TEST(SniffContentTypeTest, EmptyBodyHasNone) { EXPECT_EQ(sniffContentType(""), ""); }

TEST(SniffContentTypeTest, Table) {
  const struct {
    // A std::string, not a C string, so that the body with a leading zero byte keeps its length of
    // 2.
    std::string body;
    std::string_view type;
  } cases[] = {
      {"<h1>Lomvar</h1><h3>Today</h3>", kHtmlType},
      {"<H1>x", kHtmlType},
      {"<h1 class=x>", kHtmlType},
      {" \t\n\r\f<html>", kHtmlType},
      {"<!DOCTYPE html>", kHtmlType},
      {"<!doctype HTML ", kHtmlType},
      {"<html>", kHtmlType},
      {"<head>", kHtmlType},
      {"<ScRiPt>", kHtmlType},
      {"<iframe ", kHtmlType},
      {"<div>", kHtmlType},
      {"<font>", kHtmlType},
      {"<table>", kHtmlType},
      {"<a href=x>", kHtmlType},
      {"<style>", kHtmlType},
      {"<title>", kHtmlType},
      {"<b>", kHtmlType},
      {"<body>", kHtmlType},
      {"<br>", kHtmlType},
      {"<p>", kHtmlType},
      {"<!-- x -->", kHtmlType},
      // The tag must be followed by a blank or ">".
      {"<h1", kTextType},
      {"<h1\n", kTextType},
      {"<h10>", kTextType},
      {"<h2>", kTextType},
      {"<bold>", kTextType},
      {"<!--x-->", kTextType},
      {"<!DOCTYPE html5>", kTextType},
      {"<xml>", kTextType},
      // A vertical tab is not a leading blank.
      {"\v<html>", kTextType},
      {"x<h1>", kTextType},
      {"null", kTextType},
      {"{}", kTextType},
      {"[\"coding\"]", kTextType},
      {"Cant parse form Data", kTextType},
      {" ", kTextType},
      {std::string("\0\x01", 2), kTextType},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(sniffContentType(c.body), c.type);
  }
}

// Only the first 512 bytes count, the tag's closing byte included.
TEST(SniffContentTypeTest, LooksAtTheFirst512Bytes) {
  // 508 blanks and 4 tag bytes fill the window exactly: the ">" is byte 512.
  EXPECT_EQ(sniffContentType(std::string(508, ' ') + "<h1>"), kHtmlType);
  // One blank more pushes the ">" out, leaving "<h1" with no closing byte to match.
  EXPECT_EQ(sniffContentType(std::string(509, ' ') + "<h1>"), kTextType);
  // The whole window is blank, so nothing is left to compare.
  EXPECT_EQ(sniffContentType(std::string(600, '\n') + "<h1>"), kTextType);
  EXPECT_EQ(sniffContentType("<h1>" + std::string(10000, 'x')), kHtmlType);
}

}  // namespace
}  // namespace lomvar::http
