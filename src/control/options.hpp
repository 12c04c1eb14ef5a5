#pragma once
// csect's command line, read alike by csect and by its netCDF companion
// (csect-netcdf), which csect runs with the options it was given.

#include <optional>
#include <string>
#include <vector>

#include "control/run.hpp"

namespace csect {

// The options that only a netCDF model or a netCDF section takes, their
// values checked and kept as given.
struct NetcdfRequest {
  std::optional<std::string> output;    ///< --netcdf FILE: the section as netCDF
  std::optional<std::string> variable;  ///< --var NAME
  std::optional<std::string> depths;    ///< --depths LIST
  std::optional<std::string> depth_step;  ///< --depth-step KM
  std::optional<std::string> step;      ///< --step DEG
  std::optional<std::string> scale;     ///< --scale FACTOR
  std::optional<std::string> fill;      ///< --fill VALUE|nearest|mean
  std::optional<std::string> batch;     ///< --batch FILE: every section the file lists, into NAME.nc
  std::optional<std::string> netcdf_dir;  ///< --netcdf-dir DIR: where --batch writes them

  // Whether any of them is given: then the run writes netCDF or reads it.
  bool any() const { return output || variable || depths || depth_step || step || scale || fill || batch; }
  // The first given option that needs a netCDF model (all but --netcdf,
  // --step, --depth-step, --batch and --netcdf-dir), or nullptr.
  const char* model_option() const;
  // The options as arguments ("--var", "vs"), in a fixed order.
  std::vector<std::string> arguments() const;
};

struct CommandLine {
  RunOptions run;
  NetcdfRequest netcdf;
  std::vector<std::string> positional;
  bool help = false, version = false;
};

// Reads argv[1..argc). False with `error` set (an escaped one-line message)
// on a bad command line; stops early at --help or --version.
bool parse_command_line(int argc, char** argv, CommandLine& cl, std::string& error);

// The number that the value of --step, --depth-step, --scale or --fill holds, once
// parse_command_line has checked it.
double option_number(const std::string& text);

// Appends an option and its value as two words ("--depths", "100,200"), or
// as one ("--netcdf=--x") when the value would read as an option.
void push_option(std::vector<std::string>& args, const char* name, const std::string& value);

}  // namespace csect
