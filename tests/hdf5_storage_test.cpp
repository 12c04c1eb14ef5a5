// netCDF-4 files read through HDF5 alone (hdf5_storage.hpp), held to what
// netCDF-C presents of the same files through the library storage: names,
// dimensions and their order, types, chunks, every attribute, and the
// values of windows read planned (the chunk decoder) and unplanned (HDF5's
// own read). Files the reader does not understand are left to netCDF-C.
// Files made by ncgen and csect-make-model at test time.

#if CSECT_HAVE_CHUNK_READER

#include <gtest/gtest.h>
#include <netcdf.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "netcdf/hdf5_storage.hpp"
#include "netcdf/library_storage.hpp"
#include "netcdf/storage.hpp"
#include "run_util.hpp"
#include "test_util.hpp"

namespace {

using csect::netcdf::Hyperslab;
using csect::netcdf::kGlobal;
using csect::netcdf::Storage;
using csect::netcdf::Type;
using csect::testing_util::Result;
using csect::testing_util::write_file;

// Every kind of thing a netCDF-4 file holds that a model might: the types
// (big-endian ones too), coordinate variables defined out of order, a
// dimension without a variable, an unlimited dimension, a variable named
// like a dimension it does not have first, char and string attributes, an
// empty one, a scalar, a variable never written.
const char* const kEverything = R"(netcdf t {
dimensions:
  rec = UNLIMITED ;
  depth = 3 ;
  lat = 4 ;
  lon = 5 ;
  nv = 2 ;
variables:
  double lon(lon) ;
    lon:units = "degrees_east" ;
  float depth(depth) ;
    depth:units = "km" ;
    depth:_Endianness = "big" ;
  short v(depth, lat, lon) ;
    v:scale_factor = 0.01 ;
    v:add_offset = 1.5f ;
    v:_FillValue = -32767s ;
    v:valid_range = -30000s, 30000s ;
    v:empty = "" ;
    v:note = "a note" ;
    string v:names = "first", "second" ;
    v:_ChunkSizes = 2, 3, 5 ;
    v:_DeflateLevel = 1 ;
    v:_Shuffle = "true" ;
  double lat(depth, lat, lon) ;
    lat:long_name = "not the coordinate" ;
    lat:_Storage = "contiguous" ;
  int64 big(lat, lon) ;
    big:_Endianness = "big" ;
    big:_FillValue = -1LL ;
  ubyte b(lat, nv) ;
  ushort us(nv) ;
  uint ui(nv) ;
  uint64 u(nv) ;
  byte sb(lon) ;
  char label(lat, nv) ;
  float r(rec, lat) ;
    r:_ChunkSizes = 1, 4 ;
  int scalar ;
  ubyte never(lat, lon) ;
    never:_ChunkSizes = 2, 5 ;

:title = "everything" ;
:n = 1, 2, 3 ;
:x = 2.5 ;
string :s = "one", "two" ;
:u8 = 200UB ;
:i8 = -3LL ;
data:
  lon = 0, 72, 144, 216, 288 ;
  depth = 10, 410, 660 ;
  v = 1, -2, 3, -4, 5, 6, -7, 8, -9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
      21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40,
      -32767, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 30000 ;
  lat = 0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 10.5, 11.5, 12.5, 13.5, 14.5, 15.5, 16.5, 17.5, 18.5, 19.5,
        -0.5, -1.5, -2.5, -3.5, -4.5, -5.5, -6.5, -7.5, -8.5, -9.5, -10.5, -11.5, -12.5, -13.5, -14.5, -15.5, -16.5, -17.5, -18.5, -19.5,
        1e300, -1e-300, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 ;
  big = 1, -2, 3, -4, 5, 6, -7, 8, -9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 9000000000000000000 ;
  b = 0, 1, 2, 3, 4, 5, 254, 255 ;
  us = 1, 65535 ;
  ui = 1, 4294967295 ;
  u = 1, 18446744073709551615 ;
  sb = -128, -1, 0, 1, 127 ;
  label = "ab", "cd", "ef", "gh" ;
  r = 1, 2, 3, 4, 5, 6, 7, 8 ;
  scalar = 42 ;
}
)";

// Files netCDF-C reads that this reader leaves to it.
struct Refused {
  const char* name;
  const char* cdl;
};

const Refused kRefused[] = {
    {"a group", "netcdf t {\ndimensions:\n  x = 2 ;\nvariables:\n  float v(x) ;\ngroup: g {\n  variables:\n    int w ;\n  }\n}\n"},
    {"a user-defined type",
     "netcdf t {\ntypes:\n  compound c { int a ; float b ; } ;\ndimensions:\n  x = 2 ;\nvariables:\n  c v(x) ;\n}\n"},
    {"a string variable", "netcdf t {\ndimensions:\n  x = 2 ;\nvariables:\n  string v(x) ;\ndata:\n  v = \"a\", \"b\" ;\n}\n"},
};

std::string type_text(Type t) { return csect::netcdf::type_name(t); }

// Every attribute of variable `var` (or the file's) as netCDF-C names them.
std::vector<std::string> attribute_names(int nc, int var) {
  int n = 0;
  EXPECT_EQ(nc_inq_varnatts(nc, var == kGlobal ? NC_GLOBAL : var, &n), NC_NOERR);
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) {
    char name[NC_MAX_NAME + 1] = {};
    EXPECT_EQ(nc_inq_attname(nc, var == kGlobal ? NC_GLOBAL : var, i, name), NC_NOERR);
    names.emplace_back(name);
  }
  return names;
}

std::vector<unsigned char> read(Storage& s, int var, const Hyperslab& h) {
  std::size_t n = csect::netcdf::type_size(s.variables()[static_cast<std::size_t>(var)].type);
  for (const std::size_t c : h.count) n *= c;
  std::vector<unsigned char> out(n);
  s.read_raw(var, h.start.data(), h.count.data(), out.data());
  return out;
}

// Windows of a variable of dimensions `shape`: the whole, each plane of
// the first dimension, and single values and runs along the edges.
std::vector<Hyperslab> windows_of(const std::vector<std::size_t>& shape) {
  std::vector<Hyperslab> out;
  const std::size_t rank = shape.size();
  out.push_back({std::vector<std::size_t>(rank, 0), shape});
  if (rank == 0) return out;
  for (std::size_t i = 0; i < shape[0]; ++i) {
    Hyperslab h{std::vector<std::size_t>(rank, 0), shape};
    h.start[0] = i;
    h.count[0] = 1;
    out.push_back(h);
  }
  Hyperslab last{std::vector<std::size_t>(rank, 0), std::vector<std::size_t>(rank, 1)};
  for (std::size_t d = 0; d < rank; ++d) last.start[d] = shape[d] - 1;
  out.push_back(last);
  Hyperslab run = last;
  run.start[rank - 1] = 0;
  run.count[rank - 1] = shape[rank - 1];
  out.push_back(run);
  if (rank > 1 && shape[rank - 2] > 1) {
    Hyperslab band{std::vector<std::size_t>(rank, 0), std::vector<std::size_t>(rank, 1)};
    band.start[rank - 2] = 1;
    band.count[rank - 2] = shape[rank - 2] - 1;
    band.count[rank - 1] = shape[rank - 1] > 1 ? shape[rank - 1] - 1 : 1;
    band.start[rank - 1] = shape[rank - 1] > 1 ? 1 : 0;
    out.push_back(band);
  }
  return out;
}

// The HDF5 reader's view of `path` against netCDF-C's, all of it.
void expect_as_netcdf_reads(const std::string& path) {
  const std::unique_ptr<Storage> mine = csect::netcdf::open_hdf5(path);
  ASSERT_NE(mine, nullptr);
  const std::unique_ptr<Storage> lib = csect::netcdf::open_with_library(path);
  int nc = -1;
  ASSERT_EQ(nc_open(path.c_str(), NC_NOWRITE, &nc), NC_NOERR);

  ASSERT_EQ(mine->dimensions().size(), lib->dimensions().size());
  for (std::size_t d = 0; d < lib->dimensions().size(); ++d) {
    EXPECT_EQ(mine->dimensions()[d].name, lib->dimensions()[d].name) << "dimension " << d;
    EXPECT_EQ(mine->dimensions()[d].length, lib->dimensions()[d].length) << lib->dimensions()[d].name;
  }
  ASSERT_EQ(mine->variables().size(), lib->variables().size());
  std::vector<int> vars = {kGlobal};
  for (std::size_t v = 0; v < lib->variables().size(); ++v) {
    const auto& a = mine->variables()[v];
    const auto& b = lib->variables()[v];
    EXPECT_EQ(a.name, b.name) << "variable " << v;
    EXPECT_EQ(type_text(a.type), type_text(b.type)) << b.name;
    EXPECT_EQ(a.dims, b.dims) << b.name;
    EXPECT_EQ(a.chunks, b.chunks) << b.name;
    vars.push_back(static_cast<int>(v));
  }

  for (const int var : vars) {
    const std::string where = var == kGlobal ? "the file" : lib->variables()[static_cast<std::size_t>(var)].name;
    for (const std::string& name : attribute_names(nc, var)) {
      SCOPED_TRACE(where + ":" + name);
      const auto a = mine->attribute(var, name);
      const auto b = lib->attribute(var, name);
      ASSERT_TRUE(a.has_value());
      ASSERT_TRUE(b.has_value());
      EXPECT_EQ(type_text(a->type), type_text(b->type));
      EXPECT_EQ(a->length, b->length);
      if (csect::netcdf::is_numeric(b->type)) {
        const std::vector<double> x = mine->attribute_numbers(var, name), y = lib->attribute_numbers(var, name);
        ASSERT_EQ(x.size(), y.size());
        EXPECT_EQ(std::memcmp(x.data(), y.data(), x.size() * sizeof(double)), 0);
      } else {
        EXPECT_EQ(mine->attribute_text(var, name), lib->attribute_text(var, name));
      }
    }
    // What netCDF-4 keeps for itself is no attribute, here as there.
    for (const char* hidden : {"_Netcdf4Dimid", "_Netcdf4Coordinates", "CLASS", "NAME", "DIMENSION_LIST",
                               "REFERENCE_LIST", "_nc3_strict", "no such attribute"}) {
      EXPECT_FALSE(mine->attribute(var, hidden).has_value()) << where << ":" << hidden;
      EXPECT_FALSE(lib->attribute(var, hidden).has_value()) << where << ":" << hidden;
    }
  }
  nc_close(nc);

  // Values, unplanned (HDF5's read), then planned (the chunk decoder where
  // it applies), byte for byte netCDF-C's.
  for (std::size_t v = 0; v < lib->variables().size(); ++v) {
    const auto& x = lib->variables()[v];
    if (x.type == Type::string) continue;
    SCOPED_TRACE(x.name);
    std::vector<std::size_t> shape;
    for (const int d : x.dims) shape.push_back(lib->dimensions()[static_cast<std::size_t>(d)].length);
    const std::vector<Hyperslab> windows = windows_of(shape);
    const int var = static_cast<int>(v);
    for (const bool planned : {false, true}) {
      if (planned) mine->plan_reads(var, windows);
      for (const Hyperslab& h : windows) {
        EXPECT_EQ(read(*mine, var, h), read(*lib, var, h)) << (planned ? "planned" : "unplanned");
      }
    }
  }
}

TEST(Hdf5Storage, PresentsWhatNetcdfPresents) {
  for (const char* kind : {"nc4", "nc7"}) {
    SCOPED_TRACE(kind);
    csect::testing_util::Workdir w;
    std::string cdl = kEverything;
    if (std::string(kind) == "nc7") {
      // netCDF-4 classic: the classic model's types only.
      cdl = "netcdf t {\ndimensions:\n  time = UNLIMITED ;\n  lat = 3 ;\n  lon = 4 ;\nvariables:\n"
            "  double lat(lat) ;\n  short lon(lon) ;\n  float v(time, lat, lon) ;\n    v:_FillValue = -1.f ;\n"
            "    v:_DeflateLevel = 2 ;\n    v:_Shuffle = \"true\" ;\n    v:_ChunkSizes = 1, 2, 4 ;\n"
            "  char c(lon) ;\n:title = \"classic\" ;\n:k = 1b, 2b ;\ndata:\n  lat = -1, 0, 1 ;\n  lon = 1, 2, 3, 4 ;\n"
            "  v = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24 ;\n"
            "  c = \"abcd\" ;\n}\n";
    }
    write_file(w.at("t.cdl"), cdl);
    const Result made = w.exec(CSECT_NCGEN, "", {"-k", kind, "-o", "t.nc", "t.cdl"});
    ASSERT_EQ(made.status, 0) << made.err;
    expect_as_netcdf_reads(w.at("t.nc").string());
  }
}

TEST(Hdf5Storage, ReadsTheMadeModelAsNetcdfDoes) {
  csect::testing_util::Workdir w;
  const Result made = w.exec(CSECT_MAKE_MODEL_BIN, "", {"--layers", "4", "-o", "model.txt", "--netcdf", "model.nc"});
  ASSERT_EQ(made.status, 0) << made.err;
  expect_as_netcdf_reads(w.at("model.nc").string());
}

TEST(Hdf5Storage, LeavesToNetcdfWhatItDoesNotUnderstand) {
  for (const Refused& c : kRefused) {
    SCOPED_TRACE(c.name);
    csect::testing_util::Workdir w;
    write_file(w.at("t.cdl"), c.cdl);
    const Result made = w.exec(CSECT_NCGEN, "", {"-k", "nc4", "-o", "t.nc", "t.cdl"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string path = w.at("t.nc").string();
    EXPECT_NE(csect::netcdf::open_with_library(path), nullptr);  // netCDF-C reads it
    EXPECT_EQ(csect::netcdf::open_hdf5(path), nullptr);
  }
  csect::testing_util::Workdir w;
  {
    // A record variable written short of the unlimited dimension: netCDF-C
    // makes up the fill beyond what the dataset holds.
    const std::string path = w.at("short.nc").string();
    int nc = -1, dim = -1, a = -1, b = -1;
    ASSERT_EQ(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &nc), NC_NOERR);
    ASSERT_EQ(nc_def_dim(nc, "t", NC_UNLIMITED, &dim), NC_NOERR);
    ASSERT_EQ(nc_def_var(nc, "a", NC_FLOAT, 1, &dim, &a), NC_NOERR);
    ASSERT_EQ(nc_def_var(nc, "b", NC_FLOAT, 1, &dim, &b), NC_NOERR);
    const float values[3] = {1, 2, 3};
    const std::size_t start = 0, three = 3, one = 1;
    ASSERT_EQ(nc_put_vara_float(nc, a, &start, &three, values), NC_NOERR);
    ASSERT_EQ(nc_put_vara_float(nc, b, &start, &one, values), NC_NOERR);
    ASSERT_EQ(nc_close(nc), NC_NOERR);
    EXPECT_NE(csect::netcdf::open_with_library(path), nullptr);
    EXPECT_EQ(csect::netcdf::open_hdf5(path), nullptr);
  }
  // Not HDF5 at all, or not there: nothing opened, nothing said.
  write_file(w.at("t.nc"), "\x89HDF\r\n\x1a\n but cut short");
  EXPECT_EQ(csect::netcdf::open_hdf5(w.at("t.nc").string()), nullptr);
  EXPECT_EQ(csect::netcdf::open_hdf5(w.at("absent.nc").string()), nullptr);
}

}  // namespace

#endif  // CSECT_HAVE_CHUNK_READER
