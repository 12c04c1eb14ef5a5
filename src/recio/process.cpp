/*
 * Prints help text and usage errors and readies the process's descriptors and signals; the name
 * prepare_process stores is the one program_name returns afterwards.
 */
#include "recio/process.hpp"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace csect {

int print_text(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : kExitFailure;
}

int usage_error(std::string_view program, std::string_view what) {
  std::fprintf(stderr, "%.*s: %.*s (see %.*s --help)\n", static_cast<int>(program.size()), program.data(),
               static_cast<int>(what.size()), what.data(), static_cast<int>(program.size()), program.data());
  return kExitUsage;
}

namespace {
std::string_view program = "csect";
}  // namespace

std::string_view program_name() { return program; }

bool prepare_process(std::string_view name) {
  // Only the view is kept, so its characters must outlive later program_name() calls.
  program = name;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    // open() returns the lowest free number, so going up from 0 fills each gap with its own
    // stream: with 0 open and 1 closed, it returns 1.
    if (::fcntl(fd, F_GETFD) < 0 && ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) {
      return false;
    }
  }
  std::signal(SIGXFSZ, SIG_IGN);
  return true;
}

}  // namespace csect
