#include "run.h"

#include <thread>

#include "console_texts.h"
#include "cpu_budget.h"
#include "engine_choice.h"
#include "platform/interrupts.h"
#include "reports.h"
#include "stream.h"

namespace zelka {

namespace {

// Reports each jackpot and, with a log file, the progress line every 1000 jackpots.
// From the first batch of jackpots known ahead on, or once a run played live
// is long, the list and the table go to a batch_formatter, which formats them
// on other threads.
class run_output final : public jackpot_handler {
 public:
  run_output(const settings& config, const palette& colours, report& styles, stream& out,
             stream& console, const formatting_options& formatting)
      : config_(config),
        colours_(colours),
        styles_(styles),
        out_(out),
        console_(console),
        formatting_(formatting) {}

  bool on_jackpot(const jackpot_event& event, mode_name next) override {
    // Read once a jackpot, not once a spin: a run pays nothing for it.
    if (int signal = interrupting_signal(); signal != 0) {
      interrupted_by_ = signal;
      return false;
    }
    if (event.jackpots == live_run_long) start_formatter();
    if (formatter_) return formatter_->add(event, next);
    styles_.jackpot(event);
    if (config_.to_file && event.jackpots % progress_interval == 0) {
      write_progress_line(console_, colours_, event.jackpots, event.spins);
    }
    return !out_.failed();
  }

  batch_taken on_jackpots(const jackpot_batch& batch) override {
    if (styles_.shows_every_jackpot()) {
      start_formatter();
      if (!formatter_) return jackpot_handler::on_jackpots(batch);
    }
    if (int signal = interrupting_signal(); signal != 0) {
      interrupted_by_ = signal;
      return {1, false};
    }
    if (formatter_) {
      if (!formatter_->add(batch)) return {1, false};
      return {batch.size(), true};
    }
    // Only every 1000th jackpot writes anything, so only those are looked at:
    // the others leave the results stream as it was, and it cannot fail.
    const std::uint64_t first = batch.first_jackpot;
    for (std::uint64_t number =
             (first + progress_interval - 1) / progress_interval * progress_interval;
         number - first < batch.size(); number += progress_interval) {
      const auto i = static_cast<std::size_t>(number - first);
      if (!on_jackpot(batch.event(i), batch.next(i))) return {i + 1, false};
    }
    return {batch.size(), true};
  }

  // Writes out what the formatter holds; from then on the streams are this thread's alone.
  void finish() {
    if (formatter_) formatter_->finish();
  }

  int interrupted_by() const { return interrupted_by_; }

 private:
  // Jackpots after which a run played live hands its lines to other threads:
  // a short run is over before they would have started.
  static constexpr std::uint64_t live_run_long = 1 << 16;

  void start_formatter() {
    // A terminal shows each line as it comes, so it keeps getting them one by one.
    if (tried_formatter_ || formatting_.line_by_line || out_.is_terminal() ||
        !styles_.shows_every_jackpot()) {
      return;
    }
    tried_formatter_ = true;
    formatter_ = batch_formatter::start(config_.report, colours_, out_,
                                        config_.to_file ? &console_ : nullptr, formatting_);
  }

  const settings& config_;
  const palette& colours_;
  report& styles_;
  stream& out_;
  stream& console_;
  const formatting_options& formatting_;
  bool tried_formatter_ = false;
  std::unique_ptr<batch_formatter> formatter_;
  int interrupted_by_ = 0;
};

}  // namespace

int simulate(const settings& config, const palette& colours, random_source& rng, stream& out,
             stream& console) {
  // The run's CPUs are shared, so that with the run's own thread there are no
  // more threads than CPUs: where a list or a table goes to a file or a pipe,
  // some of them format it, as many as its style's cost asks for, the rest
  // are the engine's.
  const int cpus = run_cpus(usable_cpus(), static_cast<int>(std::thread::hardware_concurrency()));
  const bool formats_apart = !out.is_terminal() && shows_every_jackpot(config.report);
#if ZELKA_BASELINE
  // The straightforward program formats every line on its own thread.
  const int formatters = 0;
  (void)formats_apart;
#else
  // The split from what a jackpot costs on this machine, measured at the
  // start (well under a millisecond).
  const int formatters = formats_apart && cpus > 2
                             ? formatting_threads(measure_split_costs(config.report, colours), cpus)
                             : 0;
#endif
  std::unique_ptr<spin_engine> engine;
  {
    interrupts_held on_this_thread_only;  // for the engine's worker threads
    engine = make_engine(rng, config.machine, cpus - formatters, formatters > 0);
  }
  formatting_options formatting = default_formatting_options(formatters);
#if ZELKA_BASELINE
  formatting.line_by_line = true;
#endif
  return simulate_on(*engine, config, colours, out, console, formatting);
}

int simulate_on(spin_engine& engine, const settings& config, const palette& colours, stream& out,
                stream& console, const formatting_options& formatting) {
  report styles(config.report, colours, out);
  styles.begin();
  run_output output(config, colours, styles, out, console, formatting);
  counters final_count = play_machine(config.machine, engine, output);
  output.finish();
  int signal = output.interrupted_by();
  // A write an interrupt stopped, where it waited for a stalled reader.
  if (signal == 0 && out.failed()) signal = interrupting_signal();
  if (signal != 0) {
    // No row in progress and no summary: the results end with a whole line,
    // and the notice starts its own.
    out.discard_partial_line();
    write_interrupted_notice(console, colours);
    return signal;
  }
  if (!out.failed()) styles.end(final_count);
  write_closing_notice(console, colours);
  return 0;
}

}  // namespace zelka
