// geost: forbidden regions and the sweep point. The row store holds the
// compulsory parts of the objects (the cells an object covers wherever it
// goes within its origin bounds, stored one above their start, which makes
// the rows also right for objects with no compulsory part: any box that
// would cover the whole gap between the latest start and the earliest end
// overlaps the object wherever it lies), then the forbidden regions of the
// origin of the object being filtered. The sweep looks for the first
// origin point outside every region in a rotated lexicographic order,
// jumping past the regions it meets; the feasible points found from the
// minimum and the maximum of each dimension become the origin's new bounds.
#include <algorithm>

#include "geost/geost.h"
#include "kernel/term_helpers.h"

namespace {

int64_t at(const int64_t* a, int32_t e, int32_t k, int32_t d) { return a[static_cast<int64_t>(e) * k + d]; }

// A compulsory row that no box of any active object can meet is useless.
bool relevant(const geost_block* b, int32_t d, int64_t lo, int64_t hi) {
  return !(hi < lo - b->max_size[d] || hi - b->min_off[d] < b->omin_all[d] || b->omax_all[d] < lo - b->max_end[d]);
}

// Stores the tag of the row written at index n; merges it into row n - 1
// when both are region rows that differ in at most one dimension, where
// they touch. Returns the new count.
int32_t add_row(geost_block* b, int32_t n, int64_t tag) {
  const int32_t k = b->k;
  b->row_tag[n] = tag;
  if (n > b->comp_end) {
    int64_t *pmin = geost_rmin(b, n - 1), *pmax = geost_rmax(b, n - 1);
    int64_t *nmin = geost_rmin(b, n), *nmax = geost_rmax(b, n);
    int32_t differ = -1, count = 0;
    for (int32_t d = 0; d < k; d++)
      if (pmin[d] != nmin[d] || pmax[d] != nmax[d]) {
        differ = d;
        count++;
      }
    if (count == 0) return n;
    if (count == 1 && nmin[differ] <= pmax[differ] + 1 && pmin[differ] <= nmax[differ] + 1) {
      pmin[differ] = std::min(pmin[differ], nmin[differ]);
      pmax[differ] = std::max(pmax[differ], nmax[differ]);
      return n;
    }
  }
  geost_row_new(b, n + 1);
  return n + 1;
}

int64_t omin(const dvar* vars, int32_t d) { return geost_lo(&vars[1 + d]); }
int64_t omax(const dvar* vars, int32_t d) { return geost_hi(&vars[1 + d]); }

// The origin regions of the object (records vars, id id) with shape sh:
// where a box would leave the bounding box, or meet a compulsory part of
// an object of another id.
void origin_regions(geost_block* b, int32_t o, const dvar* vars, int32_t sh) {
  const int32_t k = b->k;
  int32_t n = b->comp_end;
  auto whole = [&](int32_t r) {
    for (int32_t d = 0; d < k; d++) {
      geost_rmin(b, r)[d] = omin(vars, d);
      geost_rmax(b, r)[d] = omax(vars, d);
    }
  };
  for (int32_t d = 0; d < k; d++)
    for (int32_t e = b->shape_first[sh]; e < b->shape_first[sh + 1]; e++) {
      const int64_t off = at(b->box_off, e, k, d), size = at(b->box_size, e, k, d);
      // Beyond the upper corner.
      int64_t lo = std::max(geost_hi(&b->upper[d]) - size - off + 1, omin(vars, d)), hi = omax(vars, d);
      if (lo <= hi) {
        whole(n);
        geost_rmin(b, n)[d] = lo;
        geost_rmax(b, n)[d] = hi;
        n = add_row(b, n, o);
      }
      // Below the lower corner.
      lo = omin(vars, d);
      hi = std::min(geost_lo(&b->lower[d]) - off - 1, omax(vars, d));
      if (lo <= hi) {
        whole(n);
        geost_rmin(b, n)[d] = lo;
        geost_rmax(b, n)[d] = hi;
        n = add_row(b, n, o);
      }
    }
  for (int32_t r = GEOST_FIRST_ROW; r < b->comp_end; r++) {
    if (b->ids[b->row_tag[r]] == b->ids[o]) continue;
    for (int32_t e = b->shape_first[sh]; e < b->shape_first[sh + 1]; e++) {
      bool empty = false;
      for (int32_t d = 0; d < k && !empty; d++) {
        const int64_t off = at(b->box_off, e, k, d), size = at(b->box_size, e, k, d);
        const int64_t lo = std::max(geost_rmin(b, r)[d] - size - off, omin(vars, d));
        const int64_t hi = std::min(geost_rmax(b, r)[d] - off, omax(vars, d));
        geost_rmin(b, n)[d] = lo;
        geost_rmax(b, n)[d] = hi;
        empty = lo > hi;
      }
      if (!empty) n = add_row(b, n, b->row_tag[r]);
    }
  }
  // As many candidate holes as holes: each of them stays empty.
  if ((b->flags & GEOST_CONGRUENT) && k == 2 && b->cr_cells != nullptr && b->holes == b->needed) {
    const int64_t* size = &b->box_size[static_cast<int64_t>(b->shape_first[sh]) * k];
    for (int32_t j = 0; j < b->holes; j++) {
      bool empty = false;
      for (int32_t d = 0; d < 2 && !empty; d++) {
        const int64_t p = b->cr_cells[2 * j + d] + b->cr_min[d];
        geost_rmin(b, n)[d] = std::max(p - size[d] + 1, omin(vars, d));
        geost_rmax(b, n)[d] = std::min(p, omax(vars, d));
        empty = geost_rmin(b, n)[d] > geost_rmax(b, n)[d];
      }
      if (!empty) n = add_row(b, n, o);
    }
  }
  b->region_end = n;
  b->last_hit = b->comp_end;
}

// Regions that leave at most one dimension of the origin box uncovered:
// all covered is failure (-1); one left prunes that dimension (the row is
// consumed). Returns the change bits.
int prune_regions(geost_block* b, int32_t o, dvar* vars, bool mark) {
  const int32_t k = b->k;
  int result = 0;
  int32_t keep = b->comp_end;
  for (int32_t r = b->comp_end; r < b->region_end; r++) {
    int32_t covered = 0, open = -1;
    for (int32_t d = 0; d < k; d++) {
      if (geost_rmin(b, r)[d] <= omin(vars, d) && omax(vars, d) <= geost_rmax(b, r)[d]) covered++;
      else open = d;
    }
    if (covered == k) return -1;
    if (covered == k - 1) {
      const int c = dvar_prune_interval(b->env, &vars[1 + open], geost_tag(geost_rmin(b, r)[open]),
                                        geost_tag(geost_rmax(b, r)[open]));
      if (c < 0) return -1;
      if (c > 0) {
        result |= c;
        if (mark) b->status[o] |= GEOST_MARKED | GEOST_TOUCHED;
      }
      continue;
    }
    if (keep != r) {
      b->row_tag[keep] = b->row_tag[r];
      std::copy_n(geost_rmin(b, r), k, geost_rmin(b, keep));
      std::copy_n(geost_rmax(b, r), k, geost_rmax(b, keep));
    }
    keep++;
  }
  b->region_end = keep;
  b->last_hit = b->comp_end;
  return result;
}

bool contains(geost_block* b, int32_t r, const int64_t* p) {
  for (int32_t d = 0; d < b->k; d++)
    if (p[d] < geost_rmin(b, r)[d] || p[d] > geost_rmax(b, r)[d]) return false;
  return true;
}

// A forbidden row containing the point, or -1: a hole of the origin's
// domain, a region row (from the last hit on, cyclically), a rule's region.
int32_t lookup(geost_block* b, int32_t o, const dvar* vars, int32_t sh, const int64_t* p) {
  const int32_t k = b->k;
  for (int32_t d = 0; d < k; d++) {
    const dvar* x = &vars[1 + d];
    if (dvar_contains(x, fd_make_small(p[d]))) continue;
    const int32_t r = geost_row_new(b, b->region_end);
    for (int32_t j = 0; j < k; j++) {
      geost_rmin(b, r)[j] = omin(vars, j);
      geost_rmax(b, r)[j] = omax(vars, j);
    }
    // The point lies within the bounds, so values exist on both sides.
    geost_rmin(b, r)[d] = dvar_prev_value(x, p[d]) + 1;
    geost_rmax(b, r)[d] = dvar_next_value(x, p[d]) - 1;
    return r;
  }
  const int32_t count = b->region_end - b->comp_end;
  for (int32_t i = 0; i < count; i++) {
    int32_t r = b->last_hit + i;
    if (r >= b->region_end) r -= count;
    if (contains(b, r, p)) {
      b->last_hit = r;
      return r;
    }
  }
  if (b->flags & GEOST_RULES) return geost_rules_run(b, o, vars, sh, p);
  return -1;
}

// The sweep for the least (up) or greatest (!up) feasible value of origin
// d; dimensions change fastest from d - 1 downwards, d slowest. -1 when no
// point is feasible, else the change bits of the narrowing.
int sweep(geost_block* b, int32_t o, dvar* vars, int32_t sh, int32_t d, bool up, bool mark) {
  const int32_t k = b->k;
  int64_t *c = b->point, *nx = b->next;
  for (int32_t j = 0; j < k; j++) {
    c[j] = up ? omin(vars, j) : omax(vars, j);
    nx[j] = up ? omax(vars, j) + 1 : omin(vars, j) - 1;
  }
  for (;;) {
    const int32_t r = lookup(b, o, vars, sh, c);
    if (r < 0) break;
    for (int32_t j = 0; j < k; j++)
      nx[j] = up ? std::min(nx[j], geost_rmax(b, r)[j] + 1) : std::max(nx[j], geost_rmin(b, r)[j] - 1);
    int32_t i = 0;
    for (; i < k; i++) {
      const int32_t j = ((d - 1 - i) % k + k) % k;
      c[j] = nx[j];
      nx[j] = up ? omax(vars, j) + 1 : omin(vars, j) - 1;
      if (up ? c[j] <= omax(vars, j) : c[j] >= omin(vars, j)) break;
      c[j] = up ? omin(vars, j) : omax(vars, j);
    }
    if (i == k) return -1;
  }
  const int ch = up ? dvar_fix_interval(b->env, &vars[1 + d], geost_tag(c[d]), FD_SUP)
                    : dvar_fix_interval(b->env, &vars[1 + d], FD_INF, geost_tag(c[d]));
  if (ch < 0) return -1;
  if (ch > 0 && mark) b->status[o] |= GEOST_MARKED | GEOST_TOUCHED;
  for (int32_t j = 0; j < k; j++) {
    if (omin(vars, j) == c[j]) b->min_pending[j] = 0;
    if (omax(vars, j) == c[j]) b->max_pending[j] = 0;
  }
  return ch;
}

// The filter of one shape value: -1 no feasible origin, 1 pruned, else 0.
int filter_shape(geost_block* b, int32_t o, dvar* vars, int32_t sh, bool mark) {
  const int32_t k = b->k;
  b->region_end = b->comp_end;
  origin_regions(b, o, vars, sh);
  int r = prune_regions(b, o, vars, mark);
  if (r < 0) return -1;
  int changed = r != 0;
  std::fill_n(b->min_pending, k, 1);
  std::fill_n(b->max_pending, k, 1);
  int32_t j = 0;
  while (j < k - 1 && dvar_is_fixed(&vars[1 + j])) j++;
  for (; j < k; j++) {
    if (b->min_pending[j]) {
      r = sweep(b, o, vars, sh, j, true, mark);
      if (r < 0) return -1;
      changed |= r != 0;
    }
    if (b->max_pending[j]) {
      r = sweep(b, o, vars, sh, j, false, mark);
      if (r < 0) return -1;
      changed |= r != 0;
    }
  }
  return changed;
}

// The lexicographic feasible point of the greedy placement, in the order
// of the codes g[0..k-1]; false when there is none.
bool next_point(geost_block* b, int32_t o, const dvar* vars, int32_t sh, const int64_t* g) {
  const int32_t k = b->k;
  int64_t *c = b->point, *nx = b->next;
  auto dim = [&](int32_t i) { return static_cast<int32_t>((g[i] < 0 ? -g[i] : g[i]) - 2); };
  for (int32_t i = 0; i < k; i++) {
    const int32_t j = dim(i);
    c[j] = g[i] < 0 ? omin(vars, j) : omax(vars, j);
    nx[j] = g[i] < 0 ? omax(vars, j) + 1 : omin(vars, j) - 1;
  }
  for (;;) {
    const int32_t r = lookup(b, o, vars, sh, c);
    if (r < 0) return true;
    for (int32_t i = 0; i < k; i++) {
      const int32_t j = dim(i);
      nx[j] = g[i] < 0 ? std::min(nx[j], geost_rmax(b, r)[j] + 1) : std::max(nx[j], geost_rmin(b, r)[j] - 1);
    }
    int32_t i = k - 1;
    for (; i >= 0; i--) {
      const int32_t j = dim(i);
      c[j] = nx[j];
      nx[j] = g[i] < 0 ? omax(vars, j) + 1 : omin(vars, j) - 1;
      if (g[i] < 0 ? c[j] <= omax(vars, j) : c[j] >= omin(vars, j)) break;
      c[j] = g[i] < 0 ? omin(vars, j) : omax(vars, j);
    }
    if (i < 0) return false;
  }
}

// Compulsory rows of an object with several candidate shapes: the
// relative boxes [lo, hi) that every candidate shape covers with one box,
// from combinations of the boxes' own bounds (a bounded number of them).
void multi_shape_rows(geost_block* b, int32_t o, const dvar* vars) {
  const int32_t k = b->k;
  // Per dimension the candidate lower bounds (offsets) and upper bounds
  // (ends) over the boxes of all candidate shapes.
  int64_t* cand = static_cast<int64_t*>(fd_temp_alloc(b->env, 8 * (2 * static_cast<int64_t>(k) * b->nbox + 4 * k)));
  int64_t* count = cand + 2 * static_cast<int64_t>(k) * b->nbox;
  int64_t* pos = count + 2 * k;
  for (int32_t side = 0; side < 2 * k; side++) {
    const int32_t d = side / 2;
    int64_t* list = cand + static_cast<int64_t>(side) * b->nbox;
    int64_t m = 0;
    geost_each_shape(b, &vars[0], [&](int32_t sh) {
      for (int32_t e = b->shape_first[sh]; e < b->shape_first[sh + 1]; e++)
        list[m++] = side % 2 == 0 ? at(b->box_off, e, k, d) : at(b->box_off, e, k, d) + at(b->box_size, e, k, d);
    });
    std::sort(list, list + m);
    count[side] = std::unique(list, list + m) - list;
    pos[side] = 0;
  }
  // An odometer over the combinations, the last bound fastest.
  for (int64_t steps = 0; steps < 4096; steps++) {
    bool sound = true;
    for (int32_t d = 0; d < k && sound; d++)
      sound = cand[(2 * d) * static_cast<int64_t>(b->nbox) + pos[2 * d]] <
              cand[(2 * d + 1) * static_cast<int64_t>(b->nbox) + pos[2 * d + 1]];
    if (sound) {
      geost_each_shape(b, &vars[0], [&](int32_t sh) {
        if (!sound) return;
        bool covered = false;
        for (int32_t e = b->shape_first[sh]; e < b->shape_first[sh + 1] && !covered; e++) {
          covered = true;
          for (int32_t d = 0; d < k && covered; d++) {
            const int64_t lo = cand[(2 * d) * static_cast<int64_t>(b->nbox) + pos[2 * d]];
            const int64_t hi = cand[(2 * d + 1) * static_cast<int64_t>(b->nbox) + pos[2 * d + 1]];
            covered = at(b->box_off, e, k, d) <= lo && hi <= at(b->box_off, e, k, d) + at(b->box_size, e, k, d);
          }
        }
        sound = covered;
      });
    }
    if (sound) {
      const int32_t r = geost_row_new(b, b->comp_end);
      bool keep = true;
      for (int32_t d = 0; d < k && keep; d++) {
        const int64_t lo = omax(vars, d) + cand[(2 * d) * static_cast<int64_t>(b->nbox) + pos[2 * d]] + 1;
        const int64_t hi = omin(vars, d) + cand[(2 * d + 1) * static_cast<int64_t>(b->nbox) + pos[2 * d + 1]] - 1;
        geost_rmin(b, r)[d] = lo;
        geost_rmax(b, r)[d] = hi;
        keep = relevant(b, d, lo, hi);
      }
      if (keep) b->comp_end = add_row(b, r, o);
    }
    int32_t side = 2 * k - 1;
    for (; side >= 0; side--) {
      if (++pos[side] < count[side]) break;
      pos[side] = 0;
    }
    if (side < 0) break;
  }
}

}  // namespace

void geost_rows_reset(geost_block* b) {
  b->comp_end = b->region_end = b->last_hit = GEOST_FIRST_ROW;
}

int32_t geost_row_new(geost_block* b, int32_t at) {
  if (at + 1 >= b->cap) {
    int32_t cap = b->cap;
    while (at + 1 >= cap) cap *= 2;
    b->row_tag = static_cast<int64_t*>(fd_realloc(b->env, b->row_tag, static_cast<size_t>(cap) * 8));
    b->row_min = static_cast<int64_t*>(fd_realloc(b->env, b->row_min, static_cast<size_t>(cap) * b->k * 8));
    b->row_max = static_cast<int64_t*>(fd_realloc(b->env, b->row_max, static_cast<size_t>(cap) * b->k * 8));
    b->cap = cap;
  }
  return at;
}

bool geost_reaches(geost_block* b, int32_t w, const dvar* vars) {
  const int32_t k = b->k;
  bool found = false;
  geost_each_shape(b, &vars[0], [&](int32_t sh) {
    for (int32_t e = b->shape_first[sh]; e < b->shape_first[sh + 1] && !found; e++) {
      bool meets = true;
      for (int32_t d = 0; d < k && meets; d++) {
        const int64_t off = at(b->box_off, e, k, d);
        meets = geost_rmin(b, w)[d] < off + omax(vars, d) + at(b->box_size, e, k, d) &&
                omin(vars, d) + off <= geost_rmax(b, w)[d];
      }
      found = meets;
    }
  });
  return found;
}

void geost_compulsory_rows(geost_block* b, int32_t o) {
  const int32_t k = b->k;
  const dvar* vars = geost_vars(b, o);
  // Rows come before the regions: no region may exist yet.
  LV_ASSERT(b->region_end == b->comp_end);
  if (!dvar_is_fixed(&vars[0])) {
    multi_shape_rows(b, o, vars);
    b->region_end = b->last_hit = b->comp_end;
    return;
  }
  const int32_t sh = geost_shape_of(b, fd_small_value(vars[0].min));
  if (sh < 0) return;
  for (int32_t e = b->shape_first[sh]; e < b->shape_first[sh + 1]; e++) {
    const int32_t r = geost_row_new(b, b->comp_end);
    bool keep = true;
    for (int32_t d = 0; d < k && keep; d++) {
      const int64_t off = at(b->box_off, e, k, d);
      const int64_t lo = omax(vars, d) + off + 1, hi = omin(vars, d) + off + at(b->box_size, e, k, d) - 1;
      geost_rmin(b, r)[d] = lo;
      geost_rmax(b, r)[d] = hi;
      keep = relevant(b, d, lo, hi);
    }
    if (keep) b->comp_end = add_row(b, r, o);
  }
  b->region_end = b->last_hit = b->comp_end;
}

int geost_filter_object(geost_block* b, int32_t o) {
  const int32_t k = b->k;
  const lv_foreign_env* env = b->env;
  dvar* vars = geost_vars(b, o);
  if (dvar_is_fixed(&vars[0])) {
    const int32_t sh = geost_shape_of(b, fd_small_value(vars[0].min));
    if (sh < 0) return 2;
    const int r = filter_shape(b, o, vars, sh, true);
    return r < 0 ? 2 : r;
  }
  // Each candidate shape on a copy of the records in the spare slot; the
  // origins narrowed to the union of what the shapes leave.
  dvar* copy = geost_vars(b, b->n);
  int64_t* lo = static_cast<int64_t*>(fd_temp_alloc(env, 16 * k));
  int64_t* hi = lo + k;
  for (int32_t d = 0; d < k; d++) {
    lo[d] = omax(vars, d);
    hi[d] = omin(vars, d);
  }
  int result = 0;
  fdset gone = FD_NIL;
  bool any = false;
  geost_each_shape(b, &vars[0], [&](int32_t sh) {
    for (int32_t i = 0; i <= k; i++) dvar_copy(env, &copy[i], &vars[i]);
    const lv_term id = fd_make_small(b->shape_ids[sh]);
    dvar_fix_interval(env, &copy[0], id, id);
    if (filter_shape(b, o, copy, sh, false) < 0) {
      gone = fdset_union_interval(env, gone, id, id);
      result |= 1;
      return;
    }
    any = true;
    for (int32_t d = 0; d < k; d++) {
      lo[d] = std::min(lo[d], omin(copy, d));
      hi[d] = std::max(hi[d], omax(copy, d));
    }
  });
  if (!any) return 2;
  if (!fdset_empty(gone)) {
    if (dvar_prune_set(env, &vars[0], gone) < 0) return 2;
    b->status[o] |= GEOST_MARKED | GEOST_TOUCHED;
    if (b->flags & GEOST_VOLUME) geost_volume_shapes(b, o);
  }
  for (int32_t d = 0; d < k; d++) {
    const int c = dvar_fix_interval(env, &vars[1 + d], geost_tag(lo[d]), geost_tag(hi[d]));
    if (c < 0) return 2;
    if (c > 0) {
      b->status[o] |= GEOST_MARKED | GEOST_TOUCHED;
      result |= 1;
    }
  }
  return result;
}

bool geost_placement(geost_block* b) {
  const int32_t k = b->k;
  const lv_foreign_env* env = b->env;
  if (b->ncodes < k + 1) return false;
  // The compulsory parts of every fixed object, those behind the active
  // part included.
  if (!(b->flags & GEOST_OVERLAP))
    for (int32_t p = b->n - 1; p >= 0; p--) {
      const int32_t o = b->order[p];
      const dvar* vars = geost_vars(b, o);
      bool fixed = true;
      for (int32_t i = 0; i <= k && fixed; i++) fixed = dvar_is_fixed(&vars[i]);
      if (fixed && geost_reaches(b, 1, vars)) geost_compulsory_rows(b, o);
    }
  int32_t group = 0;
  for (int32_t p = 0; p < b->active; p++) {
    const int32_t o = b->order[p];
    dvar* vars = geost_vars(b, o);
    const int64_t* g = &b->codes[group];
    group = (group + k + 1) % b->ncodes;
    bool fixed = true;
    for (int32_t i = 0; i <= k && fixed; i++) fixed = dvar_is_fixed(&vars[i]);
    if (fixed) continue;  // its compulsory parts are in already
    b->status[o] |= GEOST_MARKED | GEOST_TOUCHED;
    const lv_term id = g[0] < 0 ? vars[0].min : vars[0].max;
    if (dvar_fix_interval(env, &vars[0], id, id) < 0) return false;
    if (b->flags & GEOST_VOLUME) geost_volume_shapes(b, o);
    const int32_t sh = geost_shape_of(b, fd_small_value(id));
    if (sh < 0) return false;
    b->region_end = b->comp_end;
    origin_regions(b, o, vars, sh);
    if (!next_point(b, o, vars, sh, g + 1)) return false;
    for (int32_t d = 0; d < k; d++)
      if (dvar_fix_interval(env, &vars[1 + d], geost_tag(b->point[d]), geost_tag(b->point[d])) < 0) return false;
    b->region_end = b->comp_end;
    if (!(b->flags & GEOST_OVERLAP)) geost_compulsory_rows(b, o);
  }
  return true;
}
