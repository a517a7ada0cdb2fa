// geost: the entry. Reads and checks the state term, builds the block with
// its shape table and records, runs the fixpoint loop (the pass driver,
// the total-volume test, the per-object filter or the greedy placement,
// the bounding-box corners), moves fixed objects out of the active part
// and exports what changed. Daemons on every variable mark the objects
// whose variables changed (the switch, the volume and the corners mark
// them all); a run filters the marked objects and those that can reach
// their hull. Marks left by a run that failed only cause more filtering.
//
// State: geost(K, N, Boxes, M, Active, Objects, Shapes, Switch,
// bb(Lower, Upper), Volume, Flags, Codes, _, Limit, Rules, Count,
// LeftVolume, Handle, Stamp); every variable a pair p(X, Attribute);
// an object object(Id, Shape, Origins); a box box(ShapeId, Offsets, Sizes),
// grouped by ascending shape id. Active and LeftVolume follow
// backtracking: the active objects are the first Active of the block's
// order, and the objects behind them are fixed.
#include <algorithm>

#include "geost/geost.h"
#include "global/pairs.h"
#include "kernel/attributes.h"
#include "kernel/errors.h"
#include "kernel/foreign_predicates.h"
#include "kernel/handles.h"
#include "kernel/memory.h"
#include "kernel/solver_state.h"
#include "kernel/state_terms.h"
#include "kernel/term_helpers.h"
#include "sched/profile.h"

namespace {

constexpr unsigned STATE_ARITY = 19;
// Offsets and sizes stay below this, so that sums of a few of them with
// origins never overflow.
constexpr int64_t GEOST_EXTENT_LIMIT = int64_t{1} << 58;

bool is_int(lv_term t) { return fd_is_small(fd_deref(t)); }
int64_t int_of(lv_term t) { return fd_small_value(fd_deref(t)); }

bool is_struct(lv_term t, unsigned arity) {
  t = fd_deref(t);
  return fd_is_compound_struct(t) && fd_functor_arity(fd_functor_of(t)) == arity;
}

bool pairs_of_length(lv_term list, int64_t k) {
  return fd_proper_length(list) == k && fd_pair_list_well_formed(list);
}

bool ints_in(lv_term list, int64_t k, int64_t lo, int64_t hi) {
  return fd_proper_length(list) == k &&
         fd_list_every(list, [&](lv_term x) { return is_int(x) && int_of(x) >= lo && int_of(x) <= hi; });
}

// What is wrong with a state term seen for the first time, or null.
const char* state_problem(lv_term s) {
  for (unsigned i : {1u, 2u, 3u, 4u, 5u, 11u, 14u, 16u, 17u})
    if (!is_int(fd_arg(s, i))) return "geost: malformed state";
  const int64_t k = int_of(fd_arg(s, 1)), n = int_of(fd_arg(s, 2)), nbox = int_of(fd_arg(s, 3));
  if (k < 1 || k > 64 || n < 0 || n > (int64_t{1} << 24) || nbox < 1 || nbox > (int64_t{1} << 24))
    return "geost: bad dimension, object or box count";
  lv_term objects = fd_arg(s, 6);
  if (fd_proper_length(objects) != n) return "geost: object count mismatch";
  if (!fd_list_every(objects, [&](lv_term o) {
        return is_struct(o, 3) && is_int(fd_arg(fd_deref(o), 1)) && fd_is_pair(fd_deref(fd_arg(fd_deref(o), 2))) &&
               pairs_of_length(fd_arg(fd_deref(o), 3), k);
      }))
    return "geost: malformed object or dimension mismatch";
  lv_term boxes = fd_arg(s, 7);
  if (fd_proper_length(boxes) != nbox) return "geost: box count mismatch";
  int64_t last = 0;
  bool first = true;
  const char* wrong = nullptr;
  fd_list_every(boxes, [&](lv_term x) {
    if (!is_struct(x, 3) || !is_int(fd_arg(fd_deref(x), 1))) return (wrong = "geost: malformed box"), false;
    x = fd_deref(x);
    if (!ints_in(fd_arg(x, 2), k, -GEOST_EXTENT_LIMIT, GEOST_EXTENT_LIMIT))
      return (wrong = "geost: box offsets: dimension mismatch or out of range"), false;
    if (!ints_in(fd_arg(x, 3), k, 1, GEOST_EXTENT_LIMIT))
      return (wrong = "geost: box sizes: dimension mismatch or not positive"), false;
    int64_t id = int_of(fd_arg(x, 1));
    if (!first && id < last) return (wrong = "geost: boxes not grouped by ascending shape id"), false;
    first = false;
    last = id;
    return true;
  });
  if (wrong != nullptr) return wrong;
  if (!fd_is_pair(fd_deref(fd_arg(s, 8))) || !fd_is_pair(fd_deref(fd_arg(s, 10)))) return "geost: malformed state";
  lv_term bb = fd_arg(s, 9);
  if (!is_struct(bb, 2) || !pairs_of_length(fd_arg(fd_deref(bb), 1), k) ||
      !pairs_of_length(fd_arg(fd_deref(bb), 2), k))
    return "geost: bounding box: dimension mismatch";
  // Codes: groups of K + 1, a shape code and K codes naming every dimension once.
  lv_term codes = fd_arg(s, 12);
  int64_t nc = fd_proper_length(codes);
  if (nc < 0 || nc % (k + 1) != 0 || !fd_list_every(codes, is_int)) return "geost: malformed placement order";
  int64_t pos = 0;
  uint64_t seen = 0;
  bool ok = true;
  fd_list_every(codes, [&](lv_term c) {
    int64_t e = int_of(c), i = pos++ % (k + 1);
    if (i == 0) {
      seen = 0;
      ok = ok && e != 0;
      return true;
    }
    int64_t d = (e < 0 ? -e : e) - 2;
    if (d < 0 || d >= k || (seen >> d) & 1) ok = false;
    else seen |= uint64_t{1} << d;
    return true;
  });
  if (!ok) return "geost: malformed placement order";
  if ((int_of(fd_arg(s, 11)) & GEOST_RULES) != 0) return geost_rules_check(fd_arg(s, 15), static_cast<int32_t>(n),
                                                                            static_cast<int32_t>(k));
  return nullptr;
}

void geost_destroy(void* p) {
  auto* b = static_cast<geost_block*>(p);
  lv_foreign_env* env = b->env;
  geost_rules_free(b);
  geost_tables_free(b);
  geost_memo_free(b);
  geost_congruent_free(b);
  if (b->codes != nullptr) fd_free(env, b->codes);
  for (fd_scratch& s : b->scratch)
    if (s.buffer != nullptr) fd_free(env, s.buffer);
  fd_free(env, b->row_tag);
  fd_free(env, b->row_min);
  fd_free(env, b->row_max);
  fd_rt::free_globrefs(env, b->refs);
  fd_free(env, b);
}

int64_t state_stamp(lv_term state) {
  return fd_small_value(fd_deref(fd_arg(state, fd_functor_arity(fd_functor_of(state)))));
}

// A variable changed: its object is marked for filtering; the switch, the
// volume and the corners mark every object. The run filters the marked
// objects and those that can reach their hull. When the state's stamp is
// not the one the block last saw, the search went back since: the marks
// of the abandoned branch go (the state gone back to was a fixpoint) and
// the active count is the state's. The first wake-up of a run copies the
// state for its update, so that its stamp moves on.
int64_t geost_daemon(lv_foreign_env* env, void* p, lv_term* cell, lv_term* propagator) {
  auto* b = static_cast<geost_block*>(p);
  lv_term state = fd_deref(fd_mutable_value(fd_arg(fd_deref(*propagator), 1)));
  if (state_stamp(state) != b->stamp) {
    b->active = static_cast<int32_t>(std::clamp<int64_t>(int_of(fd_arg(state, 5)), 0, b->n));
    for (int32_t o = 0; o < b->n; o++) b->status[o] &= ~(GEOST_MARKED | GEOST_TOUCHED);
  }
  const int64_t i = fd_pair_index(b->refs, cell), per = b->k + 1;
  if (i >= 0 && i < per * b->n) {
    b->status[i / per] |= GEOST_MARKED;
  } else {
    for (int32_t o = 0; o < b->n; o++) b->status[o] |= GEOST_MARKED;
  }
  if (fd_small_value(fd_deref(fd_arg(fd_deref(*propagator), 3))) & 1) return 2;  // queued already
  int copied;
  b->stamp = state_stamp(fd_mutable_copy(env, propagator, &copied, 0));
  return 1;
}

void attach_daemons(lv_foreign_env* env, geost_block* b, fd_t goal) {
  const lv_term* f = fd_state(env)->functors;
  for (int32_t o = 0; o < b->n; o++) {
    const dvar* vars = geost_vars(b, o);
    dvar_attach_daemon(env, &vars[0], b, goal, fd_functor(FD_ATOM_DOM, 1), 0);
    for (int32_t d = 0; d < b->k; d++) dvar_attach_daemon(env, &vars[1 + d], b, goal, f[FD_F_MINMAX_1], 0);
  }
  dvar_attach_daemon(env, &b->sw, b, goal, f[FD_F_VAL_1], 0);
  if (b->flags & GEOST_VOLUME) dvar_attach_daemon(env, &b->volume, b, goal, f[FD_F_MINMAX_1], 0);
  for (int32_t d = 0; d < b->k; d++) {
    dvar_attach_daemon(env, &b->lower[d], b, goal, f[FD_F_MIN_1], 0);
    dvar_attach_daemon(env, &b->upper[d], b, goal, f[FD_F_MAX_1], 0);
  }
}

geost_block* geost_create(lv_foreign_env* env, lv_term_ref new_state) {
  lv_term s = fd_deref(fd_termref(env, new_state));
  const auto k = static_cast<int32_t>(int_of(fd_arg(s, 1)));
  const auto n = static_cast<int32_t>(int_of(fd_arg(s, 2)));
  const auto nbox = static_cast<int32_t>(int_of(fd_arg(s, 3)));
  const int64_t slots = n + 2;
  const int64_t words =
      3 * nbox + 1 /* shapes */ + 4 * static_cast<int64_t>(nbox) * k + 2 * nbox + 3 * k /* boxes, extents */ +
      6 * slots /* objects */ + 2 * k /* corners */ + n + 4 * k /* order, per-dimension */ + 2 * k;
  const size_t size = sizeof(geost_block) + static_cast<size_t>(words) * 8 +
                      static_cast<size_t>(slots * (k + 1) + 2 * k) * sizeof(dvar) + 16 * 8;
  auto* b = static_cast<geost_block*>(fd_new_handle_block(env, size, fd_arg(s, 18), 0));
  *b = geost_block{};
  b->destroy = geost_destroy;
  b->daemon = geost_daemon;
  b->env = env;
  b->k = k;
  b->n = n;
  b->nbox = nbox;
  fd_carver c{reinterpret_cast<char*>(b + 1)};
  b->v = c.take<dvar>(slots * (k + 1));
  b->lower = c.take<dvar>(k);
  b->upper = c.take<dvar>(k);
  b->shape_ids = c.take<int64_t>(nbox);
  b->shape_first = c.take<int32_t>(nbox + 1);
  b->shape_vol = c.take<int64_t>(nbox);
  b->box_shape = c.take<int32_t>(nbox);
  b->box_off = c.take<int64_t>(static_cast<int64_t>(nbox) * k);
  b->box_size = c.take<int64_t>(static_cast<int64_t>(nbox) * k);
  b->box_vol = c.take<int64_t>(nbox);
  b->max_size = c.take<int64_t>(k);
  b->max_end = c.take<int64_t>(k);
  b->min_off = c.take<int64_t>(k);
  b->ids = c.take<int64_t>(slots);
  b->status = c.take<uint32_t>(slots);
  b->small_shape = c.take<int32_t>(slots);
  b->large_shape = c.take<int32_t>(slots);
  b->rules = c.take<geost_rule*>(slots);
  b->order = c.take<int32_t>(n);
  for (int64_t i = 0; i < slots; i++) {
    b->rules[i] = nullptr;
    b->status[i] = 0;
    b->small_shape[i] = b->large_shape[i] = 0;
  }
  b->omin_all = c.take<int64_t>(k);
  b->omax_all = c.take<int64_t>(k);
  b->point = c.take<int64_t>(k);
  b->next = c.take<int64_t>(k);
  b->min_pending = c.take<uint8_t>(k);
  b->max_pending = c.take<uint8_t>(k);
  LV_ASSERT(c.at <= reinterpret_cast<char*>(b) + size);
  for (fd_scratch& sc : b->scratch) sc = fd_scratch{0, nullptr};

  b->nrefs = 2 * ((k + 1) * static_cast<int64_t>(n) + 2 + 2 * k);
  b->refs = fd_rt::alloc_globrefs(env, static_cast<uint64_t>(b->nrefs));
  s = fd_deref(fd_termref(env, new_state));
  b->flags = int_of(fd_arg(s, 11));
  b->work_limit = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(int_of(fd_arg(s, 14)))));
  b->left_volume = 0;
  b->needed = -1;
  int32_t o = 0;
  fd_termref_slot* r = b->refs;
  for (lv_term l = fd_deref(fd_arg(s, 6)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), o++) {
    lv_term ob = fd_deref(fd_list_cells(l)[0]);
    b->ids[o] = int_of(fd_arg(ob, 1));
    dvar* vars = geost_vars(b, o);
    fd_pair_take(env, fd_arg(ob, 2), r, &vars[0]);
    fd_pair_list_take(env, fd_arg(ob, 3), r + 2, &vars[1]);
    r += 2 * (k + 1);
    b->status[o] = GEOST_MARKED | GEOST_TOUCHED;
    b->order[o] = o;
  }
  fd_pair_take(env, fd_arg(s, 8), r, &b->sw);
  fd_pair_take(env, fd_arg(s, 10), r + 2, &b->volume);
  lv_term bb = fd_deref(fd_arg(s, 9));
  fd_pair_list_take(env, fd_arg(bb, 1), r + 4, b->lower);
  fd_pair_list_take(env, fd_arg(bb, 2), r + 4 + 2 * k, b->upper);
  b->distinct_ids = 1;
  for (int32_t i = 0; i < n && b->distinct_ids; i++)
    for (int32_t j = i + 1; j < n; j++)
      if (b->ids[i] == b->ids[j]) {
        b->distinct_ids = 0;
        break;
      }

  // The shape table.
  for (int32_t d = 0; d < k; d++) {
    b->max_size[d] = 0;
    b->max_end[d] = INT64_MIN;
    b->min_off[d] = INT64_MAX;
  }
  int32_t e = 0;
  for (lv_term l = fd_deref(fd_arg(s, 7)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), e++) {
    lv_term bx = fd_deref(fd_list_cells(l)[0]);
    int64_t id = int_of(fd_arg(bx, 1));
    if (b->nshapes == 0 || b->shape_ids[b->nshapes - 1] != id) {
      b->shape_ids[b->nshapes] = id;
      b->shape_first[b->nshapes++] = e;
    }
    b->box_shape[e] = b->nshapes - 1;
    int32_t d = 0;
    for (lv_term x = fd_deref(fd_arg(bx, 2)); fd_is_list(x); x = fd_deref(fd_list_cells(x)[1]))
      b->box_off[static_cast<int64_t>(e) * k + d++] = int_of(fd_list_cells(x)[0]);
    d = 0;
    for (lv_term x = fd_deref(fd_arg(bx, 3)); fd_is_list(x); x = fd_deref(fd_list_cells(x)[1]))
      b->box_size[static_cast<int64_t>(e) * k + d++] = int_of(fd_list_cells(x)[0]);
    __int128 vol = 1;
    for (d = 0; d < k; d++) {
      const int64_t off = b->box_off[static_cast<int64_t>(e) * k + d], sz = b->box_size[static_cast<int64_t>(e) * k + d];
      b->max_size[d] = std::max(b->max_size[d], sz);
      b->max_end[d] = std::max(b->max_end[d], off + sz);
      b->min_off[d] = std::min(b->min_off[d], off);
      vol *= sz;
      if (vol >= GEOST_VOLUME_LIMIT) vol = GEOST_VOLUME_LIMIT;
    }
    b->box_vol[e] = static_cast<int64_t>(vol);
    if (vol >= GEOST_VOLUME_LIMIT) b->overflow = 1;
  }
  b->shape_first[b->nshapes] = nbox;
  for (int32_t p = 0; p < b->nshapes; p++) b->shape_vol[p] = geost_shape_volume(b, p, -1, nullptr);

  // The passes over all objects treat every box as apart from every other:
  // not so when objects share an id or a shape's boxes overlap.
  bool apart = b->distinct_ids != 0;
  for (int32_t p = 0; p < b->nshapes && apart; p++) {
    __int128 sum = 0;
    for (int32_t x = b->shape_first[p]; x < b->shape_first[p + 1]; x++) sum += b->box_vol[x];
    apart = sum == b->shape_vol[p];
  }
  if (!apart) b->flags &= ~GEOST_PASS_BITS;

  b->ncodes = static_cast<int32_t>(fd_proper_length(fd_arg(s, 12)));
  b->codes = nullptr;
  if (b->ncodes > 0) {
    b->codes = static_cast<int64_t*>(fd_malloc(env, static_cast<size_t>(b->ncodes) * 8));
    int32_t i = 0;
    for (lv_term l = fd_deref(fd_arg(s, 12)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]))
      b->codes[i++] = int_of(fd_list_cells(l)[0]);
  }
  if (b->flags & GEOST_RULES) geost_rules_read(b, fd_arg(s, 15));
  b->cap = std::max(n, 6) + GEOST_FIRST_ROW + 2;
  b->row_tag = static_cast<int64_t*>(fd_malloc(env, static_cast<size_t>(b->cap) * 8));
  b->row_min = static_cast<int64_t*>(fd_malloc(env, static_cast<size_t>(b->cap) * k * 8));
  b->row_max = static_cast<int64_t*>(fd_malloc(env, static_cast<size_t>(b->cap) * k * 8));
  // The lists now live in the block.
  lv_term* cells = fd_struct_cells(s);
  cells[6] = cells[7] = cells[12] = cells[15] = FD_NIL;
  return b;
}

bool narrow(geost_block* b, dvar* d, int64_t lo, int64_t hi) {
  return dvar_fix_interval(b->env, d, geost_tag(lo), geost_tag(hi)) >= 0;
}

// Smallest and largest shape volumes of the active objects summed, the
// objects' shapes narrowed and the total volume V narrowed so that
// V = left volume + the active objects' shape volumes; false on failure.
bool total_volume_test(geost_block* b) {
  const lv_foreign_env* env = b->env;
  dvar* V = &b->volume;
  if (b->overflow) return true;
  if (!(b->flags & GEOST_OVERLAP) && b->distinct_ids && !narrow(b, V, GEOST_LOW, b->left_volume + b->active_free))
    return false;
  __int128 small = b->left_volume, large = b->left_volume;
  for (int32_t p = 0; p < b->active; p++) {
    int32_t o = b->order[p];
    small += b->shape_vol[b->small_shape[o]];
    large += b->shape_vol[b->large_shape[o]];
  }
  __int128 a = large - geost_lo(V), c = static_cast<__int128>(geost_hi(V)) - small;
  for (;;) {
    if (a < 0 || c < 0) return false;
    bool changed = false;
    const __int128 width = static_cast<__int128>(geost_hi(V)) - geost_lo(V);
    if (!dvar_is_fixed(V) && c < width) {
      int64_t old = geost_lo(V);
      if (!narrow(b, V, static_cast<int64_t>(geost_hi(V) - c), GEOST_HIGH)) return false;
      a += old - geost_lo(V);
      changed = true;
    } else if (!dvar_is_fixed(V) && a < width) {
      int64_t old = geost_hi(V);
      if (!narrow(b, V, GEOST_LOW, static_cast<int64_t>(geost_lo(V) + a))) return false;
      c += geost_hi(V) - old;
      changed = true;
    }
    for (int32_t p = 0; p < b->active; p++) {
      int32_t o = b->order[p];
      dvar* sh = geost_vars(b, o);
      if (dvar_is_fixed(sh)) continue;
      const int64_t s0 = b->shape_vol[b->small_shape[o]], l0 = b->shape_vol[b->large_shape[o]];
      int32_t gone;
      if (c < l0 - s0) gone = b->large_shape[o];
      else if (a < l0 - s0) gone = b->small_shape[o];
      else continue;
      if (dvar_prune_value(env, sh, fd_make_small(b->shape_ids[gone])) < 0) return false;
      b->status[o] |= GEOST_MARKED | GEOST_TOUCHED;
      geost_volume_shapes(b, o);
      a += b->shape_vol[b->large_shape[o]] - l0;
      c -= s0 - b->shape_vol[b->small_shape[o]];
      changed = true;
    }
    if (!changed) return a >= 0 && c >= 0;
  }
}

// Per dimension d: the objects whose shape or origin d is still open lie
// in their hull (row 2), where the objects fixed whole take room too; the
// open ones' least volumes and what the fixed ones have inside must fit.
// An object fixed in its shape and in d but not in every origin may still
// lie outside the hull and counts for nothing. False on failure.
bool dimension_volume_test(geost_block* b) {
  const int32_t k = b->k;
  if (b->overflow || !b->distinct_ids) return true;
  for (int32_t d = 0; d < k; d++) {
    for (int32_t x = 0; x < k; x++) {
      geost_rmin(b, 2)[x] = GEOST_NONE;
      geost_rmax(b, 2)[x] = INT64_MIN + 1;
    }
    __int128 sum = 0;
    for (int32_t p = 0; p < b->active; p++) {
      const int32_t o = b->order[p];
      const dvar* vars = geost_vars(b, o);
      if (dvar_is_fixed(&vars[0]) && dvar_is_fixed(&vars[1 + d])) continue;
      geost_window_update(b, 2, o);
      sum += b->shape_vol[b->small_shape[o]];
    }
    if (sum <= 0) continue;
    __int128 room = 1;
    for (int32_t x = 0; x < k; x++) room *= std::max<int64_t>(geost_rmax(b, 2)[x] - geost_rmin(b, 2)[x] + 1, 0);
    for (int32_t p = 0; p < b->n && sum <= room; p++) {
      const int32_t o = b->order[p];
      const dvar* vars = geost_vars(b, o);
      bool fixed = true;
      for (int32_t i = 0; i <= k && fixed; i++) fixed = dvar_is_fixed(&vars[i]);
      if (fixed && geost_reaches(b, 2, vars)) sum += geost_min_over_shapes(b, 2, vars);
    }
    if (b->overflow) return true;
    if (sum > room) return false;
  }
  return true;
}

// The hull of every object's possible extent; the corners narrowed to it
// and each lower corner to at most, each upper corner to at least, what
// every object surely reaches. -1 failure, 1 a bound the regions read
// moved, else 0.
int corners(geost_block* b) {
  const int32_t k = b->k;
  geost_rows_reset(b);
  for (int32_t d = 0; d < k; d++) {
    geost_rmin(b, 2)[d] = GEOST_NONE;
    geost_rmax(b, 2)[d] = INT64_MIN + 1;
  }
  for (int32_t o = 0; o < b->n; o++) geost_window_update(b, 2, o);
  int moved = 0;
  for (int32_t d = 0; d < k; d++) {
    const int64_t lo = geost_rmin(b, 2)[d], hi = geost_rmax(b, 2)[d];
    const int64_t lmin = geost_lo(&b->lower[d]), umax = geost_hi(&b->upper[d]);
    if (lo > hi) return -1;
    if (!narrow(b, &b->lower[d], lo, hi + 1) || !narrow(b, &b->upper[d], lo, hi + 1)) return -1;
    if (geost_lo(&b->lower[d]) != lmin || geost_hi(&b->upper[d]) != umax) moved = 1;
  }
  if (moved) return 1;
  for (int32_t p = 0; p < b->active; p++) {
    const int32_t o = b->order[p];
    const dvar* vars = geost_vars(b, o);
    for (int32_t d = 0; d < k; d++) {
      const int64_t omin = geost_lo(&vars[1 + d]), omax = geost_hi(&vars[1 + d]);
      int64_t start = INT64_MIN, end = INT64_MAX;
      geost_each_shape(b, &vars[0], [&](int32_t sh) {
        int64_t least = INT64_MAX, greatest = INT64_MIN;
        for (int32_t e = b->shape_first[sh]; e < b->shape_first[sh + 1]; e++) {
          const int64_t off = b->box_off[static_cast<int64_t>(e) * k + d];
          least = std::min(least, off + omax);
          greatest = std::max(greatest, off + omin + b->box_size[static_cast<int64_t>(e) * k + d]);
        }
        start = std::max(start, least);
        end = std::min(end, greatest);
      });
      if (start == INT64_MIN) return -1;  // no shape left
      if (!narrow(b, &b->lower[d], GEOST_LOW, start) || !narrow(b, &b->upper[d], end, GEOST_HIGH)) return -1;
    }
  }
  return 0;
}

// Whether object o is done with: its shape and origins fixed and, with
// rules, every object its rules name fixed too.
bool done(geost_block* b, int32_t o) {
  const dvar* vars = geost_vars(b, o);
  for (int32_t i = 0; i <= b->k; i++)
    if (!dvar_is_fixed(&vars[i])) return false;
  if (!(b->flags & GEOST_RULES)) return true;
  // A rule may read any object: all stay until every one is fixed.
  for (int32_t x = 0; x < b->n; x++)
    for (int32_t i = 0; i <= b->k; i++)
      if (!dvar_is_fixed(&geost_vars(b, x)[i])) return false;
  return true;
}

// The fixpoint loop; false on failure.
bool fixpoint(geost_block* b) {
  for (int64_t round = 0;; round++) {
    if (!geost_pass_driver(b, true)) return false;
    geost_rows_reset(b);
    if ((b->flags & GEOST_CONGRUENT) && b->k == 2 && !geost_hole_recheck(b)) return false;
    if ((b->flags & GEOST_VOLUME) && !total_volume_test(b)) return false;
    int result = 0;
    if (geost_lo(&b->sw) == 1) {
      if (!geost_placement(b)) return false;
    } else {
      // The objects to filter first, in the order met; the others behind.
      int32_t front = 0;
      for (int32_t p = 0; p < b->active; p++) {
        const int32_t o = b->order[p];
        // With the holes of congruent rectangles, every object: the holes
        // known change with any fixed object.
        const bool pick = (b->status[o] & GEOST_MARKED) || (b->flags & GEOST_CONGRUENT) ||
                          (!(b->flags & GEOST_OVERLAP) && geost_reaches(b, 0, geost_vars(b, o))) ||
                          ((b->flags & GEOST_RULES) && geost_rules_link(b, o, GEOST_MARKED));
        if (pick) std::swap(b->order[p], b->order[front++]);
      }
      if (!(b->flags & GEOST_OVERLAP))
        for (int32_t p = b->n - 1; p >= 0; p--)
          if (geost_reaches(b, 1, geost_vars(b, b->order[p]))) geost_compulsory_rows(b, b->order[p]);
      for (int32_t p = 0; p < front && result < 2; p++) result |= geost_filter_object(b, b->order[p]);
    }
    if (result >= 2) return false;
    if (result & 1) continue;
    for (int32_t p = 0; p < b->active; p++) b->status[b->order[p]] &= ~GEOST_MARKED;
    if (geost_lo(&b->sw) == 0 && (b->flags & (GEOST_DISJUNCTIVE | GEOST_CUMULATIVE))) {
      const int r = geost_projection_pass(b);
      if (r >= 2) return false;
      if (r & 1) continue;
    }
    const int c = corners(b);
    if (c < 0) return false;
    if (c == 0) return true;
    for (int32_t p = 0; p < b->active; p++) b->status[b->order[p]] |= GEOST_MARKED;
  }
}

}  // namespace

int64_t geost_lo(const dvar* d) { return fd_is_small(d->min) ? fd_small_value(d->min) : GEOST_LOW; }
int64_t geost_hi(const dvar* d) { return fd_is_small(d->max) ? fd_small_value(d->max) : GEOST_HIGH; }
lv_term geost_tag(int64_t v) { return fd_make_small(std::clamp(v, GEOST_LOW, GEOST_HIGH)); }

int32_t geost_shape_of(const geost_block* b, int64_t id) {
  const int64_t* at = std::lower_bound(b->shape_ids, b->shape_ids + b->nshapes, id);
  return at != b->shape_ids + b->nshapes && *at == id ? static_cast<int32_t>(at - b->shape_ids) : -1;
}

int geost(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  fd_scratch_reset(env);
  // Profile segments of earlier runs lay in the scratch area just reset.
  fd_profile_init(env);
  fd_termref(env, actions) = FD_NIL;
  lv_term given = fd_deref(fd_termref(env, state_ref));
  const char* problem = "geost: malformed state";
  if (is_struct(given, STATE_ARITY) &&
      (!fd_is_ref(fd_deref(fd_arg(given, STATE_ARITY - 1))) || (problem = state_problem(given)) == nullptr))
    problem = nullptr;
  if (problem != nullptr) {
    fd_termref(env, new_state) = given;
    fd_raise_system_error(env, problem);
    return 0;
  }
  lv_term handle;
  int64_t stamp;
  int fresh;
  lv_term state = fd_mutable_begin_update(env, fd_termref(env, state_ref), &handle, &stamp, &fresh, 0);
  fd_termref(env, new_state) = state;
  geost_block* b;
  if (fd_is_ref(handle)) {
    if (int_of(fd_arg(state, 2)) == 0) return fd_propagator_exit(env, new_state, actions, goal, 3, 0);
    b = geost_create(env, new_state);
    b->active = b->n;
    attach_daemons(env, b, goal);
    state = fd_deref(fd_termref(env, new_state));
  } else {
    b = static_cast<geost_block*>(fd_handle_pointer(handle));
    b->active = static_cast<int32_t>(std::clamp<int64_t>(int_of(fd_arg(state, 5)), 0, b->n));
    b->left_volume = int_of(fd_arg(state, 17));
    if (b->flags & GEOST_CONGRUENT)
      b->holes = static_cast<int32_t>(std::clamp<int64_t>(int_of(fd_arg(state, 16)), 0, b->listed));
  }
  fd_state(env)->scratch = b;
  const int32_t k = b->k;
  // Every object read afresh; the active ones all marked, since any of
  // their variables may have changed.
  for (int32_t d = 0; d < k; d++) {
    b->omin_all[d] = GEOST_NONE;
    b->omax_all[d] = INT64_MIN + 1;
  }
  for (int32_t p = 0; p < b->n; p++) {
    const int32_t o = b->order[p];
    dvar* vars = geost_vars(b, o);
    for (int32_t i = 0; i <= k; i++) dvar_refresh(env, &vars[i]);
    if (p >= b->active) continue;
    b->status[o] &= GEOST_MARKED;  // what the daemons marked
    for (int32_t d = 0; d < k; d++) {
      b->omin_all[d] = std::min(b->omin_all[d], geost_lo(&vars[1 + d]));
      b->omax_all[d] = std::max(b->omax_all[d], geost_hi(&vars[1 + d]));
    }
  }
  bool ok = true;
  // Shape values that name no shape go.
  for (int32_t p = 0; p < b->active && ok; p++) {
    const int32_t o = b->order[p];
    dvar* sh = geost_vars(b, o);
    int32_t count = 0;
    geost_each_shape(b, sh, [&](int32_t) { count++; });
    if (count == 0) ok = false;
    else if (count < dvar_size(sh) || !fd_is_small(sh->min) || !fd_is_small(sh->max)) {
      fdset keep = FD_NIL;
      geost_each_shape(b, sh, [&](int32_t s) {
        keep = fdset_union_interval(env, keep, fd_make_small(b->shape_ids[s]), fd_make_small(b->shape_ids[s]));
      });
      ok = dvar_fix_set(env, sh, keep) >= 0;
      b->status[o] |= GEOST_TOUCHED;
    }
    if (b->flags & GEOST_VOLUME) geost_volume_shapes(b, o);
  }
  dvar_refresh(env, &b->sw);
  dvar_refresh(env, &b->volume);
  for (int32_t d = 0; d < k; d++) {
    dvar_refresh(env, &b->lower[d]);
    dvar_refresh(env, &b->upper[d]);
    ok = ok && narrow(b, &b->lower[d], GEOST_LOW, GEOST_HIGH) && narrow(b, &b->upper[d], GEOST_LOW, GEOST_HIGH);
  }
  if (b->flags & GEOST_VOLUME) ok = ok && narrow(b, &b->volume, 0, GEOST_HIGH);
  ok = ok && fixpoint(b);
  const int32_t old_active = b->active;
  if (ok) {
    int32_t front = 0;
    for (int32_t p = 0; p < b->active; p++)
      if (!done(b, b->order[p])) std::swap(b->order[p], b->order[front++]);
    for (int32_t p = front; p < b->active; p++) {
      const int32_t o = b->order[p];
      if (b->flags & GEOST_VOLUME)
        b->left_volume = std::min<int64_t>(GEOST_VOLUME_LIMIT, b->left_volume + b->shape_vol[b->small_shape[o]]);
    }
    b->active = front;
    if (front > 0) {
      ok = geost_pass_driver(b, false);
      if (ok && (b->flags & GEOST_VOLUME) && !(b->flags & GEOST_OVERLAP)) ok = dimension_volume_test(b);
    } else if (b->flags & GEOST_VOLUME) {
      // Every object is placed: the volume is what they cover.
      ok = b->overflow || narrow(b, &b->volume, b->left_volume, b->left_volume);
    }
  }
  b->stamp = state_stamp(fd_deref(fd_termref(env, new_state)));
  if (!ok) return fd_propagator_exit(env, new_state, actions, goal, 4, 0);
  // Export: the records of the objects of the old active part, the
  // volume and the corners.
  auto** commit = static_cast<dvar**>(fd_temp_alloc(env, 8 * (static_cast<int64_t>(old_active) * (k + 1) + 2 + 2 * k)));
  int64_t nc = 0;
  for (int32_t p = 0; p < old_active; p++) {
    dvar* vars = geost_vars(b, b->order[p]);
    for (int32_t i = 0; i <= k; i++) commit[nc++] = &vars[i];
    b->status[b->order[p]] &= ~(GEOST_MARKED | GEOST_TOUCHED);
  }
  commit[nc++] = &b->volume;
  for (int32_t d = 0; d < k; d++) commit[nc++] = &b->lower[d];
  for (int32_t d = 0; d < k; d++) commit[nc++] = &b->upper[d];
  fd_export_records(env, commit, nc, actions);
  lv_term* cells = fd_struct_cells(fd_deref(fd_termref(env, new_state)));
  cells[5] = fd_make_small(b->active);
  cells[17] = fd_make_small(std::min(b->left_volume, GEOST_HIGH));
  if (b->flags & GEOST_CONGRUENT) cells[16] = fd_make_small(b->holes);
  return fd_propagator_exit(env, new_state, actions, goal, b->active == 0 ? 3 : 2, 0);
}
