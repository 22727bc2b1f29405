// Program layer: what one run does. Filled once from the command line before
// anything is simulated, and only read afterwards.
#pragma once

#include <cstdint>

#include "reports.h"
#include "simulation.h"

namespace zelka {

struct settings {
  // The limits and shift rate: -n, -w, -c.
  machine_limits machine;
  // How the results are shown: -m, -i, -b, -t, -l.
  report_style report;
  // -s; defaults to the calendar time. Only its low 16 bits seed the generator.
  std::uint32_t seed = 0;
  // Results go to a log file, so progress lines go to the console.
  bool to_file = false;
};

}  // namespace zelka
