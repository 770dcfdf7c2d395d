#include "http/wire/descriptor_budget.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <vector>

namespace lomvar::http {
namespace {

// Free descriptors are the unused numbers below the limit: opening some lowers the count by as
// many, and a descriptor above the limit (inherited, say) takes none.
TEST(DescriptorBudgetTest, FreeDescriptorsCountsTheNumbersBelowTheLimit) {
  const rlim_t limit = 256;
  const std::optional<std::size_t> before = freeDescriptors(limit);
  ASSERT_TRUE(before);
  std::vector<int> opened;
  for (int i = 0; i < 3; ++i) opened.push_back(::dup(0));
  opened.push_back(::fcntl(0, F_DUPFD, static_cast<int>(limit) + 10));
  for (int fd : opened) ASSERT_GE(fd, 0);
  EXPECT_EQ(freeDescriptors(limit), *before - 3);
  for (int fd : opened) ::close(fd);
  EXPECT_EQ(freeDescriptors(limit), before);
}

TEST(DescriptorBudgetTest, ConnectionRoomKeepsTheReserveAndAllowsOne) {
  const struct {
    std::size_t free, room;
  } cases[] = {
      {100, 100 - kReservedDescriptors},
      {kReservedDescriptors + 1, 1},
      {kReservedDescriptors, 1},
      {0, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(connectionRoom(c.free), c.room) << c.free;
}

// A slot is given back once, by whichever object holds it last.
TEST(DescriptorBudgetTest, SlotsAreGivenBackOnceWhenTheyGo) {
  ConnectionBudget budget(2);
  std::optional<ConnectionBudget::Slot> a = budget.tryTake();
  std::optional<ConnectionBudget::Slot> b = budget.tryTake();
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(budget.tryTake());
  {
    const ConnectionBudget::Slot moved(std::move(*a));
    a.reset();  // the moved-from slot gives nothing back
    EXPECT_FALSE(budget.tryTake());
  }
  std::optional<ConnectionBudget::Slot> c = budget.tryTake();
  EXPECT_TRUE(c);
  EXPECT_FALSE(budget.tryTake());
}

}  // namespace
}  // namespace lomvar::http
