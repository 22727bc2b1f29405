#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/child_process.h"

extern char** environ;

namespace zelka {

child_outcome run_child(const char* program, std::string_view input, std::string& error) {
  int ends[2];
  if (pipe(ends) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return child_outcome::failed;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, ends[1]);
  std::string name = program;
  char* argv[] = {name.data(), nullptr};
  pid_t child = 0;
  int spawned = posix_spawnp(&child, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[0]);
  if (spawned != 0) {
    close(ends[1]);
    if (spawned == ENOENT) return child_outcome::not_found;
    error = std::string("cannot start ") + program + ": " + std::strerror(spawned);
    return child_outcome::failed;
  }
  // The child may end early: a write to its closed pipe then fails instead of
  // ending this process.
  signal(SIGPIPE, SIG_IGN);
  while (!input.empty()) {
    ssize_t n = write(ends[1], input.data(), input.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    input.remove_prefix(static_cast<std::size_t>(n));
  }
  close(ends[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !input.empty()) {
    error = std::string(program) + " failed";
    return child_outcome::failed;
  }
  return child_outcome::succeeded;
}

}  // namespace zelka
