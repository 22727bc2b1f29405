/*
 * Turns the zelka-stats command line into a report on standard output and, on request, a chart.
 * Control passes from run_stats_program through parse_stats_command_line to dispatch, which opens
 * the output files before a command function starts its work. That function gathers its figures,
 * renders them to a string and hands write_report this string with a function that builds the
 * chart. Errors travel as strings that are empty on success, until fail turns one into a message
 * and an exit status. Progress lines live in scopes that close before the report is written, so
 * the line is wiped off the terminal first.
 */
#include "stats/program.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "cpu_budget.h"
#include "engine_choice.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/replacement_file.h"
#include "platform/terminal.h"
#include "random_source.h"
#include "scan/dispatch.h"
#include "stats/audit.h"
#include "stats/lattice.h"
#include "stats/loop.h"
#include "stats/plot.h"
#include "stats/render.h"
#include "stats/run_figures.h"
#include "stats/seed_sweep.h"
#include "stats/trajectory.h"

namespace zelka {

namespace {

// A line on a terminal's standard error, after two seconds, for work that
// takes long: how far it has come and the time left. Gone again at the end.
// Written through the terminal's writer, which makes a Windows console take the
// escape that clears the line's end.
class progress_line {
 public:
  progress_line()
      : shown_(is_terminal(standard_error)),
        screen_(shown_ ? std::make_unique<terminal_writer>(standard_error) : nullptr),
        start_(std::chrono::steady_clock::now()) {}
  // drawn_ is set by draw alone, which runs only when shown_ is true, so screen_ is not null here.
  // Work that ended within two seconds drew nothing and leaves the terminal untouched.
  ~progress_line() {
    if (drawn_) screen_->write_text("\r\x1b[K");
  }
  progress_line(const progress_line&) = delete;
  progress_line& operator=(const progress_line&) = delete;

  // `done` of `planned` in shares of `unit`: the share, and the time left.
  void show_share(double done, double planned, const std::string& unit) {
    const double seconds = seconds_to_show(done);
    if (seconds == 0) return;
    // The estimate supposes a steady pace: 0.25 of 1 done after 10 s shows 25 % and 10 * 0.75 /
    // 0.25 = 30 s left. done is above zero here, or seconds would have been 0.
    draw(fmt::format("{:.0f} % of {}, {:.0f} s left", 100 * done / planned, unit,
                     seconds * (planned - done) / done));
  }

  // `spins` of `planned`: the spins, the rate, and the time left.
  void show_spins(std::uint64_t spins, std::uint64_t planned) {
    const double seconds = seconds_to_show(static_cast<double>(spins));
    if (seconds == 0) return;
    const double rate = static_cast<double>(spins) / seconds;
    // The min keeps the unsigned subtraction from wrapping when spins has passed planned; the time
    // left is then 0. With 600 million of 4000 million spins played in 3 s, the rate is 200
    // million a second and 3400 / 200 = 17 s are left.
    const double left = static_cast<double>(planned - std::min(spins, planned)) / rate;
    draw(fmt::format("{} of {} spins, {:.0f} million a second, {:.0f} s left", spins, planned,
                     rate / 1e6, left));
  }

 private:
  // The seconds since the start, or 0 while the line stays hidden: off a
  // terminal, in the first two seconds, and before any work is done.
  double seconds_to_show(double done) const {
    if (!shown_) return 0;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // The test of done also guards the callers, which divide by it or by a rate made from it. They
    // compare the result with 0 exactly, which works because 0 is returned as such and a shown
    // time is at least 2.
    return seconds < 2 || done <= 0 ? 0 : seconds;
  }

  // The carriage return puts the new text over the old, and the escape after it clears what a
  // longer earlier text left behind. Callers must have had a nonzero time from seconds_to_show
  // first, as screen_ is null off a terminal.
  void draw(const std::string& text) {
    screen_->write_text("\r  " + text + "\x1b[K");
    drawn_ = true;
  }

  // Members are initialised in the order they are declared, and screen_ is made from shown_, so
  // shown_ must stay above it.
  const bool shown_;
  const std::unique_ptr<terminal_writer> screen_;
  const std::chrono::steady_clock::time_point start_;
  bool drawn_ = false;
};

// Gathers a run's figures and, on request, writes every jackpot as CSV and
// shows progress on a terminal.
class stats_handler final : public jackpot_handler {
 public:
  // The first `distinct_jackpots` jackpots go to `distinct` as well.
  stats_handler(run_statistics& figures, replacement_file* hamari, std::uint64_t spins_planned,
                run_statistics& distinct, std::uint64_t distinct_jackpots)
      : figures_(figures),
        hamari_(hamari),
        spins_planned_(spins_planned),
        show_progress_(is_terminal(standard_error)),
        distinct_(distinct),
        distinct_jackpots_(distinct_jackpots) {}

  // Takes one jackpot, whose number in the run is event.jackpots. With distinct_jackpots_ at 1400,
  // jackpots 1 to 1400 go to both sets of figures and number 1401 to figures_ alone.
  bool on_jackpot(const jackpot_event& event, mode_name) override {
    figures_.add(event);
    if (event.jackpots <= distinct_jackpots_) distinct_.add(event);
    // The mask lets through one jackpot in 65536 (numbers 65536, 131072 and so on), so that the
    // clock is not read and the terminal not written for each one.
    if (show_progress_ && (event.jackpots & 0xFFFF) == 0)
      line_.show_spins(event.spins, spins_planned_);
    if (hamari_ == nullptr) return true;
    // format_to_n stops at the end of the buffer but returns the length of the whole text, and
    // that length is what is written below. A row must therefore fit: three numbers of 20 digits,
    // three commas and the newline take 64 bytes, which leaves 16 for the mode's word. A wider row
    // needs a larger buffer.
    char line[80];
    const auto written = fmt::format_to_n(line, sizeof line, "{},{},{},{}\n", event.jackpots,
                                          mode_of(event.won_in).word, event.hamari, event.spins);
    // A failed write ends the run: the file is not kept.
    return hamari_->write({line, written.size});
  }

  batch_taken on_jackpots(const jackpot_batch& batch) override {
    // The loop below writes no CSV rows, so with a file open the batch is left to the base class.
    if (hamari_ != nullptr) return jackpot_handler::on_jackpots(batch);
    // Jackpots known ahead: no call a jackpot, one progress check.
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const jackpot_event event = batch.event(i);
      figures_.add(event);
      if (event.jackpots <= distinct_jackpots_) distinct_.add(event);
    }
    // The last jackpot of the batch tells how far the run has come. size() - 1 would wrap on an
    // empty batch, so a batch must hold at least one jackpot.
    if (show_progress_) line_.show_spins(batch.spins_at(batch.size() - 1), spins_planned_);
    return {batch.size(), true};
  }

 private:
  // Both sets of figures and the file belong to the caller and must outlive the handler. hamari_
  // is null when no CSV was asked for.
  run_statistics& figures_;
  replacement_file* hamari_;
  const std::uint64_t spins_planned_;
  const bool show_progress_;
  progress_line line_;
  run_statistics& distinct_;
  const std::uint64_t distinct_jackpots_;
};

// Returns the failure status, so that a caller can report and leave in one statement. The message
// comes without the program's name or a newline; both are added here.
int fail(const std::string& message) {
  write_all(standard_error, "zelka-stats: " + message + "\n");
  return stats_exit_failed;
}

// Writes to standard output; a failure is the command's.
std::string emit(std::string_view bytes) {
  if (write_all(standard_output, bytes)) return "";
  return "cannot write standard output: " + last_error_text();
}

// The files a command writes besides standard output, each opened (or its new
// file made) before the work, so that a name that cannot be written is told at once.
struct command_outputs {
  // An output left empty was not asked for, and the commands test for that. A file takes its final
  // place by commit, so a command that returns early leaves it uncommitted.
  std::optional<replacement_file> hamari;
  std::optional<replacement_file> chart;
  chart_kind kind = chart_kind::text;
};

// Returns an empty string, or the first error. The chart's kind is settled before its file is
// opened, so a name with a wrong ending makes no file.
std::string open_outputs(const stats_options& options, command_outputs& outputs) {
  if (!options.plot.empty()) {
    const std::optional<chart_kind> kind = chart_kind_of(options.plot);
    if (!kind) return "a chart's file name ends in .svg or .png: " + options.plot;
    outputs.kind = *kind;
    // Opened as binary, because a newline translation would damage a PNG's bytes.
    outputs.chart.emplace(options.plot, /*binary=*/true);
    if (!outputs.chart->ok()) return outputs.chart->error();
  }
  if (!options.hamari_file.empty()) {
    outputs.hamari.emplace(options.hamari_file);
    if (!outputs.hamari->ok()) return outputs.hamari->error();
  }
  return "";
}

// The report on standard output, then the chart, if any: standard output is
// written at once, so the chart never comes before the report.
int write_report(const std::string& report, command_outputs& outputs,
                 const std::function<chart()>& drawn) {
  // If the report cannot be written, the chart is neither built nor committed.
  if (std::string failed = emit(report); !failed.empty()) return fail(failed);
  if (!outputs.chart) return stats_exit_done;
  std::string bytes;
  // drawn is called here and nowhere else, so without --plot no chart is put together. The
  // commands' lambdas capture their locals by reference, which holds because the call happens
  // before this function returns.
  if (std::string failed = draw_chart(drawn(), outputs.kind, bytes); !failed.empty()) {
    return fail(failed);
  }
  // commit is not tried after a failed write, so a chart that is cut short does not take the place
  // of an existing file.
  if (!outputs.chart->write(bytes) || !outputs.chart->commit()) {
    return fail(outputs.chart->error());
  }
  return stats_exit_done;
}

// Runs `work` on `threads` threads, and on one alone where there is no memory for more.
template <class Work>
auto with_threads(int threads, Work work) {
  // work may be called twice, the second time from the start, so it must not depend on what a
  // broken first call left behind. The call with one thread stands outside the try: if memory runs
  // out there too, the exception goes up to run_stats_program.
  if (threads > 1) {
    try {
      return work(threads);
    } catch (const std::bad_alloc&) {
    }
  }
  return work(1);
}

int run_command(const stats_options& options, command_outputs& outputs) {
  // The report's meta keeps the seed in full, while the generator and the loop's lookup below take
  // its low 16 bits: seed 65537 plays the same run as seed 1.
  const std::uint32_t seed = options.seed.value_or(static_cast<std::uint32_t>(std::time(nullptr)));
  stats_meta meta{"run", options.machine, seed, true, 0};
  meta.no_spin_limit = options.no_spin_limit;

  replacement_file* hamari = outputs.hamari ? &*outputs.hamari : nullptr;
  if (hamari != nullptr) hamari->write("jackpot,mode,hamari,spins\n");

  // A run long enough to go round the machine's loop repeats its jackpots:
  // its loop and where the run joins it say how many are distinct.
  std::optional<machine_loop> loop;
  std::optional<std::uint64_t> joined_after;
  // The search for the loop is costly, so it is made only for runs likely to pass half the value
  // period, 2^30 spins for a period of 2^31. If no loop is found, joined_after stays empty and the
  // run is reported as one that does not lap.
  if (likely_spins(options.machine) > value_period / 2) {
    loop = with_threads(usable_cpus(), [&](int threads) {
      return find_loop(options.machine.shift_rate, 0, threads);
    });
    if (loop) {
      joined_after =
          jackpots_before_loop(*loop, static_cast<std::uint16_t>(seed), options.machine.shift_rate);
    }
  }
  // A run that joins a loop of 1000 plays after 400 jackpots has 1400 distinct ones; number 1401
  // repeats number 401. Without a joining point the largest 64-bit value stands in, so that no
  // jackpot counts as repeated.
  const std::uint64_t distinct_jackpots =
      joined_after ? *joined_after + loop->plays.size() : ~std::uint64_t{0};

  random_source rng;
  rng.reseed(static_cast<std::uint16_t>(seed));
  run_statistics figures, distinct;
  counters final_count;
  {
    // The engine and the handler end with this block, and with the handler its progress line,
    // before the report is written. The figures stand outside, as they are read afterwards.
    std::unique_ptr<spin_engine> engine = make_engine(rng, options.machine);
    stats_handler handler(figures, hamari, spins_to_limit(0, options.machine.spin_limit), distinct,
                          distinct_jackpots);
    final_count = play_machine(options.machine, *engine, handler);
  }
  // The CSV is committed before the report is made, so a file that could not be completed ends the
  // command with an error and no report.
  if (hamari != nullptr && !hamari->commit()) return fail(hamari->error());
  figures.finish();
  distinct.finish();

  // Within the distinct count each jackpot went to both sets of figures, so they agree and figures
  // serves for the report and the chart. Past this point loop and joined_after are both set,
  // because without them the bound is the largest 64-bit value.
  if (final_count.jackpots <= distinct_jackpots) {
    std::string report =
        render(run_report(meta, final_count, figures, options.survival_at), options.format);
    return write_report(report, outputs, [&] { return run_chart(meta, figures); });
  }
  // Every figure of a run that laps, but its summary, is of its distinct jackpots.
  const stats_document over_distinct = run_report(meta, final_count, distinct, options.survival_at);
  stats_document document;
  // The document is rebuilt section by section so that the laps go in directly after the summary.
  for (const auto& [key, section] : over_distinct.items()) {
    document[key] = section;
    if (key != "summary") continue;
    stats_document laps;
    laps["loop_jackpots"] = loop->plays.size();
    laps["jackpots_before_loop"] = *joined_after;
    // With 5400 jackpots, 400 of them before a loop of 1000, this is 5000 / 1000 = 5 laps, and
    // 5400 - 1400 = 4000 jackpots are repeated. The subtractions cannot wrap, as the run has more
    // jackpots than distinct_jackpots, which is at least joined_after.
    laps["laps"] = static_cast<double>(final_count.jackpots - *joined_after) /
                   static_cast<double>(loop->plays.size());
    laps["distinct_jackpots"] = distinct_jackpots;
    laps["repeated_jackpots"] = final_count.jackpots - distinct_jackpots;
    document["laps"] = laps;
  }
  std::string report = render(document, options.format);
  return write_report(report, outputs, [&] { return run_chart(meta, distinct); });
}

// Puts the loop's figures directly after the seeds section, by the same rebuilding as in
// run_command. Without a loop the plain report is returned and joins is not read.
stats_document seeds_document(const stats_meta& meta, std::span<const counters> runs,
                              const std::optional<machine_loop>& loop, const loop_joins& joins) {
  stats_document report = seeds_report(meta, runs);
  if (!loop) return report;
  stats_document document;
  for (const auto& [key, section] : report.items()) {
    document[key] = section;
    if (key == "seeds") add_window_report(document, runs, *loop, joins);
  }
  return document;
}

int seeds_command(const stats_options& options, command_outputs& outputs) {
  stats_meta meta{"seeds", options.machine, 0, false, 0, true};
  meta.no_spin_limit = options.no_spin_limit;
  std::vector<counters> runs;
  // The trajectory and the loop come from one recording of the run from state 0.
  std::optional<recorded_run> recording;
  // Records at the first call and hands out the same recording afterwards, whatever thread count
  // is then passed. If recording runs out of memory, the optional stays empty and the retry on one
  // thread records anew. The reference holds until the reset below.
  auto recorded = [&](int threads) -> const recorded_run& {
    if (!recording) recording = record_run(options.machine.shift_rate, 0, threads);
    return *recording;
  };
  {
    progress_line line;
    const std::string unit = fmt::format("{} seeds", seed_count);
    auto show = [&](std::uint64_t done) {
      line.show_share(static_cast<double>(done), seed_count, unit);
    };
    // Long runs all join one trajectory; short ones are cheaper played in full.
    runs = with_threads(usable_cpus(), [&](int threads) {
      // Playing the seeds in full does not touch the recording, so for short runs in CSV it is not
      // made at all.
      if (!trajectory_pays(options.machine)) {
        return sweep_seeds(options.machine, threads, show);
      }
      return seeds_on_trajectory(
          options.machine, shared_trajectory::from(recorded(threads), threads), threads, show);
    });
  }
  std::optional<machine_loop> loop;
  loop_joins joins;
  // The CSV is a table of the seeds' own figures without a section on the loop, so the search is
  // spared.
  if (options.format != stats_format::csv) {
    loop = with_threads(usable_cpus(),
                        [&](int threads) { return find_loop(recorded(threads), threads); });
  }
  // Nothing below reads the recording, and letting it go here keeps its memory from adding to what
  // join_loop needs.
  recording.reset();
  if (loop) {
    joins = with_threads(usable_cpus(), [&](int threads) {
      return join_loop(*loop, options.machine.shift_rate, threads);
    });
  }
  // In CSV, the seeds' own figures: every other one follows from them.
  std::string report = options.format == stats_format::csv
                           ? seed_table(runs)
                           : render(seeds_document(meta, runs, loop, joins), options.format);
  return write_report(report, outputs, [&] { return seeds_chart(meta, runs); });
}

int audit_command(const stats_options& options, command_outputs& outputs) {
  stats_meta meta{"audit", options.machine, 0, false, 0};
  stretch_audit walked;
  {
    progress_line line;
    const std::string unit = "the value period";
    walked = with_threads(usable_cpus(), [&](int threads) {
      // The audit reports its progress as a share of 1, so done at 0.25 shows as 25 %; the seeds'
      // progress counts up to seed_count instead.
      return audit_period(options.machine.shift_rate, options.max_lag, threads,
                          [&](double done) { line.show_share(done, 1.0, unit); });
    });
  }
  // Refers into walked, and the chart's lambda uses it as well, so walked must live until
  // write_report has returned.
  const cycle_tally& cycle = walked.tally;
  std::array<lag_test, mode_count> lags;
  for (int m = 0; m < mode_count; ++m) lags[m] = test_lags(walked.lags[m]);
  std::vector<spectral_figure> spectral;
  for (int t = 2; t <= 6; ++t) spectral.push_back(spectral_test(lcg_multiplier, value_period, t));
  stats_document document = audit_report(meta, cycle);
  add_lattice_report(document, lags, spectral);
  std::string report = render(document, options.format);
  return write_report(report, outputs, [&] {
    chart drawn = audit_chart(meta, cycle);
    add_lag_panels(drawn, lags);
    return drawn;
  });
}

int loop_command(const stats_options& options, command_outputs& outputs) {
  stats_meta meta{"loop", options.machine, 0, false, 0};
  std::optional<machine_loop> loop = with_threads(usable_cpus(), [&](int threads) {
    return find_loop(options.machine.shift_rate, 0, threads);
  });
  // Here the loop is the whole subject, so its absence is an error. run_command and seeds_document
  // leave out its section instead.
  if (!loop) {
    return fail("the run from state 0 met no play of its first value period within two");
  }
  const run_statistics figures = loop_figures(*loop);
  loop_joins joins;
  {
    progress_line line;
    const std::string unit = fmt::format("{} seeds", seed_count);
    joins = with_threads(usable_cpus(), [&](int threads) {
      return join_loop(*loop, options.machine.shift_rate, threads, [&](std::uint64_t done) {
        line.show_share(static_cast<double>(done), seed_count, unit);
      });
    });
  }
  std::string report =
      render(loop_report(meta, *loop, figures, joins, options.survival_at), options.format);
  return write_report(report, outputs, [&] { return loop_chart(meta, figures); });
}

int theory_command(const stats_options& options, command_outputs& outputs) {
  stats_meta meta{"theory", options.machine, 0, false, options.law_jackpots};
  std::string report = render(theory_report(meta, options.survival_at), options.format);
  // The theory command declares no --plot, so no chart output is opened and write_report does not
  // call this function; the empty chart merely fills the parameter.
  return write_report(report, outputs, [] { return chart{}; });
}

// Owns the outputs for the whole command. On return, or when an exception passes through, they are
// destroyed, and files not committed go with them.
int dispatch(const stats_options& options) {
  command_outputs outputs;
  if (std::string failed = open_outputs(options, outputs); !failed.empty()) return fail(failed);
  // There is no default case, so a compiler can warn when a command is added without a branch. The
  // run command leaves the switch and is called below it, which gives the function a return on
  // each path.
  switch (options.command) {
    case stats_command::theory:
      return theory_command(options, outputs);
    case stats_command::seeds:
      return seeds_command(options, outputs);
    case stats_command::audit:
      return audit_command(options, outputs);
    case stats_command::loop:
      return loop_command(options, outputs);
    case stats_command::run:
      break;
  }
  return run_command(options, outputs);
}

// The values of options several commands share, as the command line gives them.
struct shared_values {
  // One object serves the options of several subcommands, which works because a command line names
  // exactly one of them. These initial values are the defaults that the help texts state, so the
  // two must change together.
  std::uint32_t spins = 100000;
  std::uint32_t jackpots = 0xFFFFFFFF;
  int shift_rate = 95;
  std::string format = "text";
  std::vector<std::uint64_t> extra_at;
};

constexpr const char* manual_line =
    "The manual: man zelka-stats (doc/zelka-stats.1 in the sources).";

// A command's help ends with an example, the units and the manual.
void with_footer(CLI::App& command, const char* example, const char* what_it_does) {
  // The format indents the first line of what_it_does by four spaces; a text of several lines must
  // carry that indent itself on the later ones, as run's does.
  command.footer(
      fmt::format("Example:\n  {}\n    {}\n\n"
                  "Spins, hamari and N count spins; jackpots count jackpots; the shift rate is a\n"
                  "percentage. A value follows its option: -n 1000, --spins 1000, --spins=1000 or\n"
                  "-n1000.\n{}",
                  example, what_it_does, manual_line));
}

// The bounds are written as unsigned because the upper one does not fit an int. The empty
// description of each check keeps the range out of the help, where it would be added to the type's
// name.
void add_limit_options(CLI::App& command, shared_values& values) {
  command
      .add_option("-n,--spins", values.spins,
                  "spins to play, 0 to 4294967295; 0 plays 2^32\n(default 100000)")
      ->type_name("SPINS")
      ->check(CLI::Range(0u, 0xFFFFFFFFu).description(""));
  command.add_option("-w,--jackpots", values.jackpots, "jackpots to play; alone, no spin limit")
      ->type_name("JACKPOTS")
      ->check(CLI::Range(0u, 0xFFFFFFFFu).description(""));
}

void add_shift_rate_option(CLI::App& command, shared_values& values) {
  command
      .add_option("-c,--shift-rate", values.shift_rate,
                  "chance in percent, 0 to 100, that a jackpot won\n"
                  "in normal mode goes to the mode lottery\n(default 95)")
      ->type_name("PERCENT")
      ->check(CLI::Range(0, 100).description(""));
}

// The check admits three words, which lets the parser treat anything but csv and json as text. The
// description is a parameter because csv means something else for seeds: a row for each seed.
void add_format_option(CLI::App& command, shared_values& values,
                       const char* description = "text (the default), csv or json") {
  command.add_option("--format", values.format, description)
      ->type_name("text|csv|json")
      ->check(CLI::IsMember({"text", "csv", "json"}).description(""));
}

// The values gather in extra_at, with "--at 50,100" giving two of them. They are merged with the N
// already in the options after parsing.
void add_at_option(CLI::App& command, shared_values& values) {
  command
      .add_option("--at", values.extra_at,
                  "more N, in spins, for the table of\nP(hamari >= N): N,N,... or the option again")
      ->type_name("N")
      ->delimiter(',')
      ->check(CLI::Range(std::uint64_t{1}, most_run_spins).description(""));
}

void add_plot_option(CLI::App& command, stats_options& options, const char* description) {
  command.add_option("--plot", options.plot, description)->type_name("FILE.svg|FILE.png|-");
}

CLI::App* declare_run_command(CLI::App& app, shared_values& values, stats_options& options) {
  CLI::App* run = app.add_subcommand(
      "run", "play zelka's run for these options and report\nit beside the exact law");
  add_limit_options(*run, values);
  // options.seed is an optional: left out on the command line it stays empty, and run_command then
  // takes the clock.
  run->add_option("-s,--seed", options.seed,
                  "seed; only its low 16 bits count\n(default: the clock)")
      ->type_name("SEED");
  add_shift_rate_option(*run, values);
  add_format_option(*run, values);
  add_at_option(*run, values);
  run->add_option(
         "--hamari", options.hamari_file,
         "write every jackpot as CSV: its number, mode,\nhamari and spins so far (in spins)")
      ->type_name("FILE.csv");
  add_plot_option(*run, options,
                  "chart each mode's hamari histogram and\nP(hamari >= N) into a picture, or on "
                  "the\nterminal with -");
  with_footer(*run, "zelka-stats run -s1 -w 100000",
              "the run of zelka -s1 -w100000 (seed 1, until the 100000th jackpot) beside\n"
              "    the exact law");
  return run;
}

// There is no --seed, --hamari or --at here, as seeds_command reads none of them.
CLI::App* declare_seeds_command(CLI::App& app, shared_values& values, stats_options& options) {
  CLI::App* seeds = app.add_subcommand(
      "seeds", "play the run of every seed, 0 to 65535, for\nthese options and compare them");
  add_limit_options(*seeds, values);
  add_shift_rate_option(*seeds, values);
  add_format_option(*seeds, values, "text (the default), json, or csv: a row a seed");
  add_plot_option(*seeds, options,
                  "chart the histogram of the seeds' largest\nhamari into a picture, or on the "
                  "terminal\nwith -");
  with_footer(*seeds, "zelka-stats seeds -n 20000",
              "every seed's run of 20000 spins, and how they spread");
  return seeds;
}

CLI::App* declare_audit_command(CLI::App& app, shared_values& values, stats_options& options) {
  CLI::App* audit = app.add_subcommand("audit",
                                       "walk the generator's value period (2^31 steps)\n"
                                       "once and measure its draws against the ideal\n"
                                       "law");
  add_shift_rate_option(*audit, values);
  // Bound straight to the options, not to shared_values. The default in the help is mere text: the
  // value used is the field's initial one, so a change to either needs the other.
  audit
      ->add_option("--lags", options.max_lag,
                   "the largest step lag, 1 to 65536, of the count\nof pairs of winning values "
                   "(default 3000)")
      ->type_name("STEPS")
      ->check(CLI::Range(1, 65536).description(""));
  add_format_option(*audit, values);
  add_plot_option(*audit, options,
                  "chart the gap histograms against their law,\nand the deviations, into a "
                  "picture, or on\nthe terminal with -");
  with_footer(*audit, "zelka-stats audit --plot gaps.png",
              "the generator against the ideal law, and its chart as a PNG");
  return audit;
}

CLI::App* declare_loop_command(CLI::App& app, shared_values& values, stats_options& options) {
  CLI::App* loop = app.add_subcommand("loop",
                                      "find the loop every run falls into, its exact\n"
                                      "figures beside the ideal law, and how every\n"
                                      "seed joins it");
  // No spin or jackpot limits are offered: the loop is searched from state 0 and depends on the
  // shift rate.
  add_shift_rate_option(*loop, values);
  add_format_option(*loop, values);
  add_at_option(*loop, values);
  add_plot_option(*loop, options,
                  "chart the loop's hamari histograms and\nsurvival curves against the ideal "
                  "law into a\npicture, or on the terminal with -");
  with_footer(*loop, "zelka-stats loop -c50",
              "the loop at a shift rate of 50 %, which every seed falls into");
  return loop;
}

CLI::App* declare_theory_command(CLI::App& app, shared_values& values, stats_options& options) {
  CLI::App* theory = app.add_subcommand("theory", "the machine's exact law alone");
  add_shift_rate_option(*theory, values);
  // This -w goes to law_jackpots and not to the shared jackpot limit: it sets how many jackpots
  // the law is worked out for and limits no play.
  theory
      ->add_option("-w,--jackpots", options.law_jackpots,
                   "jackpots for the law of the largest hamari\n(default 1000)")
      ->type_name("JACKPOTS")
      ->check(CLI::Range(std::uint64_t{1}, most_run_spins).description(""));
  add_format_option(*theory, values);
  add_at_option(*theory, values);
  with_footer(*theory, "zelka-stats theory -c 50", "the exact law at a shift rate of 50 %");
  return theory;
}

}  // namespace

// Fills the options, or sets a status and a message for the caller to print; it neither prints nor
// exits. A status still below zero on return means that a command is to be run. The options are
// bound by reference to parsed and values, so both must stay in place until app.parse is done.
stats_parse parse_stats_command_line(int argc, const char* const* argv) {
  stats_parse parsed;
  stats_options& options = parsed.options;
  CLI::App app{
      "zelka-stats: what a run of zelka's machine means, measured against the\n"
      "machine's exact law",
      "zelka-stats"};
  app.set_version_flag("--version", std::string("zelka-stats ") + ZELKA_VERSION);
  app.footer(
      fmt::format("Examples:\n"
                  "  zelka-stats run -s1 -n0      the run of zelka -s1 -n0 beside the exact law\n"
                  "  zelka-stats theory           the exact law alone\n"
                  "  zelka-stats seeds            every seed's run of 100000 spins\n"
                  "  zelka-stats audit            the generator against the ideal law\n"
                  "  zelka-stats loop             the loop every run falls into, exactly\n"
                  "  zelka-stats run --help       the options of a command, and their units\n"
                  "{}",
                  manual_line));
  // Requires exactly one subcommand, which the choice of the command after parsing relies on.
  app.require_subcommand(1);
  // Options a subcommand does not know are tried on the main program, so --version works after a
  // command too. Subcommands take over this setting when they are added, so it must come before
  // the declarations below.
  app.fallthrough();

  shared_values values;
  CLI::App* run = declare_run_command(app, values, options);
  CLI::App* seeds = declare_seeds_command(app, values, options);
  CLI::App* audit = declare_audit_command(app, values, options);
  CLI::App* theory = declare_theory_command(app, values, options);
  CLI::App* loop = declare_loop_command(app, values, options);
  // The order of the catches matters: both help exceptions derive from Success, and Success from
  // ParseError. A base class placed earlier would swallow the others and turn a request for help
  // into a version line or an error.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    parsed.status = stats_exit_done;
    // CLI11 passes this on to the subcommand that was named, so "run --help" gives the options of
    // run and not the general help.
    parsed.message = app.help();
    return parsed;
  } catch (const CLI::CallForAllHelp&) {
    parsed.status = stats_exit_done;
    parsed.message = app.help("", CLI::AppFormatMode::All);
    return parsed;
  } catch (const CLI::Success&) {  // --version
    parsed.status = stats_exit_done;
    parsed.message = std::string("zelka-stats ") + ZELKA_VERSION + "\n";
    return parsed;
  } catch (const CLI::ParseError& error) {
    parsed.status = stats_exit_failed;
    parsed.message = fmt::format("zelka-stats: {}; see zelka-stats --help\n", error.what());
    return parsed;
  }

  // The machine takes hundredths of a percent: 95 becomes 9500. The range check caps the option at
  // 100, hence 10000 here, which fits 16 bits.
  options.machine.shift_rate = static_cast<std::int16_t>(values.shift_rate * 100);
  options.format = values.format == "csv"    ? stats_format::csv
                   : values.format == "json" ? stats_format::json
                                             : stats_format::text;
  if (theory->parsed()) {
    options.command = stats_command::theory;
  } else if (loop->parsed()) {
    options.command = stats_command::loop;
  } else if (audit->parsed()) {
    options.command = stats_command::audit;
  } else {
    // run is the remaining case and assigns no command, so it relies on options.command starting
    // out as run. played is the subcommand whose options are counted below.
    CLI::App* played = run;
    if (seeds->parsed()) {
      options.command = stats_command::seeds;
      played = seeds;
    }
    options.machine.spin_limit = values.spins;
    options.machine.jackpot_limit = values.jackpots;
    // As in zelka: a jackpot limit alone plays until that many jackpots.
    if (played->count("--jackpots") > 0 && played->count("--spins") == 0) {
      options.machine.spin_limit = 0xFFFFFFFF;
      options.no_spin_limit = true;
    }
  }
  options.survival_at.insert(options.survival_at.end(), values.extra_at.begin(),
                             values.extra_at.end());
  // unique drops equal neighbours only, so the sort must come first: 10 and 100 with "--at 100,50"
  // become 10, 50, 100, 100 and then 10, 50, 100.
  std::sort(options.survival_at.begin(), options.survival_at.end());
  options.survival_at.erase(std::unique(options.survival_at.begin(), options.survival_at.end()),
                            options.survival_at.end());
  return parsed;
}

int run_stats_program(int argc, const char* const* argv) {
  // An interrupt removes the files being made, ends gnuplot and the process.
  end_at_interrupt("zelka-stats");
  try {
    stats_parse parsed = parse_stats_command_line(argc, argv);
    // Parsing has settled the matter. Error messages go to standard error, help and version to
    // standard output, where a failed write counts as a failure of the command.
    if (parsed.status >= 0) {
      if (parsed.status != stats_exit_done) {
        write_all(standard_error, parsed.message);
        return parsed.status;
      }
      const std::string failed = emit(parsed.message);
      return failed.empty() ? stats_exit_done : fail(failed);
    }
    // Asked after parsing, so that help and version still work when the requested scan is refused,
    // and before dispatch, so that no output file has been opened yet.
    if (const std::string refused = requested_scan_refusal(); !refused.empty()) {
      return fail(refused);
    }
    return dispatch(parsed.options);
  } catch (const std::bad_alloc&) {
    // Where even one thread's way does not fit; the files being made are
    // removed as their owners go.
    return fail("out of memory");
  }
}

}  // namespace zelka
