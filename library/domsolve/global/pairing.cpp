// pairing(X, Y) over two lists of N variables: X[i] = j exactly when
// Y[j] = i (values and positions from 1), so X and Y are inverse
// permutations.
//
// State: s(Xs, Ys, Removed, Handle, Stamp); Removed is kept as posted. The
// propagator is woken through the suspensions made at posting (every
// variable's domain). Each call keeps every variable within 1..N, keeps j
// in X[i] only while i is in Y[j] and conversely, and fixes the partner of
// a fixed variable, until nothing changes.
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

struct pairing_block {
  void (*destroy)(void*);
  lv_foreign_env* env;
  fd_termref_slot* refs;
  int32_t n;
  dvar* d;  // X[0..n-1], then Y[0..n-1]
};

void pairing_destroy(void* p) {
  auto* b = static_cast<pairing_block*>(p);
  fd_rt::free_globrefs(b->env, b->refs);
  fd_free(b->env, b);
}

bool pairing_state_well_formed(lv_term state) {
  return fd_is_compound_struct(state) && fd_functor_arity(fd_functor_of(state)) == 5 &&
         fd_pair_list_well_formed(fd_arg(state, 1)) && fd_pair_list_well_formed(fd_arg(state, 2)) &&
         fd_proper_length(fd_arg(state, 1)) == fd_proper_length(fd_arg(state, 2));
}

pairing_block* pairing_create(lv_foreign_env* env, lv_term_ref new_state, int64_t n) {
  lv_term state = fd_deref(fd_termref(env, new_state));
  size_t size = sizeof(pairing_block) + static_cast<size_t>(2 * n) * sizeof(dvar);
  auto* b = static_cast<pairing_block*>(fd_new_handle_block(env, size, fd_arg(state, 4), 0));
  *b = pairing_block{};
  b->destroy = pairing_destroy;
  b->env = env;
  b->n = static_cast<int32_t>(n);
  b->d = reinterpret_cast<dvar*>(b + 1);
  b->refs = fd_rt::alloc_globrefs(env, static_cast<uint64_t>(4 * n));
  state = fd_deref(fd_termref(env, new_state));
  fd_pair_list_take(env, fd_arg(state, 1), &b->refs[0], &b->d[0]);
  fd_pair_list_take(env, fd_arg(state, 2), &b->refs[2 * n], &b->d[n]);
  lv_term* cells = fd_struct_cells(fd_deref(fd_termref(env, new_state)));
  cells[1] = cells[2] = FD_NIL;
  return b;
}

// Side a's variable i against side b: j stays in a[i] while i is in b[j];
// a fixed a[i] = j fixes b[j] to i. -1 failure, else whether it pruned.
int pair_side(const lv_foreign_env* env, dvar* a, dvar* b, int32_t n, int32_t i) {
  int changed = 0;
  lv_term self = fd_make_small(i + 1);
  for (int32_t j = 0; j < n; j++) {
    lv_term v = fd_make_small(j + 1);
    if (!dvar_contains(&a[i], v) || dvar_contains(&b[j], self)) continue;
    int r = dvar_prune_value(env, &a[i], v);
    if (r < 0) return -1;
    changed |= r > 0;
  }
  if (dvar_is_fixed(&a[i])) {
    int r = dvar_fix_value(env, &b[fd_small_value(a[i].min) - 1], self);
    if (r < 0) return -1;
    changed |= r > 0;
  }
  return changed;
}

int pairing_run(lv_foreign_env* env, pairing_block* b) {
  const int32_t n = b->n;
  dvar *x = b->d, *y = b->d + n;
  for (int32_t k = 0; k < 2 * n; k++) {
    dvar_refresh(env, &b->d[k]);
    if (dvar_fix_interval(env, &b->d[k], fd_make_small(1), fd_make_small(n)) < 0) return 4;
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (int32_t i = 0; i < n; i++) {
      int r1 = pair_side(env, x, y, n, i);
      int r2 = r1 < 0 ? -1 : pair_side(env, y, x, n, i);
      if (r2 < 0) return 4;
      changed = changed || r1 > 0 || r2 > 0;
    }
  }
  for (int32_t k = 0; k < 2 * n; k++)
    if (!dvar_is_fixed(&b->d[k])) return 2;
  return 3;
}

}  // namespace

int pairing(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  lv_term handle;
  lv_term state = fd_propagator_begin(env, state_ref, new_state, actions, &handle);
  pairing_block* b;
  if (fd_is_ref(handle)) {
    if (!pairing_state_well_formed(state)) {
      fd_raise_system_error(env, "pairing: malformed state");
      return 0;
    }
    int64_t n = fd_proper_length(fd_arg(state, 1));
    if (n == 0) return fd_propagator_exit(env, new_state, actions, goal, 3, 0);
    b = pairing_create(env, new_state, n);
  } else {
    b = static_cast<pairing_block*>(fd_handle_pointer(handle));
  }
  int status = pairing_run(env, b);
  if (status != 4) dvar_export_changed(env, b->d, nullptr, 2 * b->n, actions);
  return fd_propagator_exit(env, new_state, actions, goal, status, 0);
}
