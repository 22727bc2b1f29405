// Platform layer: the program's command line, as UTF-8 strings on every platform.
#pragma once

#include <string>
#include <vector>

namespace zelka {

class program_arguments {
 public:
  // `argc` and `argv` as main() got them. On Windows they are read again from
  // the wide-character command line, so that a name in any script survives the
  // console's code page.
  program_arguments(int argc, char** argv);

  int count() const { return static_cast<int>(pointers_.size()) - 1; }
  // count() arguments, the program's name first, then a null.
  char** values() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

}  // namespace zelka
