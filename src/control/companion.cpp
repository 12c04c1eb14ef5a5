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
#include "recio/companion.hpp"

#ifndef CSECT_COMPANION_FROM_BIN
#define CSECT_COMPANION_FROM_BIN "../libexec/csect"
#endif

namespace csect {

bool model_is_netcdf(const std::string& path) { return regular_netcdf_file(path); }

NetcdfRunner netcdf_runner(const CommandLine& cl, const std::string& model) {
  if (regular_classic_netcdf_file(model)) return NetcdfRunner::in_process;
  if (model_is_netcdf(model)) return NetcdfRunner::companion;
  if (!cl.netcdf.any()) return NetcdfRunner::none;
  if (cl.netcdf.depth_step && !cl.netcdf.output && !cl.netcdf.batch) {
    throw UsageError("--depth-step needs a netCDF model or --netcdf FILE; csect.rtv keeps " + escaped(model) +
                     "'s own layers");
  }
  if (const char* option = cl.netcdf.model_option()) {
    throw UsageError(std::string(option) + " needs a netCDF model; " + escaped(model) +
                     " is not one (a csect text model takes none of --var, --depths, --scale, --fill)");
  }
  return NetcdfRunner::in_process;
}

bool hand_over(const CommandLine& cl, const std::string& model, ControlSource& control) {
  const NetcdfRunner runner = netcdf_runner(cl, model);
  if (runner == NetcdfRunner::none) return false;
  const Endpoints e = control.endpoints();
  exec_companion(cl, model, &e);
}

void exec_companion(const CommandLine& cl, const std::string& model, const Endpoints* e) {
  const bool netcdf_model = model_is_netcdf(model);
  std::string unusable;
  const std::string companion = find_companion("csect-netcdf", CSECT_COMPANION_FROM_BIN, &unusable);
  if (companion.empty()) {
    // A build without netCDF has no companion; an installation may have lost
    // it, or its execute permission. Either way the message says what is
    // wrong, and where.
    const std::string missing =
        !unusable.empty()
            ? "csect-netcdf, which csect runs for netCDF, is at " + escaped(unusable) + " but cannot be run: " +
                  std::strerror(EACCES)
            : std::string("csect-netcdf, which csect runs for netCDF, is not beside csect nor in ") +
                  CSECT_COMPANION_FROM_BIN + " from it (a csect built without netCDF has none)";
    fail("", netcdf_model ? escaped(model) + " is a netCDF model, and " + missing
                          : "--netcdf writes a netCDF section, and " + missing);
  }
  std::vector<std::string> args = {companion};
  // Passed on only when given: the companion chooses the default by the model.
  if (cl.run.interp) args.push_back(std::string("--interp=") + interp_name(*cl.run.interp));
  if (cl.run.output_dir != ".") push_option(args, "--output-dir", cl.run.output_dir);
  for (std::string& a : cl.netcdf.arguments()) args.push_back(std::move(a));
  args.emplace_back("--");
  args.push_back(model);
  // The coordinates as the shortest text that reads back as the same single
  // precision values: the companion reads exactly the numbers csect read.
  if (e != nullptr) {
    for (const real v : {e->elat, e->elon, e->slat, e->slon}) args.push_back(shortest_text(v));
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  ::execv(companion.c_str(), argv.data());
  fail("", "cannot run " + escaped(companion) + ": " + std::strerror(errno));
}

}  // namespace csect
