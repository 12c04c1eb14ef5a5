#pragma once
// What every program of the suite does on its way in: the exit statuses, the
// one form of a command-line error, and the process set up so that files and
// messages cannot be mixed up or a write be killed halfway.

#include <string_view>

namespace csect {

constexpr int kExitFailure = 1;  ///< the run failed; one line on standard error
constexpr int kExitUsage = 2;    ///< a bad command line

// Writes `text` to standard output (--help, --version) and returns the exit
// status: 0, or kExitFailure when it could not be written.
int print_text(std::string_view text);

// "PROGRAM: WHAT (see PROGRAM --help)" on standard error; returns kExitUsage.
// Text from the command line in `what` must already be escaped or quoted.
int usage_error(std::string_view program, std::string_view what);

// Reopens a closed standard stream on /dev/null (else it would hand its
// number to the next file opened, and messages meant for it would land in
// that file) and ignores SIGXFSZ (past a file-size limit a write then fails
// with "File too large" and the temporaries are removed). `program` is the
// name that program_name() gives from then on. False when a stream cannot
// be reopened.
bool prepare_process(std::string_view program);

// The name that starts the program's messages ("csect" until
// prepare_process names another), for the few written from outside main.
std::string_view program_name();

}  // namespace csect
