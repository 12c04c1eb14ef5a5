#pragma once
// The windows in which a level of a gridded model is read: given the nodes
// (file row and column) that some samples need, a few rectangles of rows and
// columns that cover them all, each one library read. Shared by everything
// that samples a level at many points (a section, a batch of sections).
//
// Within a row, nodes up to kGapColumns apart are read as one run; a run is
// joined to the window that ends just above it (a run of the previous row
// that it overlaps or touches) while the window stays within about twice
// the nodes it holds: a walk across the grid becomes a few bands of rows.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace csect {

struct ReadWindow {
  std::size_t row0, nrow, col0, ncol;  ///< file indices
};

// A node of the grid by its file indices.
using GridCell = std::pair<std::uint32_t, std::uint32_t>;  // row, column

// The windows covering `cells` (in any order, repeats allowed): each cell
// lies in at least one window, and every window lies within the rows and
// columns the cells span.
std::vector<ReadWindow> plan_read_windows(std::vector<GridCell> cells);

}  // namespace csect
