// The memory a form takes while it is parsed and read, measured by this binary's own operator new,
// which counts the bytes held (counting_allocator.h; a binary of its own, so that no other test
// runs under it): a client's body of 10 MiB must not make the parser hold many times that,
// however many pairs it packs in, while the errors stay those of every pair.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "http/routes/exchange.h"
#include "http/routes/form.h"
#include "http/routes/request_form.h"
#include "memory/counting_allocator.h"

namespace lomvar::http {
namespace {

TEST(FormMemoryTest, AFormHoldsAtMostAboutTwiceItsSize) {
  // piece again and again, up to room bytes.
  const auto repeat = [](const std::string& piece, std::size_t room = kMaxFormBodyBytes) {
    std::string body;
    while (body.size() + piece.size() <= room) body += piece;
    return body;
  };
  std::string numbered;
  for (int i = 0; numbered.size() < kMaxFormBodyBytes - 16; ++i) {
    numbered += "a" + std::to_string(i) + "&";
  }
  const struct {
    const char* what;
    std::string body;
    std::string error;  // "" when it parses
    std::string name;   // the field "name" as read
  } cases[] = {
      {"empty pairs", repeat("a&"), "", ""},
      {"pairs with values", repeat("a=b&"), "", ""},
      {"many names", numbered + "name=x", "", "x"},
      {"escapes", repeat("%41=%42&"), "", ""},
      {"a \";\" at the end", repeat("a&", kMaxFormBodyBytes - 1) + ";",
       "invalid semicolon separator in query", ""},
      {"a bad escape first", "%zz&" + repeat("a&", kMaxFormBodyBytes - 4),
       "invalid URL escape \"%zz\"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Request request;
    request.method = "POST";
    request.contentType = "application/x-www-form-urlencoded";
    request.bodyRead = true;
    request.body = c.body;
    request.target.rawQuery = "time=t";
    std::string error, name, time;
    const long long most = testing::peakBytesWhile([&] {
      FormValues form;
      (void)parseRequestForm(request, form, error);
      name = form.first("name");
      time = form.first("time");
    });
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(time, "t");
    const double times = static_cast<double>(most) / static_cast<double>(c.body.size());
    std::printf("[ memory ] %s: a body of %zu bytes, %lld bytes held at most (%.2f times)\n",
                c.what, c.body.size(), most, times);
    EXPECT_LE(times, 2.0);
  }
}

}  // namespace
}  // namespace lomvar::http
