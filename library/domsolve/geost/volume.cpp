// geost: the volume of a shape, the number of cells the union of its boxes
// covers (overlaps count once), whole or inside a window row with the
// origin at the object's minima; found by cutting space at every box
// boundary and counting the cells of the grid whose corner some box holds.
#include <algorithm>

#include "geost/geost.h"

namespace {

// a * b, or the limit (with the overflow flag set) when it would reach it.
int64_t times(geost_block* b, int64_t x, int64_t y) {
  if (x == 0 || y == 0) return 0;
  if (x >= GEOST_VOLUME_LIMIT / y) {
    b->overflow = 1;
    return GEOST_VOLUME_LIMIT;
  }
  return x * y;
}

}  // namespace

int64_t geost_shape_volume(geost_block* b, int32_t sh, int32_t w, const dvar* vars) {
  const int32_t k = b->k;
  const int32_t first = b->shape_first[sh], boxes = b->shape_first[sh + 1] - first;
  // Per box and dimension the half-open interval, clipped; per dimension
  // the sorted distinct boundaries.
  const int64_t m = static_cast<int64_t>(boxes) * k;
  auto* lo = static_cast<int64_t*>(fd_temp_alloc(b->env, 8 * (2 * m + 2 * m + 2 * k)));
  int64_t* hi = lo + m;
  int64_t* cut = hi + m;      // 2 * boxes per dimension
  int64_t* ncut = cut + 2 * m;  // per dimension
  int64_t* pos = ncut + k;
  bool* in = static_cast<bool*>(fd_temp_alloc(b->env, boxes));
  for (int32_t i = 0; i < boxes; i++) {
    in[i] = true;
    for (int32_t d = 0; d < k; d++) {
      const int64_t e = static_cast<int64_t>(first + i) * k + d;
      int64_t a = b->box_off[e], z = a + b->box_size[e];
      if (w >= 0) {
        const int64_t base = geost_lo(&vars[1 + d]);
        a = std::max(a + base, geost_rmin(b, w)[d]);
        z = std::min(z + base, geost_rmax(b, w)[d] + 1);
      }
      if (a >= z) in[i] = false;
      lo[static_cast<int64_t>(i) * k + d] = a;
      hi[static_cast<int64_t>(i) * k + d] = z;
    }
  }
  for (int32_t d = 0; d < k; d++) {
    int64_t* c = cut + static_cast<int64_t>(d) * 2 * boxes;
    int64_t n = 0;
    for (int32_t i = 0; i < boxes; i++)
      if (in[i]) {
        c[n++] = lo[static_cast<int64_t>(i) * k + d];
        c[n++] = hi[static_cast<int64_t>(i) * k + d];
      }
    std::sort(c, c + n);
    ncut[d] = std::unique(c, c + n) - c;
    if (ncut[d] < 2) return 0;
    pos[d] = 0;
  }
  int64_t total = 0;
  for (;;) {
    bool covered = false;
    for (int32_t i = 0; i < boxes && !covered; i++) {
      if (!in[i]) continue;
      covered = true;
      for (int32_t d = 0; d < k && covered; d++) {
        const int64_t x = cut[static_cast<int64_t>(d) * 2 * boxes + pos[d]];
        covered = lo[static_cast<int64_t>(i) * k + d] <= x && x < hi[static_cast<int64_t>(i) * k + d];
      }
    }
    if (covered) {
      int64_t cell = 1;
      for (int32_t d = 0; d < k; d++) {
        const int64_t* c = cut + static_cast<int64_t>(d) * 2 * boxes;
        cell = times(b, cell, c[pos[d] + 1] - c[pos[d]]);
      }
      total = total >= GEOST_VOLUME_LIMIT - cell ? (b->overflow = 1, GEOST_VOLUME_LIMIT) : total + cell;
    }
    int32_t d = k - 1;
    for (; d >= 0; d--) {
      if (++pos[d] < ncut[d] - 1) break;
      pos[d] = 0;
    }
    if (d < 0) return total;
  }
}

int64_t geost_min_over_shapes(geost_block* b, int32_t w, const dvar* vars) {
  int64_t least = INT64_MAX;
  geost_each_shape(b, &vars[0], [&](int32_t sh) {
    least = std::min(least, w < 0 ? b->shape_vol[sh] : geost_shape_volume(b, sh, w, vars));
  });
  return least;
}

void geost_volume_shapes(geost_block* b, int32_t o) {
  const dvar* sh = geost_vars(b, o);
  int32_t small = -1, large = -1;
  geost_each_shape(b, sh, [&](int32_t s) {
    if (small < 0 || b->shape_vol[s] < b->shape_vol[small]) small = s;
    if (large < 0 || b->shape_vol[s] > b->shape_vol[large]) large = s;
  });
  b->small_shape[o] = small < 0 ? 0 : small;
  b->large_shape[o] = large < 0 ? 0 : large;
}
