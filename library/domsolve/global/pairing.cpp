// pairing(X, Y) over two lists of N variables: X[i] = j exactly when
// Y[j] = i (values and positions from 1), so X and Y are inverse
// permutations.
//
// State: s(Xs, Ys, Removed, Handle, Stamp). The propagator is woken through
// the suspensions made at posting (every variable's domain). Each call
// keeps every variable within 1..N, keeps j in X[i] only while i is in
// Y[j] and conversely, and fixes the partner of a fixed variable, until
// nothing changes.
//
// A variable that is fixed and whose partner is fixed too has nothing left
// to do: it moves behind the active ones in the block's active list, and
// Removed counts those set aside in the state in force, so that returning
// to an older state restores the older partition. Their records keep the
// fixed values they were set aside with.
#include <algorithm>
#include <utility>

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
  dvar* d;          // X[0..n-1], then Y[0..n-1]
  int32_t* active;  // the 2n variable numbers, the active ones first
};

void pairing_destroy(void* p) {
  auto* b = static_cast<pairing_block*>(p);
  fd_rt::free_globrefs(b->env, b->refs);
  fd_free(b->env, b);
}

bool pairing_state_well_formed(lv_term state) {
  return fd_is_compound_struct(state) && fd_functor_arity(fd_functor_of(state)) == 5 &&
         fd_pair_list_well_formed(fd_arg(state, 1)) && fd_pair_list_well_formed(fd_arg(state, 2)) &&
         fd_proper_length(fd_arg(state, 1)) == fd_proper_length(fd_arg(state, 2)) && fd_is_small(fd_deref(fd_arg(state, 3)));
}

pairing_block* pairing_create(lv_foreign_env* env, lv_term_ref new_state, int64_t n) {
  lv_term state = fd_deref(fd_termref(env, new_state));
  size_t size = sizeof(pairing_block) + static_cast<size_t>(2 * n) * (sizeof(dvar) + sizeof(int32_t));
  auto* b = static_cast<pairing_block*>(fd_new_handle_block(env, size, fd_arg(state, 4), 0));
  *b = pairing_block{};
  b->destroy = pairing_destroy;
  b->env = env;
  b->n = static_cast<int32_t>(n);
  b->d = reinterpret_cast<dvar*>(b + 1);
  b->active = reinterpret_cast<int32_t*>(b->d + 2 * n);
  for (int32_t k = 0; k < 2 * n; k++) b->active[k] = k;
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

// The active variables (the first *count of the active list) to the
// fixpoint; *count shrinks by those set aside. False on failure.
bool pairing_run(lv_foreign_env* env, pairing_block* b, int32_t* count) {
  const int32_t n = b->n;
  dvar *x = b->d, *y = b->d + n;
  for (int32_t p = 0; p < *count; p++) {
    dvar* d = &b->d[b->active[p]];
    dvar_refresh(env, d);
    if (dvar_fix_interval(env, d, fd_make_small(1), fd_make_small(n)) < 0) return false;
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (int32_t p = 0; p < *count; p++) {
      int32_t k = b->active[p];
      int r = k < n ? pair_side(env, x, y, n, k) : pair_side(env, y, x, n, k - n);
      if (r < 0) return false;
      changed = changed || r > 0;
    }
  }
  // Fixed with a fixed partner: set aside (kept entries first).
  auto done = [b, n](int32_t k) {
    const dvar* d = &b->d[k];
    if (!dvar_is_fixed(d)) return false;
    int32_t partner = static_cast<int32_t>(fd_small_value(d->min)) - 1 + (k < n ? n : 0);
    return dvar_is_fixed(&b->d[partner]);
  };
  int32_t lo = 0, hi = *count - 1;
  while (lo <= hi) {
    if (!done(b->active[lo])) {
      lo++;
    } else {
      std::swap(b->active[lo], b->active[hi]);
      hi--;
    }
  }
  *count = lo;
  return true;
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
  state = fd_deref(fd_termref(env, new_state));
  int64_t removed = fd_small_value(fd_deref(fd_arg(state, 3)));
  auto count = static_cast<int32_t>(2 * b->n - std::clamp<int64_t>(removed, 0, 2 * b->n));
  int32_t read = count;
  int status = 4;
  if (pairing_run(env, b, &count)) {
    // Every record the call read, those just set aside included.
    dvar_export_changed(env, b->d, b->active, read, actions);
    fd_struct_cells(fd_deref(fd_termref(env, new_state)))[3] = fd_make_small(2 * b->n - count);
    status = count == 0 ? 3 : 2;
  }
  return fd_propagator_exit(env, new_state, actions, goal, status, 0);
}
