// sorting(X, P, Y): Y is X sorted ascending and P the permutation that
// sorts it: Y at position P[i] equals X[i] (positions from 1).
//
// State: s(Xs, Ps, Ys, N, Removed, Window, Handle, Stamp). The items still
// in play are the first N - Removed of the block's active list, and they
// hold the positions Window .. Window + N - Removed - 1 (0-based); the
// other items and positions are settled. Every call repeats, until none
// prunes: the Y chain with the bounds of X and P against it; the matching
// of X items against Y positions from both ends (Hall tests and the Y
// bounds), its components and the X bounds within them; the matching of
// items against positions by P's bounds, its components and the P bounds
// within them. Settled positions at both ends of the window then leave it.
#include <algorithm>
#include <initializer_list>

#include "global/pairs.h"
#include "global/sort_match.h"
#include "kernel/attributes.h"
#include "kernel/errors.h"
#include "kernel/fdset.h"
#include "kernel/foreign_predicates.h"
#include "kernel/handles.h"
#include "kernel/memory.h"
#include "kernel/propagation.h"
#include "kernel/quicksort.h"
#include "kernel/solver_state.h"
#include "kernel/state_terms.h"
#include "kernel/term_helpers.h"

namespace {

struct sorting_block {
  void (*destroy)(void*);
  lv_foreign_env* env;
  fd_termref_slot* refs;
  int32_t n_all;
  int32_t* active;     // item numbers, the window's first
  dvar* d;             // X[0..N-1], P[0..N-1], Y[0..N-1]
  dvar** records;      // the records a call refreshed
  sort_match values;   // X items against Y positions
  sort_match places;   // items against positions by P
};

void sorting_destroy(void* p) {
  auto* b = static_cast<sorting_block*>(p);
  fd_rt::free_globrefs(b->env, b->refs);
  fd_free(b->env, b);
}

bool sorting_state_well_formed(lv_term state) {
  if (!fd_is_compound_struct(state) || fd_functor_arity(fd_functor_of(state)) != 8) return false;
  for (unsigned k = 4; k <= 6; k++)
    if (!fd_is_small(fd_deref(fd_arg(state, k)))) return false;
  int64_t n = fd_small_value(fd_deref(fd_arg(state, 4)));
  if (n < 0 || n > INT32_MAX / 16) return false;
  for (unsigned k = 1; k <= 3; k++)
    if (!fd_pair_list_well_formed(fd_arg(state, k)) || fd_proper_length(fd_arg(state, k)) != n) return false;
  return true;
}

sorting_block* sorting_create(lv_foreign_env* env, lv_term_ref new_state, int64_t n) {
  lv_term state = fd_deref(fd_termref(env, new_state));
  const size_t w32 = sort_match::words32(n), w64 = sort_match::words64(n, 1);
  size_t size = sizeof(sorting_block) + static_cast<size_t>(3 * n) * (sizeof(dvar) + sizeof(dvar*)) +
                2 * w64 * sizeof(int64_t) + (2 * w32 + static_cast<size_t>(n)) * sizeof(int32_t);
  auto* b = static_cast<sorting_block*>(fd_new_handle_block(env, size, fd_arg(state, 7), 0));
  *b = sorting_block{};
  b->destroy = sorting_destroy;
  b->env = env;
  b->n_all = static_cast<int32_t>(n);
  b->d = reinterpret_cast<dvar*>(b + 1);
  b->records = reinterpret_cast<dvar**>(b->d + 3 * n);
  auto* keys = reinterpret_cast<int64_t*>(b->records + 3 * n);
  auto* words = reinterpret_cast<int32_t*>(keys + 2 * w64);
  b->values.carve(b->n_all, 1, words, keys);
  b->places.carve(b->n_all, 1, words + w32, keys + w64);
  b->active = words + 2 * w32;
  for (int32_t i = 0; i < b->n_all; i++) b->active[i] = i;
  b->refs = fd_rt::alloc_globrefs(env, static_cast<uint64_t>(6 * n));
  state = fd_deref(fd_termref(env, new_state));
  for (int64_t k = 0; k < 3; k++) fd_pair_list_take(env, fd_arg(state, static_cast<unsigned>(k + 1)), &b->refs[2 * k * n], &b->d[k * n]);
  lv_term* cells = fd_struct_cells(fd_deref(fd_termref(env, new_state)));
  cells[1] = cells[2] = cells[3] = FD_NIL;
  return b;
}

int64_t lo_key(const dvar* d) { return fd_bound_key(d->min); }
int64_t hi_key(const dvar* d) { return fd_bound_key(d->max); }

// One call's view of the window: n items active[0..n-1] and the positions
// w .. w+n-1.
struct sorting_call {
  const lv_foreign_env* env;
  sorting_block* b;
  int32_t n, w;
  int32_t changes = 0;
  bool failed = false;

  dvar* x(int32_t j) const { return &b->d[b->active[j]]; }
  dvar* p(int32_t j) const { return &b->d[b->n_all + b->active[j]]; }
  dvar* y(int32_t k) const { return &b->d[2 * b->n_all + w + k]; }

  // Narrowing by keys; false when the domain became empty.
  bool narrow(dvar* d, int64_t lo, int64_t hi) {
    int r = dvar_fix_interval(env, d, fd_key_bound(lo), fd_key_bound(hi));
    if (r < 0) return !(failed = true);
    if (r > 0) changes++;
    return true;
  }
  bool chain_and_bounds();
  bool matchings();
  bool placements();
  bool placed_conflict();
  bool placed_apart();
  void shrink_window(lv_term* cells);
};

// The Y chain, then each item's P and X bounds against the positions its
// X bounds reach, and a fixed P's Y within its X's bounds; repeated while
// an item's bounds moved past a hole or out of the order it was walked in.
bool sorting_call::chain_and_bounds() {
  int32_t* order = b->values.by_lo;
  for (int32_t j = 0; j < n; j++)
    if (!narrow(p(j), w + 1, w + n)) return false;
  for (;;) {
    const int32_t before = changes;
    bool again = false;
    for (int32_t i = 1; i < n; i++)
      if (lo_key(y(i)) < lo_key(y(i - 1)) && !narrow(y(i), lo_key(y(i - 1)), FD_KEY_SUP)) return false;
    for (int32_t i = n - 2; i >= 0; i--)
      if (hi_key(y(i)) > hi_key(y(i + 1)) && !narrow(y(i), FD_KEY_INF, hi_key(y(i + 1)))) return false;
    for (int32_t j = 0; j < n; j++) order[j] = j;
    fd_quicksort(order, n, [this](int32_t a, int32_t c) {
      int64_t u = lo_key(x(a)), v = lo_key(x(c));
      return u < v ? -1 : u > v ? 1 : 0;
    });
    int64_t previous = FD_KEY_INF;
    for (int32_t t = 0, k = 0; t < n; t++) {
      dvar *xi = x(order[t]), *pi = p(order[t]);
      while (k < n && hi_key(y(k)) < lo_key(xi)) k++;
      if (k == n) return !(failed = true);
      if (lo_key(pi) < w + k + 1) {
        if (!narrow(pi, w + k + 1, FD_KEY_SUP)) return false;
        again |= lo_key(pi) > w + k + 1;
      }
      int64_t ym = lo_key(y(static_cast<int32_t>(lo_key(pi)) - 1 - w));
      if (lo_key(xi) < ym) {
        if (!narrow(xi, ym, FD_KEY_SUP)) return false;
        again |= lo_key(xi) > ym;
      }
      again |= lo_key(xi) < previous;
      previous = lo_key(xi);
    }
    for (int32_t j = 0; j < n; j++) order[j] = j;
    fd_quicksort(order, n, [this](int32_t a, int32_t c) {
      int64_t u = hi_key(x(a)), v = hi_key(x(c));
      return u < v ? -1 : u > v ? 1 : 0;
    });
    previous = FD_KEY_SUP;
    for (int32_t t = n - 1, k = n - 1; t >= 0; t--) {
      dvar *xi = x(order[t]), *pi = p(order[t]);
      while (k >= 0 && lo_key(y(k)) > hi_key(xi)) k--;
      if (k < 0) return !(failed = true);
      if (hi_key(pi) > w + k + 1) {
        if (!narrow(pi, FD_KEY_INF, w + k + 1)) return false;
        again |= hi_key(pi) < w + k + 1;
      }
      int64_t yM = hi_key(y(static_cast<int32_t>(hi_key(pi)) - 1 - w));
      if (hi_key(xi) > yM) {
        if (!narrow(xi, FD_KEY_INF, yM)) return false;
        again |= hi_key(xi) < yM;
      }
      if (dvar_is_fixed(pi)) {
        dvar* yp = y(static_cast<int32_t>(lo_key(pi)) - 1 - w);
        if (lo_key(yp) < lo_key(xi) || hi_key(yp) > hi_key(xi)) {
          if (!narrow(yp, lo_key(xi), hi_key(xi))) return false;
          again = true;
        }
      }
      again |= hi_key(xi) > previous;
      previous = hi_key(xi);
    }
    if (!again || changes == before) return true;
  }
}

// X items against Y positions.
bool sorting_call::matchings() {
  sort_match& m = b->values;
  m.n = n;
  m.changes = 0;
  for (int32_t j = 0; j < n; j++) {
    *m.ilo(j) = lo_key(x(j));
    *m.ihi(j) = hi_key(x(j));
    *m.plo(j) = lo_key(y(j));
    *m.phi(j) = hi_key(y(j));
  }
  m.sort_items();
  if (!m.match_left() || !m.chain(0) || !m.match_right() || !m.chain(0)) return !(failed = true);
  m.components();
  if (!m.items_from_components()) return !(failed = true);
  for (int32_t j = 0; j < n; j++)
    if (!narrow(x(j), *m.ilo(j), *m.ihi(j)) || !narrow(y(j), *m.plo(j), *m.phi(j))) return false;
  return true;
}

// Items against positions by P's bounds (P within the window already).
bool sorting_call::placements() {
  sort_match& m = b->places;
  m.n = n;
  for (int32_t j = 0; j < n; j++) {
    *m.ilo(j) = lo_key(p(j)) - 1 - w;
    *m.ihi(j) = hi_key(p(j)) - 1 - w;
    *m.plo(j) = *m.phi(j) = j;
  }
  m.sort_items();
  if (!m.match_left() || !m.match_right()) return !(failed = true);
  m.components();
  if (!m.items_from_components()) return !(failed = true);
  for (int32_t j = 0; j < n; j++)
    if (!narrow(p(j), *m.ilo(j) + 1 + w, *m.ihi(j) + 1 + w)) return false;
  return true;
}

// With every P fixed: each X is the Y at its place, and the Ys ascend.
// Where records of these are kept equal up to a constant (a variable in Xs
// and in Ys is two records of the propagator, coreferenced), the bounds
// reasoning alone moves them only a step a round towards the conflict (up
// to the integer limit over unbounded domains): an X and the Y at its place
// that differ by a constant other than 0, or a Y that exceeds the next one
// by a constant, fail.
bool sorting_call::placed_conflict() {
  for (int32_t j = 0; j < n; j++)
    if (!dvar_is_fixed(p(j))) return false;
  int64_t d;
  for (int32_t j = 0; j < n; j++) {
    const int64_t k = fd_small_value(p(j)->min) - 1 - w;
    if (k < 0 || k >= n) return false;
    if (sort_known_offset(x(j), y(static_cast<int32_t>(k)), &d) && d != 0) return true;
  }
  for (int32_t k = 0; k + 1 < n; k++)
    if (sort_known_offset(y(k), y(k + 1), &d) && d < 0) return true;
  return false;
}

// An item whose place is fixed while its X and the Y at that place are
// still two open variables: the unification that a known place waits for
// (library(clpfd) binds the place once propagation has nothing else to
// run, then unifies the two and posts this constraint again over the one
// variable) is still to come. Copying bounds between the two beside a
// constraint that keeps them apart (B #< D with D the X placed at B)
// moves them a step a round without end over unbounded domains, and that
// unification never runs; so once a propagation has run long enough for
// the cycle watch to be on, the propagator leaves them to it and prunes
// nothing (which is sound, and what it would prune the unification gives).
bool sorting_call::placed_apart() {
  int64_t d;
  for (int32_t j = 0; j < n; j++) {
    if (!dvar_is_fixed(p(j))) continue;
    const int64_t k = fd_small_value(p(j)->min) - 1 - w;
    if (k < 0 || k >= n) continue;
    const dvar* yk = y(static_cast<int32_t>(k));
    if (!dvar_is_fixed(x(j)) && !dvar_is_fixed(yk) && !sort_known_offset(x(j), yk, &d)) return true;
  }
  return false;
}

// A position is settled when its Y and the P of the item placed there are
// fixed and its Y lies strictly between its neighbours'; the settled
// positions at both ends leave the window with their items.
void sorting_call::shrink_window(lv_term* cells) {
  const int32_t* placed = b->places.pos_item;
  int32_t f;
  int32_t kept = sort_window_shrink(b->active, placed, b->places.work, n, &f, [this, placed](int32_t m) {
    return dvar_is_fixed(y(m)) && dvar_is_fixed(p(placed[m])) && (m == 0 || lo_key(y(m)) > hi_key(y(m - 1))) &&
           (m == n - 1 || hi_key(y(m)) < lo_key(y(m + 1)));
  });
  cells[5] = fd_make_small(b->n_all - kept);
  cells[6] = fd_make_small(w + f);
}

}  // namespace

int sorting(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  lv_term handle;
  lv_term state = fd_propagator_begin(env, state_ref, new_state, actions, &handle);
  sorting_block* b;
  if (fd_is_ref(handle)) {
    if (!sorting_state_well_formed(state)) {
      fd_raise_system_error(env, "sorting: malformed state");
      return 0;
    }
    int64_t n = fd_small_value(fd_deref(fd_arg(state, 4)));
    if (n == 0) return fd_propagator_exit(env, new_state, actions, goal, 3, 0);
    b = sorting_create(env, new_state, n);
    state = fd_deref(fd_termref(env, new_state));
  } else {
    b = static_cast<sorting_block*>(fd_handle_pointer(handle));
  }
  sorting_call c{env, b, 0, 0};
  if (!sort_window_read(fd_arg(state, 5), fd_arg(state, 6), b->n_all, &c.n, &c.w)) {
    fd_raise_system_error(env, "sorting: malformed state");
    return 0;
  }
  int32_t count = 0;
  for (int32_t j = 0; j < c.n; j++)
    for (dvar* d : {c.x(j), c.p(j), c.y(j)}) {
      dvar_refresh(env, d);
      b->records[count++] = d;
    }
  // The places are read before the rounds and after them (the rounds may
  // fix the last ones).
  if (c.placed_conflict()) c.failed = true;
  if (!c.failed && fd_running_of(fd_state(env)->queues)->watching && c.placed_apart())
    return fd_propagator_exit(env, new_state, actions, goal, 2, 0);
  while (!c.failed) {
    c.changes = 0;
    if (!c.chain_and_bounds() || !c.matchings() || !c.placements()) break;
    if (c.changes == 0) break;
  }
  if (!c.failed && c.placed_conflict()) c.failed = true;
  int status = 4;
  if (!c.failed) {
    fd_export_records(env, b->records, count, actions);
    status = 3;
    for (int32_t j = 0; j < c.n; j++)
      if (!dvar_is_fixed(c.x(j)) || !dvar_is_fixed(c.p(j))) status = 2;
    if (c.n > 0) c.shrink_window(fd_struct_cells(fd_deref(fd_termref(env, new_state))));
  }
  return fd_propagator_exit(env, new_state, actions, goal, status, 0);
}
