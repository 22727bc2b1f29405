// Platform layer: the program's command line, as UTF-8 strings on every platform.
#pragma once

#include <string>
#include <vector>

namespace zelka {

class program_arguments {
 public:
  // `argc` and `argv` as main() got them. On Windows they are read again from
  // the wide-character command line, so that a name in any script survives the
  // console's code page; elsewhere they are used as they are, with no
  // allocation before the program's own handling of a lack of memory.
  program_arguments(int argc, char** argv);

  int count() const { return count_; }
  // count() arguments, the program's name first, then a null.
  char** values() { return values_; }

 private:
  int count_;
  char** values_;
  std::vector<std::string> texts_;  // Windows: the arguments read again
  std::vector<char*> pointers_;
};

}  // namespace zelka
