/*
 * Turns zelka-stats' argument vector into a stats_parse that holds either filled options or an
 * exit status with a message. parse_stats_command_line declares the program and its subcommands on
 * one CLI11 app, whose options are bound by reference either to stats_options itself or to the
 * holders shared_values and session_values. After the parse, read_values turns the holders into
 * limits, format and table points, for which it asks which command was named and which options
 * were given. Help, version and errors arrive as exceptions and go back as text; nothing here
 * prints or exits. A command's footer is built from the options already declared on it, so it is
 * added last.
 */
#include "stats/command_line.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>

namespace zelka {

namespace {

// The values of options several commands share, as the command line gives them.
struct shared_values {
  // The help texts below repeat these defaults by hand, so a change here needs the same change
  // there.
  std::uint32_t spins = 100000;
  // All bits set stands for no jackpot limit; limits_text in charts.cpp tests for the same value.
  std::uint32_t jackpots = 0xFFFFFFFF;
  int shift_rate = 95;
  std::string format = "text";
  // In the order given and possibly with repeats; add_points sorts them and drops the repeats.
  std::vector<std::uint64_t> extra_at;
};

constexpr const char* manual_line =
    "The manual: man zelka-stats (doc/zelka-stats.1 in the sources).";

// `text` broken at blanks into lines of at most 79 columns.
std::string wrapped(const std::string& text) {
  // Every character of `text` yields one of `out`, a blank at most turning into a line break, so
  // offsets in the two agree and `line_start`, taken from out.size(), can be compared with `at`
  // and `end`.
  std::string out;
  std::size_t line_start = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = std::min(text.find_first_of(" \n", at), text.size());
    // The line would run past 79 columns with this word, so the blank before the word becomes the
    // break. With a line starting at 0 and a word from 75 to 82, 82 > 79 breaks at 74 and the next
    // line starts at 75. The second test leaves a word longer than a line whole, and keeps
    // out.back() from being called on an empty string.
    if (end - line_start > 79 && at > line_start) {
      out.back() = '\n';
      line_start = out.size();
    }
    out.append(text, at, end - at);
    if (end < text.size()) out += text[end];
    // A line break already in the text starts the count of columns anew.
    if (end < text.size() && text[end] == '\n') line_start = out.size();
    at = end + 1;
  }
  return out;
}

// What the value of an option counts, and a value of it to show how a value
// follows its option.
struct option_unit {
  // Looked up among the command's declared options, so it must be spelled as in add_option; an
  // option missing from the table gets no unit in the help.
  const char* long_name;
  const char* short_name;  // empty: none
  const char* unit;
  const char* sample;
};
// The order counts: with_footer lists the units in it and picks its sample option by it.
constexpr option_unit option_units[] = {
    {"--spins", "-n", "SPINS counts spins", "1000"},
    {"--jackpots", "-w", "JACKPOTS counts jackpots", "1000"},
    {"--at", "", "N counts spins", "700"},
    {"--shift-rate", "-c", "PERCENT is a percentage", "50"},
    {"--lags", "", "STEPS counts generator steps", "500"},
};

// A command's help ends with an example, the units of the options it takes, how
// a value follows its option (shown with the first of them it takes) and the
// manual. REQUIRES: the command's options are declared.
void with_footer(CLI::App& command, const char* example, const char* what_it_does) {
  std::vector<std::string> units;
  const option_unit* shown = nullptr;
  for (const option_unit& option : option_units) {
    if (command.get_option_no_throw(option.long_name) == nullptr) continue;
    units.emplace_back(option.unit);
    // An option with a short name replaces one without, since it can show all four forms. For
    // loop, --at is met first and then gives way to --shift-rate; later options do not replace
    // that one.
    if (shown == nullptr || (*shown->short_name == '\0' && *option.short_name != '\0')) {
      shown = &option;
    }
  }
  std::string how;
  if (shown != nullptr) {
    std::vector<std::string> forms;
    // For --shift-rate this builds "-c 50", "--shift-rate 50", "--shift-rate=50" and "-c50"; the
    // last one is taken off the list to follow the "or". Without a short name two forms remain.
    if (*shown->short_name) forms.push_back(fmt::format("{} {}", shown->short_name, shown->sample));
    forms.push_back(fmt::format("{} {}", shown->long_name, shown->sample));
    forms.push_back(fmt::format("{}={}", shown->long_name, shown->sample));
    if (*shown->short_name) forms.push_back(fmt::format("{}{}", shown->short_name, shown->sample));
    const std::string last = forms.back();
    forms.pop_back();
    how = fmt::format("{}; a value follows its option: {} or {}.\n", fmt::join(units, ", "),
                      fmt::join(forms, ", "), last);
  }
  // `how` ends in a line break, so the manual's line stands on its own; if the command takes none
  // of the table's options, `how` is empty and the manual follows the example directly.
  command.footer(fmt::format("Example:\n  {}\n    {}\n\n{}{}", example, what_it_does, wrapped(how),
                             manual_line));
}

// The empty description() given to a check here and below keeps CLI11 from adding the check's own
// wording to the type name in the help; the check itself still applies.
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

// Whole percents are all it takes, as the bound variable is an int; read_values scales it.
void add_shift_rate_option(CLI::App& command, shared_values& values) {
  command
      .add_option("-c,--shift-rate", values.shift_rate,
                  "chance in percent, 0 to 100, that a jackpot won\n"
                  "in normal mode goes to the mode lottery\n(default 95)")
      ->type_name("PERCENT")
      ->check(CLI::Range(0, 100).description(""));
}

// The names accepted here are the ones read_values compares with, so a new format has to be added
// in both places.
void add_format_option(CLI::App& command, shared_values& values,
                       const char* description =
                           "text (the default), csv, json, or html:\na "
                           "web page with the charts") {
  command.add_option("--format", values.format, description)
      ->type_name("text|csv|json|html")
      ->check(CLI::IsMember({"text", "csv", "json", "html"}).description(""));
}

// The delimiter splits one value and repeated options append, so "--at 700,800 --at 900" gives
// 700, 800 and 900, each checked against the range. `most` lets session set a lower or higher
// bound than a run's.
void add_at_option(
    CLI::App& command, shared_values& values,
    const char* description =
        "more N, in spins, for the table of\nP(hamari >= N): N,N,... or the option again",
    std::uint64_t most = most_run_spins) {
  command.add_option("--at", values.extra_at, description)
      ->type_name("N")
      ->delimiter(',')
      ->check(CLI::Range(std::uint64_t{1}, most).description(""));
}

// A file name that names no file is refused, as a shell's redirection refuses it.
CLI::Validator named_file() {
  // A CLI11 validator returns an empty string to accept a value and an error text to refuse it.
  // "-", which --plot takes for the terminal, passes as a name like others.
  return {
      [](const std::string& name) { return name.empty() ? std::string("an empty file name") : ""; },
      ""};
}

void add_plot_option(CLI::App& command, stats_options& options, const char* description) {
  command.add_option("--plot", options.plot, description)
      ->type_name("FILE.svg|FILE.png|-")
      ->check(named_file());
}

CLI::App* declare_run_command(CLI::App& app, shared_values& values, stats_options& options) {
  CLI::App* run = app.add_subcommand(
      "run", "play zelka's run for these options and report\nit beside the exact law");
  add_limit_options(*run, values);
  // Bound straight to stats_options, so without -s the field keeps the value it had before the
  // parse.
  run->add_option("-s,--seed", options.seed,
                  "seed; only its low 16 bits count\n(default: the clock)")
      ->type_name("SEED");
  add_shift_rate_option(*run, values);
  add_format_option(*run, values);
  add_at_option(*run, values);
  run->add_option(
         "--hamari", options.hamari_file,
         "write every jackpot as CSV: its number, mode,\nhamari and spins so far (in spins)")
      ->type_name("FILE.csv")
      ->check(named_file());
  add_plot_option(*run, options,
                  "chart each mode's hamari histogram and\nP(hamari >= N) into a picture, or on "
                  "the\nterminal with -");
  with_footer(*run, "zelka-stats run -s1 -w 100000",
              "the run of zelka -s1 -w100000 (seed 1, until the 100000th jackpot) beside\n"
              "    the exact law");
  return run;
}

CLI::App* declare_seeds_command(CLI::App& app, shared_values& values, stats_options& options) {
  CLI::App* seeds = app.add_subcommand(
      "seeds", "play the run of every seed, 0 to 65535, for\nthese options and compare them");
  add_limit_options(*seeds, values);
  add_shift_rate_option(*seeds, values);
  // The description is replaced because csv means something else here: a row a seed.
  add_format_option(
      *seeds, values,
      "text (the default), json, html: a web page\nwith the chart, or csv: a row a seed");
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
  // The default is whatever options.max_lag holds before the parse; the 3000 in the help is just
  // text and must be kept in step with it. The same goes for theory's 1000 and
  // options.law_jackpots.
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

// session's own limits: no more than its laws are computed for.
struct session_values {
  std::uint64_t spins = 2000;
  // 0 means -w was not given: the option's range starts at 1, so a user cannot enter it, and CLI11
  // does not check a default.
  std::uint64_t jackpots = 0;
};

CLI::App* declare_session_command(CLI::App& app, shared_values& values, session_values& session,
                                  stats_options& options) {
  CLI::App* command = app.add_subcommand("session",
                                         "what a session of N spins, or to a jackpot,\n"
                                         "holds: the ideal law, exactly, beside the\n"
                                         "machine's own from every spin of its loop\n"
                                         "and every seed");
  // Kept so that -w can exclude it: a session is either a number of spins or a wait for a jackpot,
  // and giving both is refused.
  CLI::Option* spins =
      command
          ->add_option(
              "-n,--spins", session.spins,
              fmt::format("the session's spins, 1 to {} (default 2000)", most_session_spins))
          ->type_name("SPINS")
          ->check(CLI::Range(std::uint64_t{1}, most_session_spins).description(""));
  command
      ->add_option(
          "-w,--jackpots", session.jackpots,
          fmt::format("a session until this jackpot instead, 1 to {}", most_session_jackpots))
      ->type_name("JACKPOTS")
      ->check(CLI::Range(std::uint64_t{1}, most_session_jackpots).description(""))
      ->excludes(spins);
  add_shift_rate_option(*command, values);
  add_format_option(*command, values);
  add_at_option(*command, values,
                "more N, in spins, for the tables of\nP(longest >= N): N,N,... or the option again",
                most_session_spins);
  add_plot_option(*command, options,
                  "chart the distribution of the jackpots in the\nsession and P(longest dry "
                  "stretch >= N),\nthe machine against the ideal law, into a\npicture, or on "
                  "the terminal with -");
  with_footer(*command, "zelka-stats session -n 2000",
              "a session of 2000 spins: the ideal law from a random spin and from\n"
              "    switching on, beside every start on the machine's loop and every seed");
  return command;
}

void declare_program(CLI::App& app) {
  app.set_version_flag("--version", std::string("zelka-stats ") + ZELKA_VERSION);
  app.footer(
      fmt::format("Examples:\n"
                  "  zelka-stats run -s1 -n0      the run of zelka -s1 -n0 beside the exact law\n"
                  "  zelka-stats theory           the exact law alone\n"
                  "  zelka-stats seeds            every seed's run of 100000 spins\n"
                  "  zelka-stats audit            the generator against the ideal law\n"
                  "  zelka-stats loop             the loop every run falls into, exactly\n"
                  "  zelka-stats session -n 2000  what a session of 2000 spins holds\n"
                  "  zelka-stats run --help       the options of a command, and their units\n"
                  "{}",
                  manual_line));
  // Exactly one command: none is an error, which refusal words itself, and refusal may take the
  // first parsed command as the one named.
  app.require_subcommand(1);
  // Lets an option a command does not know, such as --version after run, go up to the program.
  // CLI11 copies this setting into a subcommand when it is created, so declare_program has to run
  // before the commands are declared.
  app.fallthrough();
}

// The subcommands as declared, to tell which one the command line named.
struct declared_commands {
  CLI::App* run;
  CLI::App* seeds;
  CLI::App* audit;
  CLI::App* theory;
  CLI::App* loop;
  CLI::App* session;
};

// Adds --at's points to a table's standard ones, ascending, each once.
void add_points(std::vector<std::uint64_t>& points, const std::vector<std::uint64_t>& extra) {
  // std::unique drops equal neighbours alone, so the sort must come first. Points 100 and 1000
  // with extras 700 and 100 become 100, 700, 1000.
  points.insert(points.end(), extra.begin(), extra.end());
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
}

// Fills what the options' values mean into `options`, once the command line is parsed.
void read_values(const shared_values& values, const session_values& session,
                 const declared_commands& declared, stats_options& options) {
  // Hundredths of a percent: 95 becomes 9500. The option's upper bound of 100 gives 10000, which
  // fits 16 bits.
  options.machine.shift_rate = static_cast<std::int16_t>(values.shift_rate * 100);
  // The last case is reached by "text" alone, as the option's check has refused other names.
  options.format = values.format == "csv"    ? stats_format::csv
                   : values.format == "json" ? stats_format::json
                   : values.format == "html" ? stats_format::html
                                             : stats_format::text;
  if (declared.theory->parsed()) {
    options.command = stats_command::theory;
  } else if (declared.loop->parsed()) {
    options.command = stats_command::loop;
  } else if (declared.audit->parsed()) {
    options.command = stats_command::audit;
  } else if (declared.session->parsed()) {
    options.command = stats_command::session;
    // A session to a jackpot has 0 spins here, so the default of 2000 does not count beside -w.
    options.session = {.spins = session.jackpots != 0 ? 0 : session.spins,
                       .jackpots = session.jackpots};
    // The limits as zelka's -n and -w: -w alone lifts the spin limit.
    options.machine.spin_limit = static_cast<std::uint32_t>(options.session.spins);
    // The spin limit was just set to 0 in this case, which as a machine limit would mean 2^32
    // spins, so it has to be overwritten. -w 10 ends with a session of 0 spins and 10 jackpots, a
    // spin limit of 0xFFFFFFFF and a jackpot limit of 10.
    if (session.jackpots != 0) {
      options.machine.spin_limit = 0xFFFFFFFF;
      options.machine.jackpot_limit = static_cast<std::uint32_t>(session.jackpots);
      options.no_spin_limit = true;
    }
    add_points(options.session_at, values.extra_at);
  } else {
    // Either run or seeds was named. The command itself is needed, not just `values`, because a
    // default looks the same as a given value there: "run -w 10" and "run -n 100000 -w 10" leave
    // equal values, yet the first lifts the spin limit and the second keeps it.
    CLI::App* played = declared.run;
    if (declared.seeds->parsed()) {
      options.command = stats_command::seeds;
      played = declared.seeds;
    }
    options.machine.spin_limit = values.spins;
    options.machine.jackpot_limit = values.jackpots;
    // As in zelka: a jackpot limit alone plays until that many jackpots.
    if (played->count("--jackpots") > 0 && played->count("--spins") == 0) {
      options.machine.spin_limit = 0xFFFFFFFF;
      // Tells a lifted limit from -n 4294967295 given outright, which leaves the same number in
      // spin_limit.
      options.no_spin_limit = true;
    }
  }
  // Done for every command; without --at it just leaves the standard points sorted, each once.
  add_points(options.survival_at, values.extra_at);
}

// The commands, as the help lists them: "run, seeds, ... and loop".
std::string command_list(const CLI::App& app) {
  std::vector<std::string> names;
  // With a filter, get_subcommands gives the declared commands; without one, as in refusal, it
  // gives those parsed.
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    names.push_back(command->get_name());
  }
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Nothing goes before the first name, " and " before the last and a comma before the others:
    // "run, seeds, audit, theory, loop and session".
    list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  }
  return list;
}

// What a refused command line is told, in one line: what is wrong, and where
// the help is (the named command's own, or the program's). CLI11's words, but
// an unknown command is named beside the commands there are, and the
// arguments not expected come in their order (CLI11 lists them backwards).
std::string refusal(const CLI::App& app, const CLI::ParseError& error, int argc,
                    const char* const* argv) {
  // Empty when the parse failed before it recognized a command, so there is no command's help to
  // point to.
  const std::vector<CLI::App*> named = app.get_subcommands();
  if (named.empty()) {
    // The command comes first: the program itself takes no option but
    // --help and --version.
    const std::string what = argc > 1 && argv[1][0] != '-'
                                 ? fmt::format("unknown command {}", argv[1])
                                 : std::string("a command is required");
    return fmt::format("{}; the commands are {}; see zelka-stats --help", what, command_list(app));
  }
  // CLI11's text serves for errors such as a value out of range; just the unexpected arguments are
  // worded anew.
  std::string what = error.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    // `true` also gathers what the subcommands left over, not the program's own leftovers alone.
    // "run a b" then reads "unexpected arguments: a b".
    const std::vector<std::string> extras = app.remaining(true);
    if (!extras.empty()) {
      what = fmt::format("unexpected argument{}: {}", extras.size() == 1 ? "" : "s",
                         fmt::join(extras, " "));
    }
  }
  return fmt::format("{}; see zelka-stats {} --help", what, named.front()->get_name());
}

}  // namespace

// Declares, parses, then interprets. The options write into `parsed`, `values` and `session`
// through references, so these must live until app.parse returns. On help, version or error it
// returns before read_values, leaving command, limits and format unset from the command line; on
// success, status and message keep their initial values.
stats_parse parse_stats_command_line(int argc, const char* const* argv) {
  stats_parse parsed;
  stats_options& options = parsed.options;
  CLI::App app{
      "zelka-stats: what a run of zelka's machine means, measured against the\n"
      "machine's exact law",
      "zelka-stats"};
  declare_program(app);
  shared_values values;
  session_values session;
  // The initializers run in the order written, which is thus the order of the commands in the help
  // and in command_list.
  const declared_commands declared{
      .run = declare_run_command(app, values, options),
      .seeds = declare_seeds_command(app, values, options),
      .audit = declare_audit_command(app, values, options),
      .theory = declare_theory_command(app, values, options),
      .loop = declare_loop_command(app, values, options),
      .session = declare_session_command(app, values, session, options),
  };
  // The order of the handlers matters: in CLI11 the calls for help derive from Success, and
  // Success from ParseError, so a base class placed earlier would catch them all.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    parsed.status = stats_exit_done;
    // Called on the program, help() passes on to the command parsed, so "run --help" gives the
    // help of run.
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
    parsed.message = refusal(app, error, argc, argv);
    return parsed;
  }
  read_values(values, session, declared, options);
  options.arguments.assign(argv, argv + argc);
  // The name the program was started by, often with a path, gives way to a fixed one, so the
  // recorded arguments do not depend on where it is installed. The test covers an argc of 0, where
  // front() would be undefined.
  if (!options.arguments.empty()) options.arguments.front() = "zelka-stats";
  return parsed;
}

}  // namespace zelka
