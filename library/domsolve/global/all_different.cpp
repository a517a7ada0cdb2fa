// all_different: the value of every fixed variable is removed from the
// others, until no further variable becomes fixed (value elimination).
//
// State: s(Pairs, Retired, Handle, Stamp): Pairs a list of p(X, Attribute)
// (replaced by [] once the block holds them), Retired the number of
// variables retired as fixed. The block's order array keeps the live
// variables first; each retired one stays just behind the live prefix, so
// that the count in a state version brings the live set back.
#include "global/distinct.h"
#include "global/live_order.h"
#include "kernel/attributes.h"
#include "kernel/errors.h"
#include "kernel/foreign_predicates.h"
#include "kernel/handles.h"
#include "kernel/memory.h"
#include "kernel/solver_state.h"
#include "kernel/state_terms.h"
#include "kernel/term_helpers.h"

int all_different(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  lv_term handle;
  lv_term state = fd_propagator_begin(env, state_ref, new_state, actions, &handle);
  fd_distinct_block* b;
  int32_t live;
  if (fd_is_ref(handle)) {
    if (!fd_distinct_state_well_formed(state, 4)) {
      fd_raise_system_error(env, "all_different: malformed state");
      return 0;
    }
    int64_t n = fd_proper_length(fd_arg(state, 1));
    if (n <= 1) return fd_propagator_exit(env, new_state, actions, goal, 3, 0);
    b = fd_distinct_create(env, new_state, 3, n);
    state = fd_deref(fd_termref(env, new_state));
    live = b->n;
  } else {
    b = fd_distinct_resume(env, state, handle, &live);
  }
  int32_t live0 = live;

  // Passes while the one before retired a variable: the values of the
  // retired ones (F) leave every live variable; the variables fixed then
  // retire, two of them on one value failing.
  int status = 2;
  fdset f = FD_NIL;
  for (int32_t before = -1; before != live && status == 2;) {
    before = live;
    for (int32_t p = 0; p < live && status == 2; p++)
      if (dvar_prune_set(env, &b->d[b->order[p]], f) < 0) status = 4;
    if (status != 2) break;
    live = fd_order_keep_unfixed(b->order, b->d, live);
    for (int32_t p = live; p < before && status == 2; p++) {
      lv_term v = b->d[b->order[p]].min;
      if (fdset_member(v, f)) status = 4;
      else f = fdset_add_value(env, v, f);
    }
  }
  if (status == 4) return fd_propagator_exit(env, new_state, actions, goal, 4, 0);
  state = fd_deref(fd_termref(env, new_state));
  fd_struct_cells(state)[2] = fd_make_small(b->n - live);
  dvar_export_changed(env, b->d, b->order, live0, actions);
  return fd_propagator_exit(env, new_state, actions, goal, live < 2 ? 3 : 2, 0);
}
