// Figures layer: one run of the machine written down play by play until it
// closes into its loop, on every CPU through the parallel engine; and play
// starts looked up by the machine's true state.
//
// The low 31 bits of the generator's state at a step of the run depend only on
// the step modulo the value period (2^31), and differ for any two steps within
// one period. So a play that begins after the first period begins at the same
// low 31 bits as a play of the first period exactly where its step, less
// 2^31, is that play's step: a repeat is found by its position alone, and only
// the plays the lookups need have their states computed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "parallel_engine.h"
#include "random_source.h"
#include "simulation.h"

namespace zelka {

// The recording ends at the first play start after the first value period that
// repeats a start of the first period whose play's number is a multiple of this.
inline constexpr std::size_t closing_spacing = 8;

// The run from generator state `start_state` in normal mode, with no limit,
// written down until it closes, a play takes 2^16 spins or more, or a play
// begins 2^32 steps or more from the start.
struct recorded_run {
  std::uint32_t start_state = 0;
  // Play i begins starts[i] steps from the start (the low 32 bits), in mode
  // modes[i], and its jackpot comes after hamari[i] spins. There is one start
  // more than plays: where the recording ended, in the mode it would go on in.
  std::vector<std::uint32_t> starts;
  std::vector<mode_name> modes;
  std::vector<std::uint16_t> hamari;
  std::uint64_t last_start = 0;  // the steps before the last start, in full
  // The first play that begins after the first value period; starts.size()
  // when none does.
  std::size_t second_period = 0;
  // Whether the recording ended because the run closed: its last start repeats
  // a start of the first period whose play is a multiple of closing_spacing.
  bool closed = false;

  std::size_t plays() const { return hamari.size(); }
  // The steps before play start `play`, in full.
  // REQUIRES: play < starts.size().
  std::uint64_t position(std::size_t play) const;
  // The generator's state `steps` steps from the start.
  std::uint32_t state_at(std::uint64_t steps) const { return jump_of(steps).apply(start_state); }
  // The play of the first value period whose start the start of `play`
  // repeats, if one does. REQUIRES: second_period <= play < starts.size().
  std::optional<std::size_t> repeated(std::size_t play) const;
  // The memory the recording holds, in bytes.
  std::size_t bytes() const;
};

// How far a recording has come: `progress`, when set, is called on the
// calling thread now and then with the steps recorded over a value period's
// (about 1 where it closes).
using recording_progress = std::function<void(double)>;

// Records the run on the calling thread (threads 1) or through the parallel
// engine on `threads` threads; the recording ends at the first play start at
// or past `end` steps at the latest.
// REQUIRES: threads >= 1; end <= 2^32.
recorded_run record_run(std::int16_t shift_rate, std::uint32_t start_state, int threads,
                        std::uint64_t end = 2 * value_period,
                        const recording_progress& progress = {});
// The same through the parallel engine with `options`.
recorded_run record_run(std::int16_t shift_rate, std::uint32_t start_state,
                        const parallel_options& options, std::uint64_t end = 2 * value_period,
                        const recording_progress& progress = {});

// Where a recorded run goes round its loop: the start of play `end` is the
// first after the first value period to repeat one of that period, play
// `first`'s. The plays before `first` lead the run in; it plays [first, end)
// over and over from then on.
struct run_loop {
  std::size_t first;
  std::size_t end;
};

// The loop `run` closes into; empty where no start of it repeats one of its
// first value period.
std::optional<run_loop> loop_of(const recorded_run& run);

// Plays a recorded run again, from its start and round its loop for ever: the
// plays come from the recording, all known ahead, and none is played.
// REQUIRES: `loop` is loop_of(run); the machine is played from normal mode at
// the recording's shift rate, and asks the engine for no draw but through
// play_machine.
class recorded_engine final : public spin_engine {
 public:
  recorded_engine(const recorded_run& run, run_loop loop) : run_(run), loop_(loop) {}

  spin_run play(const mode& m, std::uint64_t max_spins) override;
  std::uint32_t draw_below(std::uint32_t bound) override;
  std::span<const known_play> known_ahead(mode_name m) override;
  void skip(std::size_t plays) override;

 private:
  std::size_t after(std::size_t play, std::size_t plays) const;

  const recorded_run& run_;
  const run_loop loop_;
  std::size_t play_ = 0;  // the play the machine stands at the start of
  std::vector<known_play> known_;
};

// Play starts of a recorded run, each under (the low 31 bits of its state, its
// mode), with the number of its play.
class play_starts {
 public:
  play_starts() = default;
  // The starts of plays first, first + spacing, ... before `end` of `run`,
  // numbered from `first`, their states computed on up to `threads` threads.
  // REQUIRES: first <= end <= run.starts.size(); spacing >= 1; threads >= 1;
  // no two of those starts share low 31 bits and mode; end - first < 2^31.
  play_starts(const recorded_run& run, std::size_t first, std::size_t end, std::size_t spacing,
              int threads);

  // The number of the play that begins at generator state `state` in mode `m`.
  std::optional<std::uint32_t> find(std::uint32_t state, mode_name m) const;
  std::size_t size() const { return size_; }
  std::size_t bytes() const;

 private:
  // (low 31 bits, mode) in the upper 33 bits, the number in the lower 31;
  // in buckets by the upper bits, bucket b from bucket_starts_[b].
  std::unique_ptr<std::uint64_t[]> entries_;
  std::size_t size_ = 0;
  std::vector<std::uint32_t> bucket_starts_;
  int bucket_shift_ = 64;
};

}  // namespace zelka
