/*
 * Borrows main()'s own strings and adds the closing null itself.
 */
#include "platform/arguments.h"

namespace zelka {

program_arguments::program_arguments(int argc, char** argv) : pointers_(argv, argv + argc) {
  pointers_.push_back(nullptr);
}

}  // namespace zelka
