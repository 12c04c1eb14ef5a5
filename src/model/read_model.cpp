#include "model/read_model.hpp"

#include <algorithm>
#include <array>

#include "recio/failure.hpp"
#include "recio/free_reader.hpp"
#include "recio/grid_line.hpp"
#include "recio/input_file.hpp"
#include "recio/line_reader.hpp"
#include "recio/netcdf_signature.hpp"
#include "recio/number.hpp"

namespace csect {

namespace {

// Layout of a grid block: lines of 12 fields of 8 columns (2 implied decimals).
constexpr int kFieldsPerLine = kGridLineFields;
constexpr int kFieldWidth = kGridFieldWidth;
constexpr int kLinesPerRow = kLonColumns / kFieldsPerLine;  // 6
constexpr int kLinesPerBlock = kLinesPerRow * kLatRows;     // 222
static_assert(kLinesPerRow * kFieldsPerLine == kLonColumns);

[[noreturn]] void bad_field(const LineReader& lines, int field, std::string_view text,
                            NumberStatus status, int layer) {
  const int first = field * kFieldWidth + 1;
  std::string where = lines.where() + ", columns " + std::to_string(first) + "-" +
                      std::to_string(first + kFieldWidth - 1);
  fail(where, quoted(text) +
                  (status == NumberStatus::out_of_range ? " is beyond single precision"
                                                        : " is not a number") +
                  "; expected a grid value of layer " + std::to_string(layer) +
                  " (8 columns, 2 implied decimals)");
}

// The kernels that read the grid, chosen once for the whole model.
struct GridKernels {
  GridRunKernel run = grid_run_kernel();
  GridLineKernel line = grid_line_kernel();
};

// Where a block's values go: the value of column ix in row iy (1-based) at
// first[(iy - 1) * kLinesPerRow * line_stride + (ix - 1) * field_stride],
// given that a line's 12 consecutive columns lie field_stride apart and a row
// is 6 lines.
struct BlockTarget {
  real* first;
  std::size_t field_stride;
  std::size_t line_stride;
};

// Layer k of the whole grid: consecutive columns of one layer lie kMaxDepths
// reals apart, so line n of the block starts at vs(k, 1, 1) + n * 600.
BlockTarget grid_layer(Grid& vs, int k) {
  constexpr std::size_t kLineStride = std::size_t{kFieldsPerLine} * kMaxDepths;
  static_assert(vs_index(1, 1, 2) - vs_index(1, 1, 1) == kLinesPerRow * kLineStride);
  return {&vs[vs_index(k, 1, 1)], kMaxDepths, kLineStride};
}

// Reads block `k` (layer k): rows from 90 N to 90 S, within a row the columns
// from 0 E to 355 E, 12 to a line. This loop is the program's largest cost,
// about 17 instructions a value with AVX2.
void read_block(LineReader& lines, const GridKernels& kernels, int k, const BlockTarget& target) {
  constexpr std::size_t kLineColumns = kGridLineColumns;  // 96
  std::array<char, kLineColumns> padded;
  std::string_view line;
  for (int n = 0; n < kLinesPerBlock;) {
    real* const out = target.first + static_cast<std::size_t>(n) * target.line_stride;

    // Common lines, exactly 96 columns and "\n", as many as the buffer holds,
    // are read in place: the kernel finds each line end with one look. Found
    // line by line (memchr, then the kernel) the 11,100 lines of a 50-layer
    // model cost 0.9 million instructions more.
    const std::string_view ahead = lines.peek(kGridLineBytes);
    const std::size_t run = kernels.run(ahead.data(), ahead.size(),
                                        static_cast<std::size_t>(kLinesPerBlock - n), out,
                                        target.field_stride, target.line_stride);
    if (run > 0) {
      lines.take_lines(static_cast<long>(run), run * kGridLineBytes);
      n += static_cast<int>(run);
      continue;
    }

    if (!lines.next(line)) {
      fail(lines.name(), "the file ends after line " + std::to_string(lines.line_number()) +
                             ", in the grid of layer " + std::to_string(k) + " (line " +
                             std::to_string(n + 1) + " of its " +
                             std::to_string(kLinesPerBlock) + " lines is missing)");
    }
    // A line shorter than its layout reads as padded with blanks (and a field
    // of blanks is 0); characters after column 96 are never looked at, nor
    // is the rest of a line too long to keep.
    const char* text = line.data();
    if (line.size() < kLineColumns) {
      // Only a line end ends a line early: a short last line without one is
      // a file cut short (a truncated download or copy), not a line of blanks.
      if (!lines.line_ended()) {
        fail(lines.where(), "the file ends in the middle of this line, after column " +
                                std::to_string(line.size()) + " of " +
                                std::to_string(kLineColumns) + "; it looks cut short");
      }
      padded.fill(' ');
      std::copy(line.begin(), line.end(), padded.begin());
      text = padded.data();
    }
    // Any other line (a CRLF line end, columns after 96, a short line) is
    // offered to the line kernel, and read field by field if refused.
    if (kernels.line(text, out, target.field_stride)) {
      ++n;
      continue;
    }
    for (int f = 0; f < kFieldsPerLine; ++f) {
      const char* field = text + f * kFieldWidth;
      real value;
      const NumberStatus status = parse_grid_field(field, value);
      if (status != NumberStatus::ok) {
        bad_field(lines, f, std::string_view(field, kFieldWidth), status, k);
      }
      out[static_cast<std::size_t>(f) * target.field_stride] = value;  // the next column of the same layer and row
    }
    ++n;
  }
}

// Opens the model file, reads its layer count and depths into `layers`,
// then each block k = 1..ndep by read_layer(lines, kernels, k).
template <typename ReadLayer>
void read_model_file(const std::string& qinf, ModelLayers& layers, ReadLayer read_layer) {
  // Messages name the file as given, its control bytes escaped.
  const std::string name = escaped(qinf);
  const InputFile file(qinf, " the model file");
  if (file.is_directory()) fail(name, "cannot read the model file: it is a directory");
  LineReader lines(file.fd(), name, LineReader::Source::mapped_file);
  FreeReader in(lines);

  in.begin();
  try {
    layers.ndep = in.read_int("the layer count");
  } catch (const Failure&) {
    // A netCDF model is handed on by its path, which a pipe cannot give
    // twice (a regular file never gets here: it is handed on instead).
    if (is_netcdf_signature(in.line()) && !file.is_regular()) {
      fail(name, "this is a netCDF model, and a netCDF model must be a regular file (not a pipe or a FIFO)");
    }
    throw;
  }
  in.end();
  if (layers.ndep > kMaxDepths) refuse("too many depths (>50)");
  // A count of 0 or less would give an empty section and a run that looks
  // successful.
  if (layers.ndep < 1) {
    fail(lines.where(), "the layer count is " + std::to_string(layers.ndep) + "; expected 1 to " +
                            std::to_string(kMaxDepths));
  }

  in.begin();
  for (int k = 1; k <= layers.ndep; ++k) {
    layers.zmid[static_cast<std::size_t>(k - 1)] =
        in.read_real("the depth of layer " + std::to_string(k) + " of " +
                     std::to_string(layers.ndep) + " (km)");
  }
  in.end();

  const GridKernels kernels;
  for (int k = 1; k <= layers.ndep; ++k) read_layer(lines, kernels, k);
}

}  // namespace

void read_model(const std::string& qinf, Model& model) {
  read_model_file(qinf, model, [&](LineReader& lines, const GridKernels& kernels, int k) {
    read_block(lines, kernels, k, grid_layer(model.vs, k));
  });
}

void read_model(const std::string& qinf, ModelAtNodes& model) {
  // One layer at a time, in file order (row by row, column by column), in
  // 10.6 kB that stay in the cache; then the kept nodes take their values.
  std::array<real, kLonColumns * kLatRows> layer;
  read_model_file(qinf, model, [&](LineReader& lines, const GridKernels& kernels, int k) {
    read_block(lines, kernels, k, {layer.data(), 1, kFieldsPerLine});
    model.nodes.take_layer(k, layer.data());
  });
}

}  // namespace csect
