// What running a child shares on every platform: the outcome, and the one-line
// message of a failure.
#include "platform/child_process.h"

namespace zelka {

namespace {

// The first line of what the child said, for a one-line message.
std::string first_line(const std::string& said) {
  std::size_t start = said.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return "";
  std::size_t end = said.find_first_of("\r\n", start);
  return said.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

child_outcome run_child(const char* program, std::string_view input, std::string& output,
                        std::string& error) {
  std::string said;
  const child_run ran = run_child_here(program, input, output, said);
  switch (ran.reached) {
    case child_run::step::piped:
      error = "cannot make a pipe: " + ran.reason;
      return child_outcome::failed;
    case child_run::step::started:
      if (ran.not_found) return child_outcome::not_found;
      error = std::string("cannot start ") + program + ": " + ran.reason;
      return child_outcome::failed;
    case child_run::step::exited:
      break;
  }
  if (ran.succeeded) return child_outcome::succeeded;
  const std::string why = first_line(said);
  error = std::string(program) + " failed" + (why.empty() ? "" : ": " + why);
  return child_outcome::failed;
}

}  // namespace zelka
