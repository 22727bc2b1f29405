// The sleeping place the engine's workers and the formatter's threads share:
// no wake-up is lost, however the change and the sleep interleave.
#include "platform/wait_point.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

// Many pairs at once, more threads than CPUs, hand turns as fast as they can,
// so that a notify falls between a sleeper's last look and its sleep again and
// again: where the notify does not take the lock, a wake-up was lost in
// about a third of this test's runs on a shared machine of 15 CPUs, where the
// test above lost one only by chance. A watchdog tells a pair that stopped (no turn for a second)
// and wakes it, so that a loss fails the test instead of hanging it.
TEST(wait_point, no_wake_up_is_lost_among_many_pairs) {
  constexpr int pairs = 32;
  constexpr std::uint64_t rounds = 20000;
  struct pair_state {
    wait_point turns;
    std::atomic<std::uint64_t> turn{0};
  };
  std::vector<pair_state> states(pairs);
  std::vector<std::thread> threads;
  for (pair_state& state : states) {
    for (std::uint64_t parity : {0, 1}) {
      threads.emplace_back([&state, parity] {
        for (std::uint64_t i = parity; i < 2 * rounds; i += 2) {
          state.turns.wait_until([&] { return state.turn.load() == i; });
          state.turn.store(i + 1);
          state.turns.notify_one();
        }
      });
    }
  }
  int stalls = 0;
  std::vector<std::uint64_t> last(pairs, ~std::uint64_t{0});
  std::vector<std::chrono::steady_clock::time_point> moved(pairs, std::chrono::steady_clock::now());
  for (bool done = false; !done;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    done = true;
    const auto now = std::chrono::steady_clock::now();
    for (int i = 0; i < pairs; ++i) {
      const std::uint64_t turn = states[i].turn.load();
      if (turn == 2 * rounds) continue;
      done = false;
      if (turn != last[i]) {
        last[i] = turn;
        moved[i] = now;
      } else if (now - moved[i] > std::chrono::seconds(1)) {
        ++stalls;
        states[i].turns.notify_all();
        moved[i] = now;
      }
    }
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(stalls, 0) << "pairs that stopped with a turn to take: a wake-up lost";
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
