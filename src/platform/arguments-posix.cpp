#include "platform/arguments.h"

namespace zelka {

// argv[argc] is a null already.
program_arguments::program_arguments(int argc, char** argv) : count_(argc), values_(argv) {}

}  // namespace zelka
