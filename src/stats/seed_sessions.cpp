/*
 * Plays one session from each seed's run and adds them into one tally. A seed not yet on the
 * machine's loop is played by the fast engine, with session_watch passing its jackpots to the
 * session's walk; once a play begins on the loop the engine stops and the rest is read from the
 * loop's plays. The seeds are shared among threads, each writing its own element, and are tallied
 * in seed order afterwards.
 */
#include "stats/seed_sessions.h"

#include <optional>
#include <vector>

#include "fast_engine.h"
#include "random_source.h"
#include "scan/dispatch.h"
#include "stats/seed_sweep.h"
#include "stats/work_sharing.h"

namespace zelka {

namespace {

// Hands a seed's jackpots to its session until the session ends or the run
// begins a play on the loop.
class session_watch final : public jackpot_handler {
 public:
  session_watch(const fast_engine& engine, const machine_loop& loop, session_walk& walk)
      : engine_(engine), loop_(loop), walk_(walk) {}

  bool on_jackpot(const jackpot_event& event, mode_name next) override {
    going_on_ = walk_.play(event.hamari, event.won_in, next);
    if (!going_on_) return false;
    // Asked only after the jackpot has been played: the engine's state now belongs to the next
    // play, so the walk along the loop starts there and counts no jackpot twice.
    joined_ = loop_.play_at(engine_.state(), next);
    return !joined_;
  }

  bool going_on() const { return going_on_; }
  std::optional<std::uint32_t> joined() const { return joined_; }

 private:
  const fast_engine& engine_;
  const machine_loop& loop_;
  session_walk& walk_;
  bool going_on_ = true;
  std::optional<std::uint32_t> joined_;
};

}  // namespace

session_tally seed_sessions(const machine_loop& loop, const session_length& length,
                            std::int16_t shift_rate, int threads,
                            const std::function<void(std::uint64_t)>& progress) {
  std::vector<session_figures> each(seed_count);
  share_work(
      seed_count, threads,
      [&](std::uint64_t seed) {
        session_walk walk(length, mode_name::normal);
        std::optional<std::uint32_t> at =
            loop.play_at(static_cast<std::uint32_t>(seed), mode_name::normal);
        bool going_on = true;
        if (!at) {
          random_source rng;
          rng.reseed(static_cast<std::uint16_t>(seed));
          fast_engine engine(rng, best_scan_variant());
          session_watch watch(engine, loop, walk);
          // The limits are set wide so that the watch ends the run by returning false.
          const machine_limits whole{
              .spin_limit = 0, .jackpot_limit = 0xFFFFFFFF, .shift_rate = shift_rate};
          play_machine(whole, engine, watch);
          // A session that ended in the engine must not enter the loop below, where an empty `at`
          // would start it from play 0.
          going_on = watch.going_on() && watch.joined();
          at = watch.joined();
        }
        // On the loop: its plays in order from the one it joined at.
        const std::size_t plays = loop.plays.size();
        // The mode after a play is the one the following play is won in, and the index wraps: of 5
        // plays, number 4 is followed by 0. Only the walk ends this.
        for (std::size_t i = at.value_or(0); going_on; i = (i + 1) % plays) {
          const loop_play& p = loop.plays[i];
          going_on = walk.play(p.hamari, p.won_in, loop.plays[(i + 1) % plays].won_in);
        }
        each[seed] = walk.figures();
      },
      progress);
  session_tally all;
  for (const session_figures& one : each) all.add_session(one);
  return all;
}

}  // namespace zelka
