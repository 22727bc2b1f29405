#include "stats/loop_sessions.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <mutex>
#include <vector>

#include "stats/work_sharing.h"

namespace zelka {

namespace {

// The loop's plays with their jackpots' spins, round and round.
class loop_track {
 public:
  explicit loop_track(const machine_loop& loop) : loop_(loop), ends_(loop.plays.size() + 1) {
    ends_[0] = 0;
    for (std::size_t i = 0; i < loop.plays.size(); ++i) {
      ends_[i + 1] = ends_[i] + loop.plays[i].hamari;
    }
  }

  std::uint64_t plays() const { return loop_.plays.size(); }
  std::uint64_t spins() const { return ends_.back(); }
  // Play i (any i, round the loop a few times at most) begins at spin
  // begin(i), its jackpot at spin jackpot(i), spins numbered from the loop's
  // first play's first. Without a division: the sweep asks several times a
  // jackpot.
  std::uint64_t begin(std::uint64_t i) const {
    std::uint64_t laps_in = 0;
    for (; i >= plays(); i -= plays()) laps_in += spins();
    return ends_[i] + laps_in;
  }
  std::uint64_t jackpot(std::uint64_t i) const { return begin(i + 1) - 1; }
  std::uint64_t hamari(std::uint64_t i) const { return play(i).hamari; }
  mode_name mode(std::uint64_t i) const { return play(i).won_in; }
  // The last play whose jackpot comes at or before spin s.
  // REQUIRES: jackpot(0) <= s.
  std::uint64_t last_jackpot_by(std::uint64_t s) const {
    const std::uint64_t laps = s / spins();
    const std::uint64_t within = s % spins();
    // ends_[k] - 1 is play k-1's jackpot; the plays with ends_[k] <= within + 1.
    const auto at = std::upper_bound(ends_.begin(), ends_.end(), within + 1);
    const std::uint64_t k =
        static_cast<std::uint64_t>(at - ends_.begin()) - 1;  // ends_[k] <= within + 1
    // k plays of this lap have their jackpots at or before s.
    return laps * plays() + k - 1;
  }

 private:
  const loop_play& play(std::uint64_t i) const {
    while (i >= plays()) i -= plays();
    return loop_.plays[i];
  }

  const machine_loop& loop_;
  std::vector<std::uint64_t> ends_;
};

// Counts, for every value v taken once by a run of starts, the start under
// max(v, floor): a histogram by differences.
class stretch_histogram {
 public:
  explicit stretch_histogram(std::uint64_t largest) : at_(largest + 2, 0), steps_(largest + 2, 0) {}

  void add(std::uint64_t value, std::uint64_t weight) { at_[value] += weight; }
  // The values first..last, each for one start, raised to floor when below it.
  void add_run(std::uint64_t first, std::uint64_t last, std::uint64_t floor) {
    if (first > last) return;
    if (last <= floor) {
      at_[floor] += last - first + 1;
      return;
    }
    if (first <= floor) {
      at_[floor] += floor - first + 1;
      first = floor + 1;
    }
    ++steps_[first];
    --steps_[last + 1];
  }
  std::vector<std::uint64_t> counts() const {
    std::vector<std::uint64_t> out(at_.size() - 1);
    std::uint64_t run = 0;
    for (std::size_t v = 0; v < out.size(); ++v) {
      run += steps_[v];
      out[v] = at_[v] + run;
    }
    while (!out.empty() && out.back() == 0) out.pop_back();
    return out;
  }

 private:
  std::vector<std::uint64_t> at_;
  std::vector<std::uint64_t> steps_;
};

// The sessions of a run of starts, swept play by play. The session's jackpots
// are plays a..b (none when b = a - 1); `interior_` holds plays of a+1..b by
// falling hamari, its front their largest.
class play_sweep {
 public:
  // Plays are numbered a lap on, so that the one before the first is there.
  play_sweep(const loop_track& track, const session_length& length, std::uint64_t first)
      : track_(track),
        length_(length),
        hamari_counts_(longest_loop_stretch(length)),
        dry_counts_(longest_loop_stretch(length)),
        a_(first + track.plays()) {
    b_ = length.by_jackpots() ? a_ + length.jackpots - 1
                              : track.last_jackpot_by(track.begin(a_) + length.spins - 1);
    for (std::uint64_t i = a_; i <= b_; ++i) enter(i);
  }

  // Adds to `tally` the starts in the plays up to `last`.
  void run(std::uint64_t last, session_tally& tally) {
    for (last += track_.plays(); a_ < last; ++a_) {
      while (!interior_.empty() && interior_.front() <= a_) interior_.pop_front();
      if (length_.by_jackpots()) {
        sweep_to_jackpots(tally);
      } else {
        sweep_spins(tally);
      }
    }
    tally.add_longest(session_stretch::hamari, hamari_counts_.counts());
    tally.add_longest(session_stretch::dry, dry_counts_.counts());
  }

 private:
  // Play i comes into the session.
  void enter(std::uint64_t i) {
    ++f_.by_mode[static_cast<int>(track_.mode(i))];
    f_.streaks += track_.mode(i) != mode_name::high;
    if (i == a_) return;
    while (!interior_.empty() && track_.hamari(interior_.back()) <= track_.hamari(i)) {
      interior_.pop_back();
    }
    interior_.push_back(i);
  }

  // Play a leaves it.
  void leave() {
    --f_.by_mode[static_cast<int>(track_.mode(a_))];
    f_.streaks -= track_.mode(a_) != mode_name::high;
  }

  // The figures of the session of plays a..b, its longest stretches aside.
  // The streaks held: every jackpot not won in high mode, and the first.
  session_figures held() const {
    session_figures out = f_;
    out.streaks += b_ >= a_ && track_.mode(a_) == mode_name::high;
    out.jackpots = b_ + 1 - a_;
    out.ends_in = track_.mode(b_ + 1);
    out.spins = length_.by_jackpots() ? 0 : length_.spins;
    return out;
  }

  // The longest hamari of plays a+1..b.
  std::uint64_t interior_longest() const {
    return interior_.empty() ? 0 : track_.hamari(interior_.front());
  }

  // Sessions to a jackpot, from starts s = begin(a)..jackpot(a): the first
  // hamari runs from hamari(a) down to 1, the session's spins from
  // jackpot(b) - s + 1.
  void sweep_to_jackpots(session_tally& tally) {
    const std::uint64_t floor = interior_longest();
    const std::uint64_t h = track_.hamari(a_);
    tally.add_counts(held(), h);
    tally.spins += h * (track_.jackpot(b_) - track_.jackpot(a_)) + h * (h + 1) / 2;
    hamari_counts_.add_run(1, h, floor);
    dry_counts_.add_run(1, h, floor);
    // Play a leaves, play b + 1 comes.
    leave();
    enter(++b_);
  }

  // Sessions of spins from the starts of play a, in runs of starts that hold
  // the same jackpots.
  void sweep_spins(session_tally& tally) {
    const std::uint64_t spins = length_.spins;
    const std::uint64_t play_jackpot = track_.jackpot(a_);
    session_figures figures = held();
    for (std::uint64_t s = track_.begin(a_); s <= play_jackpot;) {
      if (track_.jackpot(b_ + 1) <= s + spins - 1) {
        // A jackpot more: the counts change, so a new run of starts.
        enter(++b_);
        figures = held();
        continue;
      }
      // The starts up to the one whose end reaches the next jackpot.
      const std::uint64_t stop = std::min(play_jackpot + 1, track_.jackpot(b_ + 1) - spins + 1);
      tally.add_counts(figures, stop - s);
      count_stretches(s, stop);
      s = stop;
    }
    // Play a leaves the session; with no jackpot held the next start's
    // session begins empty.
    if (b_ >= a_) {
      leave();
    } else {
      b_ = a_;
    }
  }

  // The longest stretches of the sessions of spins from starts s..stop-1.
  void count_stretches(std::uint64_t s, std::uint64_t stop) {
    const std::uint64_t spins = length_.spins;
    const std::uint64_t weight = stop - s;
    if (b_ + 1 == a_) {
      hamari_counts_.add(0, weight);
      dry_counts_.add(spins, weight);
      return;
    }
    // The first hamari, jackpot(a) - s + 1, falls as s rises; the dry spins
    // at the end, s + spins - 1 - jackpot(b), rise. Starts up to `turn` have
    // the first hamari the longer.
    const std::uint64_t inner = interior_longest();
    const std::uint64_t play_jackpot = track_.jackpot(a_);
    const std::uint64_t first_high = play_jackpot - s + 1;
    const std::uint64_t first_low = play_jackpot - (stop - 1) + 1;
    hamari_counts_.add_run(first_low, first_high, inner);
    const std::uint64_t last_jackpot = track_.jackpot(b_);
    const std::uint64_t turn = (play_jackpot + last_jackpot + 2 - spins) / 2;
    std::uint64_t dry_from = s;
    if (turn >= s) {
      const std::uint64_t first_end = std::min(turn, stop - 1);
      dry_counts_.add_run(play_jackpot - first_end + 1, first_high, inner);
      dry_from = first_end + 1;
    }
    if (dry_from < stop) {
      dry_counts_.add_run(dry_from + spins - 1 - last_jackpot, stop - 1 + spins - 1 - last_jackpot,
                          inner);
    }
  }

  const loop_track& track_;
  const session_length& length_;
  stretch_histogram hamari_counts_, dry_counts_;
  std::uint64_t a_, b_ = 0;
  session_figures f_;
  std::deque<std::uint64_t> interior_;
};

}  // namespace

std::uint64_t longest_loop_stretch(const session_length& length) {
  return length.by_jackpots() ? std::numeric_limits<decltype(loop_play::hamari)>::max()
                              : length.spins;
}

session_tally sweep_loop_sessions(const machine_loop& loop, const session_length& length,
                                  int threads, std::uint64_t first_play, std::uint64_t end_play) {
  const loop_track track(loop);
  const std::uint64_t end = std::min<std::uint64_t>(end_play, track.plays());
  const std::uint64_t plays = end - std::min(first_play, end);
  const std::uint64_t chunk =
      std::max<std::uint64_t>(1, std::min<std::uint64_t>(plays / 64 + 1, std::uint64_t{1} << 18));
  const std::uint64_t chunks = (plays + chunk - 1) / chunk;
  session_tally all;
  std::mutex adding;
  share_work(chunks, threads, [&](std::uint64_t c) {
    session_tally part;
    const std::uint64_t from = first_play + c * chunk;
    play_sweep(track, length, from).run(std::min(end, from + chunk), part);
    const std::lock_guard<std::mutex> lock(adding);
    all.add(part);
  });
  return all;
}

}  // namespace zelka
