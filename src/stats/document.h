// Reports layer: zelka-stats' output model: a report is one document (sections
// of fields and of tables), built once and rendered in the format the user
// chose, with the metadata of what it was made from.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "simulation.h"

namespace zelka {

using stats_document = nlohmann::ordered_json;

enum class stats_format { text, csv, json };

enum class stats_command { run, theory, seeds, audit, loop };

// The command's name on the command line and in a report's metadata.
constexpr std::string_view command_name(stats_command command) {
  switch (command) {
    case stats_command::theory:
      return "theory";
    case stats_command::seeds:
      return "seeds";
    case stats_command::audit:
      return "audit";
    case stats_command::loop:
      return "loop";
    case stats_command::run:
      break;
  }
  return "run";
}

// What a report was made from, for its metadata. Built with designated
// initializers: what a command does not set stays at its default.
struct stats_meta {
  stats_command command = stats_command::run;
  machine_limits machine = {};         // the limits and shift rate in force
  std::uint32_t seed = 0;              // run: the seed as given; its low 16 bits seed the generator
  std::uint64_t jackpots_for_law = 0;  // theory: J of the law of the largest hamari
  bool no_spin_limit = false;          // run, seeds: -w alone lifted the spin limit
};

// run and seeds play runs, under the limits of `meta`; run one seed's.
constexpr bool plays_runs(const stats_meta& meta) {
  return meta.command == stats_command::run || meta.command == stats_command::seeds;
}

}  // namespace zelka
