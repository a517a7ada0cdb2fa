// bc_alldiff: bounds consistency for pairwise different variables. Each
// pass ranks the variables' bounds into one sorted array and narrows every
// minimum past the Hall intervals below it and every maximum past those
// above it, with path-compressed tree and Hall links (linear after the
// sorts); passes repeat while a new bound fell into a hole of its domain,
// moving further than the pass assumed. A variable with an infinite bound
// closes no Hall interval; its finite bound is moved past those found.
//
// State: s(Pairs, Retired, Handle, Stamp): Pairs a list of p(X,
// Attribute) (replaced by [] once the block holds them); fixed variables
// whose value lies outside the range of the unfixed ones retire behind the
// live prefix of the order array, Retired counting them.
#include "global/bounds_alldiff.h"
#include "global/distinct.h"
#include "global/live_order.h"
#include "kernel/errors.h"
#include "kernel/foreign_predicates.h"
#include "kernel/handles.h"
#include "kernel/state_terms.h"
#include "kernel/term_helpers.h"

int bc_alldiff(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  lv_term handle;
  lv_term state = fd_propagator_begin(env, state_ref, new_state, actions, &handle);
  fd_distinct_block* b;
  int32_t live;
  if (fd_is_ref(handle)) {
    if (!fd_distinct_state_well_formed(state, 4)) {
      fd_raise_system_error(env, "bc_alldiff: malformed state");
      return 0;
    }
    int64_t n = fd_proper_length(fd_arg(state, 1));
    if (n == 0) return fd_propagator_exit(env, new_state, actions, goal, 3, 0);
    b = fd_distinct_create(env, new_state, 3, n);
    live = b->n;
    for (int32_t i = 0; i < live; i++) dvar_refresh(env, &b->d[i]);
  } else {
    b = fd_distinct_resume(env, state, handle, &live);
  }
  int r;
  do r = fd_bounds_alldiff_pass(env, b->d, b->order, live);
  while (r == 1);
  if (r < 0) return fd_propagator_exit(env, new_state, actions, goal, 4, 0);
  dvar_export_changed(env, b->d, b->order, live, actions);
  int32_t keep = fd_order_keep_in_range(b->order, b->d, live);
  state = fd_deref(fd_termref(env, new_state));
  fd_struct_cells(state)[2] = fd_make_small(b->n - keep);
  return fd_propagator_exit(env, new_state, actions, goal, keep < 2 ? 3 : 2, 0);
}
