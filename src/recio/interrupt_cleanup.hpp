#pragma once
// Temporary files that an interrupt removes. A run stopped by SIGINT
// (Ctrl-C), SIGTERM or SIGHUP first unlinks every temporary file it holds
// open, then dies of the same signal, as it would have without a handler: an
// interrupted run leaves the directory as a failed one does. A signal that was
// ignored when the first temporary was made (nohup's SIGHUP) stays ignored.
//
// The handler only calls unlink(2) on names stored beforehand in a fixed
// table, and re-raises: both are async-signal-safe.

#include <string>

namespace csect {

class InterruptCleanup {
public:
  // Creates the file as `create` does (it returns a descriptor, or -1 with
  // errno set, and may rewrite `name`, as mkostemp does) with the three
  // signals blocked, so that no interrupt falls between the file's creation
  // and its name's being held. The slot is released by release(); a table
  // that is full (1024 names) leaves the file to the destructor alone.
  static int create_held(std::string& name, int (*create)(char* name), int& slot);
  // The file is renamed or removed: its name is no longer unlinked.
  static void release(int slot);
  // Unlinks every temporary held, for a handler about to end the run some
  // other way (a library's crash or hang): async-signal-safe.
  static void remove_held();
};

}  // namespace csect
