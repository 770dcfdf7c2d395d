/*
 * Checks that HeldLines passes nothing on until flush, then hands its target all held lines in one
 * writeLines call, in the order written.
 */
#include "tracking/held_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/support.h"

namespace lomvar {
namespace {

class Pieces final : public LogSink {
 public:
  // HeldLines makes the text of each line itself, so its target's write must stay unused; a call
  // here would mean that a line skipped the held text.
  void write(log::Level, std::string_view, std::initializer_list<log::Field>) override {
    ADD_FAILURE() << "a line reached the target alone";
  }
  void writeLines(std::string_view lines) override { got.emplace_back(lines); }
  void writeText(log::Level, std::string_view text) override { got.emplace_back(text); }
  std::vector<std::string> got;
};

TEST(HeldLinesTest, HoldsLinesBackUntilFlushedThenHandsThemOnInOnePiece) {
  Pieces target;
  HeldLines held(target);
  const Instant t = testing::at("2026-12-20T07:00:04+01:00");
  // HeldLines::write stamps a line with the time of the write, not of the flush; the pinned clock
  // makes the expected text exact.
  testing::PinnedClock clock(t);
  held.write(log::Level::debug, "one", {});
  held.writeLines("made\n");
  held.write(log::Level::info, "two", {{"n", 2}});
  EXPECT_TRUE(target.got.empty());
  held.flush();
  held.flush();  // nothing held: nothing handed on
  ASSERT_EQ(target.got.size(), 1u);
  EXPECT_EQ(target.got[0],
            "{\"level\":\"debug\",\"time\":\"2026-12-20T07:00:04+01:00\",\"message\":\"one\"}\n"
            "made\n"
            "{\"level\":\"info\",\"n\":2,\"time\":\"2026-12-20T07:00:04+01:00\",\"message\":"
            "\"two\"}\n");
  EXPECT_EQ(held.size(), 0u);
}

}  // namespace
}  // namespace lomvar
