// Binary extensional constraints revised as in AC-3, over relations given
// in compressed form and shared by every propagator over the same relation.
//
// ac3intervals: (X, Y) lies in a union of products I0 x I1 of an X-interval
// and a Y-interval. Each column's intervals are disjoint and ascending; the
// tuples (pairs of interval numbers) are kept twice, sorted by each column,
// so that an interval's partners in the other column are one ascending run.
// A revision of one column keeps the intervals that have a partner meeting
// the other variable's domain; when the other variable lies inside one of
// its column's intervals, the first takes exactly that interval's partners
// and every remaining pair is allowed (entailed).
//
// ac3element: Y is the X-th value of a list; the list is also given grouped
// by value (one group per value, ascending, each with the runs of indexes
// that hold it). Y keeps the bounds of the groups X supports; X loses the
// indexes whose value left Y.
//
// Both are woken by a daemon that records which side changed (pending
// bits) and schedules the propagator once per version of its state: it
// makes a copy-on-write update of the state, whose stamp then names the
// version the bits belong to; after backtracking the stamp differs and
// they start afresh.
//
// State: s([p(X, AX), p(Y, AY)], Common, Handle, Stamp), Common the term
// -(Handle, 0) of the relation made by $fd_ac3intervals_common,
// $fd_ac3pairs_common (from the pairs of a binary relation as given) or
// $fd_ac3element_common.
#include <algorithm>
#include <cstring>

#include "global/interval_bag.h"
#include "global/pairs.h"
#include "global/shared_relation.h"
#include "kernel/attributes.h"
#include "kernel/errors.h"
#include "kernel/foreign_predicates.h"
#include "kernel/handles.h"
#include "kernel/memory.h"
#include "kernel/propagation.h"
#include "kernel/state_terms.h"
#include "kernel/term_helpers.h"

namespace {

// Revision answers, OR-ed over a call.
constexpr int PRUNED = 0, ENTAILED = 1, FAILED = 2;

// The interval relation. Column c's intervals are numbered base[c] ..
// base[c] + count[c] - 1 in lo, hi, start and end (base[0] = 0, base[1] =
// N0); start/end give the run of positions in column c's tuple list whose
// column-c interval is that one, and the partner arrays of column c hold,
// per position, the other column's interval of the tuple.
struct ac3_intervals_relation {
  fd_shared_relation head;
  int64_t count[2], base[2];
  int32_t dense[2];
  int64_t tuples;
  lv_term *lo, *hi;
  int64_t *start, *end;
  lv_term *partner_lo[2], *partner_hi[2];
};

// The element relation: values[i-1] is the value at index i; group g
// holds value group_lo[g] (= group_hi[g]) and the index runs
// x_lo[t]..x_hi[t] for t in start[g] .. end[g]-1, ascending.
struct ac3_element_relation {
  fd_shared_relation head;
  int64_t n, groups, tuples;
  lv_term* values;
  lv_term *group_lo, *group_hi;
  int64_t *start, *end;
  lv_term *x_lo, *x_hi;
};

void relation_free(const lv_foreign_env* env, fd_shared_relation* r) { fd_free(env, r); }

struct ac3_block {
  void (*destroy)(void*);
  fd_daemon_fn daemon;
  lv_foreign_env* env;
  fd_shared_relation* relation;
  fd_termref_slot* refs;  // X's pair, then Y's
  int64_t saved_stamp;
  int64_t pending;  // bit 0: X changed, bit 1: Y changed
  dvar* d;          // d[0] X, d[1] Y
  dvar x, y;
};

void block_destroy(void* p) {
  auto* b = static_cast<ac3_block*>(p);
  if (b->refs != nullptr) fd_rt::free_globrefs(b->env, b->refs);
  fd_relation_release(b->env, b->relation);
  fd_free(b->env, b);
}

int64_t state_stamp(lv_term state) {
  return fd_small_value(fd_deref(fd_arg(state, fd_functor_arity(fd_functor_of(state)))));
}

// One daemon for both propagators: already scheduled in this version of
// the state, only the side is noted.
int64_t ac3_daemon(lv_foreign_env* env, void* p, lv_term* cell, lv_term* propagator) {
  auto* b = static_cast<ac3_block*>(p);
  int64_t side = fd_pair_index(b->refs, cell) == 0 ? 1 : 2;
  lv_term state = fd_mutable_value(fd_arg(fd_deref(*propagator), 1));
  int64_t stamp = state_stamp(state);
  if (stamp == b->saved_stamp && b->pending != 0) {
    b->pending |= side;
    return 2;
  }
  if (stamp != b->saved_stamp) b->pending = 0;
  int copied;
  lv_term writable = fd_mutable_copy(env, propagator, &copied, 0);
  b->saved_stamp = state_stamp(writable);
  b->pending |= side;
  return 1;
}

bool state_well_formed(lv_term state, fd_shared_relation** r) {
  if (!fd_is_compound_struct(state) || fd_functor_arity(fd_functor_of(state)) != 4) return false;
  lv_term pairs = fd_deref(fd_arg(state, 1));
  if (!fd_pair_list_well_formed(pairs) || fd_proper_length(pairs) != 2) return false;
  *r = fd_relation_of(fd_arg(state, 2));
  return *r != nullptr;
}

// The block, at the first call: a reference to the relation, the pairs,
// daemons on both variables.
ac3_block* block_create(lv_foreign_env* env, lv_term_ref new_state, lv_term_ref goal, fd_shared_relation* r) {
  lv_term state = fd_deref(fd_termref(env, new_state));
  auto* b = static_cast<ac3_block*>(fd_new_handle_block(env, sizeof(ac3_block), fd_arg(state, 3), 0));
  *b = ac3_block{};
  b->destroy = block_destroy;
  b->daemon = ac3_daemon;
  b->env = env;
  b->relation = r;
  b->pending = 3;
  b->d = &b->x;
  static_assert(offsetof(ac3_block, y) == offsetof(ac3_block, x) + sizeof(dvar));
  state = fd_deref(fd_termref(env, new_state));
  fd_relation_take(env, r, state, 2);
  b->refs = fd_rt::alloc_globrefs(env, 4);
  state = fd_deref(fd_termref(env, new_state));
  fd_pair_list_take(env, fd_arg(state, 1), b->refs, b->d);
  for (int i = 0; i < 2; i++) dvar_attach_daemon(env, &b->d[i], b, goal, fd_functor(FD_ATOM_DOM, 1), 0);
  return b;
}

// The propagator's call around its revisions: revise(b, first) gives the
// OR-ed answers, first telling whether the block was just made.
template <typename Revise>
int run(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal, const char* name, Revise revise) {
  lv_term handle;
  lv_term state = fd_propagator_begin(env, state_ref, new_state, actions, &handle);
  ac3_block* b;
  bool first = fd_is_ref(handle);
  if (first) {
    fd_shared_relation* r;
    if (!state_well_formed(state, &r)) {
      fd_raise_system_error(env, name);
      return 0;
    }
    b = block_create(env, new_state, goal, r);
  } else {
    b = static_cast<ac3_block*>(fd_handle_pointer(handle));
  }
  dvar_refresh(env, &b->x);
  dvar_refresh(env, &b->y);
  int answer = revise(b, first);
  if (answer & FAILED) return fd_propagator_exit(env, new_state, actions, goal, 4, 0);
  dvar_export_changed(env, b->d, nullptr, 2, actions);
  b->pending = 0;
  return fd_propagator_exit(env, new_state, actions, goal, answer & ENTAILED ? 3 : 2, 0);
}

// ---------------------------------------------------------------------------
// ac3intervals

// The first interval of column c whose hi is at least v (count[c] when none).
int64_t interval_from(const ac3_intervals_relation* r, int c, lv_term v) {
  const lv_term* hi = r->hi + r->base[c];
  return std::partition_point(hi, hi + r->count[c], [v](lv_term h) { return fd_bound_compare(h, v) < 0; }) - hi;
}

// Whether some partner interval at positions j0..j1-1 of column r's list
// meets the domain (partners ascending).
bool meets_partners(const lv_term* plo, const lv_term* phi, int64_t j0, int64_t j1, const dvar* o) {
  dvar_iter it;
  dvar_iter_init(o, &it);
  lv_term a, z;
  dvar_iter_next_interval_tagged(&it, &a, &z);
  j0 = std::partition_point(phi + j0, phi + j1, [a](lv_term h) { return fd_bound_compare(h, a) < 0; }) - phi;
  while (j0 < j1) {
    if (fd_bound_compare(phi[j0], a) < 0) {
      j0++;  // ends below the current interval of the domain
    } else if (fd_bound_compare(plo[j0], z) > 0) {
      if (dvar_iter_done(&it)) return false;  // starts beyond it
      dvar_iter_next_interval_tagged(&it, &a, &z);
    } else {
      return true;
    }
  }
  return false;
}

// Revises column rc (variable vr) against the other column (variable vo).
int revise_intervals(const lv_foreign_env* env, const ac3_intervals_relation* r, int rc, dvar* vr, const dvar* vo) {
  int oc = 1 - rc;
  const lv_term *olo = r->lo + r->base[oc], *ohi = r->hi + r->base[oc];
  int64_t k = -1;
  if (!r->dense[oc]) {
    int64_t f = interval_from(r, oc, vo->min);
    if (f < r->count[oc] && fd_bound_compare(olo[f], vo->min) <= 0 && fd_bound_compare(ohi[f], vo->max) >= 0) k = f;
  } else if (dvar_is_fixed(vo)) {
    k = fd_small_value(vo->min) - fd_small_value(olo[0]);
  }
  if (k >= 0) {
    // vo lies inside interval k: vr takes its partners.
    fd_interval_bag bag;
    fd_interval_bag_init(&bag);
    for (int64_t j = r->start[r->base[oc] + k]; j < r->end[r->base[oc] + k]; j++)
      fd_interval_bag_add(env, &bag, r->partner_lo[oc][j], r->partner_hi[oc][j]);
    return dvar_fix_set(env, vr, fd_interval_bag_set(&bag)) < 0 ? FAILED : ENTAILED;
  }
  const lv_term *rlo = r->lo + r->base[rc], *rhi = r->hi + r->base[rc];
  const int64_t *start = r->start + r->base[rc], *end = r->end + r->base[rc];
  fd_interval_bag removed;
  fd_interval_bag_init(&removed);
  bool any = false;
  auto test = [&](int64_t i) {
    if (meets_partners(r->partner_lo[rc], r->partner_hi[rc], start[i], end[i], vo)) return;
    fd_interval_bag_add(env, &removed, rlo[i], rhi[i]);
    any = true;
  };
  dvar_iter it;
  dvar_iter_init(vr, &it);
  if (r->dense[rc]) {
    int64_t base = fd_small_value(rlo[0]);
    while (!dvar_iter_done(&it)) test(dvar_iter_next(&it) - base);
  } else {
    lv_term a, z;
    dvar_iter_next_interval_tagged(&it, &a, &z);
    for (int64_t i = interval_from(r, rc, a); i < r->count[rc];) {
      if (fd_bound_compare(rlo[i], z) > 0) {  // beyond the domain's interval
        if (dvar_iter_done(&it)) break;
        dvar_iter_next_interval_tagged(&it, &a, &z);
      } else {
        if (fd_bound_compare(rhi[i], a) >= 0) test(i);
        i++;
      }
    }
  }
  if (!any) return PRUNED;
  return dvar_prune_set(env, vr, fd_interval_bag_set(&removed)) < 0 ? FAILED : PRUNED;
}

// The union of column c's intervals.
fdset column_set(const lv_foreign_env* env, const ac3_intervals_relation* r, int c) {
  fd_interval_bag bag;
  fd_interval_bag_init(&bag);
  for (int64_t k = r->base[c]; k < r->base[c] + r->count[c]; k++) fd_interval_bag_add(env, &bag, r->lo[k], r->hi[k]);
  return fd_interval_bag_set(&bag);
}

}  // namespace

int ac3intervals(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  return run(env, state_ref, new_state, actions, goal, "ac3intervals: malformed state", [env](ac3_block* b, bool first) {
    auto* r = reinterpret_cast<const ac3_intervals_relation*>(b->relation);
    // The revisions index dense columns by value: each domain within its
    // column first.
    if (first && (dvar_fix_set(env, &b->x, column_set(env, r, 0)) < 0 || dvar_fix_set(env, &b->y, column_set(env, r, 1)) < 0))
      return FAILED;
    int answer = 0;
    if (b->pending & 1) answer |= revise_intervals(env, r, 1, &b->y, &b->x);
    if ((b->pending & 2) && !(answer & FAILED)) answer |= revise_intervals(env, r, 0, &b->x, &b->y);
    return answer;
  });
}

namespace {

// ---------------------------------------------------------------------------
// ac3element

// Whether X meets one of group g's index runs (ascending).
bool group_supported(const ac3_element_relation* r, int64_t g, const dvar* x) {
  return meets_partners(r->x_lo, r->x_hi, r->start[g], r->end[g], x);
}

// The first group whose value is at least v (groups when none).
int64_t group_from(const ac3_element_relation* r, lv_term v) {
  return std::partition_point(r->group_hi, r->group_hi + r->groups,
                              [v](lv_term h) { return fd_bound_compare(h, v) < 0; }) -
         r->group_hi;
}

int revise_element(const lv_foreign_env* env, const ac3_element_relation* r, ac3_block* b) {
  dvar *x = &b->x, *y = &b->y;
  if (dvar_is_fixed(x)) {
    lv_term v = r->values[fd_small_value(x->min) - 1];
    return dvar_fix_interval(env, y, v, v) < 0 ? FAILED : ENTAILED;
  }
  int64_t low = group_from(r, y->min);
  for (; low < r->groups && fd_bound_compare(r->group_lo[low], y->max) <= 0; low++)
    if (dvar_intersects_interval(env, y, r->group_lo[low], r->group_hi[low]) && group_supported(r, low, x)) break;
  if (low >= r->groups || fd_bound_compare(r->group_lo[low], y->max) > 0) return FAILED;
  int64_t high = group_from(r, fd_bound_succ(y->max));  // past the last group with lo <= max(Y)
  for (high--; high > low; high--)
    if (dvar_intersects_interval(env, y, r->group_lo[high], r->group_hi[high]) && group_supported(r, high, x)) break;
  if (dvar_fix_interval(env, y, r->group_lo[low], r->group_hi[high]) < 0) return FAILED;
  if (!(b->pending & 2)) return PRUNED;
  int64_t g = group_from(r, y->min);
  if (g < r->groups && fd_bound_compare(r->group_lo[g], y->min) <= 0 && fd_bound_compare(y->max, r->group_hi[g]) <= 0) {
    fd_interval_bag bag;
    fd_interval_bag_init(&bag);
    for (int64_t t = r->start[g]; t < r->end[g]; t++) fd_interval_bag_add(env, &bag, r->x_lo[t], r->x_hi[t]);
    return dvar_fix_set(env, x, fd_interval_bag_set(&bag)) < 0 ? FAILED : ENTAILED;
  }
  fd_interval_bag removed;
  fd_interval_bag_init(&removed);
  bool any = false;
  dvar_iter it;
  for (dvar_iter_init(x, &it); !dvar_iter_done(&it);) {
    int64_t i = dvar_iter_next(&it);
    if (!dvar_contains(y, r->values[i - 1])) {
      fd_interval_bag_add(env, &removed, fd_make_small(i), fd_make_small(i));
      any = true;
    }
  }
  if (!any) return PRUNED;
  return dvar_prune_set(env, x, fd_interval_bag_set(&removed)) < 0 ? FAILED : PRUNED;
}

}  // namespace

int ac3element(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  return run(env, state_ref, new_state, actions, goal, "ac3element: malformed state", [env](ac3_block* b, bool first) {
    auto* r = reinterpret_cast<const ac3_element_relation*>(b->relation);
    if (first) {
      // X indexes the values, Y within the groups.
      fd_interval_bag bag;
      fd_interval_bag_init(&bag);
      for (int64_t g = 0; g < r->groups; g++) fd_interval_bag_add(env, &bag, r->group_lo[g], r->group_hi[g]);
      if (dvar_fix_interval(env, &b->x, fd_make_small(1), fd_make_small(r->n)) < 0 ||
          dvar_fix_set(env, &b->y, fd_interval_bag_set(&bag)) < 0)
        return FAILED;
    }
    return revise_element(env, r, b);
  });
}

// ---------------------------------------------------------------------------
// The builders. Their input is checked, not trusted: a malformed list
// raises a type error naming the argument.

namespace {

bool small_in(lv_term t, int64_t lo, int64_t hi, int64_t* out) {
  t = fd_deref(t);
  if (!fd_is_small(t) || fd_small_value(t) < lo || fd_small_value(t) > hi) return false;
  *out = fd_small_value(t);
  return true;
}

bool bound_term(lv_term t) { return fd_is_small(t) || t == FD_INF || t == FD_SUP; }

// The two arguments of a two-argument compound.
bool two_args(lv_term t, lv_term* a, lv_term* b) {
  t = fd_deref(t);
  if (!fd_is_compound_struct(t) || fd_functor_arity(fd_functor_of(t)) != 2) return false;
  *a = fd_deref(fd_arg(t, 1));
  *b = fd_deref(fd_arg(t, 2));
  return true;
}

// [A, B] with A in alo..ahi and B in blo..bhi.
bool index_pair(lv_term t, int64_t alo, int64_t ahi, int64_t blo, int64_t bhi, int64_t* a, int64_t* b) {
  t = fd_deref(t);
  if (fd_proper_length(t) != 2) return false;
  lv_term rest = fd_deref(fd_list_cells(t)[1]);
  return small_in(fd_list_cells(t)[0], alo, ahi, a) && small_in(fd_list_cells(rest)[0], blo, bhi, b);
}

// An interval Lo..Hi of bounds, not empty.
bool interval(lv_term lo, lv_term hi) {
  return bound_term(lo) && bound_term(hi) && lo != FD_SUP && hi != FD_INF && fd_bound_compare(lo, hi) <= 0;
}

// Bump allocation of a relation's arrays after its head.
struct layout {
  char* p;
  template <typename T>
  T* take(int64_t n) {
    T* out = reinterpret_cast<T*>(p);
    p += static_cast<size_t>(n) * sizeof(T);
    return out;
  }
};

// A relation of n0 + n1 intervals (lo and hi left to the caller) over the
// given number of tuples.
ac3_intervals_relation* intervals_new(const lv_foreign_env* env, int64_t n0, int64_t n1, int64_t tuples, fd_w users) {
  int64_t n = n0 + n1;
  size_t bytes = sizeof(ac3_intervals_relation) + static_cast<size_t>(n) * (2 * sizeof(lv_term) + 2 * sizeof(int64_t)) +
                 static_cast<size_t>(tuples) * 4 * sizeof(lv_term);
  auto* r = static_cast<ac3_intervals_relation*>(fd_malloc(env, bytes));
  *r = ac3_intervals_relation{};
  r->head = fd_shared_relation{1, static_cast<int32_t>(std::clamp<int64_t>(users, 0, INT32_MAX)), relation_free};
  layout l{reinterpret_cast<char*>(r + 1)};
  r->lo = l.take<lv_term>(n);
  r->hi = l.take<lv_term>(n);
  r->start = l.take<int64_t>(n);
  r->end = l.take<int64_t>(n);
  r->tuples = tuples;
  for (int c = 0; c < 2; c++) {
    r->partner_lo[c] = l.take<lv_term>(tuples);
    r->partner_hi[c] = l.take<lv_term>(tuples);
  }
  r->count[0] = n0;
  r->count[1] = n1;
  r->base[1] = n0;
  return r;
}

// The runs and partners of both columns from the tuples (a[j], b[j]),
// strictly ascending by (a, b), a in column 0's numbers and b in column
// 1's. Column 1's list is column 0's reordered by a counting sort (stable,
// so ascending by (b, a)); ys[p], when given, receives the column-0
// interval at position p of it.
void intervals_link(const lv_foreign_env* env, ac3_intervals_relation* r, const int64_t* a, const int64_t* b, int64_t* ys) {
  int64_t n0 = r->count[0], n1 = r->count[1], n = n0 + n1, tuples = r->tuples;
  std::fill(r->start, r->start + n, 0);
  std::fill(r->end, r->end + n, 0);
  // next: per column-1 interval, its tuple count, then its next position.
  auto* next = static_cast<int64_t*>(fd_malloc(env, static_cast<size_t>(n1 + 1) * sizeof(int64_t)));
  std::fill(next, next + n1 + 1, 0);
  for (int64_t j = 0; j < tuples; j++) {
    if (j == 0 || a[j] != a[j - 1]) r->start[a[j]] = j;
    r->end[a[j]] = j + 1;
    r->partner_lo[0][j] = r->lo[b[j]];
    r->partner_hi[0][j] = r->hi[b[j]];
    next[b[j] - n0 + 1]++;
  }
  for (int64_t k = 0; k < n1; k++) {
    next[k + 1] += next[k];
    r->start[n0 + k] = next[k];
    r->end[n0 + k] = next[k + 1];
  }
  for (int64_t j = 0; j < tuples; j++) {
    int64_t p = next[b[j] - n0]++;
    if (ys != nullptr) ys[p] = a[j];
    r->partner_lo[1][p] = r->lo[a[j]];
    r->partner_hi[1][p] = r->hi[a[j]];
  }
  fd_free(env, next);
}

// Dense columns (single values forming one run from an integer), then the
// Common term.
void intervals_finish(lv_foreign_env* env, ac3_intervals_relation* r, fd_t common) {
  for (int c = 0; c < 2; c++) {
    int64_t base = r->base[c];
    bool dense = fd_is_small(r->lo[base]);
    for (int64_t k = 0; k < r->count[c] && dense; k++)
      dense = r->lo[base + k] == r->hi[base + k] && fd_small_value(r->lo[base + k]) == fd_small_value(r->lo[base]) + k;
    r->dense[c] = dense;
  }
  if (!fd_relation_make_common(env, &r->head, common)) fd_rt::fail(env);
}

}  // namespace

void fd_ac3intervals_common(lv_foreign_env* env, fd_t by_x, fd_t by_y, fd_t intervals, fd_w users, fd_t common) {
  lv_term_ref args[] = {by_x, by_y, intervals, -1, common};
  const char* name = "$fd_ac3intervals_common";
  // The intervals: column 0's, then column 1's, each ascending and apart.
  int64_t count[2] = {0, 0};
  lv_term list = fd_deref(fd_termref(env, intervals)), last = 0;
  for (int column = 0; fd_is_list(list); list = fd_deref(fd_list_cells(list)[1])) {
    lv_term t = fd_deref(fd_list_cells(list)[0]);
    int64_t c;
    bool ok = fd_is_compound_struct(t) && fd_functor_arity(fd_functor_of(t)) == 3 && small_in(fd_arg(t, 1), column, 1, &c);
    lv_term a = ok ? fd_deref(fd_arg(t, 2)) : 0, z = ok ? fd_deref(fd_arg(t, 3)) : 0;
    if (!ok || !interval(a, z) || (c == column && count[c] > 0 && fd_bound_compare(last, a) >= 0)) {
      fd_raise_type_error(env, "relation_intervals", intervals, name, 5, args, 3);
      return;
    }
    column = static_cast<int>(c);
    count[c]++;
    last = z;
  }
  int64_t n0 = count[0], n1 = count[1], n = n0 + n1, tuples = fd_proper_length(fd_termref(env, by_x));
  if (list != FD_NIL || n0 == 0 || n1 == 0 || n >= (int64_t{1} << 40)) {
    fd_raise_type_error(env, "relation_intervals", intervals, name, 5, args, 3);
    return;
  }
  if (tuples < 0 || tuples >= (int64_t{1} << 40)) {
    fd_raise_type_error(env, "relation_tuples", by_x, name, 5, args, 1);
    return;
  }
  // ByX strictly ascending by (I0, I1); ByY must list the same tuples by
  // (I1, I0).
  auto* scratch = static_cast<int64_t*>(fd_malloc(env, static_cast<size_t>(3 * tuples + 1) * sizeof(int64_t)));
  int64_t *as = scratch, *bs = scratch + tuples, *ys = scratch + 2 * tuples;
  int64_t j = 0, pa = -1, pb = -1;
  bool ok = true;
  for (list = fd_deref(fd_termref(env, by_x)); ok && fd_is_list(list); list = fd_deref(fd_list_cells(list)[1]), j++) {
    int64_t a, b;
    ok = index_pair(fd_list_cells(list)[0], 0, n0 - 1, n0, n - 1, &a, &b) && (a > pa || (a == pa && b > pb));
    if (!ok) break;
    as[j] = pa = a;
    bs[j] = pb = b;
  }
  if (!ok) {
    fd_free(env, scratch);
    fd_raise_type_error(env, "relation_tuples", by_x, name, 5, args, 1);
    return;
  }
  ac3_intervals_relation* r = intervals_new(env, n0, n1, tuples, users);
  int64_t k = 0;
  for (list = fd_deref(fd_termref(env, intervals)); fd_is_list(list); list = fd_deref(fd_list_cells(list)[1]), k++) {
    lv_term t = fd_deref(fd_list_cells(list)[0]);
    r->lo[k] = fd_deref(fd_arg(t, 2));
    r->hi[k] = fd_deref(fd_arg(t, 3));
  }
  intervals_link(env, r, as, bs, ys);
  j = 0;
  int64_t c1 = 0;
  for (list = fd_deref(fd_termref(env, by_y)); ok && fd_is_list(list); list = fd_deref(fd_list_cells(list)[1]), j++) {
    int64_t a, b;
    ok = j < tuples && index_pair(fd_list_cells(list)[0], n0, n - 1, 0, n0 - 1, &a, &b);
    while (ok && c1 < n1 && r->end[n0 + c1] <= j) c1++;
    ok = ok && a == n0 + c1 && b == ys[j];
  }
  fd_free(env, scratch);
  if (!ok || j != tuples || list != FD_NIL) {
    relation_free(env, &r->head);
    fd_raise_type_error(env, "relation_tuples", by_y, name, 5, args, 2);
    return;
  }
  intervals_finish(env, r, common);
}

// The pairs [X, Y] of small integers as the interval relation of single
// values: the pairs sorted, repeats dropped, each column's distinct values
// numbered ascending (column 0's from 0, column 1's on from them).
void fd_ac3pairs_common(lv_foreign_env* env, fd_t relation, fd_w users, fd_t common) {
  lv_term_ref args[] = {relation, -1, common};
  const char* name = "$fd_ac3pairs_common";
  int64_t tuples = fd_proper_length(fd_termref(env, relation));
  if (tuples <= 0 || tuples >= (int64_t{1} << 40)) {
    fd_raise_type_error(env, "relation_tuples", relation, name, 3, args, 1);
    return;
  }
  // xy: the pairs, then per pair its two interval numbers; ys: column 1's
  // values.
  struct xy {
    int64_t x, y;
  };
  auto* pairs = static_cast<xy*>(fd_malloc(env, static_cast<size_t>(tuples) * sizeof(xy)));
  auto* scratch = static_cast<int64_t*>(fd_malloc(env, static_cast<size_t>(3 * tuples) * sizeof(int64_t)));
  int64_t *as = scratch, *bs = scratch + tuples, *ys = scratch + 2 * tuples;
  int64_t j = 0;
  bool ok = true;
  for (lv_term list = fd_deref(fd_termref(env, relation)); ok && fd_is_list(list); list = fd_deref(fd_list_cells(list)[1])) {
    int64_t x, y;
    ok = index_pair(fd_list_cells(list)[0], FD_SMALL_MIN, FD_SMALL_MAX, FD_SMALL_MIN, FD_SMALL_MAX, &x, &y);
    pairs[j++] = xy{x, y};
  }
  if (!ok) {
    fd_free(env, scratch);
    fd_free(env, pairs);
    fd_raise_type_error(env, "relation_tuples", relation, name, 3, args, 1);
    return;
  }
  fd_quicksort(pairs, tuples, [](const xy& p, const xy& q) {
    return p.x != q.x ? fd_compare_longs(p.x, q.x) : fd_compare_longs(p.y, q.y);
  });
  int64_t kept = 0;
  for (j = 0; j < tuples; j++)
    if (kept == 0 || pairs[j].x != pairs[kept - 1].x || pairs[j].y != pairs[kept - 1].y) pairs[kept++] = pairs[j];
  for (j = 0; j < kept; j++) ys[j] = pairs[j].y;
  fd_sort_longs(env, ys, kept);
  int64_t n0 = 0, n1 = 0;
  for (j = 0; j < kept; j++) {
    if (j == 0 || pairs[j].x != pairs[j - 1].x) n0++;
    if (j == 0 || ys[j] != ys[j - 1]) ys[n1++] = ys[j];
  }
  ac3_intervals_relation* r = intervals_new(env, n0, n1, kept, users);
  for (int64_t k = 0; k < n1; k++) r->lo[n0 + k] = r->hi[n0 + k] = fd_make_small(ys[k]);
  for (j = 0, n0 = 0; j < kept; j++) {
    if (j == 0 || pairs[j].x != pairs[j - 1].x) r->lo[n0] = r->hi[n0] = fd_make_small(pairs[j].x), n0++;
    as[j] = n0 - 1;
    bs[j] = r->count[0] + (std::lower_bound(ys, ys + n1, pairs[j].y) - ys);
  }
  fd_free(env, pairs);
  intervals_link(env, r, as, bs, nullptr);
  fd_free(env, scratch);
  intervals_finish(env, r, common);
}

void fd_ac3element_common(lv_foreign_env* env, fd_t values, fd_t tuples, fd_w users, fd_t common) {
  lv_term_ref args[] = {values, tuples, -1, common};
  const char* name = "$fd_ac3element_common";
  int64_t n = fd_proper_length(fd_termref(env, values)), count = fd_proper_length(fd_termref(env, tuples));
  bool ok = n > 0 && n < (int64_t{1} << 40);
  for (lv_term l = fd_deref(fd_termref(env, values)); ok && fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]))
    ok = fd_is_small(fd_deref(fd_list_cells(l)[0]));
  if (!ok) {
    fd_raise_type_error(env, "relation_values", values, name, 4, args, 1);
    return;
  }
  if (count <= 0 || count > n) {
    fd_raise_type_error(env, "relation_groups", tuples, name, 4, args, 2);
    return;
  }
  // Room for count groups (each tuple may start one).
  size_t bytes = sizeof(ac3_element_relation) + static_cast<size_t>(n) * sizeof(lv_term) +
                 static_cast<size_t>(count) * (4 * sizeof(lv_term) + 2 * sizeof(int64_t)) + static_cast<size_t>(n);
  auto* r = static_cast<ac3_element_relation*>(fd_malloc(env, bytes));
  *r = ac3_element_relation{};
  r->head = fd_shared_relation{1, static_cast<int32_t>(std::clamp<int64_t>(users, 0, INT32_MAX)), relation_free};
  layout l{reinterpret_cast<char*>(r + 1)};
  r->n = n;
  r->tuples = count;
  r->values = l.take<lv_term>(n);
  r->group_lo = l.take<lv_term>(count);
  r->group_hi = l.take<lv_term>(count);
  r->start = l.take<int64_t>(count);
  r->end = l.take<int64_t>(count);
  r->x_lo = l.take<lv_term>(count);
  r->x_hi = l.take<lv_term>(count);
  char* seen = l.take<char>(n);  // scratch: the indexes met so far
  std::memset(seen, 0, static_cast<size_t>(n));
  int64_t i = 0;
  for (lv_term v = fd_deref(fd_termref(env, values)); fd_is_list(v); v = fd_deref(fd_list_cells(v)[1]))
    r->values[i++] = fd_deref(fd_list_cells(v)[0]);
  // Tuples t(V-V, XLo-XHi) sorted by group: one group per value, its index
  // runs ascending and apart, every index in the group of its value and in
  // no other.
  int64_t t = 0, g = -1, covered = 0;
  for (lv_term q = fd_deref(fd_termref(env, tuples)); ok && fd_is_list(q); q = fd_deref(fd_list_cells(q)[1]), t++) {
    lv_term gr, x, glo, ghi, xlo, xhi;
    int64_t a = 0, z = -1;
    ok = two_args(fd_list_cells(q)[0], &gr, &x) && two_args(gr, &glo, &ghi) && two_args(x, &xlo, &xhi) &&
         fd_is_small(glo) && glo == ghi && small_in(xlo, 1, n, &a) && small_in(xhi, a, n, &z);
    bool same = ok && g >= 0 && r->group_lo[g] == glo;
    if (ok && g >= 0)
      ok = same ? fd_small_value(r->x_hi[t - 1]) + 1 < a : fd_small_value(r->group_lo[g]) < fd_small_value(glo);
    for (int64_t v = a; ok && v <= z; v++) {
      ok = !seen[v - 1] && r->values[v - 1] == glo;
      seen[v - 1] = 1;
      covered++;
    }
    if (!ok) break;
    if (!same) {
      r->group_lo[++g] = glo;
      r->group_hi[g] = ghi;
      r->start[g] = t;
    }
    r->end[g] = t + 1;
    r->x_lo[t] = fd_make_small(a);
    r->x_hi[t] = fd_make_small(z);
  }
  if (!ok || covered != n) {
    relation_free(env, &r->head);
    fd_raise_type_error(env, "relation_groups", tuples, name, 4, args, 2);
    return;
  }
  r->groups = g + 1;
  if (!fd_relation_make_common(env, &r->head, common)) fd_rt::fail(env);
}
