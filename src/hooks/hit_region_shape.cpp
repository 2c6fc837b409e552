// Cells of the hit mask to rectangles: one per run of solid cells in a row,
// and runs that repeat in the rows below folded into one.
#include "hooks/hit_region_shape.hpp"

#include <algorithm>

#include "core/input_state.hpp"

namespace tovik::hooks {

namespace {

// The first offset of a band `size` wide that falls in cell `cell` of `cells`:
// the cell of offset d is floor(d * cells / size), so it starts at ceil(cell * size / cells).
std::int64_t cell_start(std::int64_t cell, std::int64_t size, std::int64_t cells) {
  return (cell * size + cells - 1) / cells;
}

}  // namespace

std::vector<platform::Rect> hit_region_rectangles(const core::PetHitRegion& region, std::int32_t window_width,
                                                  std::int32_t window_height) {
  std::vector<platform::Rect> out;
  auto add = [&](std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
    left = std::max<std::int64_t>(left, 0);
    top = std::max<std::int64_t>(top, 0);
    right = std::min<std::int64_t>(right, window_width);
    bottom = std::min<std::int64_t>(bottom, window_height);
    if (left >= right || top >= bottom) return;
    out.push_back({static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(right),
                   static_cast<std::int32_t>(bottom)});
  };
  if (!region.band) {
    add(0, 0, window_width, window_height);
    return out;
  }
  const std::int64_t bx = region.band->x, by = region.band->y, bw = region.band->width, bh = region.band->height;
  if (bw < 1 || bh < 1) return out;
  if (!region.mask) {
    add(bx, by, bx + bw, by + bh);
    return out;
  }
  constexpr auto kColumns = static_cast<std::int64_t>(core::kHitMaskColumns);
  constexpr auto kRows = static_cast<std::int64_t>(core::kHitMaskRows);
  const core::HitMask& mask = *region.mask;
  // Runs of the row above, as cell ranges, with the top edge where they began.
  struct Run {
    std::int64_t first, last, top_row;
  };
  std::vector<Run> open;
  auto close = [&](const Run& run, std::int64_t end_row) {
    add(bx + cell_start(run.first, bw, kColumns), by + cell_start(run.top_row, bh, kRows),
        bx + cell_start(run.last + 1, bw, kColumns), by + cell_start(end_row, bh, kRows));
  };
  for (std::int64_t row = 0; row <= kRows; ++row) {
    std::vector<Run> runs;
    for (std::int64_t c = 0; row < kRows && c < kColumns;) {
      if (mask[static_cast<std::size_t>(row * kColumns + c)] == 0) {
        ++c;
        continue;
      }
      const std::int64_t first = c;
      while (c < kColumns && mask[static_cast<std::size_t>(row * kColumns + c)] != 0) ++c;
      runs.push_back({first, c - 1, row});
    }
    std::vector<Run> next;
    for (Run run : runs) {
      auto same = std::ranges::find_if(open, [&](const Run& o) { return o.first == run.first && o.last == run.last; });
      if (same != open.end()) {
        run.top_row = same->top_row;
        open.erase(same);
      }
      next.push_back(run);
    }
    for (const Run& ended : open) close(ended, row);
    open = std::move(next);
  }
  return out;
}

std::vector<platform::Rect> current_hit_region_rectangles(core::InputState& state) {
  const core::RectValue pet = state.petRect.load();
  auto region = state.hitRegion.lock();
  if (!region) return {};
  return hit_region_rectangles(**region, pet.width, pet.height);
}

}  // namespace tovik::hooks
