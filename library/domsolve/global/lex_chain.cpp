// lex_chain: vectors V1..Vc of e variables each in lexicographic order,
// V1 =< V2 =< ... =< Vc, or strictly (<) when bit 1 of the option is set.
//
// State: s(Vectors, C, E, Option, Count, Markers, Handle, Stamp); Count and
// Markers are not read (the library posts the count and increasing side
// conditions as constraints of their own). The propagator is woken through
// the suspensions made at posting (every variable's bounds) and filters
// every consecutive pair in turn until no pair prunes.
//
// The pair filter for X =< Y (X < Y): the leading positions whose values are
// equal are passed over (a position where x >= y is certain becomes
// equality); at the first other position i, x_i =< y_i is enforced, and
// x_i < y_i when the rest of the vectors cannot keep the order with x_i =
// y_i. The pair is entailed when x_i < y_i is certain, or x_i =< y_i is
// certain and the rest keeps the order whatever the values.
#include "global/lex_pair.h"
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

struct lex_block {
  void (*destroy)(void*);
  lv_foreign_env* env;
  fd_termref_slot* refs;
  int32_t c, e, strict;
  dvar* d;  // vector k, position i at k * e + i
};

void lex_destroy(void* p) {
  auto* b = static_cast<lex_block*>(p);
  fd_rt::free_globrefs(b->env, b->refs);
  fd_free(b->env, b);
}

bool lex_state_well_formed(lv_term state) {
  if (!fd_is_compound_struct(state) || fd_functor_arity(fd_functor_of(state)) != 8) return false;
  for (unsigned k = 2; k <= 4; k++)
    if (!fd_is_small(fd_deref(fd_arg(state, k)))) return false;
  lv_term vectors = fd_arg(state, 1);
  int64_t c = fd_small_value(fd_deref(fd_arg(state, 2))), e = fd_small_value(fd_deref(fd_arg(state, 3)));
  if (c < 0 || e < 0 || fd_proper_length(vectors) != c) return false;
  for (lv_term l = fd_deref(vectors); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
    lv_term v = fd_list_cells(l)[0];
    if (!fd_pair_list_well_formed(v) || fd_proper_length(v) != e) return false;
  }
  return true;
}

lex_block* lex_create(lv_foreign_env* env, lv_term_ref new_state) {
  lv_term state = fd_deref(fd_termref(env, new_state));
  int64_t c = fd_small_value(fd_deref(fd_arg(state, 2))), e = fd_small_value(fd_deref(fd_arg(state, 3)));
  size_t size = sizeof(lex_block) + static_cast<size_t>(c * e) * sizeof(dvar);
  auto* b = static_cast<lex_block*>(fd_new_handle_block(env, size, fd_arg(state, 7), 0));
  *b = lex_block{};
  b->destroy = lex_destroy;
  b->env = env;
  b->c = static_cast<int32_t>(c);
  b->e = static_cast<int32_t>(e);
  state = fd_deref(fd_termref(env, new_state));
  b->strict = (fd_small_value(fd_deref(fd_arg(state, 4))) & 1) != 0;
  b->d = reinterpret_cast<dvar*>(b + 1);
  b->refs = fd_rt::alloc_globrefs(env, static_cast<uint64_t>(2 * c * e));
  state = fd_deref(fd_termref(env, new_state));
  int64_t k = 0;
  for (lv_term l = fd_deref(fd_arg(state, 1)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), k++)
    fd_pair_list_take(env, fd_list_cells(l)[0], &b->refs[2 * k * e], &b->d[k * e]);
  fd_struct_cells(fd_deref(fd_termref(env, new_state)))[1] = FD_NIL;
  return b;
}

bool same_value(const dvar* x, const dvar* y) {
  return (dvar_is_fixed(x) && dvar_is_fixed(y) && x->min == y->min) || dvar_same_var(x, y);
}

// Whether positions from i on can keep the order (some values do), and
// whether they surely do (all values do), with the prefix before i equal.
bool suffix_possible(const dvar* x, const dvar* y, int32_t i, int32_t e, bool strict) {
  for (; i < e; i++) {
    if (dvar_same_var(&x[i], &y[i])) continue;
    int c = fd_bound_compare(x[i].min, y[i].max);
    if (c != 0) return c < 0;
    // Only the one value common to both keeps the order here.
  }
  return !strict;
}
bool suffix_sure(const dvar* x, const dvar* y, int32_t i, int32_t e, bool strict) {
  for (; i < e; i++) {
    if (fd_bound_compare(x[i].max, y[i].min) < 0) return true;
    if (!same_value(&x[i], &y[i])) return false;
  }
  return !strict;
}

// x =< y - gap (gap 0 or 1): -1 failure, else whether it pruned.
int order(const lv_foreign_env* env, dvar* x, dvar* y, int gap) {
  lv_term ymax = gap ? fd_bound_pred(y->max) : y->max;
  int r1 = dvar_fix_interval(env, x, FD_INF, ymax);
  if (r1 < 0) return -1;
  lv_term xmin = gap ? fd_bound_succ(x->min) : x->min;
  int r2 = dvar_fix_interval(env, y, xmin, FD_SUP);
  if (r2 < 0) return -1;
  return r1 > 0 || r2 > 0;
}

// The pair filter: 3 entailed, 2 suspended, 4 failed; *pruned set when a
// domain changed.
int pair_filter(const lv_foreign_env* env, dvar* x, dvar* y, int32_t e, bool strict, bool* pruned) {
  int32_t i = 0;
  for (; i < e; i++) {
    if (same_value(&x[i], &y[i])) continue;
    if (fd_bound_compare(x[i].max, y[i].min) < 0) return 3;
    if (fd_bound_compare(x[i].min, y[i].max) > 0) return 4;
    // x >= y certain: only equality keeps the order.
    if (x[i].min == y[i].max) {
      int r = order(env, &x[i], &y[i], 0);
      if (r < 0) return 4;
      *pruned = *pruned || r > 0;
      continue;
    }
    break;
  }
  if (i == e) return strict ? 4 : 3;
  int gap = suffix_possible(x, y, i + 1, e, strict) ? 0 : 1;
  int r = order(env, &x[i], &y[i], gap);
  if (r < 0) return 4;
  *pruned = *pruned || r > 0;
  if (fd_bound_compare(x[i].max, y[i].min) < 0) return 3;
  if (fd_bound_compare(x[i].max, y[i].min) == 0 && suffix_sure(x, y, i + 1, e, strict)) return 3;
  return 2;
}

int lex_run(lv_foreign_env* env, lex_block* b) {
  const int32_t total = b->c * b->e;
  for (int32_t k = 0; k < total; k++) dvar_refresh(env, &b->d[k]);
  for (;;) {
    bool pruned = false, entailed = true;
    for (int32_t k = 0; k + 1 < b->c; k++) {
      int r = pair_filter(env, &b->d[k * b->e], &b->d[(k + 1) * b->e], b->e, b->strict, &pruned);
      if (r == 4) return 4;
      entailed = entailed && r == 3;
    }
    if (!pruned) return entailed ? 3 : 2;
  }
}

}  // namespace

int lex_chain(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  lv_term handle;
  lv_term state = fd_propagator_begin(env, state_ref, new_state, actions, &handle);
  lv_term option = fd_is_compound_struct(state) && fd_functor_arity(fd_functor_of(state)) >= 4
                       ? fd_deref(fd_arg(state, 4))
                       : FD_NIL;
  if (fd_is_small(option) && ((fd_small_value(option) & 0x1e) == 0 || (fd_small_value(option) & 0x1e) == 0x10)) {
    if (!lex_pair_state_well_formed(state)) {
      fd_raise_system_error(env, "lex_chain: malformed state");
      return 0;
    }
    int status = lex_pair(env, state, handle, new_state, actions, goal);
    return fd_propagator_exit(env, new_state, actions, goal, status, 0);
  }
  lex_block* b;
  if (fd_is_ref(handle)) {
    if (!lex_state_well_formed(state)) {
      fd_raise_system_error(env, "lex_chain: malformed state");
      return 0;
    }
    b = lex_create(env, new_state);
  } else {
    b = static_cast<lex_block*>(fd_handle_pointer(handle));
  }
  int status = lex_run(env, b);
  if (status != 4) dvar_export_changed(env, b->d, nullptr, b->c * b->e, actions);
  return fd_propagator_exit(env, new_state, actions, goal, status, 0);
}
