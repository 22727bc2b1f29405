// Engines layer: the fast engine spread over the machine's cores, for long runs.
//
// The generator's values are one fixed sequence, and where a run goes from a
// point in it depends only on that point: the position in the sequence and the
// mode. Threads play the machine speculatively from the starts of fixed
// segments of the sequence, in normal mode, and record each play: where it
// began, in which mode, the spins before it, and the largest hamari from it to
// the segment's end. Two runs that begin a play at the same position in the
// same mode are the same run from then on, and a run soon meets the
// speculative one in each segment (the lottery picks the mode afresh at every
// jackpot). The engine plays live until it meets the recording, then hands the
// rest of the segment over as plays known ahead, and plays live again into the
// next segment: every value drawn is the value the reference engine would draw.
//
// The run's own thread records too: a segment nobody has taken yet when the
// run needs it, or one further on while a worker finishes the one it needs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "cpu_budget.h"
#include "fast_engine.h"
#include "platform/wait_point.h"
#include "random_source.h"
#include "simulation.h"

namespace zelka {

struct parallel_options {
  // Positions of the sequence per segment. REQUIRES: 1 <= segment_size <= 2^30.
  std::uint64_t segment_size = 1 << 20;
  // Worker threads besides the run's own.
  int workers = 1;
  // Segments recorded or being recorded at once. REQUIRES: >= 1.
  int segments_in_flight = 4;
  // Starts a thread running `body`; throws as std::thread's constructor does
  // when it cannot. The engine plays on with the workers that started.
  std::function<std::thread(std::function<void()>)> start_thread = [](std::function<void()> body) {
    return std::thread(std::move(body));
  };
};

// Returns the options for this process: a worker per further usable CPU.
// With `cpus` usable CPUs: a worker for each beside the run's own thread.
parallel_options default_parallel_options(int cpus = usable_cpus());

// REQUIRES: `variant` runs on this CPU; options.workers >= 0.
// When the engine goes, `rng` is left at the generator's true state. A worker
// that cannot start costs speed, not the run: with none, the run's own thread
// records every segment.
class parallel_engine final : public positioned_engine {
 public:
  parallel_engine(random_source& rng, const scan::scan_variant& variant, std::int16_t shift_rate,
                  parallel_options options = default_parallel_options());
  ~parallel_engine();
  parallel_engine(const parallel_engine&) = delete;
  parallel_engine& operator=(const parallel_engine&) = delete;

  spin_run play(const mode& m, std::uint64_t max_spins) override;
  std::uint32_t draw_below(std::uint32_t bound) override;
  std::span<const known_play> known_ahead(mode_name m) override;
  void skip(std::size_t plays) override;

  // The workers that started.
  int workers() const { return static_cast<int>(workers_.size()); }
  // The steps the live run has taken: the start of the next play, or of the
  // plays known_ahead gave until skip moves past them.
  std::uint64_t position() const override { return live_.position(); }

 private:
  // A cache line of its own: its recorder writes it while others read the next.
  struct alignas(64) segment {
    // index + 1 once recorded, 0 while free or being recorded. Written with
    // release after the plays, so a reader that sees its index may read them.
    std::atomic<std::uint64_t> recorded{0};
    std::atomic<bool> busy{false};  // a thread is recording into it
    // The plays in order, positions from the segment's start, closed by one
    // that was not played (where the recorded run stopped, in the mode it was in).
    std::unique_ptr<known_play[]> plays;
    std::size_t size = 0;
    std::size_t capacity = 0;
  };

  void work();
  // Takes the first segment not yet taken and not behind the live engine into
  // `index`, if it lies fewer than `reach` segments ahead of the live one; false
  // when none may be recorded now.
  bool take_segment(std::uint64_t reach, std::uint64_t& index);
  void wake_a_worker();
  void record(std::uint64_t index);
  // Doubles the slot's room; false, the slot unchanged, without memory for it.
  static bool grow(segment& slot, std::size_t count);
  segment& slot_of(std::uint64_t index) {
    return segments_[index % static_cast<std::uint64_t>(segments_.size())];
  }
  std::span<const known_play> find(segment& slot, std::uint64_t position, mode_name m);

  // Read by every thread, written by none after the start.
  random_source& rng_;
  const scan::scan_variant& variant_;
  const std::int16_t shift_rate_;
  const parallel_options options_;
  const std::uint32_t start_state_;
  std::vector<segment> segments_;

  // The live run's own, on cache lines of their own, as are the shared
  // counters below: a line one thread writes often slows every reader of it.
  alignas(64) random_source live_rng_;
  fast_engine live_;
  std::uint64_t live_segment_ = 0;  // the segment the live engine is in
  // The plays known_ahead gave last, and where its positions count from.
  std::span<const known_play> known_;
  std::uint64_t known_origin_ = 0;

  alignas(64) std::atomic<std::uint64_t> next_segment_{0};  // the first not taken
  // Segments below this are behind the live engine: free, and not worth
  // finishing. Recorders read it at every jackpot.
  alignas(64) std::atomic<std::uint64_t> released_{0};
  std::atomic<bool> stopping_{false};
  // Counts changes a sleeping worker may wait for: a segment released or freed.
  alignas(64) wait_point changed_;
  std::vector<std::thread> workers_;
};

}  // namespace zelka
