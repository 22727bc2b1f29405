/*
 * Rebuilds the arguments from the process's wide command line, or copies argv if splitting fails,
 * and points values_ at the object's own strings.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/arguments.h"
#include "platform/windows_text.h"

namespace zelka {

program_arguments::program_arguments(int argc, char** argv) : count_(argc), values_(argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    texts_.assign(argv, argv + argc);
  } else {
    for (int i = 0; i < count; ++i) texts_.push_back(narrowed(wide[i]));
    LocalFree(wide);
  }
  // Pointers are taken only once texts_ is complete, since its growth may move the strings.
  for (std::string& text : texts_) pointers_.push_back(text.data());
  pointers_.push_back(nullptr);
  count_ = static_cast<int>(texts_.size());
  values_ = pointers_.data();
}

}  // namespace zelka
