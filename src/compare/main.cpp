// csect-compare: compares models at a depth or along a section (vote maps)
// and per depth (correlation). This file only reads the command line and
// turns failures into messages and exit statuses.

#include <cstdio>
#include <string>

#include "compare/options.hpp"
#include "compare/runs.hpp"
#include "csect_version.hpp"
#include "recio/failure.hpp"
#include "recio/process.hpp"

namespace {

// The usage text, printed whole by --help. Some defaults it quotes are held elsewhere: the
// 1-degree grid in Request::grid_deg and the slow side in Request::side. A change to either has to
// be repeated here, since nothing ties the two together.
constexpr const char* kUsage =
    "usage: csect-compare vote --depth KM --threshold PCT|rms [--slow|--fast] [--grid DEG]\n"
    "                          [--netcdf FILE] [options] MODEL...\n"
    "       csect-compare vote --section LAT1 LON1 LAT2 LON2 [--step DEG] [--depths LIST]\n"
    "                          --threshold PCT|rms [--slow|--fast] --netcdf FILE [options] MODEL...\n"
    "       csect-compare correlate A B [--depths LIST] [--grid DEG] [--csv FILE]\n"
    "                          [-o FIGURE [--width PX]] [options]\n"
    "\n"
    "Compares models (csect's text models or netCDF models), each resampled\n"
    "bilinearly onto one grid of nodes every DEG degrees (default 1), linear\n"
    "between depth levels.\n"
    "\n"
    "vote: counts at each node the models that are slow (at or below minus the\n"
    "threshold, in percent) or fast (at or above it). Absolute models (velocities)\n"
    "count as percent deviations from their layer's area-weighted mean;\n"
    "perturbations (units \"%\", \"percent\", \"percent_deviation\") as they are,\n"
    "fractions times 100. Prints each model's threshold and how many nodes have\n"
    "each count.\n"
    "  --depth KM          the depth of the map\n"
    "  --threshold PCT|rms a percentage, or rms: each model's own RMS at the depth\n"
    "  --slow, --fast      count slow models (the default) or fast ones\n"
    "  --netcdf FILE       write the counts as CF netCDF: a map (votes(lat, lon)),\n"
    "                      or with --section a section as csect --netcdf writes one\n"
    "  --section LAT1 LON1 LAT2 LON2\n"
    "                      the counts along the great circle between two points, at\n"
    "                      --depths (default: the first model's depths)\n"
    "  --step DEG          the spacing along the section (default the grid's)\n"
    "\n"
    "correlate: the area-weighted Pearson correlation of A and B at each depth\n"
    "(default: A's depths that B reaches); nodes missing in either are left out\n"
    "and counted. Prints depth_km, r, nodes, missing.\n"
    "  --csv FILE          the same table as CSV\n"
    "  -o FIGURE           r against depth: PNG for .png, PDF for .pdf, SVG otherwise\n"
    "  --width PX          the PNG's width in pixels (default 800)\n"
    "\n"
    "Options of both:\n"
    "  --grid DEG          the comparison grid's spacing; must divide 180\n"
    "  --depths LIST       depths in km, increasing (\"100,200,400\")\n"
    "  --var NAME          the netCDF data variable: once for every netCDF model, or\n"
    "                      once per model in their order\n"
    "  --scale FACTOR      multiply every value as read\n"
    "  --values absolute|percent|fraction\n"
    "                      what the values of models whose units do not say are\n"
    "                      (text models are absolute unless this says otherwise)\n"
    "  --help              show this text\n"
    "  --version           show the version\n"
    "\n"
    "Exit status: 0 on success; 1 when a model cannot be read or compared (one\n"
    "line on standard error; no file is written); 2 for a bad command line.\n";

}  // namespace

// Runs one request from start to end: parse, answer --help or --version, prepare the process, run
// the subcommand, flush. The exit status comes from the step that ended the run.
int main(int argc, char** argv) {
  csect::compare::Request request;
  std::string error;
  // A bad command line ends here, before any model is opened or any output written; the parser has
  // already put a one-line reason in error.
  if (!csect::compare::parse_command_line(argc, argv, request, error)) {
    return csect::usage_error("csect-compare", error);
  }
  // These two are tested before anything else in the request is used. The parser stops as soon as
  // it meets --help, so the models may be absent, the cross-checks not done, and the command still
  // none.
  if (request.help) return csect::print_text(kUsage);
  if (request.version) return csect::print_text("csect-compare " CSECT_VERSION "\n");
  if (!csect::prepare_process("csect-compare")) return csect::kExitFailure;
  try {
    // The else branch needs no test of its own: when neither help nor version is set, the parser
    // returns true only after setting the command to vote or correlate.
    if (request.command == csect::compare::Request::Command::vote) {
      csect::compare::run_vote(request);
    } else {
      csect::compare::run_correlate(request);
    }
  } catch (const csect::Failure& f) {
    // Handlers are tried in order, so this one stays ahead of the std::exception handler below,
    // which would word the user's problem as an internal error.
    std::fprintf(stderr, "csect-compare: %s\n", f.what());
    return csect::kExitFailure;
  } catch (const std::exception& e) {
    // Whatever else derives from std::exception, such as std::bad_alloc, gets the same exit status
    // but wording that sets it apart from a problem with the input.
    std::fprintf(stderr, "csect-compare: internal error: %s\n", e.what());
    return csect::kExitFailure;
  }
  // Standard output may be buffered, so a write error, on a full disk for example, can first show
  // when the buffer is flushed. Without this check a truncated table could end with status 0.
  return std::fflush(stdout) == 0 ? 0 : csect::kExitFailure;
}
