#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/child_process.h"
#include "platform/interrupts.h"

extern char** environ;

namespace zelka {

bool on_search_path(const char* program) {
  // posix_spawnp's own search: PATH, or the system's default path without one.
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/bin:/usr/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = end == start ? "." : folders.substr(start, end - start);
    const std::string candidate = folder + "/" + program;
    struct stat status {};
    if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

child_run run_child_here(const char* program, std::string_view input, std::string& output,
                         std::string& said) {
  child_run ran;
  int to_child[2], from_child[2], errors[2];
  if (pipe2(to_child, O_CLOEXEC) != 0) {
    ran.reason = std::strerror(errno);
    return ran;
  }
  if (pipe2(from_child, O_CLOEXEC) != 0 || pipe2(errors, O_CLOEXEC) != 0) {
    ran.reason = std::strerror(errno);
    close(to_child[0]);
    close(to_child[1]);
    return ran;
  }
  ran.reached = child_run::step::started;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
  std::string name = program;
  char* argv[] = {name.data(), nullptr};
  // The child starts with no signal held, whatever this thread holds.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Nor does it inherit this process's ignoring of a closed pipe or of the
  // file size limit.
  sigset_t usual;
  sigemptyset(&usual);
  sigaddset(&usual, SIGPIPE);
  sigaddset(&usual, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &usual);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  int spawned = 0;
  {
    // An interrupt waits until it knows the child to end.
    interrupts_held until_named;
    spawned = posix_spawnp(&child, program, &actions, &attributes, argv, environ);
    if (spawned == 0) end_child_at_interrupt(child);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  close(from_child[1]);
  close(errors[1]);
  if (spawned != 0) {
    close(to_child[1]);
    close(from_child[0]);
    close(errors[0]);
    ran.not_found = spawned == ENOENT;
    ran.reason = std::strerror(spawned);
    return ran;
  }
  ran.reached = child_run::step::exited;
  // The child may end early: a write to its closed pipe then fails instead of
  // ending this process.
  signal(SIGPIPE, SIG_IGN);
  fcntl(to_child[1], F_SETFL, O_NONBLOCK);
  // Its input, its output and its messages at once, so that neither side
  // waits for the other with a full pipe.
  pollfd ends[3] = {{to_child[1], POLLOUT, 0}, {from_child[0], POLLIN, 0}, {errors[0], POLLIN, 0}};
  if (input.empty()) {
    close(to_child[1]);
    ends[0].fd = -1;
  }
  char buffer[65536];
  while (ends[0].fd >= 0 || ends[1].fd >= 0 || ends[2].fd >= 0) {
    if (poll(ends, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ends[0].fd >= 0 && ends[0].revents != 0) {
      ssize_t n = write(ends[0].fd, input.data(), input.size());
      if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
      if (input.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        close(ends[0].fd);
        ends[0].fd = -1;
      }
    }
    for (int i = 1; i < 3; ++i) {
      if (ends[i].fd < 0 || ends[i].revents == 0) continue;
      ssize_t n = read(ends[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 1 ? output : said).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(ends[i].fd);
        ends[i].fd = -1;
      }
    }
  }
  for (pollfd& end : ends) {
    if (end.fd >= 0) close(end.fd);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  end_child_at_interrupt(0);
  ran.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0 && input.empty();
  return ran;
}

}  // namespace zelka
