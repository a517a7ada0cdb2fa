// geost: the gap passes, run once at the first driver run. Every cell of
// window 1 that no fixed-shape object covers counts against the slack S
// (window 1's volume less the fixed-shape objects' volumes), and at the
// first run window 1 holds every object. An origin value that puts a box
// at distance g from a side of window 1 leaves between the two a gap of g
// times the box's cross-section, which only boxes lying wholly between
// them can fill; when those cannot fill it but for at most S cells, the
// value goes. With S = 0 and every shape fixed, window 1 is tiled exactly:
// a box flush with a side whose length across that side is the unique
// least among the boxes that can be flush there must be followed, right
// after it, by boxes that tile its cross-section.
#include <algorithm>

#include "geost/geost.h"

namespace {

int64_t at(const int64_t* a, int32_t e, int32_t k, int32_t d) { return a[static_cast<int64_t>(e) * k + d]; }

// Work allowed to one gap pass, in boxes scanned; past it the pass stops
// (removing fewer values is always sound).
constexpr int64_t GAP_WORK = int64_t{1} << 24;

struct gap_state {
  geost_block* b;
  int64_t slack;
  int64_t* wmin;  // window 1
  int64_t* wmax;
  int64_t* lo;  // the probe's row
  int64_t* hi;
  int64_t* probe;  // the probe's sizes
  int64_t work;
};

// Removes value v from origin d of object o: -1 failure, 1 removed, else 0.
int remove_value(geost_block* b, int32_t o, int32_t d, int64_t v) {
  const int r = dvar_prune_interval(b->env, &geost_vars(b, o)[1 + d], geost_tag(v), geost_tag(v));
  if (r < 0) return -1;
  if (r == 0) return 0;
  b->status[o] |= GEOST_MARKED | GEOST_TOUCHED;
  return 1;
}

// Whether the gap of width g between box e of object o (cross-section
// across dimension k: cs) and a side of window 1, whose cells are the
// probe's row in k, cannot be filled within the slack.
bool unfillable(gap_state* s, int32_t o, int32_t e, int32_t k, int64_t g, int64_t cs) {
  geost_block* b = s->b;
  // The band of g cells along the side over the box's length across it
  // must be covered: the bound tables say how long such a band can be.
  if ((b->flags & GEOST_TABLES) && b->k == 2) {
    const int64_t row = (b->flags & GEOST_TABLE_ROWS) ? s->slack : 0;
    if (at(b->box_size, e, b->k, k ^ 1) > geost_table_at(b, b->table_first, k ^ 1, row, g)) return true;
  }
  const __int128 area128 = static_cast<__int128>(g) * cs;
  const int64_t area = area128 > INT64_MAX / 2 ? INT64_MAX / 2 : static_cast<int64_t>(area128);
  const geost_scan_result r = geost_box_scan(b, s->lo, s->hi, s->probe, k, o, e, false, area);
  s->work += b->nbox;
  return area < r.forced || area - r.possible > s->slack;
}

// Both sides of origin k of object o for its box e; -1 on failure, else
// the or of the removals.
int box_gaps(gap_state* s, int32_t o, int32_t e, int32_t k) {
  geost_block* b = s->b;
  const int32_t dims = b->k;
  const int64_t off = at(b->box_off, e, dims, k), size = at(b->box_size, e, dims, k);
  const int64_t cs = b->box_vol[e] / size;
  // Gaps narrower than t waste at most S cells: nothing to prove.
  const int64_t t = std::max<int64_t>(1, s->slack >= 0 ? s->slack / cs + 1 : (s->slack + 1) / cs);
  dvar* x = &geost_vars(b, o)[1 + k];
  for (int32_t d = 0; d < dims; d++) {
    s->lo[d] = s->wmin[d];
    s->hi[d] = s->wmax[d];
    s->probe[d] = at(b->box_size, e, dims, d);
  }
  int result = 0;
  // Low side: the box's low face at v + off, the gap below it.
  const int64_t base = s->wmin[k] - off;
  for (int64_t v = std::max(geost_lo(x), base + t); v <= geost_hi(x) && s->work < GAP_WORK; v = dvar_next_value(x, v)) {
    if (!dvar_contains(x, fd_make_small(v))) continue;
    const int64_t g = v - base;
    s->lo[k] = s->wmin[k];
    s->hi[k] = s->wmin[k] + g - 1;
    s->probe[k] = g;
    if (unfillable(s, o, e, k, g, cs)) {
      const int r = remove_value(b, o, k, v);
      if (r < 0) return -1;
      result |= r;
    }
  }
  // High side: the box's high face at v + off + size - 1, the gap above.
  const int64_t top = s->wmax[k] - size - off + 1;
  for (int64_t v = geost_lo(x); v <= geost_hi(x) && top - v >= t && s->work < GAP_WORK; v = dvar_next_value(x, v)) {
    const int64_t g = top - v;
    s->lo[k] = s->wmax[k] - g + 1;
    s->hi[k] = s->wmax[k];
    s->probe[k] = g;
    if (unfillable(s, o, e, k, g, cs)) {
      const int r = remove_value(b, o, k, v);
      if (r < 0) return -1;
      result |= r;
    }
  }
  return result;
}

// Calls f(object, box) for every box of every fixed-shape object.
template <typename F>
void each_box(geost_block* b, F f) {
  for (int32_t p = 0; p < b->n; p++) {
    const int32_t o = b->order[p];
    const dvar* vars = geost_vars(b, o);
    if (!dvar_is_fixed(&vars[0])) continue;
    const int32_t sh = geost_shape_of(b, fd_small_value(vars[0].min));
    if (sh < 0) continue;
    for (int32_t e = b->shape_first[sh]; e < b->shape_first[sh + 1]; e++) f(o, e);
  }
}

// The tight-side fix on the low (or high) side of every dimension, for
// S = 0 with every shape fixed: -1 on failure, else the or of removals.
int tight_side(gap_state* s, bool high) {
  geost_block* b = s->b;
  const int32_t k = b->k;
  int result = 0;
  for (int32_t i = 0; i < k; i++) {
    const int64_t extent = s->wmax[i] - s->wmin[i] + 1;
    // The origin value of box e of object o that puts it flush with the
    // side, or at distance g from it.
    auto flush = [&](int32_t e, int64_t g) {
      const int64_t off = at(b->box_off, e, k, i), size = at(b->box_size, e, k, i);
      return high ? s->wmax[i] - size - off + 1 - g : s->wmin[i] + g - off;
    };
    auto can = [&](int32_t o, int64_t v) { return dvar_contains(&geost_vars(b, o)[1 + i], fd_make_small(v)) != 0; };
    for (;;) {
      int64_t g = INT64_MAX, count = 0;
      int32_t bo = -1, be = -1;
      each_box(b, [&](int32_t o, int32_t e) {
        if (!can(o, flush(e, 0))) return;
        const int64_t size = at(b->box_size, e, k, i);
        if (size < g) {
          g = size;
          count = 1;
          bo = o;
          be = e;
        } else if (size == g) {
          count++;
        }
      });
      if (count != 1 || g >= extent) break;
      const int64_t h = b->box_vol[be] / g;
      int64_t sum = 0;
      each_box(b, [&](int32_t o, int32_t e) {
        if ((o == bo && e == be) || sum >= h) return;
        const int64_t cs = b->box_vol[e] / at(b->box_size, e, k, i);
        if (cs <= h && can(o, flush(e, g))) sum += cs;
      });
      if (sum >= h) break;
      const int r = remove_value(b, bo, i, flush(be, 0));
      if (r < 0) return -1;
      if (r == 0) break;  // cannot happen: the value was in the domain
      result |= r;
    }
  }
  return result;
}

}  // namespace

int geost_gap_pass(geost_block* b) {
  const int32_t k = b->k;
  auto* words = static_cast<int64_t*>(fd_temp_alloc(b->env, 8 * 5 * static_cast<int64_t>(k)));
  gap_state s{b, b->slack, words, words + k, words + 2 * k, words + 3 * k, words + 4 * k, 0};
  std::copy_n(geost_rmin(b, 1), k, s.wmin);
  std::copy_n(geost_rmax(b, 1), k, s.wmax);
  int result = 0;
  bool all_fixed = true;
  for (int32_t p = 0; p < b->n; p++) {
    const int32_t o = b->order[p];
    const dvar* vars = geost_vars(b, o);
    if (!dvar_is_fixed(&vars[0])) {
      all_fixed = false;
      continue;
    }
    const int32_t sh = geost_shape_of(b, fd_small_value(vars[0].min));
    if (sh < 0) continue;
    for (int32_t e = b->shape_first[sh]; e < b->shape_first[sh + 1]; e++)
      for (int32_t d = 0; d < k; d++) {
        const int r = box_gaps(&s, o, e, d);
        if (r < 0) return -1;
        result |= r;
      }
  }
  if (all_fixed && s.slack == 0) {
    for (int side = 0; side < 2; side++) {
      const int r = tight_side(&s, side == 1);
      if (r < 0) return -1;
      result |= r;
    }
  }
  return result;
}
