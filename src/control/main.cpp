// csect: a vertical cross-section through a layered global model along the
// great circle between two surface points. This file only wires the run to
// the command line and turns failures into messages and exit statuses.

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "control/run.hpp"
#include "csect_version.hpp"
#include "recio/failure.hpp"
#include "recio/line_reader.hpp"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: csect < control-input\n"
    "\n"
    "Cuts a vertical section through a layered global model (5-degree grid)\n"
    "along the great circle between two surface points.\n"
    "\n"
    "Standard input holds two records:\n"
    "  line 1: the path of the model file (quote it if it holds blanks or commas)\n"
    "  line 2: lat1 lon1 lat2 lon2, the first and second endpoints in degrees\n"
    "          (latitude positive north, longitude positive east)\n"
    "\n"
    "Writes, in the working directory, replacing earlier ones:\n"
    "  csect.rtv  one line per walked point and layer: polar-angle index,\n"
    "             radius (hundreds of km), model value (columns 1-4, 5-11, 12-20)\n"
    "  AA.xy      one line per walked point: longitude latitude\n"
    "\n"
    "Exit status: 0 when both files were written; 1 when the run failed\n"
    "(\"too many depths (>50)\" and \"Two same points. Program exits!\" on standard\n"
    "output, any other error as one line on standard error; no file is changed);\n"
    "2 for a bad command line.\n"
    "\n"
    "Options:\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : kExitFailure;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      std::printf("csect %s\n", CSECT_VERSION);
      return std::fflush(stdout) == 0 ? 0 : kExitFailure;
    }
    std::fprintf(stderr, "csect: unexpected argument '%s'; csect takes no arguments (see csect --help)\n",
                 argv[1]);
    return kExitUsage;
  }

  // A closed standard stream would hand its number to the next file opened,
  // and messages meant for it would land in that file.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) {
      return kExitFailure;
    }
  }

  try {
    csect::LineReader control(STDIN_FILENO, "standard input");
    csect::run(control, isatty(STDIN_FILENO) == 1);
  } catch (const csect::Failure& failure) {
    if (failure.kind() == csect::Failure::Kind::refusal) {
      std::printf("%s\n", failure.what());
      std::fflush(stdout);
    } else {
      std::fprintf(stderr, "csect: %s\n", failure.what());
    }
    return kExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "csect: internal error: %s\n", e.what());
    return kExitFailure;
  }
  return std::fflush(stdout) == 0 ? 0 : kExitFailure;
}
