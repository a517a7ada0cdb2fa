// diffn: N boxes in K dimensions, each with an origin and a length per
// dimension, pairwise apart: for every two boxes there is a dimension in
// which one ends (origin + length) no later than the other begins. Origins
// are pruned; lengths are read, never pruned.
//
// State: '$fd_diffn'(K, Boxes, Strict, Active, Handle, Stamp): Boxes a list
// of N boxes, each a list of K entries [Origin, Length] of pairs
// p(X, Attribute); Strict 0 leaves out, in a call, every box that may have
// a length of 0 or less (such a box may lie anywhere); Active the number
// of boxes at the front of the block's order that are not yet fixed.
//
// Each round builds the compulsory region of every box (the origins that
// make another box overlap its surely covered part), collects per box the
// regions that touch its origin domain, prunes directly by a region that
// covers the domain in every dimension but one, and then moves a sweep
// point over the origin domain, in the lexicographic order led by one
// dimension, to the first and the last point outside every region and the
// domain's holes: their leading coordinates are the new bounds. Rounds
// repeat until one prunes nothing.
//
// Daemons on the origins' bounds and the lengths' minima flag the box whose
// variable changed; a round filters only the flagged boxes and those whose
// span meets the bounding box of the flagged boxes' spans, since another
// box's forbidden regions lie within that box's span. A call that does not
// continue the state the last call left (after backtracking) flags every
// active box.
#include <algorithm>

#include "global/pairs.h"
#include "kernel/errors.h"
#include "kernel/fd_assert.h"
#include "kernel/foreign_predicates.h"
#include "kernel/handles.h"
#include "kernel/memory.h"
#include "kernel/propagation.h"
#include "kernel/solver_state.h"
#include "kernel/state_terms.h"
#include "kernel/term_helpers.h"

namespace {

// The most boxes whose pairs are checked for origins kept together.
constexpr int32_t LINKED_MOST = 64;

struct diffn_block {
  void (*destroy)(void*);
  fd_daemon_fn wake;
  lv_foreign_env* env;
  int64_t stamp;  // the stamp the last call left in the state term
  fd_termref_slot* refs;  // per box and dimension: origin pair, length pair
  int32_t k, n;
  int32_t strict;
  int32_t* order;    // the active boxes first
  int64_t* longest;  // per dimension: the greatest length maximum when posted (INT64_MAX: unbounded)
  dvar* d;           // per box and dimension: origin, length
  uint8_t* changed;  // per box: a variable changed since the box was last filtered
};

void diffn_destroy(void* p) {
  auto* b = static_cast<diffn_block*>(p);
  fd_rt::free_globrefs(b->env, b->refs);
  fd_free(b->env, b);
}

// A variable of a box changed: flag the box and wake the propagator.
int64_t diffn_wake(lv_foreign_env*, void* p, lv_term* cell, lv_term*) {
  auto* b = static_cast<diffn_block*>(p);
  const int64_t box = fd_pair_index(b->refs, cell) / (2 * static_cast<int64_t>(b->k));
  if (box >= 0 && box < b->n) b->changed[box] = 1;
  return 1;
}

// A region: per dimension an inclusive interval, and the box it came from.
// lo and hi point into the call's scratch.
struct region {
  int64_t* lo;
  int64_t* hi;
  int32_t box;
};

bool entry_well_formed(lv_term e) {
  e = fd_deref(e);
  if (fd_proper_length(e) != 2) return false;
  return fd_is_pair(fd_list_cells(e)[0]) && fd_is_pair(fd_list_cells(fd_deref(fd_list_cells(e)[1]))[0]);
}

bool state_well_formed(lv_term s) {
  if (!fd_is_compound_struct(s) || fd_functor_arity(fd_functor_of(s)) != 6) return false;
  for (unsigned i : {1u, 3u, 4u})
    if (!fd_is_small(fd_deref(fd_arg(s, i)))) return false;
  const int64_t k = fd_small_value(fd_deref(fd_arg(s, 1)));
  lv_term boxes = fd_arg(s, 2);
  if (k < 1 || fd_proper_length(boxes) < 0 || fd_small_value(fd_deref(fd_arg(s, 4))) != fd_proper_length(boxes))
    return false;
  for (lv_term l = fd_deref(boxes); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
    lv_term box = fd_deref(fd_list_cells(l)[0]);
    if (fd_proper_length(box) != k) return false;
    for (; fd_is_list(box); box = fd_deref(fd_list_cells(box)[1]))
      if (!entry_well_formed(fd_list_cells(box)[0])) return false;
  }
  return true;
}

diffn_block* diffn_create(lv_foreign_env* env, lv_term_ref new_state, lv_term_ref goal, int32_t k, int32_t n) {
  lv_term state = fd_deref(fd_termref(env, new_state));
  size_t size = sizeof(diffn_block) + static_cast<size_t>(2 * k * n) * sizeof(dvar) +
                static_cast<size_t>(k) * sizeof(int64_t) + static_cast<size_t>(n) * sizeof(int32_t) +
                static_cast<size_t>(n);
  auto* b = static_cast<diffn_block*>(fd_new_handle_block(env, size, fd_arg(state, 5), 0));
  *b = diffn_block{};
  b->destroy = diffn_destroy;
  b->wake = diffn_wake;
  b->env = env;
  b->k = k;
  b->n = n;
  b->d = reinterpret_cast<dvar*>(b + 1);
  b->longest = reinterpret_cast<int64_t*>(b->d + 2 * k * n);
  b->order = reinterpret_cast<int32_t*>(b->longest + k);
  b->changed = reinterpret_cast<uint8_t*>(b->order + n);
  b->refs = fd_rt::alloc_globrefs(env, static_cast<uint64_t>(4 * k * n));
  state = fd_deref(fd_termref(env, new_state));
  b->strict = fd_small_value(fd_deref(fd_arg(state, 3))) != 0;
  for (int32_t j = 0; j < k; j++) b->longest[j] = INT64_MIN;
  int32_t i = 0;
  for (lv_term l = fd_deref(fd_arg(state, 2)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), i++) {
    b->order[i] = i;
    b->changed[i] = 1;
    int32_t j = 0;
    for (lv_term box = fd_deref(fd_list_cells(l)[0]); fd_is_list(box); box = fd_deref(fd_list_cells(box)[1]), j++) {
      lv_term e = fd_deref(fd_list_cells(box)[0]);
      const int32_t at = i * k + j;
      fd_pair_take(env, fd_list_cells(e)[0], &b->refs[4 * at], &b->d[2 * at]);
      fd_pair_take(env, fd_list_cells(fd_deref(fd_list_cells(e)[1]))[0], &b->refs[4 * at + 2], &b->d[2 * at + 1]);
      const lv_term top = b->d[2 * at + 1].max;
      b->longest[j] = std::max(b->longest[j], fd_is_small(top) ? fd_small_value(top) : INT64_MAX);
    }
  }
  fd_struct_cells(fd_deref(fd_termref(env, new_state)))[2] = FD_NIL;
  // Less than the stamp the first call leaves, so that it flags every box.
  b->stamp = fd_small_value(fd_deref(fd_arg(fd_deref(fd_termref(env, new_state)), 6))) - 2;
  const fd_solver_state* f = fd_state(env);
  for (int32_t at = 0; at < k * n; at++) {
    dvar_attach_daemon(env, &b->d[2 * at], b, goal, f->functors[FD_F_MINMAX_1], 0);
    dvar_attach_daemon(env, &b->d[2 * at + 1], b, goal, f->functors[FD_F_MIN_1], 0);
  }
  return b;
}

struct run {
  lv_foreign_env* env;
  diffn_block* b;
  int32_t k;
  char* ignored;        // per box, in this call
  char* pruned;         // per box: some origin changed in this call
  region* compulsory;   // room for one per box, each with its own intervals
  int32_t compulsory_count;
  region* rows;         // the regions forbidden to the box being filtered (room as compulsory)
  int32_t row_count;
  int32_t cursor;
  region hole;
  int64_t* point;       // the sweep's point and jumps, per dimension
  int64_t* jump;
  char* need_min;       // filter: per dimension, the bounds still to prove
  char* need_max;

  // The scratch of a call for n boxes in k dimensions, carved from at.
  static size_t scratch_size(int32_t k, int32_t n) {
    return 2 * fd_carved_size<char>(n) + 2 * fd_carved_size<region>(n) + 2 * fd_carved_size<int64_t>(2 * int64_t{k} * n) +
           3 * fd_carved_size<int64_t>(2 * k) + 2 * fd_carved_size<char>(k);
  }
  void carve(fd_carver* at) {
    ignored = at->take<char>(b->n);
    pruned = at->take<char>(b->n);
    std::fill(pruned, pruned + b->n, 0);
    compulsory = at->take<region>(b->n);
    rows = at->take<region>(b->n);
    for (region* set : {compulsory, rows}) {
      int64_t* pool = at->take<int64_t>(2 * int64_t{k} * b->n);
      for (int32_t i = 0; i < b->n; i++) set[i] = region{pool + 2 * k * i, pool + 2 * k * i + k, -1};
    }
    int64_t* pool = at->take<int64_t>(2 * k);
    hole = region{pool, pool + k, -1};
    point = at->take<int64_t>(k);
    jump = at->take<int64_t>(k);
    need_min = at->take<char>(k);
    need_max = at->take<char>(k);
    compulsory_count = row_count = cursor = 0;
  }

  dvar* origin(int32_t box, int32_t j) { return &b->d[2 * (box * k + j)]; }
  dvar* length(int32_t box, int32_t j) { return &b->d[2 * (box * k + j) + 1]; }
  int64_t omin(int32_t box, int32_t j) { return fd_small_value(origin(box, j)->min); }
  int64_t omax(int32_t box, int32_t j) { return fd_small_value(origin(box, j)->max); }
  int64_t lmin(int32_t box, int32_t j) { return fd_small_value(length(box, j)->min); }

  // Left out of this call: a possible length of 0 or less without
  // strictness, or a bound the regions cannot be computed from.
  bool leave_out(int32_t box) {
    for (int32_t j = 0; j < k; j++) {
      const dvar *o = origin(box, j), *l = length(box, j);
      if (!fd_is_small(o->min) || !fd_is_small(o->max) || !fd_is_small(l->min)) return true;
      if (!b->strict && fd_small_value(l->min) <= 0) return true;
    }
    return false;
  }

  // The compulsory regions of every box that takes part.
  void build_compulsory() {
    compulsory_count = 0;
    for (int32_t p = b->n - 1; p >= 0; p--) {
      const int32_t box = b->order[p];
      if (ignored[static_cast<size_t>(box)]) continue;
      region& r = compulsory[compulsory_count];
      r.box = box;
      bool useful = true;
      for (int32_t j = 0; j < k && useful; j++) {
        r.lo[static_cast<size_t>(j)] = omax(box, j) + 1;
        r.hi[static_cast<size_t>(j)] = omin(box, j) + lmin(box, j) - 1;
        // Narrower than the longest box could reach: it forbids nothing.
        if (b->longest[j] != INT64_MAX && r.hi[static_cast<size_t>(j)] < r.lo[static_cast<size_t>(j)] - b->longest[j])
          useful = false;
      }
      if (useful) compulsory_count++;
    }
  }

  bool covers_domain(const region& r, int32_t a, int32_t j) {
    return r.lo[static_cast<size_t>(j)] <= omin(a, j) && omax(a, j) <= r.hi[static_cast<size_t>(j)];
  }

  // The box's span in dimension j meets [lo, hi].
  bool span_meets(int32_t box, int32_t j, int64_t lo, int64_t hi) {
    return omin(box, j) <= hi && lo <= omax(box, j) + lmin(box, j) - 1;
  }

  // Adds the row built in the first free slot, merged into the previous
  // one when they differ in one dimension at most and there overlap or
  // touch.
  void append() {
    const region& r = rows[row_count];
    if (row_count >= 2) {
      region& last = rows[row_count - 1];
      int32_t differ = -1, count = 0;
      for (int32_t j = 0; j < k; j++)
        if (last.lo[static_cast<size_t>(j)] != r.lo[static_cast<size_t>(j)] ||
            last.hi[static_cast<size_t>(j)] != r.hi[static_cast<size_t>(j)]) {
          differ = j;
          count++;
        }
      if (count == 0) return;
      if (count == 1) {
        const auto j = static_cast<size_t>(differ);
        if (last.hi[j] + 1 >= r.lo[j] && r.hi[j] + 1 >= last.lo[j]) {
          last.lo[j] = std::min(last.lo[j], r.lo[j]);
          last.hi[j] = std::max(last.hi[j], r.hi[j]);
          return;
        }
      }
    }
    row_count++;
  }

  // The region around the point: the first hole of the origin domain the
  // point lies in, else a forbidden row holding it; null when the point is
  // feasible.
  const region* containing(int32_t a) {
    for (int32_t j = 0; j < k; j++) {
      const dvar* o = origin(a, j);
      const lv_term v = fd_make_small(point[static_cast<size_t>(j)]);
      if (dvar_contains(o, v)) continue;
      for (int32_t i = 0; i < k; i++) {
        hole.lo[static_cast<size_t>(i)] = omin(a, i);
        hole.hi[static_cast<size_t>(i)] = omax(a, i);
      }
      hole.lo[static_cast<size_t>(j)] = dvar_prev_value(o, point[static_cast<size_t>(j)]) + 1;
      hole.hi[static_cast<size_t>(j)] = dvar_next_value(o, point[static_cast<size_t>(j)]) - 1;
      return &hole;
    }
    for (int32_t t = 0; t < row_count; t++) {
      const int32_t at = (cursor + t) % row_count;
      const region& r = rows[at];
      bool in = true;
      for (int32_t j = 0; j < k && in; j++)
        in = r.lo[static_cast<size_t>(j)] <= point[static_cast<size_t>(j)] &&
             point[static_cast<size_t>(j)] <= r.hi[static_cast<size_t>(j)];
      if (in) {
        cursor = at;
        return &r;
      }
    }
    return nullptr;
  }

  // The sweep for the least (up false) or greatest (up true) feasible
  // point in the order led by dimension d: -1 none, else the change bits of
  // narrowing dimension d to it. Bounds the point proves leave the sets.
  int sweep(int32_t a, int32_t d, bool up) {
    auto start = [&](int32_t j) { return up ? omax(a, j) : omin(a, j); };
    auto beyond = [&](int32_t j) { return up ? omin(a, j) - 1 : omax(a, j) + 1; };
    for (int32_t j = 0; j < k; j++) {
      point[static_cast<size_t>(j)] = start(j);
      jump[static_cast<size_t>(j)] = beyond(j);
    }
    for (const region* r = containing(a); r != nullptr; r = containing(a)) {
      for (int32_t j = 0; j < k; j++) {
        const auto u = static_cast<size_t>(j);
        jump[u] = up ? std::max(jump[u], r->lo[u] - 1) : std::min(jump[u], r->hi[u] + 1);
      }
      // Advance from the least significant dimension (d - 1, cyclically).
      bool moved = false;
      for (int32_t step = 1; step <= k && !moved; step++) {
        const int32_t j = (d - step + k) % k;
        const auto u = static_cast<size_t>(j);
        point[u] = jump[u];
        jump[u] = beyond(j);
        if (up ? point[u] >= omin(a, j) : point[u] <= omax(a, j)) {
          moved = true;
        } else {
          point[u] = start(j);
        }
      }
      if (!moved) return -1;
    }
    const lv_term at = fd_make_small(point[static_cast<size_t>(d)]);
    const int r = up ? dvar_fix_interval(env, origin(a, d), FD_INF, at) : dvar_fix_interval(env, origin(a, d), at, FD_SUP);
    if (r < 0) return -1;
    if (r > 0) pruned[static_cast<size_t>(a)] = 1;
    for (int32_t j = 0; j < k; j++) {
      if (omin(a, j) == point[static_cast<size_t>(j)]) need_min[static_cast<size_t>(j)] = 0;
      if (omax(a, j) == point[static_cast<size_t>(j)]) need_max[static_cast<size_t>(j)] = 0;
    }
    return r;
  }

  // The offset of box c's origin from box a's in dimension j where it
  // cannot change: both fixed, or one variable, or two kept equal up to
  // a constant.
  bool offset(int32_t a, int32_t c, int32_t j, int64_t* k) {
    const dvar *x = origin(a, j), *y = origin(c, j);
    if (dvar_is_fixed(x) && dvar_is_fixed(y)) {
      *k = omin(c, j) - omin(a, j);
      return true;
    }
    return !dvar_is_fixed(x) && !dvar_is_fixed(y) && fd_coreferenced(dvar_attribute(x), dvar_attribute(y), k);
  }

  // Two boxes whose origins keep their offsets in every dimension (one
  // box's origin variables used twice) are apart only if one ends before
  // the other begins in some dimension, which their lengths' minima may
  // rule out in every one. The compulsory regions, read from each origin's
  // own bounds, see nothing of it while the origins are open.
  bool apart_possible(int32_t a, int32_t c) {
    for (int32_t j = 0; j < k; j++) {
      int64_t off;
      if (!offset(a, c, j, &off) || lmin(a, j) <= off || lmin(c, j) <= -off) return true;
    }
    return false;
  }

  // Every two boxes taking part, one of them open, that cannot be apart:
  // false. Only for few boxes, as every pair is compared.
  bool linked_boxes_apart(int32_t active) {
    if (b->n > LINKED_MOST) return true;
    for (int32_t p = 0; p < active; p++) {
      const int32_t a = b->order[p];
      if (ignored[static_cast<size_t>(a)]) continue;
      for (int32_t q = p + 1; q < b->n; q++) {
        const int32_t c = b->order[q];
        if (!ignored[static_cast<size_t>(c)] && !apart_possible(a, c)) return false;
      }
    }
    return true;
  }

  // Box a against the compulsory regions of the others: 0 nothing
  // changed, 1 pruned, 2 failure.
  int filter(int32_t a) {
    row_count = 0;
    for (int32_t q = 0; q < compulsory_count; q++) {
      const region& c = compulsory[q];
      if (c.box == a) continue;
      LV_ASSERT(row_count < b->n);
      region& r = rows[row_count];
      r.box = c.box;
      bool touches = true;
      for (int32_t j = 0; j < k && touches; j++) {
        const auto u = static_cast<size_t>(j);
        r.lo[u] = std::max(c.lo[u] - lmin(a, j), omin(a, j));
        r.hi[u] = std::min(c.hi[u], omax(a, j));
        touches = r.lo[u] <= r.hi[u];
      }
      if (touches) append();
    }
    int changed = 0;
    int32_t kept = 0;  // rows kept are swapped to the front, so each keeps its own intervals
    for (int32_t q = 0; q < row_count; q++) {
      const region& r = rows[q];
      int32_t open = -1, count = 0;
      for (int32_t j = 0; j < k; j++)
        if (!covers_domain(r, a, j)) {
          open = j;
          count++;
        }
      if (count == 0) return 2;
      if (count == 1) {
        const int p = dvar_prune_interval(env, origin(a, open), fd_make_small(r.lo[static_cast<size_t>(open)]),
                                          fd_make_small(r.hi[static_cast<size_t>(open)]));
        if (p < 0) return 2;
        if (p > 0) {
          changed = 1;
          pruned[static_cast<size_t>(a)] = 1;
        }
        continue;
      }
      std::swap(rows[kept++], rows[q]);
    }
    row_count = kept;
    // Rows no longer touching the (possibly narrowed) domain are harmless.
    cursor = 0;
    std::fill(need_min, need_min + k, 1);
    std::fill(need_max, need_max + k, 1);
    int32_t first = k - 1;
    for (int32_t j = 0; j < k - 1; j++)
      if (!dvar_is_fixed(origin(a, j))) {
        first = j;
        break;
      }
    for (int32_t j = first; j < k; j++) {
      for (int up = 0; up < 2; up++) {
        if (!(up ? need_max : need_min)[static_cast<size_t>(j)]) continue;
        const int r = sweep(a, j, up != 0);
        if (r < 0) return 2;
        if (r > 0) changed = 1;
      }
    }
    return changed;
  }
};

}  // namespace

int diffn(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  lv_term given = fd_deref(fd_termref(env, state_ref));
  if (!fd_is_compound_struct(given) || fd_functor_arity(fd_functor_of(given)) != 6 ||
      (fd_is_ref(fd_deref(fd_arg(given, 5))) && !state_well_formed(given))) {
    fd_termref(env, new_state) = given;
    fd_raise_system_error(env, "diffn: malformed state");
    return 0;
  }
  lv_term handle;
  lv_term state = fd_propagator_begin(env, state_ref, new_state, actions, &handle);
  diffn_block* b;
  if (fd_is_ref(handle)) {
    const auto n = static_cast<int32_t>(fd_proper_length(fd_arg(state, 2)));
    if (n == 0) return fd_propagator_exit(env, new_state, actions, goal, 3, 0);
    b = diffn_create(env, new_state, goal, static_cast<int32_t>(fd_small_value(fd_deref(fd_arg(state, 1)))), n);
    state = fd_deref(fd_termref(env, new_state));
  } else {
    b = static_cast<diffn_block*>(fd_handle_pointer(handle));
  }
  int64_t active = fd_small_value(fd_deref(fd_arg(state, 4)));
  if (active < 0 || active > b->n) active = b->n;
  const int32_t k = b->k;
  const int64_t stamp = fd_small_value(fd_deref(fd_arg(state, 6)));
  if (stamp - 1 != b->stamp)
    for (int32_t p = 0; p < active; p++) b->changed[b->order[p]] = 1;
  b->stamp = stamp;
  // Scratch of the call: the run's arrays, the bounding box, the records
  // to export and the fixed boxes.
  const size_t size = run::scratch_size(k, b->n) + 2 * fd_carved_size<int64_t>(k) +
                      fd_carved_size<dvar*>(int64_t{k} * b->n) + fd_carved_size<int32_t>(b->n);
  char* scratch = static_cast<char*>(fd_malloc(env, size));
  fd_carver at{scratch};
  run r{};
  r.env = env;
  r.b = b;
  r.k = k;
  r.carve(&at);
  int64_t* lo = at.take<int64_t>(k);
  int64_t* hi = at.take<int64_t>(k);
  dvar** commit = at.take<dvar*>(int64_t{k} * b->n);
  int32_t* later = at.take<int32_t>(b->n);
  LV_ASSERT(at.at <= scratch + size);
  for (int32_t p = 0; p < active; p++)
    for (int32_t j = 0; j < 2 * k; j++) dvar_refresh(env, &b->d[2 * k * b->order[p] + j]);
  bool ok = true;
  for (bool again = true; again && ok;) {
    again = false;
    for (int32_t box = 0; box < b->n; box++) r.ignored[static_cast<size_t>(box)] = r.leave_out(box);
    if (!r.linked_boxes_apart(static_cast<int32_t>(active))) {
      ok = false;
      break;
    }
    r.build_compulsory();
    // The bounding box of the spans of the flagged boxes.
    std::fill(lo, lo + k, INT64_MAX);
    std::fill(hi, hi + k, INT64_MIN);
    for (int32_t p = 0; p < active; p++) {
      const int32_t box = b->order[p];
      if (r.ignored[static_cast<size_t>(box)] || !b->changed[box]) continue;
      for (int32_t j = 0; j < k; j++) {
        lo[static_cast<size_t>(j)] = std::min(lo[static_cast<size_t>(j)], r.omin(box, j));
        hi[static_cast<size_t>(j)] = std::max(hi[static_cast<size_t>(j)], r.omax(box, j) + r.lmin(box, j) - 1);
      }
    }
    for (int32_t p = 0; p < active; p++) {
      const int32_t box = b->order[p];
      if (r.ignored[static_cast<size_t>(box)]) continue;
      bool near = true;
      if (!b->changed[box])
        for (int32_t j = 0; j < k && near; j++) near = r.span_meets(box, j, lo[static_cast<size_t>(j)], hi[static_cast<size_t>(j)]);
      if (!near) continue;
      const int f = r.filter(box);
      if (f == 1) b->changed[box] = 1;
      if (f == 2) {
        ok = false;
        break;
      }
      again = again || f == 1;
    }
  }
  if (!ok) {
    fd_free(env, scratch);
    return fd_propagator_exit(env, new_state, actions, goal, 4, 0);
  }
  // Fully fixed boxes go behind the others.
  int64_t commits = 0;
  for (int32_t p = 0; p < active; p++)
    if (r.pruned[static_cast<size_t>(b->order[p])])
      for (int32_t j = 0; j < k; j++) commit[commits++] = r.origin(b->order[p], j);
  auto fixed = [&](int32_t box) {
    for (int32_t j = 0; j < 2 * k; j++)
      if (!dvar_is_fixed(&b->d[2 * k * box + j])) return false;
    return true;
  };
  int32_t front = 0;
  int32_t later_count = 0;
  for (int32_t p = 0; p < active; p++) {
    if (fixed(b->order[p])) later[later_count++] = b->order[p];
    else b->order[front++] = b->order[p];
  }
  for (int32_t i = 0; i < later_count; i++) b->order[front + i] = later[i];
  for (int32_t p = 0; p < active; p++) b->changed[b->order[p]] = 0;
  fd_struct_cells(fd_deref(fd_termref(env, new_state)))[4] = fd_make_small(front);
  fd_export_records(env, commit, commits, actions);
  fd_free(env, scratch);
  return fd_propagator_exit(env, new_state, actions, goal, front == 0 ? 3 : 2, 0);
}
