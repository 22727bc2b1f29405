// Program layer: the results of a run's jackpots formatted by threads of their
// own while the run plays on, and written in the run's order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "cpu_budget.h"
#include "palette.h"
#include "platform/wait_point.h"
#include "reports.h"
#include "simulation.h"

namespace zelka {

class stream;

struct formatting_options {
  // Each line formatted and written on its own as its jackpot comes, by the
  // run's thread (the baseline build's way); else in chunks, as below.
  bool line_by_line = false;
  // Threads that format chunks besides the run's own; 0: the run's thread
  // formats each chunk when it is full, and writes it.
  int threads = 0;
  // Jackpots formatted at a time. REQUIRES: >= 1.
  std::size_t chunk_jackpots = 512;
  // Chunks being filled, formatted or waiting to be written at once. REQUIRES: >= 1.
  int chunks_in_flight = 4;
};

// Returns the options for `threads` formatting threads.
formatting_options default_formatting_options(int threads = usable_cpus() - 1);

// Keeps a run's plays as a batch of jackpots known ahead holds them, the
// spins counted from the run's start: what format_batch formats.
class play_keeper final : public jackpot_handler {
 public:
  bool on_jackpot(const jackpot_event& event, mode_name next) override;
  std::vector<known_play> plays;
};

// What a jackpot costs on one CPU of this machine, in nanoseconds: the engine's
// play and draws, and format_batch's text in a style copied on as it is
// into the stream's buffer.
struct split_costs {
  double engine;
  double formatting;
};

// Measures split_costs for `style` in `colours`: the fast engine plays a
// thousand jackpots or so, and format_batch formats them, each timed at its
// faster of two tries (well under a millisecond in all).
// REQUIRES: `style` shows every jackpot.
split_costs measure_split_costs(const report_style& style, const palette& colours);

// Returns how many of `cpus` usable CPUs should format the results of a run
// apart from the run, the others playing: by the formatting's cost a jackpot
// against the engine's.
// REQUIRES: costs are positive.
int formatting_threads(const split_costs& costs, int cpus);

// Takes a run's jackpots in order, in chunks: a thread formats a chunk with
// format_batch while the run goes on, and whichever thread finishes the
// chunk's predecessor or the chunk itself last writes it to `out`, then the
// progress line of each 1000th jackpot in it to `progress`. Without threads the
// run's own thread does all of that as each chunk fills. Writes stop at the
// first that fails, after the jackpot it failed on, as they would line by
// line. Memory: chunks_in_flight chunks (one without threads), allocated at
// the start.
class batch_formatter {
 public:
  // Returns a formatter with the threads that started, or null when
  // options.threads asks for some and none did, or there is no memory for its
  // chunks. Its threads take no interrupt.
  // REQUIRES: `style` shows every jackpot (not brief); `out` is not a
  // terminal; `progress` is null or the console. All of them, and `colours`,
  // outlive the formatter, and only its threads write to the streams until
  // finish() returns.
  static std::unique_ptr<batch_formatter> start(const report_style& style, const palette& colours,
                                                stream& out, stream* progress,
                                                const formatting_options& options);
  ~batch_formatter();
  batch_formatter(const batch_formatter&) = delete;
  batch_formatter& operator=(const batch_formatter&) = delete;

  // Queue jackpots, to be written after those queued before; the batch's plays
  // are copied. Return false once a write to `out` has failed: the run ends.
  bool add(const jackpot_batch& batch);
  bool add(const jackpot_event& event, mode_name next);

  // Writes out everything queued and stops the threads.
  void finish();

 private:
  struct chunk {
    std::unique_ptr<known_play[]> plays;  // chunk_jackpots + 1, spins from the chunk's start
    std::unique_ptr<char[]> text;
    std::unique_ptr<std::uint32_t[]> ends;
    std::size_t jackpots = 0;  // set when the chunk is handed over
    std::uint64_t first_jackpot = 0;
    std::uint64_t spins_before = 0;
    // Counts the two things the chunk waits for before it is written: its
    // text, and its predecessor written. The second to come writes it.
    std::atomic<int> arrived{0};
  };

  batch_formatter(const report_style& style, const palette& colours, stream& out, stream* progress,
                  const formatting_options& options);
  bool allocate();
  void work();
  bool take(std::uint64_t& index);
  void format(std::uint64_t index);
  void write(const chunk& c);
  chunk& filling();
  void publish();
  // Waits until written_ reaches `count`.
  void wait_for_written(std::uint64_t count);
  chunk& slot_of(std::uint64_t index) { return chunks_[index % chunks_in_flight_]; }

  const report_style& style_;
  const palette& colours_;
  stream& out_;
  stream* const progress_;
  const std::size_t chunk_jackpots_;
  const std::size_t chunks_in_flight_;
  const std::size_t text_room_;
  std::unique_ptr<chunk[]> chunks_;

  // The run's thread alone: the chunk it fills, and its jackpots so far.
  std::uint64_t filling_ = 0;
  std::size_t filled_ = 0;
  std::atomic<std::uint64_t> published_{0};  // chunks handed to the threads
  std::atomic<std::uint64_t> claimed_{0};    // chunks a thread has taken
  // Formatting threads that will look for a chunk again before they sleep.
  std::atomic<int> awake_{0};
  std::atomic<std::uint64_t> written_{0};  // chunks written, in order
  std::atomic<bool> failed_{false};
  std::atomic<bool> stopping_{false};
  // Only for sleeping: a thread without a chunk to format, the run's thread
  // without a free slot. The hand-over itself takes no lock.
  wait_point work_published_;
  wait_point chunk_written_;
  std::vector<std::thread> threads_;
  bool started_ = false;  // and not finished
};

}  // namespace zelka
