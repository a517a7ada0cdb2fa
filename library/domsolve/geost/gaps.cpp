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
// after it, by boxes that tile its cross-section. In two dimensions with
// every shape fixed, the cells right beside a box, the two gaps between
// it and the sides, and the room beside its columns are checked too.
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

// Whether origin d of object o can take value v.
bool holds(geost_block* b, int32_t o, int32_t d, int64_t v) {
  return dvar_contains(&geost_vars(b, o)[1 + d], fd_make_small(v)) != 0;
}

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
    for (;;) {
      int64_t g = INT64_MAX, count = 0;
      int32_t bo = -1, be = -1;
      each_box(b, [&](int32_t o, int32_t e) {
        if (!holds(b, o, i, flush(e, 0))) return;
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
        if (cs <= h && holds(b, o, i, flush(e, g))) sum += cs;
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

// The two-dimensional gap pass (every shape fixed, K = 2). A box tested at
// origin value H leaves C free cells between its low face and the low side
// of window 1 and D = F - C above it; G swaps them. Cells of the box's
// columns that it does not cover lie in these two gaps, and only boxes that
// lie wholly within a gap (in the gap's dimension) reach them; boxes longer
// than both gaps lie wholly beside the box's columns. A box longer than
// half a gap cannot share a column of that gap with another such box, so
// at most two of them, one sticking out on each side, reach a gap beyond
// the columns they can fill.
struct gap2 {
  gap_state* s;
  int32_t col, across;
  int64_t ecol, wmin;
  int32_t* objects;  // by shape volume, largest first
  int32_t to, te;    // the tested box
  int64_t off, size, w;  // its offset and size in col, its size across
  int64_t kprime, lprime;  // the width beside its columns, and that area
  int64_t* items;  // the packing test's arrays: sizes, minima, maxima, two rows of stride each
  int64_t stride;
};

// Calls f(object, box) for every box but the tested one, objects by shape
// volume; stops when f answers true.
template <typename F>
void others(gap2* g, F f) {
  geost_block* b = g->s->b;
  for (int32_t i = 0; i < b->n; i++) {
    const int32_t o = g->objects[i];
    const int32_t sh = geost_shape_of(b, fd_small_value(geost_vars(b, o)[0].min));
    for (int32_t e = b->shape_first[sh]; e < b->shape_first[sh + 1]; e++) {
      if (o == g->to && e == g->te) continue;
      g->s->work++;
      if (f(o, e)) return;
    }
  }
}

int64_t mul(int64_t x, int64_t y) {
  const __int128 v = static_cast<__int128>(x) * y;
  return v > INT64_MAX / 4 ? INT64_MAX / 4 : static_cast<int64_t>(v);
}

// Removes v and then z from the tested origin: -1 failure, else the or.
int remove_pair(gap2* g, int64_t v, int64_t z) {
  const int r = remove_value(g->s->b, g->to, g->col, v);
  if (r < 0) return -1;
  const int q = v == z ? 0 : remove_value(g->s->b, g->to, g->col, z);
  return q < 0 ? -1 : (r | q);
}

// The cells box e of object j can cover across within a gap window
// [lo, hi] (in col): none when no origin value puts it wholly inside, else
// the cap.
int64_t window_reach(gap2* g, int32_t j, int32_t e, int64_t lo, int64_t hi, int64_t cap) {
  geost_block* b = g->s->b;
  const int64_t t = at(b->box_off, e, 2, g->col), size = at(b->box_size, e, 2, g->col);
  if (hi - lo + 1 < size) return 0;
  const dvar* x = &geost_vars(b, j)[1 + g->col];
  int64_t v = dvar_contains(x, fd_make_small(lo - t)) ? lo - t : dvar_next_value(x, lo - t);
  return v <= geost_hi(x) && v + t <= hi - size + 1 ? cap : 0;
}

// The contact test at origin value v: the cells right below and right
// above the box are covered by boxes that end or start there, or wasted.
int contact(gap2* g, int64_t v) {
  geost_block* b = g->s->b;
  if (!holds(b, g->to, g->col, v)) return 0;
  const int64_t e = g->w, slack = g->s->slack;
  if (e - slack < 1) return 0;
  const int64_t p = v + g->off;
  int64_t lo = 0, hi = 0, both = 0;
  bool enough = false;
  others(g, [&](int32_t j, int32_t x) {
    const int64_t t = at(b->box_off, x, 2, g->col), s = at(b->box_size, x, 2, g->col);
    const int64_t u = b->box_vol[x] / s;
    const bool below = holds(b, j, g->col, p - t - s), above = holds(b, j, g->col, p + g->size - t);
    if (below && above) both += u;
    else if (below) lo += u;
    else if (above) hi += u;
    enough = both >= std::max<int64_t>(0, e - slack - lo) + std::max<int64_t>(0, e - slack - hi) &&
             both + slack + lo + hi >= 2 * e;
    return enough;
  });
  return enough ? 0 : remove_pair(g, v, v);
}

// The strip test: the gap of width gw (within window [lo, hi] when
// windowed) beside the box, of area `area`, filled but for the slack.
int strip(gap2* g, bool windowed, int64_t lo, int64_t hi, int64_t gw, int64_t area, int64_t z1, int64_t z2) {
  geost_block* b = g->s->b;
  int64_t sum = g->s->slack, p1 = 0, p2 = 0;
  bool filled = sum >= area;
  if (!filled)
    others(g, [&](int32_t j, int32_t x) {
      const int64_t B = at(b->box_size, x, 2, g->col);
      if (B > gw) return false;
      const int64_t J = at(b->box_size, x, 2, g->across);
      const int64_t cap = std::min(J, g->w);
      const int64_t D = windowed ? window_reach(g, j, x, lo, hi, cap) : cap;
      const int64_t c = mul(B, D);
      if (B <= gw / 2 || D == J) {
        sum = std::min(INT64_MAX / 4, sum + c);
      } else if (c > p1) {
        p2 = p1;
        p1 = c;
      } else if (c > p2) {
        p2 = c;
      }
      filled = sum + p1 + p2 >= area;
      return filled;
    });
  return filled ? 0 : remove_pair(g, z1, z2);
}

// The two-sided strip test: what the other boxes must put beside the
// box's columns against the room there.
int two_sided(gap2* g, bool windowed, int64_t a1, int64_t g1, int64_t a2, int64_t g2, int64_t z1, int64_t z2) {
  geost_block* b = g->s->b;
  const int64_t gp = std::max(g1, g2);
  int64_t out = 0, whole = 0, q[4] = {0, 0, 0, 0};
  int64_t n = 0;
  bool over = false;
  others(g, [&](int32_t j, int32_t x) {
    const int64_t I = at(b->box_size, x, 2, g->col), J = at(b->box_size, x, 2, g->across);
    int64_t K = 0;
    if (I > gp) {
      out = std::min(INT64_MAX / 4, out + mul(I, J));
    } else {
      const int64_t cap = std::min(J, g->w);
      K = windowed ? std::max(window_reach(g, j, x, a1, a1 + g1 - 1, cap), window_reach(g, j, x, a2, a2 + g2 - 1, cap))
                   : cap;
      if (I <= gp / 2 || K == J) {
        out = std::min(INT64_MAX / 4, out + mul(I, J - K));
      } else {
        whole = std::min(INT64_MAX / 4, whole + mul(I, J));
        int64_t c = mul(I, K);
        for (int64_t& slot : q)
          if (c > slot) std::swap(c, slot);
      }
    }
    over = out + whole - (q[0] + q[1] + q[2] + q[3]) > g->lprime;
    if (!over && (b->flags & GEOST_FIXED_BOXES) && J > K) {
      g->items[n] = I;
      g->items[g->stride + n] = J - K;
      g->items[2 * g->stride + n] = 1;
      g->items[3 * g->stride + n] = 1;
      g->items[4 * g->stride + n] = g->ecol;
      g->items[5 * g->stride + n] = g->kprime;
      n++;
    }
    return over;
  });
  if (over) return remove_pair(g, z1, z2);
  if (!(b->flags & GEOST_FIXED_BOXES) || n == 0) return 0;
  if (geost_packing_infeasible(b->env, 2, n, 1, g->items, g->items + 2 * g->stride, g->items + 4 * g->stride,
                               g->stride) == 0)
    return 0;
  return remove_pair(g, z1, z2);
}

// The window tests at value v: the low gap of width c and the high gap of
// width d, each on its own and together.
int window_tests(gap2* g, int64_t v, int64_t c, int64_t d) {
  geost_block* b = g->s->b;
  const int64_t a1 = g->wmin, a2 = g->wmin + g->size + c;
  int result = 0;
  for (int step = 0; step < 3; step++) {
    if (!holds(b, g->to, g->col, v)) break;
    const int r = step == 0   ? strip(g, true, a1, a1 + c - 1, c, mul(g->w, c), v, v)
                  : step == 1 ? strip(g, true, a2, a2 + d - 1, d, mul(g->w, d), v, v)
                              : two_sided(g, true, a1, c, a2, d, v, v);
    if (r < 0) return -1;
    result |= r;
  }
  return result;
}

int gap_pass_2d(gap_state* s) {
  geost_block* b = s->b;
  const lv_foreign_env* env = b->env;
  auto* objects = static_cast<int32_t*>(fd_temp_alloc(env, 4 * static_cast<int64_t>(b->n)));
  int64_t boxes = 0;
  for (int32_t o = 0; o < b->n; o++) {
    objects[o] = o;
    const int32_t sh = geost_shape_of(b, fd_small_value(geost_vars(b, o)[0].min));
    boxes += b->shape_first[sh + 1] - b->shape_first[sh];
  }
  auto volume = [&](int32_t o) { return b->shape_vol[geost_shape_of(b, fd_small_value(geost_vars(b, o)[0].min))]; };
  std::stable_sort(objects, objects + b->n, [&](int32_t x, int32_t y) { return volume(x) > volume(y); });
  auto* items = static_cast<int64_t*>(fd_scratch_reserve(env, 6 * 8 * std::max<int64_t>(boxes, 1), &b->scratch[0]));
  int result = 0;
  for (int32_t col = 0; col < 2 && result >= 0; col++) {
    gap2 g{s, col, col ^ 1, s->wmax[col] - s->wmin[col] + 1, s->wmin[col], objects, 0, 0, 0, 0, 0, 0, 0, items,
           std::max<int64_t>(boxes, 1)};
    const int64_t eacross = s->wmax[col ^ 1] - s->wmin[col ^ 1] + 1;
    for (int32_t i = 0; i < b->n && result >= 0; i++) {
      const int32_t o = objects[i];
      const int32_t sh = geost_shape_of(b, fd_small_value(geost_vars(b, o)[0].min));
      for (int32_t e = b->shape_first[sh]; e < b->shape_first[sh + 1] && result >= 0; e++) {
        g.to = o;
        g.te = e;
        g.off = at(b->box_off, e, 2, col);
        g.size = at(b->box_size, e, 2, col);
        g.w = at(b->box_size, e, 2, col ^ 1);
        const int64_t F = g.ecol - g.size;
        g.kprime = eacross - g.w;
        g.lprime = mul(g.ecol, g.kprime);
        for (int64_t C = 1; C <= F / 2 && s->work < GAP_WORK; C++) {
          const int64_t D = F - C, H = g.wmin - g.off + C, G = g.wmin - g.off + D;
          int r = contact(&g, H);
          if (r >= 0) {
            const int r2 = contact(&g, G);
            r = r2 < 0 ? -1 : (r | r2);
          }
          if (r < 0) {
            result = -1;
            break;
          }
          result |= r;
          const bool h = holds(b, o, col, H), gg = holds(b, o, col, G);
          int q = 0;
          if (q >= 0 && (h || gg)) q = strip(&g, false, 0, 0, C, mul(g.w, C), H, G);
          if (q >= 0 && holds(b, o, col, H) && C != D) q |= strip(&g, false, 0, 0, D, mul(g.w, D), H, G);
          if (q >= 0 && holds(b, o, col, H)) q |= two_sided(&g, false, 0, C, 0, D, H, G);
          if (q >= 0) q |= window_tests(&g, H, C, D);
          if (q >= 0) q |= window_tests(&g, G, D, C);
          if (q < 0) {
            result = -1;
            break;
          }
          result |= q;
        }
      }
    }
  }
  fd_scratch_release(env, items, &b->scratch[0]);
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
  if (all_fixed && k == 2) {
    const int r = gap_pass_2d(&s);
    if (r < 0) return -1;
    result |= r;
  }
  return result;
}
