#include "stats/recorded_run.h"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "fast_engine.h"
#include "platform/large_pages.h"
#include "scan/dispatch.h"
#include "stats/work_sharing.h"

namespace zelka {

namespace {

// Writes each play down as the engine hands it over, a jackpot at a time or
// in batches of plays known ahead, and ends the run where the recording ends.
template <class engine_type>
class play_writer final : public jackpot_handler {
 public:
  play_writer(const engine_type& engine, recorded_run& run, std::uint64_t end,
              const recording_progress& progress)
      : engine_(engine), run_(run), end_(end), progress_(progress) {
    run_.starts.push_back(0);
    run_.modes.push_back(mode_name::normal);
    run_.second_period = 1;
  }

  bool on_jackpot(const jackpot_event& event, mode_name next) override {
    if (progress_ && (event.jackpots & 0xFFFF) == 0) show(engine_.position());
    return take(event.hamari, engine_.position(), next);
  }

  batch_taken on_jackpots(const jackpot_batch& batch) override {
    // The engine stands at the batch's first play until the handler is done.
    const std::uint64_t origin = engine_.position() - batch.plays[0].position;
    if (progress_) show(origin + batch.plays[0].position);
    const std::size_t n = batch.size();
    if (origin + batch.plays[n].position < std::min(value_period, end_)) {
      // Within the first period and the end there is nothing to look up.
      std::size_t i = 0;
      for (; i < n; ++i) {
        const known_play& next = batch.plays[i + 1];
        const std::uint32_t hamari = next.spins - batch.plays[i].spins;
        if (hamari > 0xFFFF) break;
        run_.hamari.push_back(static_cast<std::uint16_t>(hamari));
        run_.starts.push_back(static_cast<std::uint32_t>(origin + next.position));
        run_.modes.push_back(next.mode);
      }
      run_.last_start = origin + batch.plays[i].position;
      run_.second_period = run_.starts.size();
      return {std::min(i + 1, n), i == n};
    }
    for (std::size_t i = 0; i < n; ++i) {
      const known_play& next = batch.plays[i + 1];
      if (!take(next.spins - batch.plays[i].spins, origin + next.position, next.mode)) {
        return {i + 1, false};
      }
    }
    return {n, true};
  }

 private:
  // Takes the play that ended with a jackpot after `hamari` spins and the next
  // one's start; false where the recording ends.
  bool take(std::uint64_t hamari, std::uint64_t position, mode_name next) {
    if (hamari > 0xFFFF) return false;
    run_.hamari.push_back(static_cast<std::uint16_t>(hamari));
    run_.starts.push_back(static_cast<std::uint32_t>(position));
    run_.modes.push_back(next);
    run_.last_start = position;
    const std::size_t play = run_.hamari.size();
    if (position < value_period) {
      run_.second_period = play + 1;
    } else if (const std::optional<std::size_t> first = run_.repeated(play);
               first && *first % closing_spacing == 0) {
      run_.closed = true;
      return false;
    }
    return position < end_;
  }

  // Every 2^23 steps, some 256 times round the value period.
  void show(std::uint64_t position) {
    if (position >> 23 == shown_ >> 23) return;
    shown_ = position;
    progress_(static_cast<double>(position) / static_cast<double>(value_period));
  }

  const engine_type& engine_;
  recorded_run& run_;
  const std::uint64_t end_;
  const recording_progress& progress_;
  std::uint64_t shown_ = 0;  // where progress_ was last called
};

// Makes the pages of the recording's room on a thread of its own, ahead of
// the run's own thread writing the plays down: the first touch of some 50 MB,
// which that thread would pay alone, while the engine's threads play.
class room_maker {
 public:
  // REQUIRES: the room for `plays` plays is reserved in `run`'s arrays.
  // Making a page changes nothing in it: where a recording longer than its
  // room moves it, the pages made after are of memory given back, no harm.
  room_maker(recorded_run& run, std::size_t plays) {
    try {
      maker_ = std::thread([starts = run.starts.data(), modes = run.modes.data(),
                            hamari = run.hamari.data(), plays] {
        // A piece of each array at a time, in the order they are written.
        constexpr std::size_t piece = std::size_t{1} << 19;
        for (std::size_t from = 0; from < plays; from += piece) {
          const std::size_t count = std::min(piece, plays - from);
          populate_pages(starts + from, count * sizeof(*starts));
          populate_pages(modes + from, count * sizeof(*modes));
          populate_pages(hamari + from, count * sizeof(*hamari));
        }
      });
    } catch (const std::system_error&) {
      // Without the thread the writer makes the pages as it goes.
    }
  }
  ~room_maker() {
    if (maker_.joinable()) maker_.join();
  }
  room_maker(const room_maker&) = delete;
  room_maker& operator=(const room_maker&) = delete;

 private:
  std::thread maker_;
};

template <class engine_type>
void record_on(engine_type& engine, std::int16_t shift_rate, std::uint64_t end, int threads,
               recorded_run& run, const recording_progress& progress) {
  // About 265 spins and 290 steps a play: a little more than a period's plays.
  const std::size_t plays = value_period / 256 + value_period / 2048;
  reserve_for_threads(run.starts, plays + 1, 0, threads);
  reserve_for_threads(run.modes, plays + 1, 0, threads);
  reserve_for_threads(run.hamari, plays, 0, threads);
  std::optional<room_maker> maker;
  if (threads > 1) maker.emplace(run, value_period / 290);
  play_writer<engine_type> writer(engine, run, end, progress);
  // The limit is only a backstop: the recording ends in fewer spins.
  play_machine({.spin_limit = 0, .jackpot_limit = 0xFFFFFFFF, .shift_rate = shift_rate}, engine,
               writer);
}

// byte_jumps[k][b] advances the generator b * 256^k steps.
constexpr auto byte_jumps = [] {
  std::array<std::array<lcg_jump, 256>, 4> jumps{};
  lcg_jump unit{lcg_multiplier, lcg_increment};
  for (auto& row : jumps) {
    for (std::size_t b = 1; b < row.size(); ++b) {
      row[b] = {unit.a * row[b - 1].a, unit.a * row[b - 1].c + unit.c};
    }
    unit = {unit.a * row[255].a, unit.a * row[255].c + unit.c};
  }
  return jumps;
}();

// The state `steps` steps after `state`: a jump a byte of the steps, without a
// branch on each bit.
std::uint32_t advance(std::uint32_t state, std::uint32_t steps) {
  state = byte_jumps[0][steps & 0xFF].apply(state);
  state = byte_jumps[1][(steps >> 8) & 0xFF].apply(state);
  state = byte_jumps[2][(steps >> 16) & 0xFF].apply(state);
  if (steps >> 24 != 0) state = byte_jumps[3][steps >> 24].apply(state);
  return state;
}

constexpr int number_bits = 31;

std::uint64_t key_of(std::uint32_t state, mode_name m) {
  return (std::uint64_t{state & period_mask} << 2 | static_cast<std::uint64_t>(m)) << number_bits;
}

// A play_starts' entries in chunks of starts, each begun with one long jump
// and stepped on from there.
struct start_chunks {
  static constexpr std::size_t chunk = std::size_t{1} << 16;
  const recorded_run& run;
  std::size_t first;
  std::size_t spacing;
  std::size_t size;

  std::size_t count() const { return (size + chunk - 1) / chunk; }

  // Calls take(entry) for each start of chunk c, in order.
  template <class take_entry>
  void each_entry(std::uint64_t c, take_entry&& take) const {
    const std::size_t from = static_cast<std::size_t>(c) * chunk;
    const std::size_t to = std::min(size, from + chunk);
    std::size_t play = first + from * spacing;
    std::uint64_t position = run.position(play);
    std::uint32_t state = run.state_at(position);
    for (std::size_t i = from; i < to; ++i, play += spacing) {
      const std::uint64_t next = run.position(play);
      state = advance(state, static_cast<std::uint32_t>(next - position));
      position = next;
      take(key_of(state, run.modes[play]) | (play - first));
    }
  }
};

// Turns places[c * parts + p], chunk c's count of entries in part p, into
// where they start, the parts in order and each part's chunks in order.
// Returns where each part starts, and the total after the last.
std::vector<std::uint32_t> place_parts(std::vector<std::uint32_t>& places, std::size_t chunks,
                                       std::size_t parts) {
  std::vector<std::uint32_t> part_starts(parts + 1);
  std::uint32_t total = 0;
  for (std::size_t p = 0; p < parts; ++p) {
    part_starts[p] = total;
    for (std::size_t c = 0; c < chunks; ++c) {
      const std::uint32_t count = places[c * parts + p];
      places[c * parts + p] = total;
      total += count;
    }
  }
  part_starts[parts] = total;
  return part_starts;
}

// Sorts the `n` entries at `begin`, entry `at` on, into the 2^sub_bits buckets
// of the `sub_bits` bits above `shift`, keeping their order within a bucket,
// and sets `starts` to where each bucket starts.
void sort_part(std::uint64_t* begin, std::size_t n, std::uint32_t at, int shift, int sub_bits,
               std::uint32_t* starts) {
  const std::size_t sub_mask = (std::size_t{1} << sub_bits) - 1;
  std::fill_n(starts, sub_mask + 1, 0);
  for (std::size_t i = 0; i < n; ++i) ++starts[(begin[i] >> shift) & sub_mask];
  const std::uint32_t first = at;
  for (std::size_t b = 0; b <= sub_mask; ++b) {
    const std::uint32_t count = starts[b];
    starts[b] = at;
    at += count;
  }
  std::vector<std::uint64_t> placed(n);
  std::vector<std::uint32_t> next(starts, starts + sub_mask + 1);
  for (std::size_t i = 0; i < n; ++i)
    placed[next[(begin[i] >> shift) & sub_mask]++ - first] = begin[i];
  std::copy(placed.begin(), placed.end(), begin);
}

}  // namespace

std::uint64_t recorded_run::position(std::size_t play) const {
  return play + 1 == starts.size() ? last_start : starts[play];
}

std::optional<std::size_t> recorded_run::repeated(std::size_t play) const {
  // The first period's starts are below 2^31 and rise from play to play.
  const std::uint32_t step = static_cast<std::uint32_t>(position(play) & period_mask);
  const auto first = starts.begin();
  const auto last = first + static_cast<std::ptrdiff_t>(std::min(second_period, play));
  const auto found = std::lower_bound(first, last, step);
  if (found == last || *found != step) return std::nullopt;
  const auto at = static_cast<std::size_t>(found - first);
  if (modes[at] != modes[play]) return std::nullopt;
  return at;
}

std::size_t recorded_run::bytes() const {
  return starts.capacity() * sizeof(std::uint32_t) + modes.capacity() * sizeof(mode_name) +
         hamari.capacity() * sizeof(std::uint16_t);
}

std::optional<run_loop> loop_of(const recorded_run& run) {
  for (std::size_t end = run.second_period; end < run.starts.size(); ++end) {
    if (const std::optional<std::size_t> first = run.repeated(end)) return run_loop{*first, end};
  }
  return std::nullopt;
}

std::size_t recorded_engine::after(std::size_t play, std::size_t plays) const {
  const std::size_t next = play + plays;
  if (next < loop_.end) return next;
  return loop_.first + (next - loop_.first) % (loop_.end - loop_.first);
}

std::span<const known_play> recorded_engine::known_ahead(mode_name) {
  // Enough plays at a time that a batch's cost a jackpot is the handler's.
  constexpr std::size_t batch = 4096;
  known_.resize(batch + 1);
  std::uint32_t spins = 0;
  std::size_t play = play_;
  for (known_play& known : known_) {
    known = {run_.starts[play], spins, 0, run_.modes[play]};
    spins += run_.hamari[play];
    play = after(play, 1);
  }
  set_max_hamari(known_);
  return known_;
}

void recorded_engine::skip(std::size_t plays) {
  play_ = after(play_, plays);
}

spin_run recorded_engine::play(const mode&, std::uint64_t max_spins) {
  const std::uint64_t hamari = run_.hamari[play_];
  if (max_spins < hamari) return {max_spins, false};
  return {hamari, true};
}

std::uint32_t recorded_engine::draw_below(std::uint32_t bound) {
  // Draws that lead where the recording went, which is all that counts: a
  // shift draw of 0 holds the lottery at any shift rate but 0, where a
  // jackpot in normal mode stays in it.
  if (bound == shift_draw_bound) {
    skip(1);
    return 0;
  }
  std::uint32_t slot = 0;
  while (lottery_outcomes[slot] != run_.modes[play_]) ++slot;
  return slot;
}

recorded_run record_run(std::int16_t shift_rate, std::uint32_t start_state, int threads,
                        std::uint64_t end, const recording_progress& progress) {
  if (threads > 1) {
    // Without memory for the engine's segments the run is recorded on one thread.
    try {
      return record_run(shift_rate, start_state, default_parallel_options(threads), end, progress);
    } catch (const std::bad_alloc&) {
    }
  }
  recorded_run run;
  run.start_state = start_state;
  random_source rng;
  rng.set_state(start_state);
  fast_engine engine(rng, best_scan_variant());
  record_on(engine, shift_rate, end, 1, run, progress);
  return run;
}

recorded_run record_run(std::int16_t shift_rate, std::uint32_t start_state,
                        const parallel_options& options, std::uint64_t end,
                        const recording_progress& progress) {
  recorded_run run;
  run.start_state = start_state;
  random_source rng;
  rng.set_state(start_state);
  parallel_engine engine(rng, best_scan_variant(), shift_rate, options);
  record_on(engine, shift_rate, end, options.workers + 1, run, progress);
  return run;
}

play_starts::play_starts(const recorded_run& run, std::size_t first, std::size_t end,
                         std::size_t spacing, int threads) {
  size_ = end > first ? (end - first + spacing - 1) / spacing : 0;
  const start_chunks starts{run, first, spacing, size_};
  const std::size_t chunks = starts.count();
  // Each chunk counts its entries into at most 256 parts by the keys'
  // upper bits and places them at its own offsets in each: no two threads
  // write one place.
  const int part_bits = std::clamp(static_cast<int>(std::bit_width(size_ / 32768)), 1, 8);
  const int part_shift = 64 - part_bits;
  const std::size_t parts = std::size_t{1} << part_bits;
  std::vector<std::uint32_t> places(chunks * parts, 0);
  share_work(chunks, threads, [&](std::uint64_t c) {
    std::uint32_t* counts = places.data() + c * parts;
    starts.each_entry(c, [&](std::uint64_t entry) { ++counts[entry >> part_shift]; });
  });
  const std::vector<std::uint32_t> part_starts = place_parts(places, chunks, parts);
  entries_ = std::make_unique_for_overwrite<std::uint64_t[]>(size_);
  // Written through on every thread at once.
  if (threads > 1) advise_large_pages(entries_.get(), size_ * sizeof(std::uint64_t));
  share_work(chunks, threads, [&](std::uint64_t c) {
    std::uint32_t* next = places.data() + c * parts;
    starts.each_entry(c,
                      [&](std::uint64_t entry) { entries_[next[entry >> part_shift]++] = entry; });
  });
  // Then each part into buckets of some 32 by the next bits, in the order
  // placed: a lookup reads one bucket through.
  const int bucket_bits =
      std::clamp(static_cast<int>(std::bit_width(size_ / 32)), part_bits, part_bits + 16);
  const int sub_bits = bucket_bits - part_bits;
  bucket_shift_ = 64 - bucket_bits;
  const std::size_t buckets = std::size_t{1} << bucket_bits;
  bucket_starts_.resize(buckets + 1);
  share_work(parts, threads, [&](std::uint64_t p) {
    sort_part(entries_.get() + part_starts[p], part_starts[p + 1] - part_starts[p], part_starts[p],
              bucket_shift_, sub_bits, bucket_starts_.data() + (p << sub_bits));
  });
  bucket_starts_[buckets] = static_cast<std::uint32_t>(size_);
}

std::optional<std::uint32_t> play_starts::find(std::uint32_t state, mode_name m) const {
  if (size_ == 0) return std::nullopt;
  const std::uint64_t key = key_of(state, m);
  const std::size_t bucket = static_cast<std::size_t>(key >> bucket_shift_);
  const std::uint64_t* entries = entries_.get();
  const std::uint64_t* last = entries + bucket_starts_[bucket + 1];
  for (const std::uint64_t* entry = entries + bucket_starts_[bucket]; entry != last; ++entry) {
    if ((*entry >> number_bits) == (key >> number_bits)) {
      return static_cast<std::uint32_t>(*entry & ((std::uint64_t{1} << number_bits) - 1));
    }
  }
  return std::nullopt;
}

std::size_t play_starts::bytes() const {
  return size_ * sizeof(std::uint64_t) + bucket_starts_.capacity() * sizeof(std::uint32_t);
}

}  // namespace zelka
