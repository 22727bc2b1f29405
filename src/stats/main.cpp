/*
 * Hands the command line to run_stats_program and exits with its result.
 */
#include "platform/arguments.h"
#include "stats/program.h"

int main(int argc, char** argv) {
  zelka::program_arguments arguments(argc, argv);
  return zelka::run_stats_program(arguments.count(), arguments.values());
}
