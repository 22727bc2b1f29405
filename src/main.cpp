/*
 * Runs the program on its arguments; run_program's result becomes the exit status.
 */
#include "platform/arguments.h"
#include "zelka.h"

int main(int argc, char** argv) {
  zelka::program_arguments arguments(argc, argv);
  return zelka::run_program(arguments.count(), arguments.values());
}
