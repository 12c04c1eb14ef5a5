#!/usr/bin/python3
"""A global netCDF-4 model of 0.02 degree (9001 x 18000 nodes, two levels at
100 and 200 km, vs in km/s), deflate level 1 and shuffle, in chunks of
1 x 500 x 500: what csect-plot's map, slice and means are measured on
(docs/performance.md). Usage: fine_netcdf_model.py OUT.nc (needs python3-netcdf4)."""
import sys

import netCDF4
import numpy as np

NLAT, NLON, CHUNK = 9001, 18000, 500

out = netCDF4.Dataset(sys.argv[1], "w", format="NETCDF4")
out.createDimension("depth", 2)
out.createDimension("lat", NLAT)
out.createDimension("lon", NLON)
depth = out.createVariable("depth", "f8", ("depth",))
depth.units = "km"
depth[:] = [100, 200]
lat_var = out.createVariable("lat", "f8", ("lat",))
lat_var.units = "degrees_north"
lats = np.linspace(-90, 90, NLAT)
lat_var[:] = lats
lon_var = out.createVariable("lon", "f8", ("lon",))
lon_var.units = "degrees_east"
lons = np.arange(NLON) * 0.02
lon_var[:] = lons
vs = out.createVariable("vs", "f4", ("depth", "lat", "lon"), zlib=True, complevel=1, chunksizes=(1, CHUNK, CHUNK))
vs.units = "km/s"
# A smooth pattern in steps of 0.0025 km/s, so that it compresses as a model does.
wave = np.cos(np.radians(3 * lons))[None, :]
for k in range(2):
    for j0 in range(0, NLAT, CHUNK):
        rows = np.sin(np.radians(lats[j0:j0 + CHUNK]))[:, None]
        vs[k, j0:j0 + CHUNK, :] = (4.4 + 0.1 * k + 0.05 * np.round(rows * wave * 20) / 20).astype("f4")
out.close()
