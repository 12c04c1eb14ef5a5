#pragma once
// The first bytes of a netCDF file: "CDF" and a format byte (classic, 64-bit
// offset, CDF-5), or HDF5's signature (netCDF-4). Header-only: the text
// reader, which knows nothing else of netCDF, uses it to name a netCDF model
// it cannot hand on.

#include <string_view>

namespace csect {

// "CDF" and 1, 2 or 5: the classic formats, which csect reads itself.
inline bool is_classic_netcdf_signature(std::string_view b) {
  return b.size() >= 4 && b.substr(0, 3) == "CDF" && (b[3] == '\x01' || b[3] == '\x02' || b[3] == '\x05');
}

inline bool is_netcdf_signature(std::string_view b) {
  constexpr std::string_view kHdf5("\x89HDF\r\n\x1a\n", 8);
  if (is_classic_netcdf_signature(b)) return true;
  return b.size() >= kHdf5.size() && b.substr(0, kHdf5.size()) == kHdf5;
}

}  // namespace csect
