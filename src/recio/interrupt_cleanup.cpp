#include "recio/interrupt_cleanup.hpp"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace csect {

namespace {

// csect --batch holds a temporary per section until the last is written.
constexpr int kSlots = 1024;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct Slot {
  char name[PATH_MAX];
  volatile sig_atomic_t held;
};
Slot slots[kSlots];
bool handlers_installed = false;

void unlink_held() {
  for (Slot& s : slots) {
    if (s.held) ::unlink(s.name);
  }
}

void on_interrupt(int sig) {
  const int saved = errno;
  unlink_held();
  errno = saved;
  // SA_RESETHAND has restored the default action, and SA_NODEFER leaves the
  // signal unblocked: raised again, it ends the process as it would have.
  ::raise(sig);
}

void install_handlers() {
  if (handlers_installed) return;
  handlers_installed = true;
  for (const int sig : kSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;  // ignored, or the caller's
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (const int other : kSignals) sigaddset(&action.sa_mask, other);  // one handler at a time
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);  // unsigned in some C libraries
    ::sigaction(sig, &action, nullptr);
  }
}

class Blocked {
public:
  Blocked() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kSignals) sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~Blocked() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  Blocked(const Blocked&) = delete;
  Blocked& operator=(const Blocked&) = delete;

private:
  sigset_t old_;
};

}  // namespace

int InterruptCleanup::create_held(std::string& name, int (*create)(char* name), int& slot) {
  const Blocked blocked;
  install_handlers();
  const int fd = create(name.data());
  const int err = errno;
  slot = -1;
  if (fd >= 0 && name.size() < PATH_MAX) {
    for (int i = 0; i < kSlots; ++i) {
      if (slots[i].held) continue;
      std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
      std::atomic_signal_fence(std::memory_order_seq_cst);  // the name before the mark
      slots[i].held = 1;
      slot = i;
      break;
    }
  }
  errno = err;
  return fd;
}

void InterruptCleanup::remove_held() {
  const int saved = errno;
  unlink_held();
  errno = saved;
}

void InterruptCleanup::release(int slot) {
  if (slot >= 0 && slot < kSlots) slots[slot].held = 0;
}

}  // namespace csect
