// value_precede_chain: over distinct values V1..Vm and variables X0..Xn-1,
// for every k >= 2, a variable that takes Vk has an earlier one that takes
// Vk-1.
//
// State: s(Values, Items, SetAside, Height, Handle, Stamp); SetAside and
// Height are kept as posted. The propagator is woken through the suspensions
// made at posting (every variable's domain) and reasons afresh in every
// call, with two passes repeated until neither prunes:
// - forward: the value that can come next first appears at the first
//   position able to take it, and no later value can appear at or before
//   that position;
// - backward: a variable whose values are all chain values, the least
//   being Vf, needs Vf at or before its position; walking back, the last
//   position able to take a needed value is where it must appear at the
//   latest, and the value before it is needed strictly earlier. A value
//   whose earliest and latest positions meet is fixed there; a needed value
//   with no position left fails.
#include <algorithm>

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

struct precede_block {
  void (*destroy)(void*);
  lv_foreign_env* env;
  fd_termref_slot* refs;
  int32_t m, n;
  int64_t* value;   // value[1..m], chain order
  int64_t* sorted;  // the values ascending
  int32_t* index;   // index[s]: the chain index of sorted[s]
  int32_t* first;   // first[k]: the earliest position able to take Vk
  dvar* x;
};

void precede_destroy(void* p) {
  auto* b = static_cast<precede_block*>(p);
  fd_rt::free_globrefs(b->env, b->refs);
  fd_free(b->env, b);
}

bool precede_state_well_formed(lv_term state) {
  if (!fd_is_compound_struct(state) || fd_functor_arity(fd_functor_of(state)) != 6) return false;
  if (!fd_small_list_well_formed(fd_arg(state, 1)) || !fd_pair_list_well_formed(fd_arg(state, 2))) return false;
  // The values distinct.
  int64_t m = fd_proper_length(fd_arg(state, 1));
  for (lv_term l = fd_deref(fd_arg(state, 1)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
    m--;
    for (lv_term r = fd_deref(fd_list_cells(l)[1]); fd_is_list(r); r = fd_deref(fd_list_cells(r)[1]))
      if (fd_deref(fd_list_cells(r)[0]) == fd_deref(fd_list_cells(l)[0])) return false;
  }
  return m == 0;
}

precede_block* precede_create(lv_foreign_env* env, lv_term_ref new_state) {
  lv_term state = fd_deref(fd_termref(env, new_state));
  int64_t m = fd_proper_length(fd_arg(state, 1)), n = fd_proper_length(fd_arg(state, 2));
  size_t size = sizeof(precede_block) + static_cast<size_t>(n) * sizeof(dvar) +
                static_cast<size_t>(m + 1) * (2 * sizeof(int64_t) + 2 * sizeof(int32_t));
  auto* b = static_cast<precede_block*>(fd_new_handle_block(env, size, fd_arg(state, 5), 0));
  *b = precede_block{};
  b->destroy = precede_destroy;
  b->env = env;
  b->m = static_cast<int32_t>(m);
  b->n = static_cast<int32_t>(n);
  b->x = reinterpret_cast<dvar*>(b + 1);
  b->value = reinterpret_cast<int64_t*>(b->x + n);
  b->sorted = b->value + m + 1;
  b->index = reinterpret_cast<int32_t*>(b->sorted + m + 1);
  b->first = b->index + m + 1;
  state = fd_deref(fd_termref(env, new_state));
  int32_t k = 1;
  for (lv_term l = fd_deref(fd_arg(state, 1)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), k++)
    b->value[k] = fd_small_value(fd_deref(fd_list_cells(l)[0]));
  // Insertion by chain index into ascending order (chains are short).
  for (k = 1; k <= m; k++) {
    int32_t s = k - 1;
    while (s > 0 && b->sorted[s - 1] > b->value[k]) {
      b->sorted[s] = b->sorted[s - 1];
      b->index[s] = b->index[s - 1];
      s--;
    }
    b->sorted[s] = b->value[k];
    b->index[s] = k;
  }
  b->refs = fd_rt::alloc_globrefs(env, static_cast<uint64_t>(2 * n));
  state = fd_deref(fd_termref(env, new_state));
  fd_pair_list_take(env, fd_arg(state, 2), &b->refs[0], b->x);
  fd_struct_cells(state)[2] = FD_NIL;
  return b;
}

// The least chain index among X's values when every value of X is a chain
// value, else 0.
int32_t first_index(const precede_block* b, const dvar* x) {
  if (b->m == 0 || !fd_is_small(x->min) || !fd_is_small(x->max)) return 0;
  if (fd_small_value(x->min) < b->sorted[0] || fd_small_value(x->max) > b->sorted[b->m - 1]) return 0;
  if (dvar_size(x) > b->m) return 0;
  int32_t least = b->m + 1;
  dvar_iter it;
  dvar_iter_init(x, &it);
  while (!dvar_iter_done(&it)) {
    int64_t v = dvar_iter_next(&it);
    const int64_t* at = std::lower_bound(b->sorted, b->sorted + b->m, v);
    if (at == b->sorted + b->m || *at != v) return 0;
    least = std::min(least, b->index[at - b->sorted]);
  }
  return least;
}

bool can_take(const precede_block* b, const dvar* x, int32_t k) { return dvar_contains(x, fd_make_small(b->value[k])) != 0; }

// One forward and one backward pass; -1 failure, else whether something
// was pruned. *open: the number of values that can still appear.
int precede_passes(lv_foreign_env* env, precede_block* b, int32_t* open) {
  bool changed = false;
  int32_t i = 1;
  for (int32_t j = 0; j < b->n; j++) {
    dvar* x = &b->x[j];
    for (int32_t k = i + 1; k <= b->m; k++) {
      int r = can_take(b, x, k) ? dvar_prune_value(env, x, fd_make_small(b->value[k])) : 0;
      if (r < 0) return -1;
      changed = changed || r > 0;
    }
    if (i <= b->m && can_take(b, x, i)) b->first[i++] = j;
  }
  *open = i - 1;
  int32_t c = 0;
  for (int32_t j = b->n - 1; j >= 0; j--) {
    dvar* x = &b->x[j];
    c = std::max(c, first_index(b, x));
    if (c < 1 || c > b->m || !can_take(b, x, c)) continue;
    if (c <= *open && b->first[c] == j) {
      int r = dvar_fix_value(env, x, fd_make_small(b->value[c]));
      if (r < 0) return -1;
      changed = changed || r > 0;
    }
    c--;
  }
  if (c >= 1) return -1;
  return changed ? 1 : 0;
}

int precede_run(lv_foreign_env* env, precede_block* b) {
  for (int32_t j = 0; j < b->n; j++) dvar_refresh(env, &b->x[j]);
  int32_t open = 0;
  for (;;) {
    int r = precede_passes(env, b, &open);
    if (r < 0) return 4;
    if (r == 0) break;
  }
  if (open <= 1) return 3;
  for (int32_t j = 0; j < b->n; j++)
    if (!dvar_is_fixed(&b->x[j])) return 2;
  return 3;
}

}  // namespace

int value_precede_chain(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  lv_term handle;
  lv_term state = fd_propagator_begin(env, state_ref, new_state, actions, &handle);
  precede_block* b;
  if (fd_is_ref(handle)) {
    if (!precede_state_well_formed(state)) {
      fd_raise_system_error(env, "value_precede_chain: malformed state");
      return 0;
    }
    b = precede_create(env, new_state);
  } else {
    b = static_cast<precede_block*>(fd_handle_pointer(handle));
  }
  int status = precede_run(env, b);
  if (status != 4) dvar_export_changed(env, b->x, nullptr, b->n, actions);
  return fd_propagator_exit(env, new_state, actions, goal, status, 0);
}
