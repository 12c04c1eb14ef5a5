// csect: a vertical cross-section through a layered global model along the
// great circle between two surface points. This file only wires the run to
// the command line and turns failures into messages and exit statuses.

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "control/companion.hpp"
#include "control/exit_status.hpp"
#include "control/netcdf_run.hpp"
#include "control/options.hpp"
#include "control/run.hpp"
#include "csect_version.hpp"
#include "netcdf/in_process.hpp"
#include "recio/failure.hpp"
#include "recio/line_reader.hpp"
#include "recio/process.hpp"

namespace {

using csect::kExitFailure;

// The limits and defaults quoted here are typed in by hand, so they must be changed together with
// the code that applies them. Adjacent literals join without a break, which is why each line
// carries its own newline.
constexpr const char* kUsage =
    "usage: csect [OPTIONS] < control-input\n"
    "       csect [OPTIONS] MODEL LAT1 LON1 LAT2 LON2\n"
    "       csect --batch FILE [--netcdf-dir DIR] [OPTIONS] MODEL\n"
    "\n"
    "Cuts a vertical section through a layered global model (5-degree grid)\n"
    "along the great circle between two surface points.\n"
    "\n"
    "Standard input holds two records:\n"
    "  line 1: the path of the model file (quote it if it holds blanks or commas)\n"
    "  line 2: lat1 lon1 lat2 lon2, the first and second endpoints in degrees\n"
    "          (latitude positive north, longitude positive east)\n"
    "Given as five arguments instead, the same records are taken from the command\n"
    "line and standard input is not read.\n"
    "\n"
    "Writes, in the working directory (or --output-dir), replacing earlier ones:\n"
    "  csect.rtv  one line per walked point and layer: polar-angle index,\n"
    "             radius (hundreds of km), model value (columns 1-4, 5-11, 12-20)\n"
    "  AA.xy      one line per walked point: longitude latitude\n"
    "\n"
    "Options:\n"
    "  --interp METHOD   how the profile under each point is sampled:\n"
    "                    nearest   the nearest grid node, each coordinate rounded to\n"
    "                              a multiple of 5 degrees (the default for a text\n"
    "                              model)\n"
    "                    bilinear  the blend of the four nodes of the 5 x 5 degree\n"
    "                              cell around the point (the default for a netCDF\n"
    "                              model)\n"
    "                    (on a netCDF model's own grid likewise)\n"
    "  --output-dir DIR  write csect.rtv and AA.xy in DIR\n"
    "\n"
    "The model may be a netCDF file (classic or netCDF-4: a variable over depth or\n"
    "radius, latitude and longitude, recognised by its first bytes), sampled on its\n"
    "own grid; only the rows the section crosses are read. For it:\n"
    "  --var NAME        the data variable; needed when the file holds several\n"
    "  --depths LIST     the section's depths in km, increasing (\"50,100,200\");\n"
    "                    by default every level of the model; a depth between two\n"
    "                    levels is interpolated linearly\n"
    "  --depth-step KM   the section's depths evenly spaced: the multiples of KM\n"
    "                    (0.1 to 6371) within the model's depths, interpolated\n"
    "                    linearly between levels, so that GMT reads the netCDF\n"
    "                    section as a grid (a text model too, with --netcdf)\n"
    "  --scale FACTOR    multiply every value by FACTOR (0.001: kg/m^3 to g/cm^3)\n"
    "  --fill VALUE|nearest|mean\n"
    "                    what a node without a value takes: VALUE, the nearest\n"
    "                    node of the same level that has one, or the level's mean\n"
    "                    (weighted by cos latitude); without it such a sample is\n"
    "                    missing, which csect.rtv cannot hold\n"
    "  --netcdf FILE     write the section as a CF-1.8 netCDF file FILE instead of\n"
    "                    csect.rtv and AA.xy, missing samples as NaN (any model)\n"
    "  --batch FILE      cut every section FILE lists (lines LAT1 LON1 LAT2 LON2\n"
    "                    NAME, '#' comments) from the one model, MODEL given as\n"
    "                    the only argument, each into NAME.nc as with --netcdf;\n"
    "                    a bad line is an error naming it, and then no file is\n"
    "                    written\n"
    "  --netcdf-dir DIR  where --batch writes (default the working directory)\n"
    "  --step DEG        with --netcdf: the spacing of the samples, 0.01 to 10\n"
    "                    degrees, shrunk so that both endpoints are samples; by\n"
    "                    default the model's latitude spacing, at most 1 degree\n"
    "  --help            show this text\n"
    "  --version         show the version\n"
    "\n"
    "Exit status: 0 when both files (or the netCDF section) were written; 1 when\n"
    "the run failed (\"too many depths (>50)\" and \"Two same points. Program\n"
    "exits!\" on standard output, any other error as one line on standard error;\n"
    "no file is changed, and a csect built without netCDF support says so);\n"
    "2 for a bad command line.\n";

// Fixes the program name, so a bad command line found here is reported like one found later inside
// exit_status_of.
int usage_error(const std::string& what) { return csect::usage_error("csect", what); }

}  // namespace

// Parses the command line, answers --help and --version at once, then installs the hook that
// decides who handles a netCDF run. The run itself takes its records from a batch file, standard
// input or the arguments, inside one wrapper that turns exceptions into exit statuses.
int main(int argc, char** argv) {
  csect::CommandLine cl;
  std::string error;
  if (!csect::parse_command_line(argc, argv, cl, error)) return usage_error(error);
  if (cl.help) return csect::print_text(kUsage);
  if (cl.version) return csect::print_text("csect " CSECT_VERSION "\n");
  // A reference, so what is set below lands in cl.run itself. The hook also holds cl by reference,
  // which works because cl lives until main returns.
  csect::RunOptions& options = cl.run;
  // Returns true when the run has been done here and false when it is left to the text run. It
  // reads the endpoints only in the branches that do the work.
  options.hand_over = [&cl](const std::string& model, csect::ControlSource& control) {
    switch (csect::netcdf_runner(cl, model)) {
      case csect::NetcdfRunner::none:
        // Nothing has been taken from the control source at this point, so the text run can still
        // read the endpoints itself.
        return false;
      case csect::NetcdfRunner::in_process:
        csect::run_netcdf(cl, model, control.endpoints());
        return true;
      case csect::NetcdfRunner::companion:
        // A netCDF-4 model this csect reads itself stays here.
        if (!csect::netcdf::reads_netcdf4_here(model)) break;
        csect::run_netcdf(cl, model, control.endpoints());
        return true;
    }
    // Reached only for a model that needs the companion. The call reads the endpoints and replaces
    // this process by exec, so it comes back only as an exception.
    return csect::hand_over(cl, model, control);
  };
  options.hand_over_first = cl.netcdf.any();
  const std::vector<std::string>& positional = cl.positional;

  // Runs outside the wrapper below, so a false result becomes exit status 1 directly, before any
  // control input is read.
  if (!csect::prepare_process("csect")) return kExitFailure;

  // Everything that may throw belongs inside this lambda, since an exception outside it would end
  // the program without the one-line message. Success also needs standard output to flush;
  // otherwise the status is 1.
  return csect::exit_status_of([&] {
    // Batch mode is tested first because it also has a positional argument, the model alone, and
    // would otherwise fall into the five-argument branch.
    if (cl.netcdf.batch) {
      // No control input: the batch file holds the endpoints.
      const std::string& model = positional.front();
      // The same choice as in the hook, repeated because a batch calls run_batch directly and does
      // not pass through the options that hold the hook.
      if (csect::netcdf_runner(cl, model) == csect::NetcdfRunner::companion &&
          !csect::netcdf::reads_netcdf4_here(model)) {
        // Passes no endpoints, so the companion gets only the model after the options and reads
        // the batch file itself. The call does not return, so run_batch below sees only models
        // handled in this process.
        csect::exec_companion(cl, model, nullptr);
      }
      csect::run_batch(cl, model);
    } else if (positional.empty()) {
      csect::LineReader lines(STDIN_FILENO, "standard input");
      // Prompts appear only when a person is at a terminal; piped or redirected input gets none.
      // The control keeps a reference to `lines`, which therefore has to be declared first and
      // outlive it.
      csect::LineControl control(lines, isatty(STDIN_FILENO) == 1);
      csect::run(options, control);
    } else {
      // Relies on the command line having been checked to hold exactly five arguments, in the
      // order MODEL LAT1 LON1 LAT2 LON2. The copy has no bound of its own: a sixth would be
      // written past the end of the array.
      std::array<std::string, 5> records;
      std::copy(positional.begin(), positional.end(), records.begin());
      csect::ArgumentControl control(std::move(records));
      csect::run(options, control);
    }
  });
}
