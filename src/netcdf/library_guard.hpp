#pragma once
// The netCDF library (and HDF5 beneath it, for netCDF-4) trusts the files it
// reads: a damaged file can crash it or send it round a loop for ever. A
// program that opens netCDF files stops then with one line naming the file
// and exit status 1, rather than dying of a signal or hanging.

#include <signal.h>

#include <string>

namespace csect::netcdf {

// From now on a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL) ends the process
// with "PROGRAM: FILE: the netCDF library failed on this file (crashed
// reading it); the file is probably damaged". The message is made here: a
// signal handler may only write and exit. Called again, it names the new
// file. A handler installed later for a narrower purpose (the text reader's
// SIGBUS guard) takes over while it lasts and gives this one back.
void guard_library_crashes(const std::string& path);

// While it lives, calls into the library on `path` that take more than
// `seconds` of wall time end the process with "PROGRAM: FILE: the netCDF
// library did not finish reading this file in N s; the file is probably
// damaged". Watchdogs nest; any alarm the process had pending is put back
// afterwards, less the time spent.
class Watchdog {
public:
  Watchdog(const std::string& path, unsigned seconds);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

private:
  unsigned seconds_;
  unsigned pending_;  // the alarm pending before, 0 for none
  struct sigaction previous_;  // SIGALRM's disposition before
};

}  // namespace csect::netcdf
