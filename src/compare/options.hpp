#pragma once
// csect-compare's command line: the subcommand, the models and the options,
// their values checked.

#include <optional>
#include <string>
#include <vector>

#include "compare/model_input.hpp"
#include "compare/vote.hpp"

namespace csect::compare {

struct SectionRequest {
  double lat1 = 0, lon1 = 0, lat2 = 0, lon2 = 0;
  std::string text;  ///< "LAT1 LON1 LAT2 LON2" as given
  std::optional<double> step_deg;
};

struct Request {
  enum class Command { none, vote, correlate } command = Command::none;
  std::vector<std::string> models;
  std::vector<std::string> variables;  ///< --var: one for every netCDF model, or one per model
  double scale = 1;
  std::optional<ValueKind> values;
  double grid_deg = 1;
  std::string grid_text = "1";
  std::optional<std::vector<double>> depths;  ///< --depths

  // vote
  std::optional<double> depth_km;  ///< --depth
  Side side = Side::slow;
  std::optional<Threshold> threshold;
  std::string threshold_text;
  std::optional<std::string> netcdf;  ///< --netcdf FILE
  std::optional<SectionRequest> section;

  // correlate
  std::optional<std::string> csv;     ///< --csv FILE
  std::optional<std::string> figure;  ///< -o FILE
  int png_width_px = 0;               ///< --width; 0 the default

  bool help = false, version = false;

  // The read options of model i.
  ReadOptions read_options(std::size_t i) const;
};

// argv[1..argc). False with `error` set (an escaped one-line message) on a
// bad command line; stops at --help or --version.
bool parse_command_line(int argc, char** argv, Request& r, std::string& error);

}  // namespace csect::compare
