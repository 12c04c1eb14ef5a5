// csect: a vertical cross-section through a layered global model along the
// great circle between two surface points. This file only wires the run to
// the command line and turns failures into messages and exit statuses.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "control/run.hpp"
#include "csect_version.hpp"
#include "recio/failure.hpp"
#include "recio/line_reader.hpp"
#include "recio/process.hpp"

namespace {

using csect::kExitFailure;

constexpr const char* kUsage =
    "usage: csect [OPTIONS] < control-input\n"
    "       csect [OPTIONS] MODEL LAT1 LON1 LAT2 LON2\n"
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
    "                              a multiple of 5 degrees (the default)\n"
    "                    bilinear  the blend of the four nodes of the 5 x 5 degree\n"
    "                              cell around the point\n"
    "  --output-dir DIR  write csect.rtv and AA.xy in DIR\n"
    "  --help            show this text\n"
    "  --version         show the version\n"
    "\n"
    "Exit status: 0 when both files were written; 1 when the run failed\n"
    "(\"too many depths (>50)\" and \"Two same points. Program exits!\" on standard\n"
    "output, any other error as one line on standard error; no file is changed);\n"
    "2 for a bad command line.\n";

int usage_error(const std::string& what) { return csect::usage_error("csect", what); }

}  // namespace

int main(int argc, char** argv) {
  csect::RunOptions options;
  std::vector<std::string> positional;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A negative coordinate ("-30") is an argument, not an option: options
    // are the words that start with "--".
    if (options_done || arg.substr(0, 2) != "--") {
      positional.emplace_back(arg);
      continue;
    }
    const std::size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    auto value = [&]() -> std::optional<std::string> {
      if (eq != std::string_view::npos) return std::string(arg.substr(eq + 1));
      if (i + 1 < argc) return std::string(argv[++i]);
      return std::nullopt;
    };
    if (arg == "--") {
      options_done = true;
    } else if (arg == "--help") {
      return csect::print_text(kUsage);
    } else if (arg == "--version") {
      return csect::print_text("csect " CSECT_VERSION "\n");
    } else if (name == "--interp") {
      const auto method = value();
      if (!method) return usage_error("--interp needs a method (" + std::string(csect::kInterpNames) + ")");
      const auto interp = csect::interp_from_name(*method);
      if (!interp) {
        return usage_error("unknown sampling method '" + csect::escaped(*method) + "' for --interp; expected one of " +
                           csect::kInterpNames);
      }
      options.interp = *interp;
    } else if (name == "--output-dir") {
      const auto dir = value();
      if (!dir || dir->empty()) return usage_error("--output-dir needs a directory");
      options.output_dir = *dir;
    } else {
      return usage_error("unexpected argument '" + csect::escaped(arg) + "'");
    }
  }
  if (!positional.empty() && positional.size() != csect::ArgumentControl::kNames.size()) {
    return usage_error("expected no arguments (the control input on standard input) or five, "
                       "MODEL LAT1 LON1 LAT2 LON2; got " + std::to_string(positional.size()));
  }

  if (!csect::prepare_process("csect")) return kExitFailure;

  try {
    if (positional.empty()) {
      csect::LineReader lines(STDIN_FILENO, "standard input");
      csect::LineControl control(lines, isatty(STDIN_FILENO) == 1);
      csect::run(options, control);
    } else {
      std::array<std::string, 5> records;
      std::copy(positional.begin(), positional.end(), records.begin());
      csect::ArgumentControl control(std::move(records));
      csect::run(options, control);
    }
  } catch (const csect::Failure& failure) {
    if (failure.kind() == csect::Failure::Kind::refusal) {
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
