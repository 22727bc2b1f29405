// Whole runs of zelka on every engine, with and without formatting threads:
// the same bytes on the results and the console, and the built program's too.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/wait.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine_makers.h"
#include "fast_engine.h"
#include "palette.h"
#include "parallel_engine.h"
#include "platform/files.h"
#include "reference_engine.h"
#include "run.h"
#include "scan/dispatch.h"
#include "stream.h"
#include "test_support.h"

namespace zelka {
namespace {

using testing::engine_maker;
using testing::maker;
using testing::small_segments;

struct whole_run {
  std::string out;
  std::string console;
};

// Everything a run writes, results and console, on the engine `make` gives.
whole_run run_whole(const engine_maker& make, std::uint16_t seed, const settings& config,
                    bool plain = false,
                    const formatting_options& formatting = default_formatting_options(),
                    int out_fd = testing::anonymous_file()) {
  random_source rng;
  rng.reseed(seed);
  int console_fd = testing::anonymous_file();
  {
    stream out(out_fd);
    stream console(console_fd, stream::buffering::unbuffered);
    auto engine = make(rng, config.machine);
    simulate_on(*engine, config, make_palette(plain), out, console, formatting);
    out.flush();
  }
  whole_run run{testing::read_all(out_fd, true), testing::read_all(console_fd, true)};
  close_file(out_fd);
  close_file(console_fd);
  return run;
}

// The settings of zelka's command line `args`.
settings settings_of(const std::vector<std::string>& args) {
  return testing::walk(args).config;
}

TEST(engines, long_runs_write_the_same_bytes) {
  struct long_case {
    std::uint16_t seed;
    settings config;
  };
  long_case cases[] = {
      {1, settings_of({"-w200000", "-m", "-i"})},
      {2, settings_of({"-n60000000", "-l", "-t"})},
      {3, settings_of({"-w300000", "-b"})},
  };
  const engine_maker engines[] = {
      maker<fast_engine>(std::cref(best_scan_variant())),
      maker<parallel_engine>(std::cref(best_scan_variant())),
  };
  cases[1].config.to_file = cases[2].config.to_file = true;  // progress lines too
  for (const long_case& c : cases) {
    whole_run expected = run_whole(maker<reference_engine>(), c.seed, c.config);
    ASSERT_GT(expected.out.size(), 10000u);
    for (const engine_maker& engine : engines) {
      whole_run got = run_whole(engine, c.seed, c.config);
      EXPECT_TRUE(got.out == expected.out) << "seed " << c.seed;
      EXPECT_EQ(got.console, expected.console) << "seed " << c.seed;
    }
  }
}

TEST(engines, stitched_runs_write_the_same_bytes_in_every_style) {
  // Segments of a few plays to a few thousand, 0 to 3 workers: every style,
  // with progress lines, with limits inside segments.
  struct stitched_case {
    std::vector<std::string> args;
    bool to_file;
  };
  const stitched_case cases[] = {
      {{"-w30000", "-m", "-i"}, false},
      {{"-n5000000", "-l", "-t"}, true},
      {{"-w45678", "-b"}, true},
      {{"-n7654321", "-b", "-c0"}, false},
      {{"-w20001", "-l", "-c100"}, false},
      {{"-n3000000", "-t", "-c100"}, true},
      {{"-w0", "-b"}, true},
  };
  int round = 0;
  for (const stitched_case& c : cases) {
    settings config = settings_of(c.args);
    config.to_file = c.to_file;
    const auto seed = static_cast<std::uint16_t>(100 + round);
    whole_run expected = run_whole(maker<reference_engine>(), seed, config);
    for (int workers = 0; workers <= 3; ++workers) {
      const std::uint64_t size = std::uint64_t{1} << (9 + (round++ % 8));
      engine_maker parallel = [&](random_source& rng,
                                  const machine_limits& run) -> std::unique_ptr<spin_engine> {
        return std::make_unique<parallel_engine>(rng, best_scan_variant(), run.shift_rate,
                                                 small_segments(workers, size));
      };
      whole_run got = run_whole(parallel, seed, config);
      EXPECT_TRUE(got.out == expected.out) << c.args[0] << ", " << workers << " workers";
      EXPECT_EQ(got.console, expected.console) << c.args[0] << ", " << workers << " workers";
    }
  }
}

formatting_options formatting(int threads, std::size_t chunk_jackpots, int chunks_in_flight) {
  return {
      .threads = threads, .chunk_jackpots = chunk_jackpots, .chunks_in_flight = chunks_in_flight};
}

// Every line formatted and written as its jackpot comes: what the others are held to.
const formatting_options line_by_line{.line_by_line = true};

TEST(engines, formatting_threads_leave_the_engine_a_cpu) {
  // With the run's own thread never more threads than CPUs: some CPUs are
  // always the engine's, none format on two, and more CPUs never take a
  // formatting thread away; a dearer formatting takes as many threads or more.
  const split_costs costs[] = {{.engine = 42, .formatting = 12},
                               {.engine = 100, .formatting = 33},
                               {.engine = 1, .formatting = 500},
                               {.engine = 500, .formatting = 1}};
  for (const split_costs& c : costs) {
    int before = 0;
    for (int cpus = 1; cpus <= 64; ++cpus) {
      const int threads = formatting_threads(c, cpus);
      EXPECT_GE(threads, before) << cpus << " CPUs";
      EXPECT_LE(threads, cpus - 1) << cpus << " CPUs";
      EXPECT_EQ(threads == 0, cpus <= 2) << cpus << " CPUs";
      before = threads;
    }
    EXPECT_GE(formatting_threads({c.engine, 2 * c.formatting}, 15), formatting_threads(c, 15));
  }
  // The engine a few times the list's cost a jackpot, as measured here: on 15
  // CPUs some format, most play.
  EXPECT_EQ(formatting_threads({.engine = 42, .formatting = 12}, 15), 5);
}

TEST(engines, measures_what_a_jackpot_costs_in_each_style) {
  report_style list, both, table;
  both.numbered = both.info = true;
  table.table = true;
  const palette colours = make_palette(true);
  for (const report_style& style : {list, both, table}) {
    const split_costs costs = measure_split_costs(style, colours);
    // At least the floor it keeps; far under a second a jackpot.
    EXPECT_GE(costs.engine, 1.0);
    EXPECT_GE(costs.formatting, 1.0);
    EXPECT_LT(costs.engine + costs.formatting, 1e9);
  }
}

TEST(engines, formatting_threads_write_the_same_bytes_in_every_style) {
  // The jackpots known ahead formatted by the run's own thread or by 1 to 4
  // others, in chunks of one jackpot to hundreds, few or many in flight: every
  // style, in colour and plain, with progress lines, limits inside a chunk and
  // on a row's end, as each line written on its own writes them.
  struct formatted_case {
    std::vector<std::string> args;
    bool to_file;
    bool plain;
  };
  const formatted_case cases[] = {
      {{"-w30007"}, false, true},
      {{"-w25000", "-m"}, true, false},
      {{"-w22222", "-i"}, false, false},
      {{"-w30001", "-m", "-i"}, true, true},
      {{"-w30000", "-m", "-i", "-c0"}, false, false},
      {{"-w20000", "-l", "-t"}, true, false},
      {{"-w20003", "-l", "-t", "-c100"}, false, true},
      {{"-n4000000", "-l"}, true, true},
      {{"-n3000000", "-m", "-i", "-t", "-c100"}, true, false},
      {{"-w45678", "-b"}, true, true},
      {{"-w0", "-m", "-i"}, true, true},
      {{"-w0", "-l", "-t"}, false, false},
  };
  const formatting_options ways[] = {
      formatting(0, 1, 1), formatting(0, 512, 1), formatting(1, 1, 1),
      formatting(2, 7, 2), formatting(3, 64, 3),  formatting(4, 512, 10),
  };
  int round = 0;
  for (const formatted_case& c : cases) {
    settings config = settings_of(c.args);
    config.to_file = c.to_file;
    const auto seed = static_cast<std::uint16_t>(200 + round);
    const whole_run expected =
        run_whole(maker<reference_engine>(), seed, config, c.plain, line_by_line);
    for (const formatting_options& way : ways) {
      const int workers = round % 4;
      const std::uint64_t size = std::uint64_t{1} << (9 + (round++ % 8));
      engine_maker parallel = [&](random_source& rng,
                                  const machine_limits& run) -> std::unique_ptr<spin_engine> {
        return std::make_unique<parallel_engine>(rng, best_scan_variant(), run.shift_rate,
                                                 small_segments(workers, size));
      };
      const whole_run got = run_whole(parallel, seed, config, c.plain, way);
      const std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "") + ", " +
                               std::to_string(way.threads) + " threads, chunks of " +
                               std::to_string(way.chunk_jackpots);
      EXPECT_TRUE(got.out == expected.out) << what;
      EXPECT_EQ(got.console, expected.console) << what;
    }
  }
}

TEST(engines, formatting_threads_never_sleep_through_a_chunk) {
  // Chunks of a jackpot or two, formatted faster than the run hands them over,
  // by threads that sleep after nearly every one, with few chunks in flight: a
  // wake-up lost in a hand-over leaves the run waiting for ever on a slot or at
  // its end (the test's time limit catches that); a chunk formatted twice or
  // not at all shows in the bytes.
  const settings config = settings_of({"-w20000"});
  const engine_maker engines[] = {
      maker<fast_engine>(std::cref(best_scan_variant())),
      [](random_source& rng, const machine_limits& run) -> std::unique_ptr<spin_engine> {
        return std::make_unique<parallel_engine>(rng, best_scan_variant(), run.shift_rate,
                                                 small_segments(2, 4096));
      },
  };
  const whole_run expected = run_whole(engines[0], 27, config, true, line_by_line);
  for (const engine_maker& engine : engines) {
    for (const formatting_options& way :
         {formatting(1, 1, 1), formatting(3, 1, 1), formatting(8, 1, 2), formatting(4, 2, 9)}) {
      const whole_run got = run_whole(engine, 27, config, true, way);
      EXPECT_TRUE(got.out == expected.out)
          << way.threads << " threads, " << way.chunks_in_flight << " in flight";
    }
  }
}

#if !defined(_WIN32)  // no device there fails every write
TEST(engines, formatting_threads_stop_at_the_first_failed_write) {
  // Results to /dev/full: the buffer's first write fails, and the progress
  // lines on the console show the run stopping at the same jackpot as when the
  // run's own thread writes every line.
  settings config = settings_of({"-w200000", "-m", "-i"});
  config.to_file = true;
  const whole_run expected =
      run_whole(maker<fast_engine>(std::cref(best_scan_variant())), 9, config, true, line_by_line,
                open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_GT(expected.console.size(), 1000u);
  for (const formatting_options& way :
       {formatting(0, 100, 1), formatting(1, 100, 2), formatting(3, 512, 8)}) {
    const whole_run got = run_whole(maker<parallel_engine>(std::cref(best_scan_variant())), 9,
                                    config, true, way, open("/dev/full", O_WRONLY | O_CLOEXEC));
    EXPECT_EQ(got.console, expected.console) << way.threads << " threads";
  }
}
#endif

TEST(engines, the_program_writes_what_the_reference_writes) {
  // Long enough for the program to take the parallel engine.
  settings config = settings_of({"-w300000", "-l", "-t"});
  whole_run expected = run_whole(maker<reference_engine>(), 5, config, /*plain=*/true);
  testing::temp_dir folder;
  testing::run_result result =
      testing::run_zelka({"-s5", "-w300000", "-l", "-t", "-p"}, folder.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.out == testing::with_line_ends(expected.out));
}

TEST(engines, the_program_plays_on_the_scan_variant_the_environment_names) {
  // Each variant this CPU runs, asked for by name, writes the reference run;
  // a name not built in, or a variant the CPU lacks features of, is refused
  // before anything is written.
  settings config = settings_of({"-w300000", "-l", "-t"});
  whole_run expected = run_whole(maker<reference_engine>(), 5, config, /*plain=*/true);
  testing::temp_dir folder;
  const std::vector<std::string> args = {"-s5", "-w300000", "-l", "-t", "-p"};
  std::vector<std::string> refused = {"avx-512"};
  for (const scan::scan_variant* variant : scan_variants()) {
    if (!runs_here(*variant)) {
      refused.push_back(variant->name);
      continue;
    }
    testing::zelka_process run(args, folder.path(), "", ZELKA_BINARY,
                               {std::string("ZELKA_SCAN=") + variant->name});
    const testing::run_result result = run.finish();
    EXPECT_EQ(result.status, 0) << variant->name;
    EXPECT_TRUE(result.out == testing::with_line_ends(expected.out)) << variant->name;
  }
  for (const std::string& name : refused) {
    testing::zelka_process run(args, folder.path(), "", ZELKA_BINARY, {"ZELKA_SCAN=" + name});
    const testing::run_result result = run.finish();
    EXPECT_EQ(result.status, 1) << name;
    EXPECT_EQ(result.out, "") << name;
    EXPECT_EQ(result.err, testing::with_line_ends("zelka: " + scan_refusal(name) + "\n")) << name;
  }
}

#if !defined(_WIN32)  // the address-space limit is a POSIX shell's

// Runs the built program in `folder` with its address space cut to `kib` KiB
// (0: not cut).
testing::run_result run_zelka_within(int kib, const std::string& args, const std::string& folder) {
  std::string limit = kib == 0 ? "unlimited" : std::to_string(kib);
  std::string command = "cd '" + folder + "' && ulimit -v " + limit + " && exec '" + ZELKA_BINARY +
                        "' " + args + " >stdout 2>stderr";
  int status = std::system(command.c_str());
  testing::run_result result;
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.out = testing::read_file(folder + "/stdout");
  result.err = testing::read_file(folder + "/stderr");
  return result;
}

TEST(engines, the_program_plays_on_when_its_workers_cannot_start) {
  // Too little address space for the workers' stacks: the run writes every byte
  // it writes without the limit, to the log file too.
  if (testing::sanitized) GTEST_SKIP() << "a sanitizer's shadow memory needs more address space";
#ifdef ZELKA_UNDER_EMULATOR
  GTEST_SKIP() << "the limit would hold the emulator, not the program";
#endif
  struct limited_case {
    int kib;
    std::string args;
    std::string log_file;
  };
  const limited_case cases[] = {
      {65536, "-s1 -n67108864 -b -p", ""},
      {40000, "-s1 -w300000 -b -p keep.log", "keep.log"},
  };
  for (const limited_case& c : cases) {
    testing::temp_dir free_run, limited_run;
    testing::run_result expected = run_zelka_within(0, c.args, free_run.path());
    testing::run_result got = run_zelka_within(c.kib, c.args, limited_run.path());
    EXPECT_EQ(expected.status, 0) << c.args;
    EXPECT_EQ(got.status, 0) << c.args;
    EXPECT_TRUE(got.out == expected.out) << c.args;
    EXPECT_EQ(got.err, expected.err) << c.args;
    if (!c.log_file.empty()) {
      std::string log = testing::read_file(limited_run.path() + "/" + c.log_file);
      EXPECT_GT(log.size(), 1000u) << c.args;
      EXPECT_TRUE(log == testing::read_file(free_run.path() + "/" + c.log_file)) << c.args;
    }
  }
}
#endif

}  // namespace
}  // namespace zelka
