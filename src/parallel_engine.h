// Engines layer: the fast engine spread over the machine's cores, for long runs.
//
// The generator's values are one fixed sequence, and where a run goes from a
// point in it depends only on that point: the position in the sequence and the
// mode. Workers play the machine speculatively from the starts of fixed
// segments of the sequence, in normal mode, and record each play: where it
// began, in which mode, its spins and the draws that followed. Two runs that
// begin a play at the same position in the same mode are the same run from then
// on, and a run soon meets the speculative one in each segment (the lottery
// picks the mode afresh at every jackpot). The engine plays live until it meets
// the recording, replays the recording to the segment's end, and plays live
// again into the next segment: every value drawn is the value the reference
// engine would draw.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "fast_engine.h"
#include "random_source.h"
#include "simulation.h"

namespace zelka {

struct parallel_options {
  // Positions of the sequence per segment.
  std::uint64_t segment_size = 1 << 20;
  // Plays recorded per segment at most; a segment with more is recorded in part
  // and played live past that.
  std::size_t plays_per_segment = 8192;
  // Worker threads.
  int workers = 1;
  // Segments recorded or being recorded at once.
  int segments_in_flight = 4;
  // Starts a thread running `body`; throws as std::thread's constructor does
  // when it cannot. The engine plays on with the workers that started.
  std::function<std::thread(std::function<void()>)> start_thread = [](std::function<void()> body) {
    return std::thread(std::move(body));
  };
};

// Returns the options for this process: a worker per further usable CPU, up to eight.
parallel_options default_parallel_options();

// REQUIRES: `variant` runs on this CPU; options.workers >= 1.
// When the engine goes, `rng` is left at the generator's true state. A worker
// that cannot start costs speed, not the run: with none, every spin is played live.
class parallel_engine final : public spin_engine {
 public:
  parallel_engine(random_source& rng, const scan::scan_variant& variant, std::int16_t shift_rate,
                  parallel_options options = default_parallel_options());
  ~parallel_engine();
  parallel_engine(const parallel_engine&) = delete;
  parallel_engine& operator=(const parallel_engine&) = delete;

  spin_run play(const mode& m, std::uint64_t max_spins) override;
  std::uint32_t draw_below(std::uint32_t bound) override;

 private:
  // One play of a speculative run, with what followed it.
  struct play_record {
    std::uint64_t position;  // where the play began
    std::uint32_t state;     // the generator state there
    std::uint32_t spins;     // a play ends within 2^32 spins: every mode wins within a cycle
    mode_name mode;
    std::uint8_t draws;  // draws after the jackpot: the u draw, and the lottery's if held
    std::uint16_t drawn[2];
  };

  struct segment {
    // index + 1 once recorded, 0 while free or being recorded. Written with
    // release after `plays`, so a reader that sees its index may read them.
    std::atomic<std::uint64_t> recorded{0};
    bool busy = false;            // a worker is recording into it; guarded by mutex_
    std::uint64_t recording = 0;  // the segment it is recording; guarded by mutex_
    // Notified when it is recorded or may be recorded into. One per slot, so
    // that a change wakes only the threads waiting for this slot.
    std::condition_variable changed;
    // The plays in order, closed by one that was not played (only where it began).
    std::vector<play_record> plays;
  };

  class recorder;     // a speculative run's engine, writing the plays down
  class segment_end;  // a speculative run's handler, ending it at its segment's end

  void work();
  void record(std::uint64_t index, std::vector<play_record>& plays);
  // Looks for a recorded play that begins where the live engine is, in mode
  // `m`; when one is found, replaying starts there.
  void try_to_meet(mode_name m);
  void go_live(const play_record& from);

  random_source& rng_;
  const scan::scan_variant& variant_;
  const std::int16_t shift_rate_;
  const parallel_options options_;
  const std::uint32_t start_state_;

  random_source live_rng_;
  fast_engine live_;
  // Replaying: the segment and its next play; the play whose draws are being
  // served, and how many of them.
  segment* replaying_ = nullptr;
  std::size_t play_ = 0;
  const play_record* drawing_ = nullptr;
  int draws_served_ = 0;

  std::vector<segment> segments_;
  std::mutex mutex_;
  std::uint64_t next_segment_ = 0;  // the next to record; guarded by mutex_
  // Segments below this are behind the live engine: free, and not worth
  // finishing. Written under mutex_.
  std::atomic<std::uint64_t> released_{0};
  bool stopping_ = false;  // guarded by mutex_
  std::atomic<bool> stop_recording_{false};
  std::vector<std::thread> workers_;
  std::uint64_t live_segment_ = 0;  // the segment the live engine is in
};

}  // namespace zelka
