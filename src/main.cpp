#include "zelka.h"

int main(int argc, char** argv) {
  return zelka::run_program(argc, argv);
}
