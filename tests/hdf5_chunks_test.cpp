// netCDF-4 variables read straight from their HDF5 datasets (chunks decoded
// here, on several threads), held byte for byte to what netCDF-C reads from
// the same files: deflate, shuffle, both, one chunk, a chunk per level,
// chunks cut by the edges, big-endian values, contiguous data, chunks never
// written, and filters left to the library. Files made by ncgen at test time.

#if CSECT_HAVE_CHUNK_READER

#include <gtest/gtest.h>
#include <hdf5.h>
#include <netcdf.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "netcdf/hdf5_chunks.hpp"
#include "run_util.hpp"
#include "test_util.hpp"

namespace {

using csect::netcdf::ChunkReader;
using csect::netcdf::Hyperslab;
using csect::testing_util::Result;
using csect::testing_util::write_file;

enum class Expect {
  decoded,     ///< every chunk read and decoded here
  library,     ///< chunks read by HDF5 (never written)
  contiguous,  ///< read from the file at the dataset's offset
  refused,     ///< left to netCDF-C whole
};

struct Case {
  const char* name;
  const char* type;  // CDL type of the variable
  std::vector<const char*> dims;  // of "depth", "lat", "lon", slowest first
  std::vector<std::size_t> chunks;  // empty: not chunked
  std::string attributes;  // CDL lines of the special attributes
  Expect expect;
  const char* variable = "v";
  const char* kind = "nc4";
  bool written = true;
  bool unlimited = false;  // depth the record dimension (chunks indexed otherwise by HDF5)
};

std::size_t length_of(const std::string& dim) { return dim == "depth" ? 5 : dim == "lat" ? 19 : 36; }

// Values of every bit pattern's kind: signs, fractions, exponents.
std::string value_text(const std::string& type, std::size_t n) {
  const double x = std::sin(static_cast<double>(n) * 0.7311) * std::pow(10.0, static_cast<double>(n % 7) - 2);
  char text[40];
  if (type == "byte") {
    std::snprintf(text, sizeof text, "%d", static_cast<int>(n % 251) - 125);
  } else if (type == "short") {
    std::snprintf(text, sizeof text, "%d", static_cast<int>((n * 7919) % 65000) - 32500);
  } else if (type == "int64") {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(n) * 1234567890123LL - 77);
  } else {
    std::snprintf(text, sizeof text, "%.17g", x);
  }
  return text;
}

std::string cdl_of(const Case& c) {
  std::string text = std::string("netcdf t {\ndimensions:\n  depth = ") + (c.unlimited ? "UNLIMITED" : "5") +
                     " ;\n  lat = 19 ;\n  lon = 36 ;\nvariables:\n  ";
  text += std::string(c.type) + " " + c.variable + "(";
  for (std::size_t d = 0; d < c.dims.size(); ++d) text += (d ? ", " : "") + std::string(c.dims[d]);
  text += ") ;\n";
  const std::string v = std::string("    ") + c.variable + ":";
  if (!c.chunks.empty()) {
    text += v + "_ChunkSizes = ";
    for (std::size_t d = 0; d < c.chunks.size(); ++d) text += (d ? ", " : "") + std::to_string(c.chunks[d]);
    text += " ;\n";
  }
  text += c.attributes;
  text += "data:\n";
  if (c.written) {
    std::size_t n = 1;
    for (const char* d : c.dims) n *= length_of(d);
    text += std::string("  ") + c.variable + " =";
    for (std::size_t i = 0; i < n; ++i) text += (i ? ", " : " ") + value_text(c.type, i);
    text += " ;\n";
  }
  return text + "}\n";
}

// netCDF-C's own read of a window, the reference.
std::vector<unsigned char> library_read(int nc, int var, const Hyperslab& h, std::size_t vb) {
  std::size_t n = 1;
  for (const std::size_t c : h.count) n *= c;
  std::vector<unsigned char> out(n * vb);
  EXPECT_EQ(nc_get_vara(nc, var, h.start.data(), h.count.data(), out.data()), NC_NOERR);
  return out;
}

// The chunks (their index in each dimension) that the windows touch.
std::set<std::vector<std::size_t>> chunks_touched(const std::vector<Hyperslab>& windows,
                                                  const std::vector<std::size_t>& chunk) {
  std::set<std::vector<std::size_t>> out;
  for (const Hyperslab& h : windows) {
    std::vector<std::size_t> at(3);
    for (at[0] = h.start[0] / chunk[0]; at[0] <= (h.start[0] + h.count[0] - 1) / chunk[0]; ++at[0]) {
      for (at[1] = h.start[1] / chunk[1]; at[1] <= (h.start[1] + h.count[1] - 1) / chunk[1]; ++at[1]) {
        for (at[2] = h.start[2] / chunk[2]; at[2] <= (h.start[2] + h.count[2] - 1) / chunk[2]; ++at[2]) {
          out.insert(at);
        }
      }
    }
  }
  return out;
}

TEST(ChunkReader, ByteForByteWhatNetcdfReads) {
  const std::vector<const char*> dlat_lon = {"depth", "lat", "lon"};
  const Case cases[] = {
      {"deflate, chunks cut by the edges", "float", dlat_lon, {2, 7, 10}, "    v:_DeflateLevel = 1 ;\n",
       Expect::decoded},
      {"shuffle alone", "float", dlat_lon, {2, 7, 10}, "    v:_Shuffle = \"true\" ;\n", Expect::decoded},
      {"deflate and shuffle, one chunk", "float", dlat_lon, {5, 19, 36},
       "    v:_DeflateLevel = 4 ;\n    v:_Shuffle = \"true\" ;\n", Expect::decoded},
      {"deflate and shuffle, a chunk per level", "float", dlat_lon, {1, 19, 36},
       "    v:_DeflateLevel = 1 ;\n    v:_Shuffle = \"true\" ;\n", Expect::decoded},
      {"uncompressed chunks", "float", dlat_lon, {1, 5, 36}, "", Expect::decoded},
      {"big-endian, deflate and shuffle", "float", dlat_lon, {2, 7, 10},
       "    v:_DeflateLevel = 1 ;\n    v:_Shuffle = \"true\" ;\n    v:_Endianness = \"big\" ;\n", Expect::decoded},
      {"double, longitude first", "double", {"lon", "lat", "depth"}, {10, 7, 2},
       "    v:_DeflateLevel = 2 ;\n    v:_Shuffle = \"true\" ;\n", Expect::decoded},
      {"short, netCDF-4 classic", "short", dlat_lon, {1, 10, 36},
       "    v:_DeflateLevel = 1 ;\n    v:_Shuffle = \"true\" ;\n", Expect::decoded, "v", "nc7"},
      {"byte, shuffled (a no-op)", "byte", dlat_lon, {2, 7, 10},
       "    v:_DeflateLevel = 1 ;\n    v:_Shuffle = \"true\" ;\n", Expect::decoded},
      {"int64, big-endian", "int64", dlat_lon, {3, 19, 12},
       "    v:_DeflateLevel = 1 ;\n    v:_Endianness = \"big\" ;\n", Expect::decoded},
      {"named like a dimension", "float", dlat_lon, {1, 19, 36}, "    lat:_DeflateLevel = 1 ;\n", Expect::decoded,
       "lat"},
      {"depth unlimited", "float", dlat_lon, {2, 19, 12}, "    v:_DeflateLevel = 1 ;\n    v:_Shuffle = \"true\" ;\n",
       Expect::decoded, "v", "nc4", true, true},
      {"never written: the fill", "float", dlat_lon, {2, 7, 10}, "    v:_DeflateLevel = 1 ;\n", Expect::library,
       "v", "nc4", false},
      {"contiguous", "float", dlat_lon, {}, "    v:_Storage = \"contiguous\" ;\n", Expect::contiguous},
      {"contiguous, big-endian, latitude first", "double", {"lat", "depth", "lon"}, {},
       "    v:_Storage = \"contiguous\" ;\n    v:_Endianness = \"big\" ;\n", Expect::contiguous},
      {"fletcher32: the library's", "float", dlat_lon, {2, 7, 10},
       "    v:_DeflateLevel = 1 ;\n    v:_Fletcher32 = \"true\" ;\n", Expect::refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    csect::testing_util::Workdir w;
    write_file(w.at("t.cdl"), cdl_of(c));
    const Result made = w.exec(CSECT_NCGEN, "", {"-k", c.kind, "-o", "t.nc", "t.cdl"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string path = w.at("t.nc").string();
    int nc = -1, var = -1;
    ASSERT_EQ(nc_open(path.c_str(), NC_NOWRITE, &nc), NC_NOERR);
    ASSERT_EQ(nc_inq_varid(nc, c.variable, &var), NC_NOERR);
    nc_type type = 0;
    std::size_t vb = 0;
    ASSERT_EQ(nc_inq_vartype(nc, var, &type), NC_NOERR);
    ASSERT_EQ(nc_inq_type(nc, type, nullptr, &vb), NC_NOERR);
    std::vector<std::size_t> shape;
    for (const char* d : c.dims) shape.push_back(length_of(d));

    // Opened while netCDF-C holds the file, as in a run; the plan in one
    // batch, and split into batches of at most 4 KiB (a window or two).
    for (const std::size_t batch_bytes : {ChunkReader::kBatchBytes, std::size_t{4096}}) {
      SCOPED_TRACE("batches of " + std::to_string(batch_bytes) + " bytes");
      const std::unique_ptr<ChunkReader> reader = ChunkReader::open(path, c.variable, shape, vb, batch_bytes);
      if (c.expect == Expect::refused) {
        EXPECT_EQ(reader, nullptr);
        continue;
      }
      ASSERT_NE(reader, nullptr);

      // Windows of every level but the last: whole levels of the slowest
      // dimension, single values, and windows of every shape from a fixed
      // sequence; the last level is left unplanned.
      std::vector<Hyperslab> windows;
      for (std::size_t a = 0; a + 1 < shape[0]; ++a) windows.push_back({{a, 0, 0}, {1, shape[1], shape[2]}});
      windows.push_back({{0, shape[1] - 1, shape[2] - 1}, {1, 1, 1}});
      windows.push_back({{shape[0] - 2, 0, 0}, {1, 1, 1}});
      std::uint32_t seed = 12345;
      const auto next = [&](std::size_t n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::size_t>(seed >> 8) % n;
      };
      for (int i = 0; i < 40; ++i) {
        Hyperslab h{{0, 0, 0}, {0, 0, 0}};
        for (std::size_t d = 0; d < 3; ++d) {
          const std::size_t n = d == 0 ? shape[0] - 1 : shape[d];
          h.start[d] = next(n);
          h.count[d] = 1 + next(n - h.start[d]);
        }
        windows.push_back(h);
      }
      reader->plan(windows);
      for (const Hyperslab& h : windows) {
        std::vector<unsigned char> got(library_read(nc, var, h, vb).size(), 0xAB);
        ASSERT_TRUE(reader->read(h.start.data(), h.count.data(), got.data()));
        ASSERT_EQ(got, library_read(nc, var, h, vb)) << h.start[0] << "," << h.start[1] << "," << h.start[2] << " + "
                                                     << h.count[0] << "," << h.count[1] << "," << h.count[2];
      }
      const ChunkReader::Counts n = reader->counts();
      // A part of a planned window, and one beyond every planned window.
      const Hyperslab part{{1, 2, 3}, {1, shape[1] - 4, shape[2] - 3}};
      std::vector<unsigned char> got(library_read(nc, var, part, vb).size());
      ASSERT_TRUE(reader->read(part.start.data(), part.count.data(), got.data()));
      EXPECT_EQ(got, library_read(nc, var, part, vb));
      const Hyperslab beyond{{shape[0] - 1, 0, 0}, {1, 3, 4}};
      got.assign(library_read(nc, var, beyond, vb).size(), 0);
      EXPECT_EQ(reader->read(beyond.start.data(), beyond.count.data(), got.data()), c.expect == Expect::contiguous);
      if (c.expect == Expect::contiguous) {
        EXPECT_EQ(got, library_read(nc, var, beyond, vb));
      }

      if (c.expect == Expect::decoded) {
        // Each chunk the windows touch, once, however the batches fall.
        EXPECT_EQ(n.chunks_decoded, chunks_touched(windows, c.chunks).size());
        EXPECT_EQ(n.chunks_by_library, 0u);
        if (c.chunks[0] == 1 && std::thread::hardware_concurrency() > 1) {
          EXPECT_GT(n.threads, 1u);
        }
      } else if (c.expect == Expect::library) {
        EXPECT_EQ(n.chunks_decoded, 0u);
        EXPECT_EQ(n.chunks_by_library, chunks_touched(windows, c.chunks).size());
      }
    }
    nc_close(nc);
  }
}

// A file with a user block before HDF5's data (HDF5 writes one when asked;
// netCDF never does): HDF5 1.10's chunk addresses do not count it, so read
// at them the values would be another's. Such a file is left to the
// library; the same file without one is read here.
TEST(ChunkReader, AFileWithAUserBlockIsLeftToTheLibrary) {
  for (const hsize_t user_block : {hsize_t{0}, hsize_t{4096}}) {
    SCOPED_TRACE("user block of " + std::to_string(user_block) + " bytes");
    csect::testing_util::Workdir w;
    const std::string path = w.at("u.h5").string();
    const hid_t fcpl = H5Pcreate(H5P_FILE_CREATE);
    ASSERT_GE(H5Pset_userblock(fcpl, user_block), 0);
    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, fcpl, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    const hsize_t dims[3] = {2, 3, 4}, chunk[3] = {1, 3, 4};
    const hid_t space = H5Screate_simple(3, dims, nullptr);
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(dcpl, 3, chunk);
    const hid_t dset = H5Dcreate2(file, "v", H5T_IEEE_F32LE, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
    float values[24];
    for (int i = 0; i < 24; ++i) values[i] = static_cast<float>(i) * 1.5f;
    ASSERT_GE(H5Dwrite(dset, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values), 0);
    H5Dclose(dset);
    H5Pclose(dcpl);
    H5Sclose(space);
    H5Fclose(file);
    H5Pclose(fcpl);

    const std::unique_ptr<ChunkReader> reader = ChunkReader::open(path, "v", {2, 3, 4}, 4);
    if (user_block == 0) {
      ASSERT_NE(reader, nullptr);
    }
    if (reader == nullptr) continue;
    const std::vector<Hyperslab> all = {{{0, 0, 0}, {2, 3, 4}}};
    reader->plan(all);
    float got[24] = {};
    ASSERT_TRUE(reader->read(all[0].start.data(), all[0].count.data(), got));
    EXPECT_EQ(std::memcmp(got, values, sizeof got), 0);
  }
}

}  // namespace

#endif  // CSECT_HAVE_CHUNK_READER
