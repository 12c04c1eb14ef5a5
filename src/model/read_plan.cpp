#include "model/read_plan.hpp"

#include <algorithm>

namespace csect {

namespace {

// Columns of a row this close together are read as one run rather than two
// reads: a read costs more than a few values.
constexpr std::size_t kGapColumns = 16;
// A window may hold this many values beyond twice the nodes it covers.
constexpr std::size_t kSpareValues = 256;

}  // namespace

std::vector<ReadWindow> plan_read_windows(std::vector<GridCell> cells) {
  // Sorted as one number each, row first: a third of the time of sorting the pairs.
  std::vector<std::uint64_t> keys(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) keys[i] = std::uint64_t{cells[i].first} << 32 | cells[i].second;
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  cells.resize(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    cells[i] = {static_cast<std::uint32_t>(keys[i] >> 32), static_cast<std::uint32_t>(keys[i])};
  }
  std::vector<ReadWindow> windows;
  std::vector<std::size_t> used;  // the values each window's runs hold
  std::vector<std::size_t> open, next_open;  // windows that end at the previous row, at this one
  for (std::size_t i = 0; i < cells.size();) {
    const std::uint32_t row = cells[i].first;
    next_open.clear();
    while (i < cells.size() && cells[i].first == row) {
      const std::size_t c0 = cells[i].second;
      std::size_t c1 = c0;
      for (++i; i < cells.size() && cells[i].first == row && cells[i].second - c1 <= kGapColumns; ++i) {
        c1 = cells[i].second;
      }
      const std::size_t width = c1 - c0 + 1;
      bool joined = false;
      for (const std::size_t w : open) {
        ReadWindow& win = windows[w];
        const std::size_t end = win.col0 + win.ncol - 1;
        // Overlapping or near: a walk's staircase of single nodes joins too.
        if (win.row0 + win.nrow != row || c1 + kGapColumns < win.col0 || c0 > end + kGapColumns) continue;
        const std::size_t u0 = std::min(win.col0, c0);
        const std::size_t u1 = std::max(end, c1);
        if ((win.nrow + 1) * (u1 - u0 + 1) > 2 * (used[w] + width) + kSpareValues) continue;
        win.col0 = u0;
        win.ncol = u1 - u0 + 1;
        ++win.nrow;
        used[w] += width;
        next_open.push_back(w);
        joined = true;
        break;
      }
      if (!joined) {
        windows.push_back({row, 1, c0, width});
        used.push_back(width);
        next_open.push_back(windows.size() - 1);
      }
    }
    open.swap(next_open);
  }
  return windows;
}

}  // namespace csect
