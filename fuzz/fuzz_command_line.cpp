// Feeds arbitrary argument vectors to the command-line walk: the input is split
// at NUL bytes into arguments. The walk must never read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zelka.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words(1, "zelka");
  words.emplace_back();
  for (std::size_t at = 0; at < size; ++at) {
    if (data[at] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[at]);
    }
  }
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  zelka::command_line line =
      zelka::walk_command_line(static_cast<int>(argv.size()), argv.data(), 12345);
  // A log file name is always one of the arguments.
  if (line.log_file != nullptr && line.bad_option) __builtin_trap();
  if (line.config.machine.shift_rate < 0 || line.config.machine.shift_rate > 10000) __builtin_trap();
  return 0;
}
