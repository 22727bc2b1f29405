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

// A sleeper hands the turn to a partner that does not sleep but spins, so that
// the partner's notify comes within a fraction of a microsecond, while the
// sleeper is between its last look and its sleep: where the notify does not
// take the lock, a wake-up was lost in 6 runs of 6, within the first second,
// where the test above loses one only by chance. A watchdog that sees a pair
// stop (no turn for a second) ends every pair, so that a loss fails the test
// instead of hanging it.
TEST(wait_point, no_wake_up_is_lost_to_a_partner_that_answers_at_once) {
  constexpr int pairs = 4;
  constexpr std::uint64_t rounds = 100000;
  struct pair_state {
    wait_point turns;
    std::atomic<std::uint64_t> turn{0};
  };
  std::vector<pair_state> states(pairs);
  std::atomic<bool> stopped{false};  // set by the watchdog: every pair ends
  std::vector<std::thread> threads;
  for (pair_state& state : states) {
    threads.emplace_back([&state, &stopped] {
      for (std::uint64_t i = 0; i < 2 * rounds && !stopped.load(); i += 2) {
        state.turns.wait_until([&] { return state.turn.load() == i || stopped.load(); });
        state.turn.store(i + 1);
      }
    });
    threads.emplace_back([&state, &stopped] {
      for (std::uint64_t i = 1; i < 2 * rounds; i += 2) {
        // Spinning, it gives its CPU up where it shares one with the sleeper.
        while (state.turn.load() != i) {
          if (stopped.load()) return;
          std::this_thread::yield();
        }
        state.turn.store(i + 1);
        state.turns.notify_one();
      }
    });
  }
  bool stalled = false;
  std::vector<std::uint64_t> last(pairs, ~std::uint64_t{0});
  std::vector<std::chrono::steady_clock::time_point> moved(pairs, std::chrono::steady_clock::now());
  for (bool done = false; !done && !stalled;) {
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
        stalled = true;
      }
    }
  }
  if (stalled) {
    stopped.store(true);
    for (pair_state& state : states) state.turns.notify_all();
  }
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(stalled) << "a pair stopped with a turn to take: a wake-up lost";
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
