// sorting(X, P, Y): Y is X sorted ascending and P the permutation that
// sorts it: Y at position P[i] equals X[i] (positions from 1).
//
// State: s(Xs, Ps, Ys, N, Removed, Window, Handle, Stamp); Removed and
// Window are kept as posted. The propagator is woken through the
// suspensions made at posting (every variable's bounds, and P's domains)
// and reasons on bounds in every call, repeating these rules until none
// prunes:
// - P lies within 1..N, and a fixed P value leaves the other P's;
// - Y is non-decreasing, and Y[p] lies between the p-th smallest X min and
//   the p-th smallest X max;
// - p stays in P[i] only while X[i] and Y[p] share a value; X[i] lies
//   within the bounds of the Y's that P[i] can point at, Y[p] within the
//   bounds of the X's that can point at p (none: failure);
// - P[i] fixed at p makes X[i] and Y[p] equal.
#include "global/pairs.h"
#include "kernel/attributes.h"
#include "kernel/errors.h"
#include "kernel/fdset.h"
#include "kernel/foreign_predicates.h"
#include "kernel/handles.h"
#include "kernel/memory.h"
#include "kernel/propagation.h"
#include "kernel/solver_state.h"
#include "kernel/state_terms.h"
#include "kernel/term_helpers.h"

namespace {

struct sorting_block {
  void (*destroy)(void*);
  lv_foreign_env* env;
  fd_termref_slot* refs;
  int32_t n;
  dvar* d;           // X[0..n-1], P[0..n-1], Y[0..n-1]
  int64_t* scratch;  // n keys for the sorted bounds
};

void sorting_destroy(void* p) {
  auto* b = static_cast<sorting_block*>(p);
  fd_rt::free_globrefs(b->env, b->refs);
  fd_free(b->env, b);
}

bool sorting_state_well_formed(lv_term state) {
  if (!fd_is_compound_struct(state) || fd_functor_arity(fd_functor_of(state)) != 8) return false;
  if (!fd_is_small(fd_deref(fd_arg(state, 4)))) return false;
  int64_t n = fd_small_value(fd_deref(fd_arg(state, 4)));
  for (unsigned k = 1; k <= 3; k++)
    if (!fd_pair_list_well_formed(fd_arg(state, k)) || fd_proper_length(fd_arg(state, k)) != n) return false;
  return true;
}

sorting_block* sorting_create(lv_foreign_env* env, lv_term_ref new_state, int64_t n) {
  lv_term state = fd_deref(fd_termref(env, new_state));
  size_t size = sizeof(sorting_block) + static_cast<size_t>(3 * n) * sizeof(dvar) + static_cast<size_t>(n) * sizeof(int64_t);
  auto* b = static_cast<sorting_block*>(fd_new_handle_block(env, size, fd_arg(state, 7), 0));
  *b = sorting_block{};
  b->destroy = sorting_destroy;
  b->env = env;
  b->n = static_cast<int32_t>(n);
  b->d = reinterpret_cast<dvar*>(b + 1);
  b->scratch = reinterpret_cast<int64_t*>(b->d + 3 * n);
  b->refs = fd_rt::alloc_globrefs(env, static_cast<uint64_t>(6 * n));
  state = fd_deref(fd_termref(env, new_state));
  for (int64_t k = 0; k < 3; k++) fd_pair_list_take(env, fd_arg(state, static_cast<unsigned>(k + 1)), &b->refs[2 * k * n], &b->d[k * n]);
  lv_term* cells = fd_struct_cells(fd_deref(fd_termref(env, new_state)));
  cells[1] = cells[2] = cells[3] = FD_NIL;
  return b;
}

struct pass {
  const lv_foreign_env* env;
  bool changed = false;
  bool failed = false;
  void note(int r) {
    if (r < 0) failed = true;
    else if (r > 0) changed = true;
  }
  void narrow(dvar* d, lv_term lo, lv_term hi) { note(dvar_fix_interval(env, d, lo, hi)); }
};

// The ascending keys of the n bounds chosen by take, into keys.
template <typename Take>
void sorted_keys(const lv_foreign_env* env, const sorting_block* b, int64_t* keys, Take take) {
  for (int32_t i = 0; i < b->n; i++) keys[i] = fd_bound_key(take(&b->d[i]));
  fd_sort_longs(env, keys, b->n);
}

// One round of the rules; false on failure, *changed when something pruned.
bool sorting_round(const lv_foreign_env* env, sorting_block* b, bool* changed) {
  const int32_t n = b->n;
  dvar *x = b->d, *p = b->d + n, *y = b->d + 2 * n;
  pass s{env};
  for (int32_t i = 0; i < n && !s.failed; i++) s.narrow(&p[i], fd_make_small(1), fd_make_small(n));
  // P all different on fixed values.
  for (int32_t i = 0; i < n && !s.failed; i++) {
    if (!dvar_is_fixed(&p[i])) continue;
    for (int32_t j = 0; j < n && !s.failed; j++)
      if (j != i) s.note(dvar_prune_value(env, &p[j], p[i].min));
  }
  // Y non-decreasing.
  for (int32_t k = 1; k < n && !s.failed; k++) s.narrow(&y[k], y[k - 1].min, FD_SUP);
  for (int32_t k = n - 2; k >= 0 && !s.failed; k--) s.narrow(&y[k], FD_INF, y[k + 1].max);
  // Y[k] between the k-th smallest X min and the k-th smallest X max.
  if (!s.failed) {
    sorted_keys(env, b, b->scratch, [](const dvar* d) { return d->min; });
    for (int32_t k = 0; k < n && !s.failed; k++) s.narrow(&y[k], fd_key_bound(b->scratch[k]), FD_SUP);
  }
  if (!s.failed) {
    sorted_keys(env, b, b->scratch, [](const dvar* d) { return d->max; });
    for (int32_t k = 0; k < n && !s.failed; k++) s.narrow(&y[k], FD_INF, fd_key_bound(b->scratch[k]));
  }
  // The links of P: X[i] against the Y's P[i] can point at.
  for (int32_t i = 0; i < n && !s.failed; i++) {
    lv_term lo = FD_SUP, hi = FD_INF;
    for (int32_t k = 0; k < n && !s.failed; k++) {
      lv_term pos = fd_make_small(k + 1);
      if (!dvar_contains(&p[i], pos)) continue;
      if (!dvar_intersects_interval(env, &x[i], y[k].min, y[k].max)) {
        s.note(dvar_prune_value(env, &p[i], pos));
        continue;
      }
      if (fd_bound_compare(y[k].min, lo) < 0) lo = y[k].min;
      if (fd_bound_compare(y[k].max, hi) > 0) hi = y[k].max;
    }
    if (!s.failed) s.narrow(&x[i], lo, hi);
  }
  // Y[k] against the X's that can point at it.
  for (int32_t k = 0; k < n && !s.failed; k++) {
    lv_term pos = fd_make_small(k + 1), lo = FD_SUP, hi = FD_INF;
    for (int32_t i = 0; i < n; i++) {
      if (!dvar_contains(&p[i], pos)) continue;
      if (fd_bound_compare(x[i].min, lo) < 0) lo = x[i].min;
      if (fd_bound_compare(x[i].max, hi) > 0) hi = x[i].max;
    }
    s.narrow(&y[k], lo, hi);
  }
  // A fixed P equates its X and Y.
  for (int32_t i = 0; i < n && !s.failed; i++) {
    if (!dvar_is_fixed(&p[i])) continue;
    dvar* yk = &y[fd_small_value(p[i].min) - 1];
    s.note(dvar_fix_set(env, &x[i], dvar_get_set(env, yk)));
    if (!s.failed) s.note(dvar_fix_set(env, yk, dvar_get_set(env, &x[i])));
  }
  *changed = s.changed;
  return !s.failed;
}

int sorting_run(lv_foreign_env* env, sorting_block* b) {
  for (int32_t k = 0; k < 3 * b->n; k++) dvar_refresh(env, &b->d[k]);
  for (;;) {
    bool changed;
    if (!sorting_round(env, b, &changed)) return 4;
    if (!changed) break;
  }
  for (int32_t i = 0; i < 2 * b->n; i++)
    if (!dvar_is_fixed(&b->d[i])) return 2;
  return 3;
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
  } else {
    b = static_cast<sorting_block*>(fd_handle_pointer(handle));
  }
  int status = sorting_run(env, b);
  if (status != 4) dvar_export_changed(env, b->d, nullptr, 3 * b->n, actions);
  return fd_propagator_exit(env, new_state, actions, goal, status, 0);
}
