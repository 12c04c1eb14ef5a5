#pragma once
// A netCDF-4 (or netCDF-4 classic) file read through HDF5's C API alone,
// without netCDF-C, behind the storage interface, as netCDF-C presents it:
//
// - dimensions: the root group's dimension scales (CLASS "DIMENSION_SCALE"),
//   numbered by their _Netcdf4Dimid (else in creation order), each as long
//   as its dataspace, an unlimited one as long as the longest variable along
//   it; a scale whose NAME says it is a netCDF dimension but not a netCDF
//   variable is a dimension only;
// - variables: the other datasets and the coordinate scales, in creation
//   order, "_nc4_non_coord_" taken off a name, each one's dimensions from its
//   _Netcdf4Coordinates or DIMENSION_LIST (a scale: itself);
// - attributes: numbers, char text and variable-length strings, without the
//   ones netCDF-4 keeps for itself (_Netcdf4Dimid, _NCProperties, CLASS, ...);
// - values: the planned windows through hdf5_chunks.hpp where it applies,
//   H5Dread otherwise, in this machine's byte order.
//
// What it does not understand (groups, user-defined or string variables,
// a dataset without its dimensions, a variable shorter than its unlimited
// dimension, a filter HDF5 has not built in, an HDF5 file that netCDF-C
// would present otherwise) it does not
// open: open_hdf5 returns null and the file is left to netCDF-C. No plugin
// is ever loaded (HDF5's plugin loading is switched off before the first
// call).

#include <memory>
#include <string>

#include "netcdf/storage.hpp"

namespace csect::netcdf {

// The storage of netCDF-4 file `path`, or null when this reader leaves the
// file to netCDF-C (including a file HDF5 cannot open). A Failure names the
// file for an error met reading what it understood.
std::unique_ptr<Storage> open_hdf5(const std::string& path);

}  // namespace csect::netcdf
