// geost: congruent rectangles. When every object is one box at offset 0
// of the same sizes (turned or not), the hull of the objects (window 1 at
// the first run) holds N copies of an A x B rectangle, A <= B, and its
// empty cells, the holes, number exactly its area less N * A * B. The pass
// run once checks counting bounds of such packings and, in two dimensions,
// lists the cells that can be holes at all (residue classes that the
// rectangles leave, the cells near the border, the first cell of each line
// a sum of sizes away from the border). Every fixpoint iteration then
// drops the candidates that fixed objects cover, fails when fewer than the
// holes remain, and bounds the waste of each line of the window. When the
// candidates are exactly as many as the holes, they are the holes, and the
// region builder keeps every object off them.
//
// Cells are kept in the coordinates of the window as the pass saw it: x
// along dimension 0, y along dimension 1, relative to its minimum.
#include <algorithm>

#include "geost/geost.h"
#include "kernel/quicksort.h"
#include "kernel/term_helpers.h"
#include "sched/profile.h"

namespace {

// Lengths beyond this make the pass stand aside (its table of reachable
// lengths has one entry per length).
constexpr int64_t REACH_LIMIT = int64_t{1} << 22;
// Windows of this many cells or more get no hole candidates.
constexpr int64_t CELL_LIMIT = 0x100000;

using i128 = __int128;

struct cell {
  int64_t x, y;
};

// The largest length at most x that is a sum of box sizes; x itself
// beyond the table (no waste claimed there).
int64_t reach_below(const uint8_t* reach, int64_t len, int64_t x) {
  if (x < 0) return 0;
  if (x >= len) return x;
  while (x > 0 && reach[x] == 0) x--;
  return x;
}

// The area of a W x H window that rectangles with a side s can cover: the
// cells left over in the corner where the two remainders meet stay empty.
i128 coverable(int64_t w, int64_t h, int64_t s) {
  const int64_t rw = w % s, rh = h % s;
  const i128 all = static_cast<i128>(w) * h;
  return rh + rw > s ? all - static_cast<i128>(s - rh) * (s - rw) : all - static_cast<i128>(rh) * rw;
}

// Whether more than the counting bounds allow: n rectangles a x b (a <= b)
// in a w x h window (w >= h).
bool too_many(int64_t n, int64_t w, int64_t h, int64_t b, int64_t a) {
  const i128 cells = static_cast<i128>(w) * h;
  return n > cells / (static_cast<i128>(a) * b) || n > static_cast<i128>(w / a) * (h / a) ||
         n > coverable(w, h, b) / b / a || n > coverable(w, h, a) / a / b;
}

}  // namespace

int64_t geost_hole_candidates(const lv_foreign_env* env, int64_t n, int64_t w, int64_t h, int64_t b, int64_t a,
                              const uint8_t* reach, int64_t reach_len, int64_t** out) {
  if (out != nullptr) *out = nullptr;
  const i128 used = static_cast<i128>(n) * a * b, cells = static_cast<i128>(w) * h;
  if (used >= cells || cells >= CELL_LIMIT || cells - used >= static_cast<i128>(a) * b) return 0;
  const auto holes = static_cast<int64_t>(cells - used);
  auto* c = static_cast<cell*>(fd_malloc(env, static_cast<size_t>(cells) * sizeof(cell)));
  int64_t m = 0;
  for (int64_t x = 0; x < w; x++)
    for (int64_t y = 0; y < h; y++) c[m++] = cell{x, y};
  auto keep_if = [&](auto keep) {
    int64_t kept = 0;
    for (int64_t i = 0; i < m; i++)
      if (keep(c[i])) c[kept++] = c[i];
    m = kept;
  };
  // Residue classes: with q dividing a side of every rectangle, the
  // rectangles cover the cells of each class modulo q alike, and the holes
  // make up what the window's remainders hx, hy leave over.
  for (int64_t e = 1; e <= b; e++) {
    if (b % e != 0) continue;
    for (int64_t j = 1; j <= a; j++) {
      if (a % j != 0) continue;
      const int64_t q = std::max(e, j), hx = w % q, hy = h % q;
      if (std::min(e, j) == 1 && holes < q && static_cast<int64_t>(cells % q) > 0) {
        bool mark1, mark2;
        if ((hx == 1 || hy == 1) && q == hx + hy) {
          mark1 = mark2 = true;
        } else if (hx * hy >= q) {
          mark1 = (q - hy) * (q - hx) < q;
          mark2 = false;
        } else {
          mark1 = false;
          mark2 = true;
        }
        keep_if([&](const cell& p) { return p.x % q >= hx ? p.y % q >= hy && mark1 : p.y % q < hy && mark2; });
      } else if (holes == hx * hy && q >= hx + hy) {
        const bool corner = q == hx + hy;
        keep_if([&](const cell& p) { return p.x % q >= hx ? p.y % q >= hy && corner : p.y % q < hy; });
      }
    }
  }
  if (a > 1) {
    // Near the border a hole leaves a strip narrower than a rectangle,
    // which more holes must fill.
    keep_if([&](const cell& p) {
      const int64_t dx = std::min(p.x, w - 1 - p.x), dy = std::min(p.y, h - 1 - p.y);
      if ((holes <= dx && dx < a) || (holes <= dy && dy < a)) return false;
      if (dx < a && dy < a && holes < (dx + 1) * (dy + 1)) return false;
      return !(holes < a && dx * dy == 0);
    });
    // The first hole of a line lies a sum of sizes from either end of it:
    // the rectangles crossing the line before it cover that stretch.
    if (m >= holes) {
      auto marked = [&](int64_t x) { return x >= reach_len || reach[x] != 0; };
      // Over the lines of cells sorted by line (columns: x, rows: y) and
      // then along it.
      auto line = [&](bool columns, int64_t length) {
        auto key = [&](int64_t t) { return columns ? c[t].x : c[t].y; };
        auto pos = [&](int64_t t) { return columns ? c[t].y : c[t].x; };
        for (int64_t i = 0; i < m;) {
          int64_t end = i;
          while (end < m && key(end) == key(i)) end++;
          int64_t lo = i, hi = end - 1;
          while (lo <= hi && !marked(pos(lo))) lo++;
          while (hi >= lo && !marked(length - 1 - pos(hi))) hi--;
          for (int64_t t = i; t < end; t++)
            if (t < lo || t > hi) c[t] = cell{INT64_MIN, INT64_MIN};
          i = end;
        }
        keep_if([](const cell& p) { return p.x != INT64_MIN; });
      };
      line(true, h);
      fd_quicksort(c, m, [](const cell& p, const cell& q) {
        return p.y != q.y ? (p.y < q.y ? -1 : 1) : (p.x < q.x ? -1 : p.x > q.x ? 1 : 0);
      });
      line(false, w);
      fd_quicksort(c, m, [](const cell& p, const cell& q) {
        return p.x != q.x ? (p.x < q.x ? -1 : 1) : (p.y < q.y ? -1 : p.y > q.y ? 1 : 0);
      });
    }
  }
  if (m < holes) {
    fd_free(env, c);
    return -1;
  }
  if (out == nullptr) {
    fd_free(env, c);
    return m;
  }
  *out = reinterpret_cast<int64_t*>(c);
  return m;
}

bool geost_rectangles_fit(const lv_foreign_env* env, int64_t a, int64_t b, int64_t c, int64_t d, int64_t e,
                          const uint8_t* reach, int64_t reach_len) {
  if (a <= 0) return true;
  if (b < c) std::swap(b, c);
  if (d < e) std::swap(d, e);
  b = reach_below(reach, reach_len, b);
  c = reach_below(reach, reach_len, c);
  if (c < e || b < d) return false;  // no rectangle fits either way
  const i128 o = static_cast<i128>(b) * c - static_cast<i128>(a) * d * e;
  if (o < 0) return false;
  if (o == 0 && ((b % d != 0 && c % d != 0) || (b % e != 0 && c % e != 0))) return false;
  auto r = [&](int64_t x) { return reach_below(reach, reach_len, x); };
  if (e > 1) {
    const i128 x = a - static_cast<i128>(b / e) * (c / d), y = a - static_cast<i128>(b / d) * (c / e);
    if (static_cast<i128>(b / d) * (c / e) < x) return false;
    i128 C = 0, D = 0, E = 0, F = 0;
    if (x > 0) {
      C = ((x - 1) / (b / d) + 1) * (b - d - r(b - d)) * e;
      D = ((x - 1) / (c / e) + 1) * (c - e - r(c - e)) * d;
    }
    if (y > 0) {
      E = ((y - 1) / (b / e) + 1) * (b - e - r(b - e)) * d;
      if (c >= d) F = ((y - 1) / (c / d) + 1) * (c - d - r(c - d)) * e;
    }
    if (o < std::max(F, D) + std::max(E, C)) return false;
  }
  if (static_cast<i128>(a) > static_cast<i128>(b) * c / (static_cast<i128>(d) * e) ||
      static_cast<i128>(a) > static_cast<i128>(b / e) * (c / e) || a > coverable(b, c, d) / d / e ||
      a > coverable(b, c, e) / e / d)
    return false;
  return geost_hole_candidates(env, a, b, c, d, e, reach, reach_len, nullptr) >= 0;
}

bool geost_congruent_rectangles(geost_block* b) {
  const int32_t k = b->k;
  const lv_foreign_env* env = b->env;
  // One box at offset 0 of the same sorted sizes for every candidate shape.
  int64_t sizes[64], other[64];
  int32_t box0 = -1;
  bool apt = b->n > 0;
  for (int32_t o = 0; o < b->n && apt; o++)
    geost_each_shape(b, geost_vars(b, o), [&](int32_t sh) {
      const int32_t e = b->shape_first[sh];
      if (!apt) return;
      if (b->shape_first[sh + 1] - e != 1) {
        apt = false;
        return;
      }
      for (int32_t d = 0; d < k; d++) {
        if (b->box_off[static_cast<int64_t>(e) * k + d] != 0) apt = false;
        other[d] = b->box_size[static_cast<int64_t>(e) * k + d];
      }
      std::sort(other, other + k);
      if (box0 < 0) {
        box0 = e;
        std::copy(other, other + k, sizes);
      } else if (!std::equal(other, other + k, sizes)) {
        apt = false;
      }
    });
  int64_t extent[64];
  i128 area = 1;
  for (int32_t d = 0; d < k && apt; d++) {
    extent[d] = geost_rmax(b, 1)[d] - geost_rmin(b, 1)[d] + 1;
    area *= extent[d];
    apt = extent[d] < REACH_LIMIT;
  }
  if (!apt || box0 < 0) {
    b->flags &= ~GEOST_CONGRUENT;
    return true;
  }
  const int64_t volume = b->box_vol[box0];
  std::sort(extent, extent + k);
  const int64_t longest = extent[k - 1];
  b->cr_min = static_cast<int64_t*>(fd_malloc(env, static_cast<size_t>(2 * k) * 8));
  b->cr_max = b->cr_min + k;
  for (int32_t d = 0; d < k; d++) {
    b->cr_min[d] = geost_rmin(b, 1)[d];
    b->cr_max[d] = geost_rmax(b, 1)[d];
  }
  b->cr_reach_len = longest + 1;
  b->cr_reach = static_cast<uint8_t*>(fd_malloc(env, static_cast<size_t>(longest + 1)));
  for (int64_t x = 0; x <= longest; x++) {
    uint8_t in = x == 0;
    for (int32_t d = 0; d < k && !in; d++) in = x >= sizes[d] && b->cr_reach[x - sizes[d]];
    b->cr_reach[x] = in;
  }
  b->cr_a = sizes[0];
  b->cr_b = sizes[k - 1];
  const i128 used = static_cast<i128>(b->n) * volume;
  if (used > area) return false;
  if (used == area) {
    // A perfect fill: every size divides some side of the window.
    for (int32_t d = 0; d < k; d++) {
      bool divides = false;
      for (int32_t x = 0; x < k && !divides; x++) divides = extent[x] % sizes[d] == 0;
      if (!divides) return false;
    }
  }
  if (k != 2) return true;
  const int64_t w = extent[1], h = extent[0], big = sizes[1], small = sizes[0];
  if (used < area && too_many(b->n, w, h, big, small)) return false;
  int64_t* list = nullptr;
  const int64_t m = geost_hole_candidates(env, b->n, w, h, big, small, b->cr_reach, b->cr_reach_len, &list);
  if (m < 0) return false;
  if (list == nullptr) return true;
  // To the window's own axes: the candidates were listed with x along the
  // longer side.
  const bool turned = geost_rmax(b, 1)[0] - geost_rmin(b, 1)[0] + 1 != w;
  if (turned)
    for (int64_t i = 0; i < m; i++) std::swap(list[2 * i], list[2 * i + 1]);
  b->cr_cells = list;
  b->holes = b->listed = static_cast<int32_t>(m);
  b->needed = static_cast<int32_t>(area - used);
  return true;
}

namespace {

bool all_fixed(const geost_block* b, const dvar* vars) {
  for (int32_t i = 0; i <= b->k; i++)
    if (!dvar_is_fixed(&vars[i])) return false;
  return true;
}

// The sizes of the one box of the fixed shape of the records.
const int64_t* fixed_box(const geost_block* b, const dvar* vars) {
  const int32_t sh = geost_shape_of(b, fd_small_value(vars[0].min));
  return &b->box_size[static_cast<int64_t>(b->shape_first[sh]) * b->k];
}

// The waste of the lines of window 1 across dimension i and what the
// rectangles still to place can fill of them; false when they cannot all
// go in. Sets *f to the rectangles that lie in the window.
bool waste_check(geost_block* b, int32_t i, int64_t* f, bool* outside) {
  const lv_foreign_env* env = b->env;
  const int32_t across = 1 - i;
  const int64_t* wmin = geost_rmin(b, 1);
  const int64_t* wmax = geost_rmax(b, 1);
  const int64_t width = wmax[across] - wmin[across] + 1;
  fd_profile p = fd_profile_empty();
  *f = 0;
  for (int32_t q = 0; q < b->n; q++) {
    const int32_t o = b->order[q];
    const dvar* vars = geost_vars(b, o);
    if (q < b->active && !all_fixed(b, vars)) {
      (*f)++;
      continue;
    }
    const int64_t* size = fixed_box(b, vars);
    int64_t lo[2], hi[2];
    bool meets = true, inside = true;
    for (int32_t d = 0; d < 2; d++) {
      const int64_t at = geost_lo(&vars[1 + d]);
      lo[d] = std::max(at, wmin[d]);
      hi[d] = std::min(at + size[d], wmax[d] + 1);
      meets = meets && lo[d] < hi[d];
      inside = inside && at >= wmin[d] && at + size[d] <= wmax[d] + 1;
    }
    if (!meets) continue;
    if (!inside) *outside = true;
    else (*f)++;
    p = fd_profile_add(env, p, lo[i], hi[i], hi[across] - lo[across]);
  }
  bool ok = true;
  if (!*outside && b->cr_a > 1) {
    i128 waste = 0;
    int64_t at = wmin[i];
    auto stretch = [&](int64_t to, int64_t height) {
      if (to <= at) return;
      const int64_t u = std::max<int64_t>(width - height, 0);
      waste += static_cast<i128>(u - reach_below(b->cr_reach, b->cr_reach_len, u)) * (to - at);
      at = to;
    };
    for (fd_profile_segment* s = p; s != nullptr; s = s->next) {
      if (s->end <= wmin[i] || s->start > wmax[i]) continue;
      stretch(std::max(s->start, wmin[i]), 0);
      stretch(std::min(s->end, wmax[i] + 1), s->height);
    }
    stretch(wmax[i] + 1, 0);
    const i128 area = static_cast<i128>(wmax[i] - wmin[i] + 1) * width;
    ok = area - static_cast<i128>(*f) * b->cr_a * b->cr_b >= waste;
  }
  fd_profile_free(env, p);
  return ok;
}

}  // namespace

bool geost_hole_recheck(geost_block* b) {
  if (b->k != 2) return true;
  int64_t* c = b->cr_cells;
  int32_t kept = 0;
  if (c != nullptr) {
    for (int32_t j = 0; j < b->holes; j++) {
      bool covered = false;
      for (int32_t q = 0; q < b->active && !covered; q++) {
        const dvar* vars = geost_vars(b, b->order[q]);
        if (!all_fixed(b, vars)) continue;
        const int64_t* size = fixed_box(b, vars);
        covered = true;
        for (int32_t d = 0; d < 2 && covered; d++) {
          const int64_t at = geost_lo(&vars[1 + d]) - b->cr_min[d];
          covered = at <= c[2 * j + d] && c[2 * j + d] < at + size[d];
        }
      }
      if (covered) continue;
      std::swap(c[2 * j], c[2 * kept]);
      std::swap(c[2 * j + 1], c[2 * kept + 1]);
      kept++;
    }
    b->holes = kept;
    if (b->holes < b->needed) return false;
  }
  if (b->overflow) return true;
  int64_t f = 0;
  bool outside = false;
  for (int32_t i = 0; i < 2 && !outside; i++)
    if (!waste_check(b, i, &f, &outside)) return false;
  if (outside) return true;
  const int64_t e0 = geost_rmax(b, 1)[0] - geost_rmin(b, 1)[0] + 1, e1 = geost_rmax(b, 1)[1] - geost_rmin(b, 1)[1] + 1;
  return geost_rectangles_fit(b->env, f, std::max(e0, e1), std::min(e0, e1), b->cr_b, b->cr_a, b->cr_reach,
                              b->cr_reach_len);
}

void geost_congruent_free(geost_block* b) {
  if (b->cr_min != nullptr) fd_free(b->env, b->cr_min);
  if (b->cr_reach != nullptr) fd_free(b->env, b->cr_reach);
  if (b->cr_cells != nullptr) fd_free(b->env, b->cr_cells);
  b->cr_min = b->cr_max = nullptr;
  b->cr_reach = nullptr;
  b->cr_cells = nullptr;
}
