#pragma once
// How csect and its companion csect-netcdf end a run: the one funnel from a
// run's outcome to csect's messages and exit statuses, so that the two
// programs cannot drift apart. A refusal ("too many depths (>50)", "Two same
// points. Program exits!") goes to standard output, any other failure to
// standard error as one line, a command line found bad only during the run
// is a usage error.

#include <cstdio>
#include <exception>

#include "control/companion.hpp"
#include "recio/failure.hpp"
#include "recio/process.hpp"

namespace csect {

template <class Run>
int exit_status_of(Run&& run) {
  try {
    run();
  } catch (const UsageError& e) {
    return usage_error("csect", e.what());
  } catch (const Failure& failure) {
    if (failure.kind() == Failure::Kind::refusal) {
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

}  // namespace csect
