/*
 * Keeps two vectors of paired variables in lexicographic order, strictly or not, by narrowing one
 * deciding position at a time. lex_pair builds a block of variable records on the first call and
 * finds it again through the handle later. It loads the progress from the state term, hands it to
 * run, and stores it back only when the propagator suspends. run and lookahead are templates over
 * two views, one for full domains and one for 0/1 variables, which supply the same refresh,
 * relation, order and holds operations. The daemon reads Alpha and Last from the same state to
 * decide which bound changes matter.
 */
#include "global/lex_pair.h"

#include <initializer_list>

#include "global/pairs.h"
#include "kernel/attributes.h"
#include "kernel/fdset.h"
#include "kernel/foreign_predicates.h"
#include "kernel/handles.h"
#include "kernel/memory.h"
#include "kernel/propagation.h"
#include "kernel/solver_state.h"
#include "kernel/state_terms.h"
#include "kernel/term_helpers.h"

namespace {

constexpr unsigned ARG_MODE = 7, ARG_ALPHA = 8, ARG_NEXT = 9, ARG_LAST = 10, ARG_HANDLE = 11;

// Relation codes of x and y at one position.
enum : int { LESS = 1, EQUAL = 2, AT_MOST = 3, GREATER = 4, AT_LEAST = 5, OPEN = 6 };

// Header of a single allocation: the records, touched and seen lie directly behind it, so only
// refs is released separately. Exactly one of d and b is set, according to booleans.
struct lex_pair_block {
  void (*destroy)(void*);
  fd_daemon_fn daemon;
  lv_foreign_env* env;
  fd_termref_slot* refs;  // X's pairs, then Y's
  int32_t n, booleans;
  int32_t* touched;  // the positions a call refreshed, and their count
  int32_t touched_count;
  uint8_t* seen;     // per position: refreshed in this call
  dvar* d;           // full domains: X[0..n-1], Y[0..n-1]
  dvar_bounds* b;    // 0/1 variables: likewise
};

void lex_pair_destroy(void* p) {
  auto* b = static_cast<lex_pair_block*>(p);
  fd_rt::free_globrefs(b->env, b->refs);
  fd_free(b->env, b);
}

int64_t state_small(lv_term state, unsigned arg) { return fd_small_value(fd_deref(fd_arg(state, arg))); }

// A bound changed at position p: wake only from Alpha to Last.
int64_t lex_pair_daemon(lv_foreign_env*, void* p, lv_term* cell, lv_term* propagator) {
  // X's pair i has index i and Y's has n + i, so the remainder gives the position for both: with n
  // = 4, indexes 2 and 6 are position 2.
  auto* b = static_cast<lex_pair_block*>(p);
  int64_t pos = fd_pair_index(b->refs, cell) % b->n;
  lv_term state = fd_mutable_value(fd_arg(fd_deref(*propagator), 1));
  return pos >= state_small(state, ARG_ALPHA) && pos <= state_small(state, ARG_LAST) ? 1 : 2;
}

int64_t key(lv_term bound) { return fd_bound_key(bound); }

// The full-domain variant's view of the records.
struct full_view {
  const lv_foreign_env* env;
  lex_pair_block* b;
  dvar* x(int32_t i) const { return &b->d[i]; }
  dvar* y(int32_t i) const { return &b->d[b->n + i]; }
  // Reads a position at most once per call. run returns to Next after the lookahead, and by then
  // the record may carry narrowing that finish has yet to export.
  void refresh(int32_t i) {
    if (b->seen[i]) return;
    b->seen[i] = 1;
    b->touched[b->touched_count++] = i;
    dvar_refresh(env, x(i));
    dvar_refresh(env, y(i));
  }
  // The order of the tests matters: two variables fixed to the same value also meet the AT_MOST
  // test, so EQUAL comes first. For example, x in 1..3 is LESS against y in 4..6, but AT_MOST
  // against y in 3..5.
  int relation(int32_t i) const {
    const dvar *u = x(i), *v = y(i);
    if (key(u->max) < key(v->min)) return LESS;
    if ((dvar_is_fixed(u) && dvar_is_fixed(v) && u->min == v->min) || dvar_same_var(u, v)) return EQUAL;
    if (key(u->min) > key(v->max)) return GREATER;
    if (key(u->max) == key(v->min)) return AT_MOST;
    if (key(u->min) == key(v->max)) return AT_LEAST;
    return OPEN;
  }
  // x <= y - gap at position i; false on failure.
  bool order(int32_t i, int gap) {
    // Caps x by y's maximum, then raises y to x's minimum. With gap 1, x in 2..9 and y in 0..6
    // become 2..5 and 3..6.
    dvar *u = x(i), *v = y(i);
    if (dvar_fix_interval(env, u, FD_INF, gap ? fd_bound_pred(v->max) : v->max) < 0) return false;
    return dvar_fix_interval(env, v, gap ? fd_bound_succ(u->min) : u->min, FD_SUP) >= 0;
  }
  bool holds(int32_t i, int gap) const { return key(y(i)->min) >= key(x(i)->max) + gap; }
  // Exports both records of each refreshed position and clears its mark, so that the next call
  // reads the position afresh.
  void finish(lv_term_ref actions) {
    dvar* records[2];
    for (int32_t k = 0; k < b->touched_count; k++) {
      int32_t i = b->touched[k];
      records[0] = x(i);
      records[1] = y(i);
      fd_export_records(env, records, 2, actions);
      b->seen[i] = 0;
    }
  }
};

// The 0/1 variant: bounds records, values fixed and exported at once.
struct boolean_view {
  const lv_foreign_env* env;
  lex_pair_block* b;
  lv_term_ref actions;
  dvar_bounds* x(int32_t i) const { return &b->b[i]; }
  dvar_bounds* y(int32_t i) const { return &b->b[b->n + i]; }
  static bool zero(const dvar_bounds* r) { return key(r->max) <= 0; }
  static bool one(const dvar_bounds* r) { return key(r->min) >= 1; }
  void refresh(int32_t i) {
    fd_bounds_refresh(x(i));
    fd_bounds_refresh(y(i));
  }
  // A 0/1 variable is zero, one or still open. An open x against y = 1 can only be at most y, and
  // against y = 0 only at least y; two open variables are EQUAL only when they are the same
  // variable.
  int relation(int32_t i) const {
    const dvar_bounds *u = x(i), *v = y(i);
    if (zero(u)) return one(v) ? LESS : zero(v) ? EQUAL : AT_MOST;
    if (one(u)) return zero(v) ? GREATER : one(v) ? EQUAL : AT_LEAST;
    if (one(v)) return AT_MOST;
    if (zero(v)) return AT_LEAST;
    return dvar_same_var_bounds(u, v) ? EQUAL : OPEN;
  }
  // An already fixed variable is left alone, with nothing exported. After a real fix the record is
  // refreshed, because relation and holds read it later in the same run.
  bool fix(dvar_bounds* r, int64_t value) {
    if (key(r->min) == value && key(r->max) == value) return true;
    if (!dvar_fix_value_and_export(env, r, value, actions, 0)) return false;
    fd_bounds_refresh(r);
    return true;
  }
  // With a gap, 0 < 1 is the only solution, so both sides are fixed. Without one, x = 1 forces y
  // to 1 and y = 0 forces x to 0; otherwise nothing follows yet.
  bool order(int32_t i, int gap) {
    dvar_bounds *u = x(i), *v = y(i);
    if (gap) return fix(u, 0) && fix(v, 1);
    if (one(u) && !fix(v, 1)) return false;
    if (zero(v) && !fix(u, 0)) return false;
    return true;
  }
  bool holds(int32_t i, int gap) const { return gap ? zero(x(i)) && one(y(i)) : zero(x(i)) || one(y(i)); }
  void finish(lv_term_ref) {}
};

struct progress {
  int64_t mode, alpha, next, last;
};

// The lookahead after the deciding position o: the mode it decides (5 or
// 6), or 1 when undecided; *last the last position looked at.
template <typename View>
int64_t lookahead(View& v, int32_t o, int32_t n, bool strict, int64_t* last) {
  // Looks for what the positions after o already guarantee. A tail sure to keep the order lets o
  // be equal (5); a tail sure to break it makes o strict (6).
  for (int32_t j = o + 1; j < n; j++) {
    v.refresh(j);
    *last = j;
    int r = v.relation(j);
    if (r == LESS) return 5;
    if (r == GREATER) return 6;
    if (r == EQUAL) continue;
    if (r == OPEN) return 1;
    // AT_MOST: scan on over equal and at-most positions; AT_LEAST likewise.
    const int same = r;
    for (j++; j < n; j++) {
      v.refresh(j);
      *last = j;
      r = v.relation(j);
      if (r != EQUAL && r != same) break;
    }
    // A run of AT_MOST positions reaching the end may still be equal throughout, which suffices
    // for =< but leaves the strict case undecided. Ended earlier by LESS, it settles on 5 in both
    // cases.
    if (same == AT_MOST) return j == n ? (strict ? 1 : 5) : r == LESS ? 5 : 1;
    // The mirror case: a run of AT_LEAST to the end can never be strictly less, so strict gives 6,
    // while the non-strict order could still hold through equality.
    return j == n ? (strict ? 6 : 1) : r == GREATER ? 6 : 1;
  }
  // Reached when all later positions are equal, or there are none: o alone must then provide any
  // strictness.
  return strict ? 6 : 5;
}

// One run: 3 entailed, 2 suspended, 4 failed; *s updated.
template <typename View>
int run(View& v, int32_t n, bool strict, progress* s) {
  // Everything before o is equal here, so x =< y can be imposed at o at once, whatever the later
  // positions turn out to be.
  if (s->mode == 1) {
    int32_t o = static_cast<int32_t>(s->alpha);
    for (; o < n; o++) {
      v.refresh(o);
      if (!v.order(o, 0)) return 4;
      int r = v.relation(o);
      if (r == LESS) return 3;
      if (r == GREATER) return 4;
      if (r == EQUAL) {
        // Alpha moves only over an unbroken run of equal positions from its old value, which lets
        // later calls start there.
        if (o == s->alpha) s->alpha++;
        continue;
      }
      if (r != AT_LEAST) break;
    }
    if (o == n) return strict ? 4 : 3;
    // Last starts at o so that the wake window includes o even when no position follows it.
    s->next = s->last = o;
    s->mode = lookahead(v, o, n, strict, &s->last);
    if (s->mode == 1) return 2;
  }
  // Modes 5 and 6 become gap 0 and 1. A later call in either mode comes straight here and works on
  // Next alone. For X = (1..3, 5) and Y = (1..3, 2) the tail is GREATER, so mode 6 narrows the
  // first pair to 1..2 and 2..3 and suspends.
  const int32_t o = static_cast<int32_t>(s->next);
  const int gap = static_cast<int>(s->mode - 5);
  v.refresh(o);
  if (!v.order(o, gap)) return 4;
  return v.holds(o, gap) ? 3 : 2;
}

lex_pair_block* lex_pair_create(lv_foreign_env* env, fd_t new_state, fd_t goal, int64_t n, bool booleans) {
  lv_term state = fd_deref(fd_termref(env, new_state));
  size_t records = booleans ? sizeof(dvar_bounds) : sizeof(dvar);
  size_t size = sizeof(lex_pair_block) + static_cast<size_t>(2 * n) * records + static_cast<size_t>(n) * (sizeof(int32_t) + 1);
  auto* b = static_cast<lex_pair_block*>(fd_new_handle_block(env, size, fd_arg(state, ARG_HANDLE), 0));
  *b = lex_pair_block{};
  b->destroy = lex_pair_destroy;
  b->daemon = lex_pair_daemon;
  b->env = env;
  b->n = static_cast<int32_t>(n);
  b->booleans = booleans;
  char* rest = reinterpret_cast<char*>(b + 1);
  if (booleans) b->b = reinterpret_cast<dvar_bounds*>(rest);
  else b->d = reinterpret_cast<dvar*>(rest);
  b->touched = reinterpret_cast<int32_t*>(rest + static_cast<size_t>(2 * n) * records);
  b->seen = reinterpret_cast<uint8_t*>(b->touched + n);
  // The marks must start clear, since refresh skips a marked position. The entries of touched need
  // no such setup because touched_count bounds their use.
  for (int32_t i = 0; i < n; i++) b->seen[i] = 0;
  b->refs = fd_rt::alloc_globrefs(env, static_cast<uint64_t>(4 * n));
  state = fd_deref(fd_termref(env, new_state));
  lv_term vectors = fd_deref(fd_arg(state, 1));
  lv_term minmax = fd_state(env)->functors[FD_F_MINMAX_1];
  int64_t k = 0;
  // k runs on across both lists, placing X at 0..n-1 and Y at n..2n-1, the layout that the views
  // and the daemon's remainder rely on.
  for (lv_term l = vectors; fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
    for (lv_term items = fd_deref(fd_list_cells(l)[0]); fd_is_list(items); items = fd_deref(fd_list_cells(items)[1]), k++) {
      if (booleans) {
        fd_pair_take_bounds(env, fd_list_cells(items)[0], &b->refs[2 * k], &b->b[k]);
        dvar_attach_daemon_bounds(env, &b->b[k], b, goal, minmax, 0);
      } else {
        fd_pair_take(env, fd_list_cells(items)[0], &b->refs[2 * k], &b->d[k]);
        dvar_attach_daemon(env, &b->d[k], b, goal, minmax, 0);
      }
    }
  }
  // The lists are dropped only after the loop has taken every pair; from here on the block's refs
  // stand for them.
  fd_struct_cells(fd_deref(fd_termref(env, new_state)))[1] = FD_NIL;
  return b;
}

}  // namespace

bool lex_pair_state_well_formed(lv_term state) {
  if (!fd_is_compound_struct(state) || fd_functor_arity(fd_functor_of(state)) != 12) return false;
  for (unsigned a : {3u, 4u, ARG_MODE, ARG_ALPHA, ARG_NEXT, ARG_LAST})
    if (!fd_is_small(fd_deref(fd_arg(state, a)))) return false;
  int64_t n = state_small(state, 3), mode = state_small(state, ARG_MODE);
  int64_t alpha = state_small(state, ARG_ALPHA), next = state_small(state, ARG_NEXT), last = state_small(state, ARG_LAST);
  // At least one position must exist, as the daemon divides by n and Next indexes a position. The
  // upper limit keeps 4 * n, the number of reference slots, within 32 bits.
  if (n < 1 || n > INT32_MAX / 8 || (mode != 1 && mode != 5 && mode != 6)) return false;
  if (alpha < 0 || alpha > n || next < 0 || next >= n || last < 0 || last >= n) return false;
  lv_term vectors = fd_deref(fd_arg(state, 1));
  if (vectors == FD_NIL) return true;  // taken at the first call
  if (fd_proper_length(vectors) != 2) return false;
  for (lv_term l = vectors; fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
    lv_term v = fd_list_cells(l)[0];
    if (!fd_pair_list_well_formed(v) || fd_proper_length(v) != n) return false;
  }
  return true;
}

int lex_pair(lv_foreign_env* env, lv_term state, lv_term handle, fd_t new_state, fd_t actions, fd_t goal) {
  // Bit 0 means strict. The 0/1 variant needs bit 0x10 set and bits 0x02 to 0x08 clear: 0x11
  // selects it with strict order, 0x12 does not.
  const bool strict = (state_small(state, 4) & 1) != 0, booleans = (state_small(state, 4) & 0x1e) == 0x10;
  lex_pair_block* b;
  // An unbound handle marks the first call. Creation changes the new state, so the state is
  // fetched again before the progress is read.
  if (fd_is_ref(handle)) {
    b = lex_pair_create(env, new_state, goal, state_small(state, 3), booleans);
    state = fd_deref(fd_termref(env, new_state));
  } else {
    b = static_cast<lex_pair_block*>(fd_handle_pointer(handle));
  }
  progress s{state_small(state, ARG_MODE), state_small(state, ARG_ALPHA), state_small(state, ARG_NEXT),
             state_small(state, ARG_LAST)};
  int status;
  if (b->booleans) {
    boolean_view v{env, b, actions};
    status = run(v, b->n, strict, &s);
  } else {
    b->touched_count = 0;
    full_view v{env, b};
    status = run(v, b->n, strict, &s);
    // Narrowing is exported on entailment as well as on suspension. After a failure only the marks
    // are cleared, because the block outlives the call and stale marks would suppress the next
    // refresh.
    if (status != 4) v.finish(actions);
    else
      for (int32_t k = 0; k < b->touched_count; k++) b->seen[b->touched[k]] = 0;
  }
  if (status == 2) {
    lv_term* cells = fd_struct_cells(fd_deref(fd_termref(env, new_state)));
    cells[ARG_MODE] = fd_make_small(s.mode);
    cells[ARG_ALPHA] = fd_make_small(s.alpha);
    cells[ARG_NEXT] = fd_make_small(s.next);
    cells[ARG_LAST] = fd_make_small(s.last);
  }
  return status;
}
