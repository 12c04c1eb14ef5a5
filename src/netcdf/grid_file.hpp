#pragma once
// A gridded model in a netCDF file (classic, 64-bit offset, CDF-5 or
// netCDF-4), as csect and csect-import read it: one data variable over depth
// (or radius), latitude and longitude, in any order of dimensions, and the
// values of one depth level read a window of rows at a time, never the
// whole model.
//
// The file's conventions are resolved here, once, for both programs:
// - depth or radius units: km, m and their spellings ("kilometers",
//   "km_downward", trailing blanks ignored); a radius becomes depth below the
//   6371 km surface;
// - latitude units "degrees_south" and longitude units "degrees_west" are
//   negated, so that the axes below are always degrees north and east;
// - scale_factor, add_offset, _FillValue and missing_value, numbers or text
//   holding a number (refused, naming the attribute, when the text holds
//   none; a NaN scale_factor refused as NaN);
// - without _FillValue, netCDF's default fill for the type is missing data.
//
// The bytes come from a Storage (storage.hpp): this layer holds the rules,
// not the format. An axis of more than 2^20 values and chunks of more than
// 64 MiB are refused, so that memory follows the windows read. Every failure
// is a Failure with one line naming the file.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "netcdf/storage.hpp"

namespace csect::netcdf {

struct Axis {
  std::string name;            ///< the coordinate variable, for messages
  std::vector<double> values;  ///< file order; degrees north / east, or km below the surface
};

class GridFile {
public:
  // Opens `path` and picks the data variable `variable` (empty: the file's
  // only one). A Failure names the file and what is wrong.
  // (Inline: open_storage comes from the library the program links.)
  GridFile(const std::string& path, const std::string& variable) : GridFile(open_storage(path), variable) {}
  // The same over a file already opened.
  GridFile(std::unique_ptr<Storage> storage, const std::string& variable);
  ~GridFile();
  GridFile(const GridFile&) = delete;
  GridFile& operator=(const GridFile&) = delete;

  const std::string& path() const;
  const std::string& variable() const;   ///< the data variable's name
  const std::string& units() const;      ///< its units attribute, empty when none
  const std::string& long_name() const;  ///< its long_name attribute, empty when none
  const Axis& lon() const;
  const Axis& lat() const;
  const Axis& depth() const;

  // "model.nc, variable \"vs\"": how messages name the data.
  std::string where() const;

  // Depth level k (file index) over latitude indices [lat0, lat0 + nlat) and
  // longitude indices [lon0, lon0 + nlon), unpacked, into
  // out[i * nlon + j] (latitude-major whatever the file's order), NaN where
  // the file has no data. Reads only that window.
  void read(std::size_t k, std::size_t lat0, std::size_t nlat, std::size_t lon0, std::size_t nlon,
            float* out);

  // The windows (latitude and longitude indices, as read() takes them) of
  // each of `levels` that the caller will read next, level by level in that
  // order: netCDF-4 chunks are then decoded once for all of them, on several
  // threads. Only a hint: any read stays allowed.
  struct Window {
    std::size_t lat0, nlat, lon0, nlon;
  };
  void plan_reads(const std::vector<std::size_t>& levels, const std::vector<Window>& windows);

  // The latitude rows one chunk of the data spans (1 when the data is not
  // chunked): a level read in bands that start at multiples of it, each a
  // multiple of it long, decodes every chunk once.
  std::size_t rows_per_chunk() const;
  // Whether depth levels k1 and k2 lie in the same chunks (a chunk deeper
  // than one level): reading both, plan them together.
  bool levels_share_chunks(std::size_t k1, std::size_t k2) const;

  // The same variable of the same open file through a reader of its own,
  // for reading levels on another thread while this one reads; none where
  // the file's storage cannot read from two threads at once.
  std::unique_ptr<GridFile> another_reader() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether a file's first bytes are those of a netCDF file (CDF\1, CDF\2,
// CDF\5 or HDF5's signature).
bool is_netcdf_signature(std::string_view first_bytes);

// One line per data variable: its name, dimensions, units and long name.
std::string list_variables(const Storage& storage);
inline std::string list_variables(const std::string& path) { return list_variables(*open_storage(path)); }

// The names of the file's data variables (those list_variables describes),
// in the file's order.
std::vector<std::string> data_variable_names(const Storage& storage);

}  // namespace csect::netcdf
