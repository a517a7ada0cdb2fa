// The record of a comparison read over stand-ins for its divisors and
// exponents (library(clpfd/expressions)): its state is the list of the
// comparison's variables, on each of which it is suspended, so that the
// merge of two of them once unified finds it. It prunes nothing, and is
// done once at most one of the variables is open.
#include "kernel/dvar.h"
#include "kernel/foreign_predicates.h"
#include "kernel/term_helpers.h"

int fd_defined_record(lv_foreign_env* env, fd_t state, fd_t /*new_state*/, fd_t actions, fd_t goal) {
  fd_termref(env, actions) = FD_NIL;
  int open = 0;
  for (lv_term l = fd_deref(fd_termref(env, state)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]))
    if (fd_is_ref(fd_deref(fd_list_cells(l)[0]))) open++;
  // The state holds no block to release: no new state is made.
  return fd_propagator_exit(env, 0, actions, goal, open > 1 ? 2 : 3, 0);
}
