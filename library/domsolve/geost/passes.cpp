// geost: the passes over all objects at once. The pass driver recomputes
// the windows (row 0 the hull of the objects marked for filtering, row 1
// the hull of the active objects), counts volumes (the objects that can
// reach window 1 must fit into it), drops the passes that do not apply on
// its first run and runs there the ones made once (the bound tables and
// the gap passes), and runs the packing test of the fixed-shape boxes.
#include <algorithm>

#include "geost/geost.h"

namespace {

int64_t at(const int64_t* a, int32_t e, int32_t k, int32_t d) { return a[static_cast<int64_t>(e) * k + d]; }

// The boxes of the fixed-shape objects that can reach window 1, each with
// its placement range clipped to the window: false when they cannot all be
// placed there apart.
bool fixed_box_test(geost_block* b, bool first) {
  const int32_t k = b->k;
  int64_t count = 0;
  for (int32_t o = 0; o < b->n; o++)
    if (dvar_is_fixed(geost_vars(b, o))) {
      const int32_t sh = geost_shape_of(b, fd_small_value(geost_vars(b, o)[0].min));
      if (sh >= 0) count += b->shape_first[sh + 1] - b->shape_first[sh];
    }
  if (count == 0) return true;
  auto* size = static_cast<int64_t*>(fd_scratch_reserve(b->env, 3 * 8 * count * k, &b->scratch[0]));
  int64_t* lo = size + count * k;
  int64_t* hi = lo + count * k;
  int64_t n = 0;
  for (int32_t p = 0; p < b->n; p++) {
    const int32_t o = b->order[p];
    const dvar* vars = geost_vars(b, o);
    if (!dvar_is_fixed(&vars[0]) || !geost_reaches(b, 1, vars)) continue;
    const int32_t sh = geost_shape_of(b, fd_small_value(vars[0].min));
    if (sh < 0) continue;
    for (int32_t e = b->shape_first[sh]; e < b->shape_first[sh + 1]; e++) {
      bool in = true;
      for (int32_t d = 0; d < k && in; d++) {
        const int64_t off = at(b->box_off, e, k, d), sz = at(b->box_size, e, k, d);
        const int64_t l = std::max(geost_lo(&vars[1 + d]) + off, geost_rmin(b, 1)[d]);
        const int64_t h = std::min(geost_hi(&vars[1 + d]) + off + sz - 1, geost_rmax(b, 1)[d]);
        in = l <= h;
        lo[d * count + n] = l;
        hi[d * count + n] = h;
        size[d * count + n] = std::min(h - l + 1, sz);
      }
      if (in) n++;
    }
  }
  const int r = geost_packing_infeasible(b->env, k, n, first ? 1 : 0, size, lo, hi, count);
  fd_scratch_release(b->env, size, &b->scratch[0]);
  return r == 0;
}

}  // namespace

void geost_window_update(geost_block* b, int32_t w, int32_t o) {
  const int32_t k = b->k;
  const dvar* vars = geost_vars(b, o);
  int64_t *wmin = geost_rmin(b, w), *wmax = geost_rmax(b, w);
  geost_each_shape(b, &vars[0], [&](int32_t sh) {
    for (int32_t e = b->shape_first[sh]; e < b->shape_first[sh + 1]; e++)
      for (int32_t d = 0; d < k; d++) {
        const int64_t off = at(b->box_off, e, k, d);
        const int64_t lo = std::max(geost_lo(&b->lower[d]), geost_lo(&vars[1 + d]) + off);
        const int64_t hi = std::min(geost_hi(&b->upper[d]), geost_hi(&vars[1 + d]) + off + at(b->box_size, e, k, d)) - 1;
        wmin[d] = std::min(wmin[d], lo);
        wmax[d] = std::max(wmax[d], hi);
      }
  });
}

bool geost_pass_driver(geost_block* b, bool revisit) {
  const int32_t k = b->k;
  geost_rows_reset(b);
  for (int32_t w = 0; w < 2; w++)
    for (int32_t d = 0; d < k; d++) {
      geost_rmin(b, w)[d] = GEOST_NONE;
      geost_rmax(b, w)[d] = INT64_MIN + 1;
    }
  for (int32_t p = 0; p < b->active; p++) {
    const int32_t o = b->order[p];
    geost_window_update(b, 1, o);
    if (revisit && (b->status[o] & GEOST_MARKED)) geost_window_update(b, 0, o);
  }
  if (b->active == 0) return true;
  // Volumes: the least volume of every object that can reach window 1
  // (the part inside it for the fixed ones behind the active part).
  int64_t total = 0, fixed = 0, outside = 0;
  for (int32_t p = 0; p < b->n && !b->overflow; p++) {
    const int32_t o = b->order[p];
    const dvar* vars = geost_vars(b, o);
    if (!geost_reaches(b, 1, vars)) continue;
    const int64_t v = geost_min_over_shapes(b, p < b->active ? -1 : 1, vars);
    if (p >= b->active) outside = std::min(GEOST_VOLUME_LIMIT, outside + v);
    total = std::min(GEOST_VOLUME_LIMIT, total + v);
    if (dvar_is_fixed(&vars[0])) fixed = std::min(GEOST_VOLUME_LIMIT, fixed + v);
    if (total >= GEOST_VOLUME_LIMIT) b->overflow = 1;
  }
  int64_t volume = 1;
  for (int32_t d = 0; d < k; d++) {
    const int64_t e = geost_rmax(b, 1)[d] - geost_rmin(b, 1)[d] + 1;
    if (e <= 0) return false;
    if (volume < GEOST_VOLUME_LIMIT / e) volume *= e;
    else b->overflow = 1;
  }
  if (b->overflow) {
    b->flags &= ~GEOST_PASS_BITS;
  } else {
    b->active_free = volume - outside;
    b->slack = volume - fixed;
    b->free_volume = volume - total;
    // Objects of one id may overlap: then volumes prove nothing.
    if (!(b->flags & GEOST_OVERLAP) && b->distinct_ids && b->free_volume < 0) return false;
  }
  if (b->runs++ == 0) {
    if (b->flags & GEOST_OVERLAP) b->flags &= ~GEOST_PASS_BITS;
    if (k != 2) b->flags &= ~(GEOST_DISJUNCTIVE | GEOST_TABLES | GEOST_TABLE_ROWS);
    // The tables count every empty cell as slack: only so when the
    // objects of unknown shape have no volume to place.
    if (b->slack != b->free_volume) b->flags &= ~(GEOST_TABLES | GEOST_TABLE_ROWS);
    if ((b->flags & GEOST_TABLES) && !geost_profile_tables(b, b->slack)) return false;
    if ((b->flags & GEOST_GAPS) && geost_gap_pass(b) < 0) return false;
    if ((b->flags & GEOST_CONGRUENT) && !geost_congruent_rectangles(b)) return false;
  }
  if ((b->flags & GEOST_FIXED_BOXES) && !fixed_box_test(b, b->runs == 1)) return false;
  return true;
}
