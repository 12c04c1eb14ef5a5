#pragma once
// What csect and csect-plot share for handing a netCDF run to their
// dynamically linked companions (csect-netcdf, csect-plot-netcdf): whether a
// file is netCDF, asked without consuming or blocking on anything, and where
// the companion is.

#include <string>

namespace csect {

// Whether `path` names a regular file that starts as a netCDF file does
// (classic, 64-bit offset, CDF-5, or netCDF-4's HDF5 signature). Anything
// else (no such file, a directory, a FIFO, a device) is false and is never
// opened: opening a FIFO, even without blocking, lets its writer in, whose
// bytes would then be lost to the reader that follows.
bool regular_netcdf_file(const std::string& path);

// The same for the classic formats alone (classic, 64-bit offset, CDF-5).
bool regular_classic_netcdf_file(const std::string& path);

// The companion `name`: beside the running executable (a build tree), else
// in `from_bin` relative to the executable's directory (an installed tree's
// libexec); empty when neither is executable, and then `unusable` (when
// given) names a candidate that is there but cannot be run, so that a
// message need not call it missing. The place comes from the running
// executable itself (/proc/self/exe), never from the input or the
// environment.
std::string find_companion(const std::string& name, const std::string& from_bin, std::string* unusable = nullptr);

}  // namespace csect
