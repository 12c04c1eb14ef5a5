#include "control/companion.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "recio/failure.hpp"
#include "recio/format.hpp"
#include "recio/netcdf_signature.hpp"

#ifndef CSECT_COMPANION_FROM_BIN
#define CSECT_COMPANION_FROM_BIN "../libexec/csect"
#endif

namespace csect {

namespace {

constexpr const char* kCompanion = "csect-netcdf";

// The companion's path: beside this executable (the build tree), else in
// the installed tree's libexec directory. The place comes from the running
// executable itself, never from the input or the environment.
std::string find_companion() {
  std::array<char, PATH_MAX> self{};
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n <= 0) return {};
  std::string dir(self.data(), static_cast<std::size_t>(n));
  dir.erase(dir.rfind('/') + 1);
  for (const std::string& candidate : {dir + kCompanion, dir + CSECT_COMPANION_FROM_BIN "/" + kCompanion}) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace

bool model_is_netcdf(const std::string& path) {
  // Only a regular file is opened: netCDF-C reads nothing else, and opening
  // a FIFO, even without blocking, lets its writer in, whose bytes are then
  // lost when the probe closes it (and the reader after it waits for ever).
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  std::array<char, 8> first{};
  const ssize_t got = ::read(fd, first.data(), first.size());
  ::close(fd);
  return got > 0 && is_netcdf_signature(std::string_view(first.data(), static_cast<std::size_t>(got)));
}

bool hand_over(const CommandLine& cl, const std::string& model, ControlSource& control) {
  const bool netcdf_model = model_is_netcdf(model);
  if (!netcdf_model && !cl.netcdf.any()) return false;
  if (!netcdf_model) {
    if (const char* option = cl.netcdf.model_option()) {
      throw UsageError(std::string(option) + " needs a netCDF model; " + escaped(model) +
                       " is not one (a csect text model takes none of --var, --depths, --scale, --fill)");
    }
  }
  const Endpoints e = control.endpoints();
  const std::string companion = find_companion();
  if (companion.empty()) {
    // A build without netCDF has no companion; an installation may have lost
    // it. Either way the message says what is missing, and where it was sought.
    const std::string missing = std::string("csect-netcdf, which csect runs for netCDF, is not beside csect nor in ") +
                                CSECT_COMPANION_FROM_BIN + " from it (a csect built without netCDF has none)";
    fail("", netcdf_model ? escaped(model) + " is a netCDF model, and " + missing
                          : "--netcdf writes a netCDF section, and " + missing);
  }
  std::vector<std::string> args = {companion, std::string("--interp=") + interp_name(cl.run.interp)};
  if (cl.run.output_dir != ".") args.push_back("--output-dir=" + cl.run.output_dir);
  for (std::string& a : cl.netcdf.arguments()) args.push_back(std::move(a));
  args.emplace_back("--");
  args.push_back(model);
  // The coordinates as the shortest text that reads back as the same single
  // precision values: the companion reads exactly the numbers csect read.
  for (const real v : {e.elat, e.elon, e.slat, e.slon}) args.push_back(shortest_text(v));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  ::execv(companion.c_str(), argv.data());
  fail("", "cannot run " + escaped(companion) + ": " + std::strerror(errno));
}

}  // namespace csect
