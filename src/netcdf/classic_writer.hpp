#pragma once
// A classic-format netCDF file written by this project's own code, laid out
// as netCDF-C lays one out (nc_create with NC_CLOBBER, then nc_enddef): the
// header, then each variable's values in the order they were defined,
// big-endian, padded to a multiple of 4 bytes. CDF-1, or CDF-2 ("64-bit
// offset") when a variable begins beyond what CDF-1's 32-bit offsets reach.
// Fixed-size variables only (no record dimension), attributes of text,
// float or double: what a section needs.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "netcdf/storage.hpp"

namespace csect::netcdf {

class ClassicWriter {
public:
  // Each returns the new dimension's or variable's index.
  int dimension(const std::string& name, std::size_t length);
  int variable(const std::string& name, Type type, std::vector<int> dims);  // float or double
  // Attributes of variable `var`, or kGlobal for the file's.
  void text(int var, const std::string& name, const std::string& value);
  void numbers(int var, const std::string& name, Type type, std::vector<double> values);  // float or double

  // The values of `var`, as many as its dimensions make, kept by pointer
  // until write(): doubles for a double variable, floats for a float one.
  void values(int var, const double* v);
  void values(int var, const float* v);

  // The whole file, in order, to `sink`, a block at a time. A Failure
  // (naming `path`) when a variable is too large for the format.
  void write(const std::string& path, const std::function<void(std::string_view)>& sink) const;

private:
  struct Attribute {
    std::string name;
    Type type;
    std::string bytes;  // the values, big-endian
    std::size_t length;
  };
  struct Var {
    std::string name;
    Type type;
    std::vector<int> dims;
    std::vector<Attribute> attributes;
    const void* data = nullptr;
  };
  std::vector<Attribute>& attributes_of(int var);

  std::vector<std::pair<std::string, std::size_t>> dims_;
  std::vector<Attribute> globals_;
  std::vector<Var> vars_;
};

}  // namespace csect::netcdf
