// Value trailing, state terms and the solver flag word.
#include "kernel/state_terms.h"

#include "kernel/engine.h"

void fd_trail_room(const lv_foreign_env* env) {
  const fd_engine* w = fd_engine_of(env);
  // Callers push first and check afterwards, so each push relies on the gap that the check before
  // it left; the largest entry here is three words.
  if (reinterpret_cast<const char*>(w->B) - reinterpret_cast<const char*>(w->TR) < FD_TRAIL_GAP_BYTES)
    fd_rt::choice_overflow(env, FD_TRAIL_REQUEST_CELLS);
}

void fd_bind(const lv_foreign_env* env, lv_term* cell, lv_term value) {
  fd_engine* w = fd_engine_of(env);
  *cell = value;
  // A cell newer than the choicepoint needs no entry: backtracking drops it together with the heap
  // above the saved top.
  if (fd_older_than_choice(w, cell)) {
    *w->TR++ = fd_make_ref(cell);
    fd_trail_room(env);
  }
}

void fd_bind_waking(const lv_foreign_env* env, lv_term* cell, lv_term value) {
  fd_engine* w = fd_engine_of(env);
  *cell = value;
  *w->TR++ = fd_make_ref(cell);
  fd_trail_room(env);
}

void fd_trail_assign(const lv_foreign_env* env, lv_term value, lv_term mutable_term) {
  fd_engine* w = fd_engine_of(env);
  lv_term* cells = fd_struct_cells(fd_deref(mutable_term));
  // The choicepoint's saved trail top with its low three bits masked off, counted in words from
  // trail_base like the stamps, so the two can be compared.
  int64_t choice_trail = reinterpret_cast<lv_term*>(w->B[FD_CP_TR] & ~lv_term{7}) - w->trail_base;
  // A stamp below the choicepoint's position means the old value has not been saved since that
  // choicepoint. With a saved position of 40 and a stamp of 12, an entry pushed at 57 makes the
  // stamp 57; the next assignment finds 57 < 40 false and writes in place, since the entry at 57
  // already restores the older value.
  if (fd_small_value(cells[2]) < choice_trail && fd_older_than_choice(w, cells)) {
    lv_term* entry = w->TR;
    entry[0] = fd_make_struct(cells);
    // Both old words must be saved before they are overwritten below; restoring the stamp too lets
    // later assignments be judged rightly after backtracking.
    entry[1] = cells[1];
    entry[2] = cells[2];
    cells[1] = value;
    cells[2] = fd_make_small(entry - w->trail_base);
    w->TR = entry + 3;
    fd_trail_room(env);
  } else {
    cells[1] = value;
  }
}

namespace {

lv_term flags_term(const lv_foreign_env* env) { return fd_deref(fd_termref(env, FD_SLOT_SOLVER_FLAGS)); }

}  // namespace

int64_t fd_solver_flags(const lv_foreign_env* env) {
  return fd_small_value(fd_deref(fd_struct_cells(flags_term(env))[1]));
}

void fd_set_solver_flags(const lv_foreign_env* env, int64_t flags) {
  fd_trail_assign(env, fd_make_small(flags), flags_term(env));
}

void fd_heap_room(const lv_foreign_env* env, int64_t words, int64_t live_registers) {
  const fd_engine* w = fd_engine_of(env);
  if (w->heap_hard_limit - w->H < words) fd_rt::call_overflow(env, words, live_registers);
}

lv_term fd_mutable_get(const lv_foreign_env* env, lv_term state, lv_term* handle, int* fresh) {
  const fd_engine* w = fd_engine_of(env);
  state = fd_deref(state);
  const lv_term* cells = fd_struct_cells(state);
  // Cell 0 is the functor, so argument n is cell n: with arity 5 the handle is cell 4 and the
  // stamp cell 5.
  lv_term h = fd_deref(cells[fd_functor_arity(cells[0]) - 1]);
  *handle = h;
  *fresh = fd_is_ref(h) || !fd_older_than_choice(w, reinterpret_cast<const lv_term*>(h & ~FD_TAG_MASK));
  return state;
}

namespace {

// A one-level copy of a structure on the heap (room made by the caller),
// with its last argument (the stamp) one higher.
lv_term copy_with_next_stamp(const lv_foreign_env* env, lv_term state) {
  fd_engine* w = fd_engine_of(env);
  const lv_term* cells = fd_struct_cells(state);
  unsigned arity = fd_functor_arity(cells[0]);
  lv_term* h = w->H;
  // An unbound argument's word is its own address: the copy refers to the
  // original variable.
  for (unsigned i = 0; i <= arity; i++) h[i] = cells[i];
  // Only the copy gets the higher stamp: a state stamped 7 stays 7 for backtracking while its copy
  // carries 8.
  h[arity] = fd_make_small(fd_small_value(fd_deref(cells[arity])) + 1);
  w->H = h + arity + 1;
  return fd_make_struct(h);
}

// Writes in place with no trail entry, so it is only for a state newer than the newest
// choicepoint, which backtracking discards whole.
void bump_stamp(lv_term state) {
  lv_term* cells = fd_struct_cells(state);
  unsigned arity = fd_functor_arity(cells[0]);
  cells[arity] = fd_make_small(fd_small_value(fd_deref(cells[arity])) + 1);
}

}  // namespace

lv_term fd_mutable_begin_update(const lv_foreign_env* env, lv_term state, lv_term* handle, int64_t* stamp, int* fresh,
                                int xreg) {
  fd_engine* w = fd_engine_of(env);
  state = fd_mutable_get(env, state, handle, fresh);
  const lv_term* cells = fd_struct_cells(state);
  // *stamp receives the value from before the update, one less than the returned state carries.
  unsigned arity = fd_functor_arity(cells[0]);
  *stamp = fd_small_value(fd_deref(cells[arity]));
  if (!fd_older_than_choice(w, cells)) {
    bump_stamp(state);
    return state;
  }
  if (w->heap_hard_limit - w->H < arity + 1) {
    // Making room may move the heap, so both words are read back from the registers; the count
    // xreg + 2 keeps the lower registers live as well.
    w->X[xreg] = state;
    w->X[xreg + 1] = *handle;
    fd_rt::call_overflow(env, arity + 1, xreg + 2);
    state = w->X[xreg];
    *handle = w->X[xreg + 1];
  }
  // The copy is not stored anywhere here, unlike in fd_mutable_copy: the caller has to link it in.
  return copy_with_next_stamp(env, state);
}

lv_term fd_mutable_copy(const lv_foreign_env* env, lv_term* propagator, int* copied, int xreg) {
  fd_engine* w = fd_engine_of(env);
  lv_term mutable_term = fd_deref(fd_struct_cells(fd_deref(*propagator))[1]);
  lv_term state = fd_deref(fd_struct_cells(mutable_term)[1]);
  if (!fd_older_than_choice(w, fd_struct_cells(state))) {
    bump_stamp(state);
    *copied = 0;
    return state;
  }
  unsigned arity = fd_functor_arity(fd_struct_cells(state)[0]);
  if (w->heap_hard_limit - w->H < arity + 1) {
    w->X[xreg] = *propagator;
    fd_rt::call_overflow(env, arity + 1, xreg + 1);
    *propagator = w->X[xreg];
    // Only the propagator was kept in a register, so the mutable and the state are found again
    // through it.
    mutable_term = fd_deref(fd_struct_cells(fd_deref(*propagator))[1]);
    state = fd_deref(fd_struct_cells(mutable_term)[1]);
  }
  lv_term copy = copy_with_next_stamp(env, state);
  fd_trail_assign(env, copy, mutable_term);
  *copied = 1;
  return copy;
}

void fd_propagator_clear_marks(const lv_foreign_env* env, lv_term_ref t) {
  lv_term* cells = fd_struct_cells(fd_deref(fd_termref(env, t)));
  // The mask 9 is 1 + 8, and other bits stay: 13 becomes 4. The store is not trailed, so
  // backtracking does not bring the marks back.
  cells[3] = fd_make_small(fd_small_value(fd_deref(cells[3])) & ~int64_t{9});
}
