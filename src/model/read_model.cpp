#include "model/read_model.hpp"

#include <algorithm>
#include <array>

#include "recio/failure.hpp"
#include "recio/free_reader.hpp"
#include "recio/line_reader.hpp"
#include "recio/grid_line.hpp"
#include "recio/input_file.hpp"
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

// Reads block `k` (layer k) into vs(k, 1..72, 1..37): rows from 90 N to 90 S,
// within a row the columns from 0 E to 355 E, 12 to a line. This loop is the
// program's whole cost, a few tens of instructions per value.
void read_block(LineReader& lines, GridLineKernel parse_line, int k, Grid& vs) {
  constexpr std::size_t kLineColumns = kGridLineColumns;  // 96
  std::array<char, kLineColumns> padded;
  std::string_view line;
  for (int n = 0; n < kLinesPerBlock; ++n) {
    const int iy = n / kLinesPerRow + 1;
    const int ix0 = (n % kLinesPerRow) * kFieldsPerLine + 1;
    real* out = &vs[vs_index(k, ix0, iy)];  // the columns of one layer lie kMaxDepths reals apart

    // The common line, exactly 96 columns and its line end, is read in place:
    // the kernel accepts no line end among the 96, so one look at the byte
    // after them finds the line's end without a search. A CRLF line end is
    // the same look one byte on (files written on Windows).
    const std::string_view ahead = lines.peek(kLineColumns + 2);
    std::size_t with_end = 0;  // the line's bytes and its line end, if it has 96 columns
    if (ahead.size() > kLineColumns && ahead[kLineColumns] == '\n') {
      with_end = kLineColumns + 1;
    } else if (ahead.size() > kLineColumns + 1 && ahead[kLineColumns] == '\r' &&
               ahead[kLineColumns + 1] == '\n') {
      with_end = kLineColumns + 2;
    }
    if (with_end != 0 && parse_line(ahead.data(), out, kMaxDepths)) {
      lines.take_line(with_end);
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
    // A 96-column line that the kernel refused above is not offered again.
    if (with_end == 0 && parse_line(text, out, kMaxDepths)) continue;
    for (int f = 0; f < kFieldsPerLine; ++f) {
      const char* field = text + f * kFieldWidth;
      real value;
      const NumberStatus status = parse_grid_field(field, value);
      if (status != NumberStatus::ok) {
        bad_field(lines, f, std::string_view(field, kFieldWidth), status, k);
      }
      out[f * kMaxDepths] = value;  // the next column of the same layer and row
    }
  }
}

}  // namespace

void read_model(const std::string& qinf, Model& model) {
  const InputFile file(qinf, " the model file");
  if (file.is_directory()) fail(qinf, "cannot read the model file: it is a directory");
  LineReader lines(file.fd(), qinf);
  FreeReader in(lines);

  in.begin();
  model.ndep = in.read_int("the layer count");
  in.end();
  if (model.ndep > kMaxDepths) refuse("too many depths (>50)");

  in.begin();
  for (int k = 1; k <= model.ndep; ++k) {
    model.zmid[static_cast<std::size_t>(k - 1)] =
        in.read_real("the depth of layer " + std::to_string(k) + " of " +
                     std::to_string(model.ndep) + " (km)");
  }
  in.end();

  const GridLineKernel parse_line = grid_line_kernel();
  for (int k = 1; k <= model.ndep; ++k) read_block(lines, parse_line, k, model.vs);
}

}  // namespace csect
