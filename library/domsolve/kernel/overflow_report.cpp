// The overflow report: a saturated bound that reached a domain leaves a
// pending code, which every propagator exit hands to this report; in an
// open propagation it is noted and reported once the propagation has ended
// without failure.
#include "kernel/dvar.h"
#include "kernel/engine.h"
#include "kernel/solver_state.h"
#include "kernel/state_terms.h"

int fd_report_overflow(lv_foreign_env* env, lv_term goal) {
  fd_solver_state* state = fd_state(env);
  int32_t code = state->pending_overflow;
  state->pending_overflow = FD_OVERFLOW_NONE;
  state->overflow_unheld = 0;
  if (code == FD_OVERFLOW_NONE) return 1;
  if (state->overflow != 0) {
    // The handler is looked up when first needed: the library that defines
    // it may load the plug-in before defining it.
    if (state->overflow_handler == nullptr)
      state->overflow_handler = fd_rt::predicate(env, "overflow_action", 2, "domsolve");
    lv_term_ref g = fd_rt::new_term_ref(env);
    lv_term_ref c = fd_rt::new_term_ref(env);
    fd_termref(env, g) = goal;
    fd_rt::put_integer(env, c, code);
    int result = -1;
    if (state->overflow_handler != nullptr)
      result = fd_rt::api<fd_rt::LV_query_fn>(env, LV_SLOT_LV_query)(state->overflow_handler, g, c);
    if (result == -1) {
      lv_term_ref e = fd_rt::new_term_ref(env);
      if (!fd_rt::exception_term(env, e)) fd_rt::put_string(env, e, "DOMSOLVE Internal Error");
      fd_rt::raise_exception(env, e);
    }
    fd_rt::reset_term_refs(env, g);
  }
  fd_rt::fail(env);
  return 0;
}

bool fd_overflow_raises(const lv_foreign_env* env) { return fd_state(env)->overflow != 0; }

bool dvar_lost_end(const lv_foreign_env* env, int32_t code) {
  if (code == FD_OVERFLOW_NONE || !fd_overflow_raises(env)) return false;
  fd_set_overflow(env, code);
  return true;
}

int fd_note_overflow(lv_foreign_env* env, lv_term goal, int failing) {
  fd_solver_state* state = fd_state(env);
  int32_t code = state->pending_overflow;
  if (code == FD_OVERFLOW_NONE) {
    state->overflow_unheld = 0;
    return 1;
  }
  int64_t flags = fd_solver_flags(env);
  // The loop runs to the propagation's end only when a propagation is open
  // and not left to the Prolog level item by item.
  bool open = (flags & FD_FLAG_PROPAGATING) != 0 && (flags & FD_FLAG_BATCH) == 0 && state->debug == 0;
  if (failing || state->overflow_unheld != 0 || !open) return fd_report_overflow(env, goal);
  state->pending_overflow = FD_OVERFLOW_NONE;
  if ((flags & FD_FLAG_NOTED_MASK) == 0) {
    fd_tables(env)->noted_goal.term = fd_deref(goal);
    fd_set_solver_flags(env, flags | (static_cast<int64_t>(code) << FD_FLAG_NOTED_SHIFT));
  }
  return 1;
}

namespace {

// The noted goal's slot if it is still to be kept: an overflow noted (in
// the flag word) while the flags also have the bits of `needed`, and the
// goal on the heap; else null, and the slot cleared.
fd_termref_slot* noted_slot(const lv_foreign_env* env, int64_t needed) {
  fd_kernel_tables* t = fd_tables(env);
  if (t == nullptr || t->noted_goal.term == 0) return nullptr;
  lv_term g = t->noted_goal.term;
  int64_t flags = fd_solver_flags(env);
  bool valid = (flags & FD_FLAG_NOTED_MASK) != 0 && (flags & needed) == needed;
  if (valid && !fd_is_atomic(g) && !fd_is_atom(g))
    valid = fd_on_heap(fd_engine_of(env), reinterpret_cast<const lv_term*>(g & ~FD_TAG_MASK));
  if (!valid) {
    t->noted_goal.term = 0;  // forgotten by backtracking, or the propagation is over
    return nullptr;
  }
  return &t->noted_goal;
}

}  // namespace

int fd_report_noted_overflow(lv_foreign_env* env) {
  int64_t flags = fd_solver_flags(env);
  if ((flags & FD_FLAG_NOTED_MASK) == 0) return 1;
  fd_termref_slot* slot = noted_slot(env, 0);
  lv_term goal = slot != nullptr ? slot->term : FD_NIL;
  fd_tables(env)->noted_goal.term = 0;
  fd_set_solver_flags(env, flags & ~FD_FLAG_NOTED_MASK);
  fd_state(env)->pending_overflow = static_cast<int32_t>((flags & FD_FLAG_NOTED_MASK) >> FD_FLAG_NOTED_SHIFT);
  return fd_report_overflow(env, goal);
}

fd_termref_slot* fd_noted_goal_root(const lv_foreign_env* env) { return noted_slot(env, FD_FLAG_PROPAGATING); }
