// The project's classic-format reader against netCDF-C on the same files:
// classic, 64-bit offset and CDF-5 files made by ncgen when the tests run,
// with every type, fixed and record variables (one record variable of bytes
// or shorts, whose records are not padded), attributes of every type. The
// dimensions, variables, attributes and the bytes of every window read must
// be netCDF-C's, byte for byte; a file cut short or damaged is refused in
// one line; a window reads only the bytes it covers. And the classic writer's
// files are the bytes netCDF-C writes for the same definitions.

#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "netcdf/classic_header.hpp"
#include "netcdf/classic_storage.hpp"
#include "netcdf/classic_writer.hpp"
#include "netcdf/grid_file.hpp"
#include "netcdf/library_storage.hpp"
#include "netcdf/storage.hpp"
#include "recio/failure.hpp"
#include "run_util.hpp"
#include "test_util.hpp"

namespace {

using csect::netcdf::AttributeInfo;
using csect::netcdf::Storage;
using csect::netcdf::Type;
using csect::testing_util::Result;
using csect::testing_util::write_file;

class Workdir : public csect::testing_util::Workdir {
public:
  // Writes the CDL next to the output and has ncgen compile it in the format that kind names.
  // ncgen is given bare names while the caller gets a full path, so the command has to run inside
  // the work directory. A failed run is reported with ncgen's error text and the CDL, yet the path
  // is still returned.
  std::string ncgen(const std::string& cdl, const std::string& name, const std::string& kind) const {
    write_file(at(name + ".cdl"), cdl);
    const Result r = exec(CSECT_NCGEN, "", {"-k", kind, "-o", name, name + ".cdl"});
    EXPECT_EQ(r.status, 0) << r.err << cdl;
    return at(name).string();
  }
};

// A variable of a fixture: its CDL type, its dimensions, and the CDL
// literal of value i ("_" for never written).
struct Var {
  std::string type, name, dims;
  std::function<std::string(std::size_t)> value;
  // The count over the whole variable, records included: 60 for (time, n, m) with 4 records of 3
  // by 5. For a record variable this count is what sets the number of records.
  std::size_t values;
};

// Values spread over the type's range (a multiplicative hash of the
// index), both ends first, and a fill now and then.
unsigned long long spread(std::size_t i, unsigned long long span) {
  // The product wraps modulo 2^64, which unsigned arithmetic allows, and the remainder keeps the
  // result below span. A span of 0 is answered separately because the remainder by zero is
  // undefined.
  return span == 0 ? 0 : (static_cast<unsigned long long>(i) * 0x9E3779B97F4A7C15ULL) % span;
}

std::string signed_value(std::size_t i, long long lo, long long hi, const char* suffix = "") {
  // Indices 5, 12, 19 and so on are left as fill, so a variable of 5 values has none and one of 15
  // has two.
  if (i % 7 == 5) return "_";
  // The difference is taken in unsigned arithmetic because for int64 it does not fit a signed
  // type. For bytes, lo -128 and hi 126 give a span of 254, and later values fall from lo up to hi
  // - 1.
  const unsigned long long span = static_cast<unsigned long long>(hi) - static_cast<unsigned long long>(lo);
  const long long v = i == 0   ? lo
                      : i == 1 ? hi
                               : static_cast<long long>(static_cast<unsigned long long>(lo) + spread(i, span));
  return std::to_string(v) + suffix;
}

std::string unsigned_value(std::size_t i, unsigned long long hi, const char* suffix = "") {
  if (i % 7 == 5) return "_";
  // spread stays below hi, and index 1 gives hi - 1, so the bound itself is never written: with
  // 255 for ubyte the largest value is 254.
  const unsigned long long v = i == 0 ? 0 : i == 1 ? hi - 1 : spread(i, hi);
  return std::to_string(v) + suffix;
}

std::string real_value(std::size_t i, const char* suffix) {
  // Among these are a negative zero, which equals zero in a plain comparison and differs only in
  // its bytes, and 1e-45, which a float can hold only as a subnormal.
  static const char* kReals[] = {"-0.", "1.5e-38", "-3.25e+30", "0.1", "1e-45", "_", "7.", "-2.5"};
  const std::string r = kReals[i % 8];
  // The fill mark takes no suffix, since "_f" would no longer be read as a fill.
  return r == "_" ? r : r + suffix;
}

std::string char_value(std::size_t i) {
  // The underscore here is written in quotes, so it is an ordinary character and not the fill
  // mark.
  static const char kChars[] = "azAZ09 _~";
  return std::string("'") + kChars[i % 9] + "'";
}

// Picks the value generator by the CDL type name. A name not listed leaves value empty, and
// calling it from fixture_cdl would throw, so a new type needs a line here as well as in
// fixtures().
Var numeric(const std::string& type, const std::string& name, const std::string& dims, std::size_t values) {
  Var v{type, name, dims, nullptr, values};
  if (type == "byte") v.value = [](std::size_t i) { return signed_value(i, -128, 126); };
  if (type == "short") v.value = [](std::size_t i) { return signed_value(i, -32768, 32766); };
  if (type == "int") v.value = [](std::size_t i) { return signed_value(i, -2147483647, 2147483646); };
  if (type == "int64") {
    v.value = [](std::size_t i) { return signed_value(i, -9223372036854775807LL, 9223372036854775806LL, "LL"); };
  }
  if (type == "ubyte") v.value = [](std::size_t i) { return unsigned_value(i, 255, "UB"); };
  if (type == "ushort") v.value = [](std::size_t i) { return unsigned_value(i, 65535, "US"); };
  if (type == "uint") v.value = [](std::size_t i) { return unsigned_value(i, 4294967295ULL, "U"); };
  if (type == "uint64") v.value = [](std::size_t i) { return unsigned_value(i, 18446744073709551615ULL, "ULL"); };
  if (type == "float") v.value = [](std::size_t i) { return real_value(i, "f"); };
  if (type == "double") v.value = [](std::size_t i) { return real_value(i, ""); };
  if (type == "char") v.value = char_value;
  return v;
}

struct Fixture {
  const char* name;
  const char* kind;  // ncgen -k
  // The length the time dimension must have once read back. It has to agree with the value counts
  // in vars: 15 values over (time, n), with n = 3, are 5 records. It is 0 where no variable uses
  // time.
  std::size_t records;
  std::vector<Var> vars;
};

// Attributes of every type the format takes on one variable and the file.
std::string attributes_cdl(const std::string& owner, bool cdf5) {
  // An empty owner yields lines such as ":b = 1b, -128b ;", which is how CDL writes an attribute
  // of the file itself.
  std::string a = "  " + owner + ":b = 1b, -128b ;\n  " + owner + ":s = -32768s, 7s ;\n  " + owner +
                  ":i = -2147483647, 0, 5 ;\n  " + owner + ":f = 1.5f, -0.f ;\n  " + owner +
                  ":d = 0.1, 1e300 ;\n  " + owner + ":t = \"text with \\\"quotes\\\"\" ;\n";
  // The unsigned and 64-bit integer types exist only in CDF-5 among the classic formats, so the
  // other kinds must not be given them.
  if (cdf5) {
    a += "  " + owner + ":ub = 255UB ;\n  " + owner + ":us = 65535US ;\n  " + owner + ":ui = 4294967295U ;\n  " +
         owner + ":i64 = -9223372036854775807LL ;\n  " + owner + ":u64 = 18446744073709551615ULL ;\n";
  }
  return a;
}

std::string fixture_cdl(const Fixture& f) {
  const bool cdf5 = std::string(f.kind) == "cdf5";
  // All fixtures share these dimensions, used or not. time stands first because the test looks up
  // the record count as dimension 0.
  std::string cdl = "netcdf f {\ndimensions:\n  time = UNLIMITED ;\n  n = 3 ;\n  m = 5 ;\n  one = 1 ;\nvariables:\n";
  for (const Var& v : f.vars) cdl += "  " + v.type + " " + v.name + v.dims + " ;\n";
  // Only the first variable carries attributes, so a fixture needs at least one variable. The
  // others check that both readers find none.
  cdl += attributes_cdl(f.vars.front().name, cdf5);
  cdl += "\n// global attributes:\n" + attributes_cdl("", cdf5) + "data:\n";
  for (const Var& v : f.vars) {
    cdl += " " + v.name + " =";
    for (std::size_t i = 0; i < v.values; ++i) cdl += (i ? ", " : " ") + v.value(i);
    cdl += " ;\n";
  }
  return cdl + "}\n";
}

// Every name that attributes_cdl can write, plus one it never writes. In the kinds other than
// CDF-5 the last five real names are missing too, so both readers must agree on absence as well as
// on values.
const std::vector<std::string> kAttributes = {"b", "s", "i", "f", "d", "t", "ub", "us", "ui", "i64", "u64", "absent"};

std::vector<Fixture> fixtures() {
  const std::vector<std::string> classic = {"byte", "char", "short", "int", "float", "double"};
  std::vector<std::string> every = classic;
  for (const char* t : {"ubyte", "ushort", "uint", "int64", "uint64"}) every.push_back(t);
  // Every type as a scalar, fixed 1-, 2- and 3-dimensional variables, and a
  // record variable of each type over 4 records.
  const auto all_of = [](const std::vector<std::string>& types, bool records) {
    std::vector<Var> vars;
    for (const std::string& t : types) {
      vars.push_back(numeric(t, "s_" + t, "", 1));
      vars.push_back(numeric(t, "v_" + t, "(m)", 5));
      vars.push_back(numeric(t, "g_" + t, "(n, m, one)", 15));
      if (records) vars.push_back(numeric(t, "r_" + t, "(time, n, m)", 60));
    }
    return vars;
  };
  // The order matters: the test of damaged files takes entry 2 and expects its last variable to be
  // r_double, which follows from double being the last classic type and the record variable the
  // last one pushed for each type.
  return {
      {"classic, fixed variables", "nc3", 0, all_of(classic, false)},
      {"classic, records of every type", "nc3", 4, all_of(classic, true)},
      {"64-bit offset, records of every type", "nc6", 4, all_of(classic, true)},
      {"CDF-5, every type", "cdf5", 4, all_of(every, true)},
      // A single record variable's records are not padded to 4 bytes.
      {"one record variable of bytes", "nc3", 5, {numeric("byte", "r", "(time, n)", 15), numeric("short", "x", "(m)", 5)}},
      {"one record variable of shorts", "nc6", 5, {numeric("short", "r", "(time)", 5)}},
      {"one record variable of chars", "cdf5", 5, {numeric("char", "r", "(time, n)", 15)}},
      {"one record variable of ubytes", "cdf5", 7, {numeric("ubyte", "r", "(time)", 7)}},
      {"records of bytes and shorts, padded", "nc3", 3,
       {numeric("byte", "a", "(time, n)", 9), numeric("short", "b", "(time)", 3), numeric("byte", "c", "(time)", 3)}},
  };
}

// The windows of a variable: for each dimension the whole of it, its first
// index, its last, and its inside; every combination.
std::vector<std::pair<std::vector<std::size_t>, std::vector<std::size_t>>> windows(const std::vector<std::size_t>& shape) {
  std::vector<std::pair<std::vector<std::size_t>, std::vector<std::size_t>>> out;
  // One base-4 digit per dimension, choosing among its four ranges. A scalar has no digits, so the
  // loop emits a single window with empty start and count and then stops.
  std::vector<std::size_t> pick(shape.size(), 0);
  for (;;) {
    std::vector<std::size_t> start, count;
    bool empty = false;
    for (std::size_t d = 0; d < shape.size(); ++d) {
      const std::size_t n = shape[d];
      // A dimension of 5 gives start and count (0, 5), (0, 1), (4, 1) and (1, 3). Lengths must be
      // at least 1, or n - 1 wraps around.
      const std::size_t s[] = {0, 0, n - 1, 1}, c[] = {n, 1, 1, n - 2};
      // The inside of a dimension shorter than 3 holds nothing: n - 2 is 0 for a length of 2 and
      // wraps for 1, so the combination is dropped before it is used. The shape (3, 5, 1)
      // therefore gives 4 * 4 * 3 = 48 windows.
      if (n < 3 && pick[d] == 3) empty = true;
      start.push_back(s[pick[d]]);
      count.push_back(c[pick[d]]);
    }
    if (!empty) out.push_back({start, count});
    // Counts up like an odometer: a digit that reaches 4 goes back to 0 and carries into the next.
    // A carry past the last dimension means that every combination has been seen.
    std::size_t d = 0;
    while (d < shape.size() && ++pick[d] == 4) pick[d++] = 0;
    if (d == shape.size()) break;
  }
  return out;
}

// The ASSERT lines leave only this function, so after a mismatch in presence or length the calling
// test still goes on to its other checks.
void expect_same_attributes(const Storage& mine, const Storage& library, int var) {
  for (const std::string& name : kAttributes) {
    SCOPED_TRACE("attribute " + name);
    const std::optional<AttributeInfo> a = mine.attribute(var, name), b = library.attribute(var, name);
    ASSERT_EQ(a.has_value(), b.has_value());
    if (!a) continue;
    EXPECT_EQ(a->type, b->type);
    EXPECT_EQ(a->length, b->length);
    if (a->type == Type::text) {
      EXPECT_EQ(mine.attribute_text(var, name), library.attribute_text(var, name));
    } else {
      const std::vector<double> x = mine.attribute_numbers(var, name), y = library.attribute_numbers(var, name);
      ASSERT_EQ(x.size(), y.size());
      // Comparing bytes tells -0 from 0, which the f attribute holds, where comparing the doubles
      // would not.
      EXPECT_EQ(0, std::memcmp(x.data(), y.data(), x.size() * sizeof(double)));
    }
  }
}

TEST(ClassicReader, SameAsTheNetcdfLibraryByteForByte) {
  Workdir w;
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.name);
    const std::string path = w.ncgen(fixture_cdl(f), "f.nc", f.kind);
    const std::unique_ptr<Storage> mine = csect::netcdf::open_classic(path);
    const std::unique_ptr<Storage> library = csect::netcdf::open_with_library(path);
    ASSERT_EQ(mine->dimensions().size(), library->dimensions().size());
    for (std::size_t d = 0; d < mine->dimensions().size(); ++d) {
      EXPECT_EQ(mine->dimensions()[d].name, library->dimensions()[d].name);
      EXPECT_EQ(mine->dimensions()[d].length, library->dimensions()[d].length);
    }
    // The number of records is also checked against the fixture, so two readers that agreed on a
    // wrong count would still fail.
    EXPECT_EQ(mine->dimensions()[0].length, f.records);
    expect_same_attributes(*mine, *library, csect::netcdf::kGlobal);
    ASSERT_EQ(mine->variables().size(), f.vars.size());
    ASSERT_EQ(library->variables().size(), f.vars.size());
    for (std::size_t v = 0; v < f.vars.size(); ++v) {
      const csect::netcdf::Variable& x = mine->variables()[v];
      SCOPED_TRACE(x.name);
      EXPECT_EQ(x.name, library->variables()[v].name);
      EXPECT_EQ(x.type, library->variables()[v].type);
      EXPECT_EQ(x.dims, library->variables()[v].dims);
      // Classic files are never chunked, so the reader must report no chunk sizes.
      EXPECT_TRUE(x.chunks.empty());
      expect_same_attributes(*mine, *library, static_cast<int>(v));
      std::vector<std::size_t> shape;
      for (const int d : x.dims) shape.push_back(mine->dimensions()[static_cast<std::size_t>(d)].length);
      for (const auto& [start, count] : windows(shape)) {
        std::size_t n = csect::netcdf::type_size(x.type);
        for (const std::size_t c : count) n *= c;
        // Both buffers are one byte longer than the window and filled with the same pattern. A
        // reader that writes past the end, or leaves part of the window unwritten, makes them
        // differ.
        std::vector<unsigned char> a(n + 1, 0xAB), b(n + 1, 0xAB);
        mine->read_raw(static_cast<int>(v), start.data(), count.data(), a.data());
        library->read_raw(static_cast<int>(v), start.data(), count.data(), b.data());
        EXPECT_EQ(a, b) << "window from " << (start.empty() ? 0 : start[0]) << " of " << n << " bytes";
        if (csect::netcdf::is_numeric(x.type)) {
          // n counts bytes, so n + 1 doubles are always more than the window's values: 15 shorts
          // make n = 30 and use 15 of 31 places. The rest start at zero and are compared too,
          // which shows a write past the end.
          std::vector<double> p(n + 1), q(n + 1);
          mine->read_doubles(static_cast<int>(v), start.data(), count.data(), p.data());
          library->read_doubles(static_cast<int>(v), start.data(), count.data(), q.data());
          EXPECT_EQ(0, std::memcmp(p.data(), q.data(), p.size() * sizeof(double)));
        }
      }
    }
  }
}

// Bytes of a file in memory, counting what the reader asks for.
struct CountedFile {
  std::string bytes;
  std::size_t calls = 0, read = 0;
  csect::netcdf::ReadAt read_at() {
    // The callback holds a pointer to this object, so the object must outlive any storage opened
    // on it and stay where it is. Later changes to bytes are seen by the next read, which the test
    // of a shrinking file relies on.
    return [this](std::uint64_t offset, char* out, std::size_t n) -> std::size_t {
      ++calls;
      // A read at or past the end gives 0 bytes, and one that crosses it gives only what is left.
      // The call is counted either way, while read counts just the bytes handed out.
      if (offset >= bytes.size()) return 0;
      const std::size_t got = std::min<std::size_t>(n, bytes.size() - static_cast<std::size_t>(offset));
      std::memcpy(out, bytes.data() + offset, got);
      read += got;
      return got;
    };
  }
};

// Three levels of 90 x 180 floats, 64,800 bytes each.
const char* const kLevels90x180 =
    "netcdf f {\ndimensions:\n  depth = 3 ;\n  lat = 90 ;\n  lon = 180 ;\nvariables:\n"
    "  float vs(depth, lat, lon) ;\n}\n";

TEST(ClassicReader, AWindowReadsOnlyWhatItCovers) {
  Workdir w;
  CountedFile file{csect::testing_util::read_file(w.ncgen(kLevels90x180, "big.nc", "nc6"))};
  const std::unique_ptr<Storage> s = csect::netcdf::open_classic("big.nc", file.read_at(), file.bytes.size());
  struct Case {
    const char* name;
    std::size_t start[3], count[3];
    std::size_t calls, bytes;
  };
  // The last two numbers are the expected calls and bytes. From row 10, longitude 20, to row 12,
  // longitude 49, is two full rows and 30 values, or 1,560 bytes, while the two nodes lie a whole
  // level apart and take a read each. No window overlaps an earlier one, since the storage is
  // shared and could answer from bytes it already has.
  const Case kCases[] = {
      {"a part of one row", {1, 10, 20}, {1, 1, 30}, 1, 30 * 4},
      {"whole rows, one run", {2, 5, 0}, {1, 4, 180}, 1, 4 * 180 * 4},
      // Rows 10 to 12, longitudes 20 to 49: one read through the 150
      // longitudes between them.
      {"parts of nearby rows, one read", {0, 10, 20}, {1, 3, 30}, 1, (2 * 180 + 30) * 4},
      {"two levels at one node", {0, 0, 0}, {2, 1, 1}, 2, 2 * 4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Clears what opening the file and the earlier cases have counted.
    file.calls = file.read = 0;
    std::vector<float> out(c.count[0] * c.count[1] * c.count[2]);
    s->read_raw(0, c.start, c.count, out.data());
    EXPECT_EQ(file.calls, c.calls);
    EXPECT_EQ(file.read, c.bytes);
  }
}

// Windows read one after another give what each gives read alone, and
// windows side by side in one band of rows read the band once: a window
// reads only what lies beyond the bytes the one before it read.
TEST(ClassicReader, WindowsInOneBandReadItOnce) {
  Workdir w;
  CountedFile file{csect::testing_util::read_file(w.ncgen(kLevels90x180, "band.nc", "nc6"))};
  // Every byte of the values its own: a window read from the wrong place
  // shows.
  const std::size_t values_at = file.bytes.size() - 3 * 90 * 180 * 4;
  // The values are the last bytes of the file, so the header before them stays intact. The i / 251
  // term shifts the pattern as it goes, so that it does not simply repeat every 256 bytes.
  for (std::size_t i = values_at; i < file.bytes.size(); ++i) file.bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  const std::unique_ptr<Storage> s = csect::netcdf::open_classic("band.nc", file.read_at(), file.bytes.size());
  struct Case {
    const char* name;
    std::size_t start[3], count[3];
    std::size_t bytes;  // read from the file
  };
  const std::size_t row = 180 * 4;
  // The cases run in this order on one storage, and each count depends on the window before. The
  // first ends at row 12, longitude 49; the second ends at longitude 129 of that row, so 80 values
  // are new. The fourth then needs the 50 values left in row 12 and 170 of row 13, or 880 bytes.
  const Case kCases[] = {
      {"a band's first window", {0, 10, 20}, {1, 3, 30}, 2 * row + 30 * 4},
      {"the next one along: only beyond it", {0, 10, 100}, {1, 3, 30}, 80 * 4},
      {"within what was read: nothing", {0, 11, 0}, {1, 1, 10}, 0},
      {"a band further on, overlapping", {0, 11, 150}, {1, 3, 20}, (50 + 170) * 4},
      {"back to an earlier band: read again", {0, 0, 0}, {1, 2, 40}, row + 40 * 4},
      {"another level: read afresh", {2, 10, 20}, {1, 3, 30}, 2 * row + 30 * 4},
      {"whole rows after it, one run", {2, 20, 0}, {1, 2, 180}, 2 * row},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    file.read = 0;
    std::vector<float> got(c.count[0] * c.count[1] * c.count[2]), alone(got.size());
    s->read_raw(0, c.start, c.count, got.data());
    // Checked before the fresh storage below reads through the same counter and adds to it.
    EXPECT_EQ(file.read, c.bytes);
    const std::unique_ptr<Storage> fresh = csect::netcdf::open_classic("band.nc", file.read_at(), file.bytes.size());
    fresh->read_raw(0, c.start, c.count, alone.data());
    // The patterned bytes can form NaNs, which are unequal to themselves as floats, so the bytes
    // are compared.
    EXPECT_EQ(0, std::memcmp(got.data(), alone.data(), got.size() * sizeof(float)));
  }
}

// A band of windows marching down a level longer than the bytes kept (2
// MiB): what was read before the window is let go, and every window still
// gives what it gives alone.
TEST(ClassicReader, AMarchOfWindowsLongerThanWhatIsKept) {
  Workdir w;
  const std::string cdl =
      "netcdf f {\ndimensions:\n  lat = 400 ;\n  lon = 1440 ;\nvariables:\n  float vs(lat, lon) ;\n}\n";
  CountedFile file{csect::testing_util::read_file(w.ncgen(cdl, "long.nc", "nc6"))};
  const std::size_t values_at = file.bytes.size() - 400 * 1440 * 4;
  for (std::size_t i = values_at; i < file.bytes.size(); ++i) file.bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  const std::unique_ptr<Storage> s = csect::netcdf::open_classic("long.nc", file.read_at(), file.bytes.size());
  // Drops the header bytes read on opening, so that the total at the end covers values only.
  file.read = 0;
  // Each window takes 3 rows and the next starts 2 rows on, so neighbours share a row that must
  // not be read twice. The last start is 396, which makes row 398 the last one read. The whole
  // level is 400 * 1440 * 4 = 2,304,000 bytes, more than the 2,097,152 kept.
  for (std::size_t r = 0; r + 3 <= 400; r += 2) {
    const std::size_t start[2] = {r, 5}, count[2] = {3, 20};
    std::vector<float> got(60), alone(60);
    s->read_raw(0, start, count, got.data());
    const std::size_t before = file.read;
    const std::unique_ptr<Storage> fresh = csect::netcdf::open_classic("long.nc", file.read_at(), file.bytes.size());
    fresh->read_raw(0, start, count, alone.data());
    // Takes the comparison storage's reads, its header included, back out of the count.
    file.read = before;
    ASSERT_EQ(0, std::memcmp(got.data(), alone.data(), sizeof(float) * got.size())) << "rows from " << r;
  }
  // Each byte once, from the first window's first value to the last one's end.
  EXPECT_EQ(file.read, (398 * 1440 + 25 - 5) * 4);
}

TEST(ClassicReader, CutShortOrDamagedFilesAreRefusedInOneLine) {
  Workdir w;
  const Fixture f = fixtures()[2];
  const std::string whole = csect::testing_util::read_file(w.ncgen(fixture_cdl(f), "f.nc", f.kind));
  // Every length short of the whole file: refused when opened, naming it.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    SCOPED_TRACE(size);
    CountedFile file{whole.substr(0, size)};
    // Stays in place if opening succeeds, and then fails the check that the message begins with
    // the file's name.
    std::string what = "(accepted)";
    try {
      csect::netcdf::open_classic("cut.nc", file.read_at(), size);
    } catch (const csect::Failure& e) {
      what = e.what();
    }
    EXPECT_EQ(what.rfind("cut.nc: ", 0), 0u) << what;
    EXPECT_EQ(what.find('\n'), std::string::npos) << what;
  }
  // A file that shrinks once opened: its reads fail in one line.
  CountedFile file{whole};
  // Opened with the full size while the bytes are still whole, so the header passes and only the
  // later read can find the end missing.
  const std::unique_ptr<Storage> s = csect::netcdf::open_classic("shrunk.nc", file.read_at(), whole.size());
  file.bytes.resize(whole.size() / 2);
  const int last = static_cast<int>(s->variables().size()) - 1;
  // The last variable is r_double over (time, n, m), hence three starts of 0 and counts of 4, 3
  // and 5, which fill the 60 places of out.
  std::vector<std::size_t> start(3, 0), count;
  for (const int d : s->variables().back().dims) count.push_back(s->dimensions()[static_cast<std::size_t>(d)].length);
  std::vector<double> out(4 * 3 * 5);
  std::string what;
  try {
    s->read_doubles(last, start.data(), count.data(), out.data());
  } catch (const csect::Failure& e) {
    what = e.what();
  }
  EXPECT_EQ(what.rfind("shrunk.nc: cannot read the values of \"r_double\": the file ends at byte ", 0), 0u) << what;
  // A window outside the variable is refused, not read.
  count[0] = 5;
  what.clear();
  try {
    s->read_doubles(last, start.data(), count.data(), out.data());
  } catch (const csect::Failure& e) {
    what = e.what();
  }
  // The file is still cut to half here, yet the message is about the window, so the bounds are
  // checked before any byte is read. The message counts dimensions from 1.
  EXPECT_EQ(what, "shrunk.nc: a read outside variable \"r_double\": dimension 1 from 0, 5 of 4");

  // Through the conventions, the message names the level too.
  CountedFile model{csect::testing_util::read_file(w.ncgen(
      "netcdf m {\ndimensions:\n  depth = 2 ;\n  lat = 3 ;\n  lon = 4 ;\nvariables:\n"
      "  double depth(depth) ; depth:units = \"km\" ;\n  double lat(lat) ; double lon(lon) ;\n"
      "  float vs(depth, lat, lon) ;\ndata:\n  depth = 10, 20 ; lat = -10, 0, 10 ; lon = 0, 1, 2, 3 ;\n}\n",
      "m.nc", "nc3"))};
  const std::size_t size = model.bytes.size();
  csect::netcdf::GridFile grid(csect::netcdf::open_classic("m.nc", model.read_at(), size), "");
  std::vector<float> level(12);
  // Succeeds on the whole file, which shows that the failure below comes from the cut alone.
  grid.read(1, 0, 3, 0, 4, level.data());
  // Takes off the last two floats of vs, whose values end the file. The same level is then asked
  // for again, so that read has to go back to the file in order to fail.
  model.bytes.resize(size - 8);
  what.clear();
  try {
    grid.read(1, 0, 3, 0, 4, level.data());
  } catch (const csect::Failure& e) {
    what = e.what();
  }
  // Level index 1 is named as level 2, because the message counts levels from 1.
  EXPECT_EQ(what, "m.nc: cannot read the values of \"vs\": the file ends at byte " + std::to_string(size - 8) +
                      ", before byte " + std::to_string(size) + " (depth level 2)");
}

}  // namespace

namespace {

// A file to write both ways: dimensions, variables of double or float over
// them, attributes of text, float and double.
struct Attr {
  // Otherwise an index into the layout's vars, not an id of either writer.
  int var;  // kGlobal for the file's
  std::string name;
  Type type;  // text, float_ or double_
  std::string text;
  std::vector<double> numbers;
};
struct Layout {
  const char* name;
  std::vector<std::pair<std::string, std::size_t>> dims;
  std::vector<std::pair<std::string, Type>> vars;
  // Runs parallel to vars: entry v lists variable v's dimensions as indices into dims, slowest
  // first. An empty list makes a scalar.
  std::vector<std::vector<int>> var_dims;
  std::vector<Attr> attrs;
};

std::vector<double> ramp(std::size_t n) {
  std::vector<double> v(n);
  // Indices 3, 8, 13 and so on are NaN, so both writers must store the same bits for it. The
  // others rise from -1.25 in steps of 0.1, most of which a float has to round.
  for (std::size_t i = 0; i < n; ++i) v[i] = i % 5 == 3 ? std::nan("") : -1.25 + 0.1 * static_cast<double>(i);
  return v;
}

std::size_t values_of(const Layout& l, std::size_t v) {
  // Starting at 1 gives a scalar its one value; 3 depths by 7 distances give 21.
  std::size_t n = 1;
  for (const int d : l.var_dims[v]) n *= l.dims[static_cast<std::size_t>(d)].second;
  return n;
}

// The ASSERT macros need a function returning void, and they leave only this one: after a failure
// the test goes on and compares whatever the file holds.
void write_with_library(const Layout& l, const std::string& path) {
  int id = -1;
  // No format flag is given, so the library writes its default classic format. NC_CLOBBER lets
  // each layout replace the file of the one before.
  ASSERT_EQ(nc_create(path.c_str(), NC_CLOBBER, &id), NC_NOERR);
  std::vector<int> dims, vars;
  for (const auto& [name, length] : l.dims) {
    // The place is made first so that the library can write the new id straight into it; nothing
    // is pushed between taking its address and the call.
    dims.push_back(-1);
    ASSERT_EQ(nc_def_dim(id, name.c_str(), length, &dims.back()), NC_NOERR);
  }
  for (std::size_t v = 0; v < l.vars.size(); ++v) {
    std::vector<int> ids;
    // Translates the layout's indices into the ids the library handed out.
    for (const int d : l.var_dims[v]) ids.push_back(dims[static_cast<std::size_t>(d)]);
    vars.push_back(-1);
    ASSERT_EQ(nc_def_var(id, l.vars[v].first.c_str(), l.vars[v].second == Type::float_ ? NC_FLOAT : NC_DOUBLE,
                         static_cast<int>(ids.size()), ids.data(), &vars.back()),
              NC_NOERR);
  }
  for (const Attr& a : l.attrs) {
    const int var = a.var == csect::netcdf::kGlobal ? NC_GLOBAL : vars[static_cast<std::size_t>(a.var)];
    if (a.type == Type::text) {
      ASSERT_EQ(nc_put_att_text(id, var, a.name.c_str(), a.text.size(), a.text.data()), NC_NOERR);
    } else {
      // The numbers are passed as doubles and the library converts them to the stored type.
      ASSERT_EQ(nc_put_att_double(id, var, a.name.c_str(), a.type == Type::float_ ? NC_FLOAT : NC_DOUBLE,
                                  a.numbers.size(), a.numbers.data()),
                NC_NOERR);
    }
  }
  // A classic file takes values only after define mode has ended, so all definitions come before
  // this and all data after it.
  ASSERT_EQ(nc_enddef(id), NC_NOERR);
  for (std::size_t v = 0; v < l.vars.size(); ++v) {
    const std::vector<double> data = ramp(values_of(l, v));
    if (!data.empty()) {
      ASSERT_EQ(nc_put_var_double(id, vars[v], data.data()), NC_NOERR);
    }
  }
  ASSERT_EQ(nc_close(id), NC_NOERR);
}

std::string write_with_classic_writer(const Layout& l) {
  csect::netcdf::ClassicWriter w;
  for (const auto& [name, length] : l.dims) w.dimension(name, length);
  std::vector<std::vector<double>> doubles;
  std::vector<std::vector<float>> floats;
  for (std::size_t v = 0; v < l.vars.size(); ++v) {
    w.variable(l.vars[v].first, l.vars[v].second, l.var_dims[v]);
    doubles.push_back(ramp(values_of(l, v)));
    // Each variable gets an entry in both lists, whichever type it has, so that v indexes either
    // one. The conversion to float happens here, where the other path leaves it to the library.
    floats.emplace_back(doubles.back().begin(), doubles.back().end());
  }
  for (const Attr& a : l.attrs) {
    if (a.type == Type::text) {
      w.text(a.var, a.name, a.text);
    } else {
      w.numbers(a.var, a.name, a.type, a.numbers);
    }
  }
  // Pointers are taken only once both lists are complete, and the lists live until the bytes have
  // been written.
  for (std::size_t v = 0; v < l.vars.size(); ++v) {
    if (l.vars[v].second == Type::float_) {
      w.values(static_cast<int>(v), floats[v].data());
    } else {
      w.values(static_cast<int>(v), doubles[v].data());
    }
  }
  std::string bytes;
  // The writer hands its output over in pieces, which are joined in order in memory; the name is
  // only passed along with them.
  w.write("out.nc", [&bytes](std::string_view b) { bytes += b; });
  return bytes;
}

TEST(ClassicWriter, SameBytesAsTheNetcdfLibrary) {
  const double nan = std::nan("");
  // In the first layout vs has dimensions {1, 0}, so depth varies slowest, and its _FillValue is a
  // NaN stored as a float. The second has a scalar between arrays and an empty text, cases where
  // padding is easily miscounted.
  const Layout kLayouts[] = {
      {"a section's shape",
       {{"distance", 7}, {"depth", 3}},
       {{"distance", Type::double_}, {"depth", Type::double_}, {"vs", Type::float_}},
       {{0}, {1}, {1, 0}},
       {{0, "units", Type::text, "degrees", {}},
        {2, "_FillValue", Type::float_, "", {nan}},
        {2, "actual_range", Type::float_, "", {-1.25, 0.75}},
        {2, "csect_scale", Type::double_, "", {0.001}},
        {csect::netcdf::kGlobal, "Conventions", Type::text, "CF-1.8", {}},
        {csect::netcdf::kGlobal, "step_degrees", Type::double_, "", {0.9975}}}},
      // Text of every length modulo 4, names likewise, an odd count of floats.
      {"padding",
       {{"a", 1}, {"bb", 2}, {"ccc", 3}, {"dddd", 5}},
       {{"x", Type::float_}, {"yy", Type::float_}, {"zzz", Type::double_}, {"wwwww", Type::float_}},
       {{3}, {2, 0}, {}, {1, 2}},
       {{0, "t1", Type::text, "a", {}},
        {0, "t2", Type::text, "ab", {}},
        {1, "t3", Type::text, "abc", {}},
        {1, "t4", Type::text, "abcd", {}},
        {3, "f3", Type::float_, "", {1, 2, 3}},
        {3, "empty", Type::text, "", {}}}},
      {"a scalar only", {}, {{"v", Type::double_}}, {{}}, {{csect::netcdf::kGlobal, "g", Type::text, "x", {}}}},
  };
  Workdir w;
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    const std::string path = w.at("library.nc").string();
    write_with_library(l, path);
    EXPECT_EQ(write_with_classic_writer(l), csect::testing_util::read_file(path));
  }
  // A dimension of length 0 is the record dimension in this format: refused
  // rather than written as one.
  csect::netcdf::ClassicWriter empty;
  // dimension returns the index that variable takes. No values are given, because the write is
  // expected to fail on the definitions.
  empty.variable("v", Type::float_, {empty.dimension("n", 0)});
  std::string what;
  try {
    empty.write("out.nc", [](std::string_view) {});
  } catch (const csect::Failure& e) {
    what = e.what();
  }
  EXPECT_EQ(what, "out.nc: cannot write the netCDF section: dimension \"n\" is empty");
}

}  // namespace
