// The sleeping place the engine's workers and the formatter's threads share:
// no wake-up is lost, however the change and the sleep interleave.
#include "platform/wait_point.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace zelka {
namespace {

// Two threads hand a turn back and forth; a lost wake-up leaves both asleep and
// the test never ends (ctest's timeout fails it).
TEST(wait_point, a_turn_handed_back_and_forth_is_never_lost) {
  constexpr std::uint64_t rounds = 200000;
  wait_point turns;
  std::atomic<std::uint64_t> turn{0};
  std::thread other([&] {
    for (std::uint64_t i = 1; i < 2 * rounds; i += 2) {
      turns.wait_until([&] { return turn.load() == i; });
      turn.store(i + 1);
      turns.notify_one();
    }
  });
  for (std::uint64_t i = 0; i < 2 * rounds; i += 2) {
    turns.wait_until([&] { return turn.load() == i; });
    turn.store(i + 1);
    turns.notify_one();
  }
  other.join();
  EXPECT_EQ(turn.load(), 2 * rounds);
}

// The engine's way: the count read before the look, the wait on that count.
TEST(wait_point, every_sleeper_wakes_for_a_change_made_after_its_look) {
  wait_point changed;
  std::atomic<bool> stopping{false};
  std::atomic<int> ended{0};
  std::vector<std::thread> sleepers;
  for (int i = 0; i < 8; ++i) {
    sleepers.emplace_back([&] {
      for (;;) {
        const std::uint64_t seen = changed.changes();
        if (stopping.load()) break;
        changed.wait(seen);
      }
      ended.fetch_add(1);
    });
  }
  for (int i = 0; i < 1000; ++i) changed.notify_one();
  stopping.store(true);
  changed.notify_all();
  for (std::thread& t : sleepers) t.join();
  EXPECT_EQ(ended.load(), 8);
}

TEST(wait_point, a_wait_on_a_count_already_passed_returns_at_once) {
  wait_point changed;
  const std::uint64_t seen = changed.changes();
  changed.notify_one();
  changed.wait(seen);
  EXPECT_EQ(changed.changes(), seen + 1);
}

}  // namespace
}  // namespace zelka
