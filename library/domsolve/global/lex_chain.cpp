// lex_chain: vectors V1..Vc of e variables each in lexicographic order,
// V1 =< V2 =< ... =< Vc, or strictly (<) when bit 1 of the option is set.
//
// State: s(Vectors, C, E, Option, Count, Markers, Handle, Stamp); Count and
// Markers are not read (the library posts the count and increasing side
// conditions as constraints of their own). The propagator is woken through
// the suspensions made at posting (every variable's bounds). Consecutive
// pairs whose order is not yet certain form runs: a run of one pair goes
// through the pair filter, a longer one through bound vectors (for each
// vector the largest vector of its domains below the next one's upper
// bound and the smallest above the previous one's lower bound), every
// vector narrowed between its two; until nothing prunes.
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
  dvar* d;       // vector k, position i at k * e + i
  lv_term* lo;   // the bound vectors, laid out alike
  lv_term* hi;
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
  size_t size = sizeof(lex_block) + static_cast<size_t>(c * e) * (sizeof(dvar) + 2 * sizeof(lv_term));
  auto* b = static_cast<lex_block*>(fd_new_handle_block(env, size, fd_arg(state, 7), 0));
  *b = lex_block{};
  b->destroy = lex_destroy;
  b->env = env;
  b->c = static_cast<int32_t>(c);
  b->e = static_cast<int32_t>(e);
  state = fd_deref(fd_termref(env, new_state));
  b->strict = (fd_small_value(fd_deref(fd_arg(state, 4))) & 1) != 0;
  b->d = reinterpret_cast<dvar*>(b + 1);
  b->lo = reinterpret_cast<lv_term*>(b->d + c * e);
  b->hi = b->lo + c * e;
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

// Whether the pair X, Y is settled: the order holds whatever values
// are left.
bool pair_settled(const dvar* x, const dvar* y, int32_t e, bool strict) {
  for (int32_t i = 0; i < e; i++) {
    int c = fd_bound_compare(x[i].max, y[i].min);
    if (c != 0) return c < 0;
  }
  return !strict;
}

// The smallest vector of x's domains at or above bound (above it when
// strict), into out; false when there is none.
bool lower_step(const dvar* x, const lv_term* bound, int32_t e, bool strict, lv_term* out) {
  int32_t p = 0, r = -1;
  for (; p < e && dvar_contains(&x[p], bound[p]); p++)
    if (fd_bound_compare(bound[p], x[p].max) < 0) r = p;
  int32_t q = p < e && fd_bound_compare(bound[p], x[p].max) < 0 ? p : p == e && !strict ? e : r;
  if (q < 0) return false;
  for (int32_t i = 0; i < q; i++) out[i] = bound[i];
  if (q < e) out[q] = dvar_next_value_tagged(&x[q], bound[q]);
  for (int32_t i = q + 1; i < e; i++) out[i] = x[i].min;
  return true;
}

// The mirror: the largest vector at or below bound (below it when strict).
bool upper_step(const dvar* x, const lv_term* bound, int32_t e, bool strict, lv_term* out) {
  int32_t p = 0, r = -1;
  for (; p < e && dvar_contains(&x[p], bound[p]); p++)
    if (fd_bound_compare(x[p].min, bound[p]) < 0) r = p;
  int32_t q = p < e && fd_bound_compare(x[p].min, bound[p]) < 0 ? p : p == e && !strict ? e : r;
  if (q < 0) return false;
  for (int32_t i = 0; i < q; i++) out[i] = bound[i];
  if (q < e) out[q] = dvar_prev_value_tagged(&x[q], bound[q]);
  for (int32_t i = q + 1; i < e; i++) out[i] = x[i].max;
  return true;
}

// The vector x narrowed to lie within [lo, hi] lexicographically: the
// leading positions where the bounds agree fixed, the first other one
// between them; when no value lies strictly between them there, the
// positions that then can only follow one bound or the other keep those
// two values, and the first position after them loses the values
// strictly between its two bounds. -1 failure, else whether it pruned.
int narrow_vector(const lv_foreign_env* env, dvar* x, const lv_term* lo, const lv_term* hi, int32_t e) {
  bool pruned = false;
  auto note = [&pruned](int r) {
    pruned = pruned || r > 0;
    return r >= 0;
  };
  int32_t j = 0;
  for (; j < e && lo[j] == hi[j]; j++)
    if (!note(dvar_fix_interval(env, &x[j], lo[j], hi[j]))) return -1;
  if (j == e) return pruned;
  if (!note(dvar_fix_interval(env, &x[j], lo[j], hi[j]))) return -1;
  if (fd_bound_compare(dvar_next_value_tagged(&x[j], lo[j]), hi[j]) < 0) return pruned;
  int32_t cut = j + 1;
  while (cut < e && x[cut].min == hi[cut] && x[cut].max == lo[cut]) cut++;
  for (int32_t p = j; p < cut; p++)
    if (!note(dvar_fix_set(env, &x[p], fdset_pair(env, hi[p], lo[p])))) return -1;
  if (cut < e && fd_is_small(hi[cut]) && fd_is_small(lo[cut]) && fd_small_value(hi[cut]) < fd_small_value(lo[cut]) - 1 &&
      !note(dvar_prune_interval(env, &x[cut], fd_bound_succ(hi[cut]), fd_bound_pred(lo[cut]))))
    return -1;
  return pruned;
}

// The vectors a..z (a run of unsettled pairs) narrowed between their
// bound vectors: upper bounds from the last vector down, lower bounds
// from the first up. -1 failure, else whether it pruned.
int run_bounds(const lv_foreign_env* env, lex_block* b, int32_t a, int32_t z) {
  const int32_t e = b->e;
  const bool strict = b->strict != 0;
  for (int32_t i = 0; i < e; i++) {
    b->hi[z * e + i] = b->d[z * e + i].max;
    b->lo[a * e + i] = b->d[a * e + i].min;
  }
  for (int32_t k = z - 1; k >= a; k--)
    if (!upper_step(&b->d[k * e], &b->hi[(k + 1) * e], e, strict, &b->hi[k * e])) return -1;
  for (int32_t k = a + 1; k <= z; k++)
    if (!lower_step(&b->d[k * e], &b->lo[(k - 1) * e], e, strict, &b->lo[k * e])) return -1;
  bool pruned = false;
  for (int32_t k = a; k <= z; k++) {
    int r = narrow_vector(env, &b->d[k * e], &b->lo[k * e], &b->hi[k * e], e);
    if (r < 0) return -1;
    pruned = pruned || r > 0;
  }
  return pruned;
}

// Runs of unsettled pairs: one pair by the pair filter, longer runs by
// bound vectors; repeated until nothing prunes.
int lex_run(lv_foreign_env* env, lex_block* b) {
  const int32_t total = b->c * b->e, e = b->e;
  const bool strict = b->strict != 0;
  for (int32_t k = 0; k < total; k++) dvar_refresh(env, &b->d[k]);
  for (;;) {
    bool pruned = false, entailed = true;
    for (int32_t k = 0; k + 1 < b->c;) {
      if (pair_settled(&b->d[k * e], &b->d[(k + 1) * e], e, strict)) {
        k++;
        continue;
      }
      int32_t z = k + 1;
      while (z + 1 < b->c && !pair_settled(&b->d[z * e], &b->d[(z + 1) * e], e, strict)) z++;
      if (z == k + 1) {
        int r = pair_filter(env, &b->d[k * e], &b->d[z * e], e, strict, &pruned);
        if (r == 4) return 4;
        entailed = entailed && r == 3;
      } else {
        int r = run_bounds(env, b, k, z);
        if (r < 0) return 4;
        pruned = pruned || r > 0;
        entailed = false;
      }
      k = z;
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
