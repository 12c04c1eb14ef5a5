#include "netcdf/library_guard.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "recio/failure.hpp"
#include "recio/interrupt_cleanup.hpp"
#include "recio/process.hpp"

namespace csect::netcdf {

namespace {

// Messages made beforehand, written by the handlers with write() alone.
char crash_message[640];
std::size_t crash_message_size = 0;
char hang_message[640];
std::size_t hang_message_size = 0;

// A crash from a runaway recursion has no stack left to run a handler on.
alignas(16) char alternate_stack[64 * 1024];

// Text that fills the buffer is cut at capacity and its last byte becomes a newline, so the
// message still ends its line.
void keep(const std::string& text, char* out, std::size_t capacity, std::size_t& size) {
  size = std::min(text.size(), capacity);
  std::memcpy(out, text.data(), size);
  if (size == capacity) out[size - 1] = '\n';
}

// Cutting the escaped path at 400 bytes leaves 240 of the buffer's 640 for the program name and
// the explanation.
std::string file_part(const std::string& path) { return escaped(path).substr(0, 400); }

// Both end the run at once, so they remove the temporary files it holds (a
// batch makes its files while the model is read), as an interrupt does.
extern "C" void on_crash(int) {
  InterruptCleanup::remove_held();
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, crash_message, crash_message_size);
  ::_exit(kExitFailure);
}

extern "C" void on_hang(int) {
  InterruptCleanup::remove_held();
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, hang_message, hang_message_size);
  ::_exit(kExitFailure);
}

}  // namespace

void guard_library_crashes(const std::string& path) {
  keep(std::string(program_name()) + ": " + file_part(path) +
           ": the netCDF library failed on this file (crashed reading it); the file is probably damaged\n",
       crash_message, sizeof crash_message, crash_message_size);
  // Later calls replace just the message; the handlers and alternate stack are set up once.
  static bool installed = false;
  if (installed) return;
  installed = true;
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = on_crash;
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::sigaction(sig, &action, nullptr);
}

Watchdog::Watchdog(const std::string& path, unsigned seconds) : seconds_(seconds) {
  keep(std::string(program_name()) + ": " + file_part(path) + ": the netCDF library did not finish reading this file in " +
           std::to_string(seconds) + " s; the file is probably damaged\n",
       hang_message, sizeof hang_message, hang_message_size);
  struct sigaction action {};
  action.sa_handler = on_hang;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGALRM, &action, &previous_);
  pending_ = ::alarm(seconds);
}

// The alarm is cancelled before the old disposition returns, so this watchdog's expiry cannot
// reach the earlier handler.
Watchdog::~Watchdog() {
  const unsigned left = ::alarm(0);
  ::sigaction(SIGALRM, &previous_, nullptr);
  if (pending_ != 0) {
    // With 100 s pending before, a 30 s limit and 10 s left, 20 s were spent and 80 are re-armed;
    // an overdue alarm gets 1, since alarm(0) would cancel it.
    const unsigned spent = seconds_ - std::min(left, seconds_);
    ::alarm(pending_ > spent ? pending_ - spent : 1);
  }
}

}  // namespace csect::netcdf
