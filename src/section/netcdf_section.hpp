#pragma once
// The section as a CF-1.8 netCDF file (classic format): dimensions distance
// and depth; coordinate variables distance(distance) in degrees along the arc
// and depth(depth) in km, positive down; longitude(distance) and
// latitude(distance); the value NAME(depth, distance) as float with the
// model variable's units and long_name, a NaN _FillValue and the
// actual_range of the values written; global
// attributes Conventions, title, first_endpoint and second_endpoint ("lat
// lon"), model, interpolation, step_degrees and source.

#include <array>
#include <optional>
#include <string>

#include "recio/output_file.hpp"
#include "section/section.hpp"

namespace csect::section {

// The names the file gives its coordinates; a model variable of one of these
// names is written as NAME_value.
inline constexpr const char* kDistanceName = "distance";
inline constexpr const char* kDepthName = "depth";
inline constexpr const char* kLongitudeName = "longitude";
inline constexpr const char* kLatitudeName = "latitude";

// Writes `s` to `path` through a temporary file beside it, synced and renamed
// into place: the file appears whole or an earlier one stays as it was. A
// Failure names the path.
void write_netcdf_section(const Section& s, const std::string& path);

// The same file written to `out`'s temporary, left open for the caller to
// close (and so sync), for a caller that renames several files into place
// only once all of them are written.
void stage_netcdf_section(const Section& s, OutputFile& out);

// The bytes of that file; a Failure names `path`.
std::string netcdf_section_bytes(const Section& s, const std::string& path);

// The name the value variable takes in the file.
std::string value_name(const Section& s);

// The least and the greatest value, missing samples left out (recorded as
// the value's actual_range, which GMT reports and scales by); none when
// every sample is missing.
std::optional<std::array<float, 2>> value_range(const Section& s);

}  // namespace csect::section
