#include "stats/commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "engine_choice.h"
#include "platform/files.h"
#include "platform/replacement_file.h"
#include "random_source.h"
#include "stats/audit.h"
#include "stats/audit_fit.h"
#include "stats/audit_report.h"
#include "stats/charts.h"
#include "stats/lattice.h"
#include "stats/loop.h"
#include "stats/loop_report.h"
#include "stats/page.h"
#include "stats/plot.h"
#include "stats/progress_line.h"
#include "stats/recorded_run.h"
#include "stats/render.h"
#include "stats/run_figures.h"
#include "stats/run_report.h"
#include "stats/seed_sweep.h"
#include "stats/seeds_report.h"
#include "stats/session_report.h"
#include "stats/session_study.h"
#include "stats/theory_report.h"
#include "stats/trajectory.h"

namespace zelka {

namespace {

// Gathers a run's figures and, on request, writes every jackpot as CSV and
// shows progress on a terminal.
class stats_handler final : public jackpot_handler {
 public:
  // Only the first `distinct_jackpots` jackpots go to `figures`: a run that
  // laps repeats the others.
  stats_handler(run_statistics& figures, replacement_file* hamari, std::uint64_t spins_planned,
                std::uint64_t distinct_jackpots)
      : figures_(figures),
        hamari_(hamari),
        spins_planned_(spins_planned),
        show_progress_(is_terminal(standard_error)),
        distinct_jackpots_(distinct_jackpots) {}

  bool on_jackpot(const jackpot_event& event, mode_name) override {
    if (event.jackpots <= distinct_jackpots_) figures_.add(event);
    if (show_progress_ && (event.jackpots & 0xFFFF) == 0)
      line_.show_spins(event.spins, spins_planned_);
    if (hamari_ == nullptr) return true;
    char line[80];
    const auto written = fmt::format_to_n(line, sizeof line, "{},{},{},{}\n", event.jackpots,
                                          mode_of(event.won_in).word, event.hamari, event.spins);
    // A failed write ends the run: the file is not kept.
    return hamari_->write({line, written.size});
  }

  batch_taken on_jackpots(const jackpot_batch& batch) override {
    if (hamari_ != nullptr) return jackpot_handler::on_jackpots(batch);
    // Jackpots known ahead: no call a jackpot, one progress check.
    if (batch.first_jackpot <= distinct_jackpots_) {
      const std::size_t distinct = static_cast<std::size_t>(
          std::min<std::uint64_t>(batch.size(), distinct_jackpots_ - batch.first_jackpot + 1));
      for (std::size_t i = 0; i < distinct; ++i) figures_.add(batch.event(i));
    }
    if (show_progress_) line_.show_spins(batch.spins_at(batch.size() - 1), spins_planned_);
    return {batch.size(), true};
  }

 private:
  run_statistics& figures_;
  replacement_file* hamari_;
  const std::uint64_t spins_planned_;
  const bool show_progress_;
  progress_line line_;
  const std::uint64_t distinct_jackpots_;
};

// The files a command writes besides standard output, each opened (or its new
// file made) before the work, so that a name that cannot be written is told at
// once; they replace their targets together at the end, or none does.
struct command_outputs {
  std::optional<replacement_file> hamari;
  std::optional<replacement_file> chart;
  chart_kind kind = chart_kind::text;
};

stats_status open_outputs(const stats_options& options, command_outputs& outputs) {
  if (!options.plot.empty()) {
    const std::optional<chart_kind> kind = chart_kind_of(options.plot);
    if (!kind) {
      return stats_status::failed("a chart's file name ends in .svg or .png: " + options.plot);
    }
    outputs.kind = *kind;
    outputs.chart.emplace(options.plot, /*binary=*/true);
    if (!outputs.chart->ok()) return stats_status::failed(outputs.chart->error());
    if (stats_status found = gnuplot_found(); !found.ok()) return found;
  }
  if (!options.hamari_file.empty()) {
    outputs.hamari.emplace(options.hamari_file);
    if (!outputs.hamari->ok()) return stats_status::failed(outputs.hamari->error());
  }
  if (outputs.chart && outputs.hamari && outputs.chart->same_target(*outputs.hamari)) {
    return stats_status::failed("--hamari and --plot name one file: " + options.hamari_file + ", " +
                                options.plot);
  }
  return {};
}

// Replaces the targets of the files written whole: all of them once every one
// is on the disk, or none.
stats_status replace_outputs(command_outputs& outputs) {
  replacement_file* files[] = {outputs.hamari ? &*outputs.hamari : nullptr,
                               outputs.chart ? &*outputs.chart : nullptr};
  for (replacement_file* file : files) {
    if (file != nullptr && !file->finish()) return stats_status::failed(file->error());
  }
  for (replacement_file* file : files) {
    if (file != nullptr && !file->replace()) return stats_status::failed(file->error());
  }
  return {};
}

// The report in the format `options` ask for: a page holds the charts too.
std::string rendered(const stats_document& document, const stats_options& options,
                     const std::function<chart()>& drawn) {
  if (options.format == stats_format::html)
    return render_page(document, drawn(), options.arguments);
  return render(document, options.format);
}

// The report on standard output, then the chart, if any: standard output is
// written at once, so the chart never comes before the report. The files
// replace their targets last, once nothing has failed.
stats_status write_report(const std::string& report, command_outputs& outputs,
                          const std::function<chart()>& drawn) {
  if (stats_status written = emit(report); !written.ok()) return written;
  if (outputs.chart) {
    std::string bytes;
    if (stats_status drawing = draw_chart(drawn(), outputs.kind, bytes); !drawing.ok()) {
      return drawing;
    }
    if (!outputs.chart->write(bytes)) return stats_status::failed(outputs.chart->error());
  }
  return replace_outputs(outputs);
}

// Runs `work` on `threads` threads, and on one alone where there is no memory for more.
template <class Work>
auto with_threads(int threads, Work work) {
  if (threads > 1) {
    try {
      return work(threads);
    } catch (const std::bad_alloc&) {
    }
  }
  return work(1);
}

// A run long enough to go round the machine's loop repeats its jackpots: its
// own recording says where it closes into its loop, and so how many are
// distinct, and plays it again from there on.
struct run_recording {
  std::optional<recorded_run> recording;
  std::optional<run_loop> loop;

  std::uint64_t distinct_jackpots() const { return loop ? loop->end : ~std::uint64_t{0}; }
};

run_recording recording_of(const stats_options& options, std::uint32_t seed, int threads) {
  run_recording own;
  if (likely_spins(options.machine) > value_period / 2) {
    own.recording = with_threads(threads, [&](int used) {
      return record_run(options.machine.shift_rate, static_cast<std::uint16_t>(seed), used);
    });
    own.loop = loop_of(*own.recording);
  }
  return own;
}

stats_status run_command(const stats_options& options, int threads, command_outputs& outputs) {
  const std::uint32_t seed = options.seed.value_or(static_cast<std::uint32_t>(std::time(nullptr)));
  const stats_meta meta{.command = stats_command::run,
                        .machine = options.machine,
                        .seed = seed,
                        .no_spin_limit = options.no_spin_limit};

  replacement_file* hamari = outputs.hamari ? &*outputs.hamari : nullptr;
  if (hamari != nullptr) hamari->write("jackpot,mode,hamari,spins\n");

  const run_recording own = recording_of(options, seed, threads);
  const std::uint64_t distinct_jackpots = own.distinct_jackpots();

  random_source rng;
  rng.reseed(static_cast<std::uint16_t>(seed));
  // The figures of the run's distinct jackpots: all of them, but in a run that laps.
  run_statistics figures;
  counters final_count;
  {
    std::unique_ptr<spin_engine> engine =
        own.loop ? std::make_unique<recorded_engine>(*own.recording, *own.loop)
                 : make_engine(rng, options.machine, threads);
    stats_handler handler(figures, hamari, spins_to_limit(0, options.machine.spin_limit),
                          distinct_jackpots);
    final_count = play_machine(options.machine, *engine, handler);
  }
  // Written out now, before the report where it goes to standard output too;
  // it replaces its target with the others, at the end.
  if (hamari != nullptr && !hamari->finish()) return stats_status::failed(hamari->error());
  figures.finish();

  auto drawn = [&] { return run_chart(meta, figures); };
  if (final_count.jackpots <= distinct_jackpots) {
    std::string report =
        rendered(run_report(meta, final_count, figures, options.survival_at), options, drawn);
    return write_report(report, outputs, drawn);
  }
  // Every figure of a run that laps, but its summary, is of its distinct jackpots.
  std::string report = rendered(run_report(meta, final_count, figures, options.survival_at,
                                           laps_of_run(*own.loop, final_count.jackpots)),
                                options, drawn);
  return write_report(report, outputs, drawn);
}

stats_status seeds_command(const stats_options& options, int threads, command_outputs& outputs) {
  const stats_meta meta{.command = stats_command::seeds,
                        .machine = options.machine,
                        .no_spin_limit = options.no_spin_limit};
  std::vector<counters> runs;
  std::optional<machine_loop> loop;
  loop_joins joins;
  {
    // One line for the whole command, its parts weighed by about what each
    // takes of it: the recording of the run from state 0, the seeds' runs, their
    // ways into the loop.
    progress_line line;
    const std::string unit = fmt::format("{} seeds' runs", seed_count);
    const bool on_trajectory = trajectory_pays(options.machine);
    struct part {
      double from, share;
    };
    const part recording_part = on_trajectory ? part{0, 0.5} : part{0.6, 0.25};
    const part seeds_part = on_trajectory ? part{0.5, 0.3} : part{0, 0.6};
    const part joins_part = on_trajectory ? part{0.8, 0.2} : part{0.85, 0.15};
    auto show = [&](const part& p, double done) {
      line.show_share(p.from + p.share * std::min(done, 1.0), 1.0, unit);
    };
    auto seeds_done = [&](const part& p) {
      return [&, p](std::uint64_t done) { show(p, static_cast<double>(done) / seed_count); };
    };
    // The trajectory and the loop come from one recording of the run from state 0.
    std::optional<recorded_run> recording;
    auto recorded = [&](int used) -> recorded_run& {
      if (!recording) {
        recording = record_run(options.machine.shift_rate, 0, used, 2 * value_period,
                               [&](double done) { show(recording_part, done); });
      }
      return *recording;
    };
    auto find_the_loop = [&] {
      if (options.format == stats_format::csv) return;
      // Only joined to, not reported: its play starts are enough.
      loop = with_threads(threads, [&](int used) {
        return find_loop(recorded(used), used, loop_parts::starts_only);
      });
    };
    if (on_trajectory) {
      // Long runs all join one trajectory, made last from the recording,
      // whose hamari it takes.
      find_the_loop();
      const std::optional<shared_trajectory> trajectory = with_threads(threads, [&](int used) {
        return shared_trajectory::from(std::move(recorded(used)), used);
      });
      recording.reset();
      runs = with_threads(threads, [&](int used) {
        return seeds_on_trajectory(options.machine, trajectory, used, seeds_done(seeds_part));
      });
    } else {
      // Short ones are cheaper played in full.
      runs = with_threads(threads, [&](int used) {
        return sweep_seeds(options.machine, used, seeds_done(seeds_part));
      });
      find_the_loop();
    }
    recording.reset();
    if (loop) {
      joins = with_threads(threads, [&](int used) {
        return join_loop(*loop, options.machine.shift_rate, used, seeds_done(joins_part));
      });
    }
  }
  std::optional<loop_windows> windows;
  if (loop) windows = windows_on_loop(runs, *loop, joins);
  // In CSV, the seeds' own figures: every other one follows from them.
  auto drawn = [&] { return seeds_chart(meta, runs); };
  std::string report = options.format == stats_format::csv
                           ? seed_table(runs)
                           : rendered(seeds_report(meta, runs, windows), options, drawn);
  return write_report(report, outputs, drawn);
}

stats_status audit_command(const stats_options& options, int threads, command_outputs& outputs) {
  const stats_meta meta{.command = stats_command::audit, .machine = options.machine};
  stretch_audit walked;
  {
    progress_line line;
    const std::string unit = "the value period";
    walked = with_threads(threads, [&](int used) {
      return audit_period(options.machine.shift_rate, options.max_lag, used,
                          [&](double done) { line.show_share(done, 1.0, unit); });
    });
  }
  const cycle_tally& cycle = walked.tally;
  const std::array<gap_fit, mode_count> fits = fit_gaps(cycle, threads);
  const lattice_figures lattice = lattice_tests(walked.lags);
  auto drawn = [&] {
    chart charts = audit_chart(meta, cycle, fits);
    add_lag_panels(charts, lattice.lags);
    return charts;
  };
  std::string report = rendered(audit_report(meta, cycle, fits, lattice), options, drawn);
  return write_report(report, outputs, drawn);
}

stats_status loop_command(const stats_options& options, int threads, command_outputs& outputs) {
  const stats_meta meta{.command = stats_command::loop, .machine = options.machine};
  std::optional<machine_loop> loop = with_threads(
      threads, [&](int used) { return find_loop(options.machine.shift_rate, 0, used); });
  if (!loop) {
    return stats_status::failed(
        "the run from state 0 met no play of its first value period within two");
  }
  const run_statistics figures = loop_figures(*loop, threads);
  loop_joins joins;
  {
    progress_line line;
    const std::string unit = fmt::format("{} seeds", seed_count);
    joins = with_threads(threads, [&](int used) {
      return join_loop(*loop, options.machine.shift_rate, used, [&](std::uint64_t done) {
        line.show_share(static_cast<double>(done), seed_count, unit);
      });
    });
  }
  auto drawn = [&] { return loop_chart(meta, figures); };
  std::string report =
      rendered(loop_report(meta, *loop, figures, joins, options.survival_at), options, drawn);
  return write_report(report, outputs, drawn);
}

stats_status session_command(const stats_options& options, int threads, command_outputs& outputs) {
  const stats_meta meta{.command = stats_command::session,
                        .machine = options.machine,
                        .no_spin_limit = options.no_spin_limit};
  std::optional<machine_loop> loop = with_threads(
      threads, [&](int used) { return find_loop(options.machine.shift_rate, 0, used); });
  if (!loop) {
    return stats_status::failed(
        "the run from state 0 met no play of its first value period within two");
  }
  const session_study study = with_threads(threads, [&](int used) {
    return study_sessions(*loop, options.session, options.machine.shift_rate, options.session_at,
                          used);
  });
  auto drawn = [&] { return session_chart(meta, study); };
  std::string report = rendered(session_report(meta, study), options, drawn);
  return write_report(report, outputs, drawn);
}

stats_status theory_command(const stats_options& options, command_outputs& outputs) {
  const stats_meta meta{.command = stats_command::theory,
                        .machine = options.machine,
                        .jackpots_for_law = options.law_jackpots};
  // No chart but its title, which a page shows.
  auto drawn = [&] { return chart{chart_title(meta), {}, 1}; };
  std::string report = rendered(theory_report(meta, options.survival_at), options, drawn);
  return write_report(report, outputs, drawn);
}

}  // namespace

stats_status emit(std::string_view bytes) {
  // Whole lines into a pipe, as zelka writes them, however an interrupt cuts it.
  if (write_lines(standard_output, bytes)) return {};
  return stats_status::failed("cannot write standard output: " + last_error_text());
}

stats_status run_stats_command(const stats_options& options, int threads) {
  command_outputs outputs;
  if (stats_status opened = open_outputs(options, outputs); !opened.ok()) return opened;
  switch (options.command) {
    case stats_command::theory:
      return theory_command(options, outputs);
    case stats_command::seeds:
      return seeds_command(options, threads, outputs);
    case stats_command::audit:
      return audit_command(options, threads, outputs);
    case stats_command::loop:
      return loop_command(options, threads, outputs);
    case stats_command::session:
      return session_command(options, threads, outputs);
    case stats_command::run:
      break;
  }
  return run_command(options, threads, outputs);
}

}  // namespace zelka
