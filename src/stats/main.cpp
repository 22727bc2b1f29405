#include "stats/program.h"

int main(int argc, char** argv) {
  return zelka::run_stats_program(argc, argv);
}
