// lex_chain: vectors V1..Vc of e variables each in lexicographic order,
// V1 =< V2 =< ... =< Vc, or strictly (<) when bit 1 of the option is set.
//
// State: s(Vectors, C, E, Option, Count, Markers, Handle, Stamp). Option bit
// 2 puts a count condition on every vector, Count = count(Least, Most, Set):
// at least Least and at most Most of its values lie in Set; bit 4 makes
// every vector strictly increasing (see lex_side.h). Markers holds one
// element per consecutive pair: a bound element marks its pair as settled
// (the order holds whatever values are left), and the propagator binds the
// element to 1 when it finds the pair settled, so that the pair is never
// looked at again below that point of the search.
//
// Consecutive pairs that are not settled form runs: a run of one pair goes
// through the pair filter, a longer one through bound vectors (for each
// vector the largest vector of its domains below the next one's upper
// bound and the smallest above the previous one's lower bound), every
// vector narrowed between its two; until nothing prunes. With side
// conditions every vector goes through bound vectors (one between settled
// pairs on its own, from its domain minima and maxima), the bound vectors
// raised or lowered to the conditions, and each vector is narrowed by the
// conditions too.
//
// The pair filter for X =< Y (X < Y): the leading positions whose values are
// equal are passed over (a position where x >= y is certain becomes
// equality); at the first other position i, x_i =< y_i is enforced, and
// x_i < y_i when the rest of the vectors cannot keep the order with x_i =
// y_i. The pair is entailed when x_i < y_i is certain, or x_i =< y_i is
// certain and the rest keeps the order whatever the values.
//
// A daemon on every variable's domain wakes the propagator unless the
// change cannot matter: the variable's vector has both its pairs settled,
// or its vector went through bound vectors in the last call, the domain
// still holds the variable's values in both bound vectors (so both stay
// what they were) and the position lies after the last one the narrowing
// between them looked at. The daemon trusts what the block recorded only
// while the state's stamp is the one the last call left.
#include <algorithm>

#include "global/lex_pair.h"
#include "global/lex_side.h"
#include "global/pairs.h"
#include "kernel/attributes.h"
#include "kernel/errors.h"
#include "kernel/fdset.h"
#include "kernel/foreign_predicates.h"
#include "kernel/handles.h"
#include "kernel/memory.h"
#include "kernel/propagation.h"
#include "kernel/queues.h"
#include "kernel/solver_state.h"
#include "kernel/state_terms.h"
#include "kernel/term_helpers.h"

namespace {

struct lex_block {
  void (*destroy)(void*);
  fd_daemon_fn daemon;
  lv_foreign_env* env;
  fd_termref_slot* refs;
  int32_t c, e, strict;
  int32_t option;    // LEX_COUNT and LEX_INCREASING bits
  int64_t stamp;     // the stamp of the state the last call left
  dvar* d;           // vector k, position i at k * e + i
  lv_term* lo;       // the bound vectors, laid out alike
  lv_term* hi;
  uint8_t* settled;  // settled[k]: the pair Vk, Vk+1 (settled[c - 1] = 1)
  int32_t* cut;      // cut[k]: the last position the narrowing of Vk read
                     // (-1 when Vk did not go through bound vectors)
  int32_t* read;     // the records a call refreshed, read_count of them
  int32_t read_count;
};

void lex_destroy(void* p) {
  auto* b = static_cast<lex_block*>(p);
  fd_rt::free_globrefs(b->env, b->refs);
  fd_free(b->env, b);
}

int64_t state_stamp(lv_term state) {
  return fd_small_value(fd_deref(fd_arg(state, fd_functor_arity(fd_functor_of(state)))));
}

// The side conditions of the state: the option's bits, and Least, Most and
// Set (and its complement, when asked for) when the count is on.
lex_side read_side(const lv_foreign_env* env, const lex_block* b, lv_term state, bool complement) {
  lex_side side{};
  side.option = b->option;
  side.set = side.complement = FD_NIL;
  if (side.option & LEX_COUNT) {
    lv_term count = fd_deref(fd_arg(state, 5));
    side.least = fd_small_value(fd_deref(fd_arg(count, 1)));
    side.most = fd_small_value(fd_deref(fd_arg(count, 2)));
    side.set = fd_deref(fd_arg(count, 3));
    bool plain = true;
    fdset_check(side.set, &plain);
    if (!plain) side.set = fdset_plain(env, side.set);
    if (complement) side.complement = fdset_complement_op(env, side.set);
  }
  return side;
}

// Whether a change in vector k, after its cut, can let the side conditions
// prune: under the count, when fewer of its leading positions are fixed
// than its cut, or the decided positions from the cut come within one of
// what the count allows; under the increasing condition, when two
// neighbours' minima or maxima no longer increase.
bool side_may_prune(const lv_foreign_env* env, lex_block* b, const lex_side* side, int32_t k) {
  const int32_t e = b->e;
  dvar* x = &b->d[k * e];
  for (int32_t i = 0; i < e; i++) dvar_refresh(env, &x[i]);
  if (side->option & LEX_COUNT) {
    int32_t f = 0;
    while (f < e && dvar_is_fixed(&x[f])) f++;
    if (f < b->cut[k]) return true;
    int64_t n = 0, m = 0;
    for (int32_t i = std::max(b->cut[k], 0); i < e; i++) {
      int code = dvar_compare_set(env, &x[i], side->set);
      n += code == FDSET_EQUAL || code == FDSET_INSIDE;
      m += code == FDSET_DISJOINT;
    }
    if (!(m < e - side->least - 1 && n < side->most - 1)) return true;
  }
  if (side->option & LEX_INCREASING)
    for (int32_t i = 0; i + 1 < e; i++)
      if (fd_bound_compare(x[i].min, x[i + 1].min) >= 0 || fd_bound_compare(x[i].max, x[i + 1].max) >= 0) return true;
  return false;
}

int64_t lex_daemon(lv_foreign_env* env, void* p, lv_term* cell, lv_term* propagator) {
  auto* b = static_cast<lex_block*>(p);
  if (fd_item_flags(fd_deref(*propagator)) & FD_PROP_QUEUED) return 2;  // it runs anyway
  lv_term state = fd_mutable_value(fd_arg(fd_deref(*propagator), 1));
  if (state_stamp(state) != b->stamp) return 1;
  int64_t at = fd_pair_index(b->refs, cell);
  auto k = static_cast<int32_t>(at / b->e), i = static_cast<int32_t>(at % b->e);
  const bool sides = (b->option & (LEX_COUNT | LEX_INCREASING)) != 0;
  if (!sides && (k == 0 || b->settled[k - 1]) && b->settled[k]) return 2;
  if (b->cut[k] < 0 || i <= b->cut[k]) return 1;
  dvar* x = &b->d[at];
  dvar_refresh(env, x);
  if (!dvar_contains(x, b->lo[at]) || !dvar_contains(x, b->hi[at])) return 1;
  if (!sides) return 2;
  lex_side side = read_side(env, b, state, false);
  return side_may_prune(env, b, &side, k) ? 1 : 2;
}

bool lex_state_well_formed(lv_term state) {
  if (!fd_is_compound_struct(state) || fd_functor_arity(fd_functor_of(state)) != 8) return false;
  for (unsigned k = 2; k <= 4; k++)
    if (!fd_is_small(fd_deref(fd_arg(state, k)))) return false;
  lv_term vectors = fd_arg(state, 1);
  int64_t c = fd_small_value(fd_deref(fd_arg(state, 2))), e = fd_small_value(fd_deref(fd_arg(state, 3)));
  if (c < 0 || e < 0 || fd_proper_length(vectors) != c) return false;
  if (fd_proper_length(fd_arg(state, 6)) < 0) return false;
  if (fd_small_value(fd_deref(fd_arg(state, 4))) & LEX_COUNT) {
    lv_term count = fd_deref(fd_arg(state, 5));
    bool plain = true;
    if (!fd_is_compound_struct(count) || fd_functor_arity(fd_functor_of(count)) != 3 ||
        !fd_is_small(fd_deref(fd_arg(count, 1))) || !fd_is_small(fd_deref(fd_arg(count, 2))) ||
        fdset_check(fd_deref(fd_arg(count, 3)), &plain) == FDSET_INVALID)
      return false;
  }
  for (lv_term l = fd_deref(vectors); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
    lv_term v = fd_list_cells(l)[0];
    if (!fd_pair_list_well_formed(v) || fd_proper_length(v) != e) return false;
  }
  return true;
}

lex_block* lex_create(lv_foreign_env* env, lv_term_ref new_state, lv_term_ref goal) {
  lv_term state = fd_deref(fd_termref(env, new_state));
  int64_t c = fd_small_value(fd_deref(fd_arg(state, 2))), e = fd_small_value(fd_deref(fd_arg(state, 3)));
  size_t size = sizeof(lex_block) + static_cast<size_t>(c * e) * (sizeof(dvar) + 2 * sizeof(lv_term)) +
                static_cast<size_t>(c) * (sizeof(int32_t) + 1) + static_cast<size_t>(c * e) * sizeof(int32_t);
  auto* b = static_cast<lex_block*>(fd_new_handle_block(env, size, fd_arg(state, 7), 0));
  *b = lex_block{};
  b->destroy = lex_destroy;
  b->daemon = lex_daemon;
  b->env = env;
  b->stamp = -1;
  b->c = static_cast<int32_t>(c);
  b->e = static_cast<int32_t>(e);
  state = fd_deref(fd_termref(env, new_state));
  b->strict = (fd_small_value(fd_deref(fd_arg(state, 4))) & LEX_STRICT) != 0;
  b->option = static_cast<int32_t>(fd_small_value(fd_deref(fd_arg(state, 4))) & (LEX_COUNT | LEX_INCREASING));
  b->d = reinterpret_cast<dvar*>(b + 1);
  b->lo = reinterpret_cast<lv_term*>(b->d + c * e);
  b->hi = b->lo + c * e;
  b->cut = reinterpret_cast<int32_t*>(b->hi + c * e);
  b->read = b->cut + c;
  b->settled = reinterpret_cast<uint8_t*>(b->read + c * e);
  for (int64_t k = 0; k < c; k++) {
    b->cut[k] = -1;
    b->settled[k] = k == c - 1;
  }
  b->refs = fd_rt::alloc_globrefs(env, static_cast<uint64_t>(2 * c * e));
  state = fd_deref(fd_termref(env, new_state));
  int64_t k = 0;
  for (lv_term l = fd_deref(fd_arg(state, 1)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), k++)
    fd_pair_list_take(env, fd_list_cells(l)[0], &b->refs[2 * k * e], &b->d[k * e]);
  fd_struct_cells(fd_deref(fd_termref(env, new_state)))[1] = FD_NIL;
  lv_term dom = fd_functor(FD_ATOM_DOM, 1);
  for (k = 0; k < c * e; k++) dvar_attach_daemon(env, &b->d[k], b, goal, dom, 0);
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

// The vector x narrowed to lie within [lo, hi] lexicographically: the
// leading positions where the bounds agree fixed, the first other one
// between them; up to the cut (the positions that can only follow one
// bound or the other) the positions keep those two values, and the cut
// loses the values strictly between its two bounds; then the side
// conditions narrow from the cut. -1 failure, else whether it pruned.
// *last: the last position whose domain the narrowing read.
int narrow_vector(const lv_foreign_env* env, const lex_side* side, dvar* x, const lv_term* lo, const lv_term* hi,
                  int32_t e, int32_t* last, lex_work* work) {
  bool pruned = false;
  auto note = [&pruned](int r) {
    pruned = pruned || r > 0;
    return r >= 0;
  };
  int32_t j = 0;
  *last = e - 1;
  for (; j < e && lo[j] == hi[j]; j++)
    if (!note(dvar_fix_interval(env, &x[j], lo[j], hi[j]))) return -1;
  if (j == e) return pruned;
  if (!note(dvar_fix_interval(env, &x[j], lo[j], hi[j]))) return -1;
  int32_t cut = lex_side_cut(env, side, x, lo, hi, e, j, work);
  *last = std::min(cut, e - 1);
  for (int32_t p = j; p < cut; p++)
    if (!note(dvar_fix_set(env, &x[p], fdset_pair(env, hi[p], lo[p])))) return -1;
  if (cut > j && cut < e && fd_is_small(hi[cut]) && fd_is_small(lo[cut]) &&
      fd_small_value(hi[cut]) < fd_small_value(lo[cut]) - 1 &&
      !note(dvar_prune_interval(env, &x[cut], fd_bound_succ(hi[cut]), fd_bound_pred(lo[cut]))))
    return -1;
  if (lex_has_sides(side)) {
    if (!note(lex_side_narrow(env, side, x, lo, hi, e, cut, work))) return -1;
  }
  return pruned;
}

// The vectors a..z (a run of unsettled pairs, or one vector on its own
// under side conditions) narrowed between their bound vectors: upper
// bounds from the last vector down, lower bounds from the first up. -1
// failure, else whether it pruned.
int run_bounds(const lv_foreign_env* env, lex_block* b, const lex_side* side, int32_t a, int32_t z, lex_work* work) {
  const int32_t e = b->e;
  const bool strict = b->strict != 0;
  for (int32_t i = 0; i < e; i++) {
    b->hi[z * e + i] = b->d[z * e + i].max;
    b->lo[a * e + i] = b->d[a * e + i].min;
  }
  if (lex_has_sides(side) && (!lex_side_adjust(env, side, &b->d[z * e], e, &b->hi[z * e], false, work) ||
                              !lex_side_adjust(env, side, &b->d[a * e], e, &b->lo[a * e], true, work)))
    return -1;
  for (int32_t k = z - 1; k >= a; k--)
    if (!lex_upper_step(env, side, &b->d[k * e], &b->hi[(k + 1) * e], e, strict, &b->hi[k * e], work)) return -1;
  for (int32_t k = a + 1; k <= z; k++)
    if (!lex_lower_step(env, side, &b->d[k * e], &b->lo[(k - 1) * e], e, strict, &b->lo[k * e], work)) return -1;
  bool pruned = false;
  for (int32_t k = a; k <= z; k++) {
    int r = narrow_vector(env, side, &b->d[k * e], &b->lo[k * e], &b->hi[k * e], e, &b->cut[k], work);
    if (r < 0) return -1;
    pruned = pruned || r > 0;
  }
  return pruned;
}

// Runs of pairs not settled: one pair by the pair filter, longer runs by
// bound vectors; repeated until nothing prunes. The vectors whose pairs
// are both settled are not read. With side conditions every vector goes
// through bound vectors, those between settled pairs on their own.
int lex_run(lv_foreign_env* env, lex_block* b, const lex_side* side, lex_work* work) {
  const int32_t e = b->e;
  const bool strict = b->strict != 0, sides = lex_has_sides(side);
  b->read_count = 0;
  for (int32_t k = 0; k < b->c; k++) {
    b->cut[k] = -1;
    if (!sides && (k == 0 || b->settled[k - 1]) && b->settled[k]) continue;
    for (int32_t i = 0; i < e; i++) {
      dvar_refresh(env, &b->d[k * e + i]);
      b->read[b->read_count++] = k * e + i;
    }
  }
  auto open = [b, e, strict](int32_t k) {
    return k + 1 < b->c && !b->settled[k] && !pair_settled(&b->d[k * e], &b->d[(k + 1) * e], e, strict);
  };
  for (;;) {
    bool pruned = false, entailed = true;
    for (int32_t k = 0; k < b->c;) {
      if (!sides && !open(k)) {
        k++;
        continue;
      }
      int32_t z = k;
      while (open(z)) z++;
      if (!sides && z == k + 1) {
        b->cut[k] = b->cut[z] = -1;
        int r = pair_filter(env, &b->d[k * e], &b->d[z * e], e, strict, &pruned);
        if (r == 4) return 4;
        entailed = entailed && r == 3;
      } else {
        int r = run_bounds(env, b, side, k, z, work);
        if (r < 0) return 4;
        pruned = pruned || r > 0;
        entailed = entailed && z == k;
      }
      k = sides ? z + 1 : z;
    }
    if (!pruned) {
      if (entailed && sides)
        for (int32_t k = 0; k < b->c && entailed; k++) entailed = lex_side_holds(env, side, &b->d[k * e], e);
      return entailed ? 3 : 2;
    }
  }
}

// The settled flags from the markers of the state.
void read_markers(lex_block* b, lv_term state) {
  lv_term l = fd_deref(fd_arg(state, 6));
  for (int32_t k = 0; k + 1 < b->c; k++) {
    bool bound = false;
    if (fd_is_list(l)) {
      bound = !fd_is_ref(fd_deref(fd_list_cells(l)[0]));
      l = fd_deref(fd_list_cells(l)[1]);
    }
    b->settled[k] = bound;
  }
}

// The pairs found settled: their flags set and their markers bound to 1.
void write_markers(lv_foreign_env* env, lex_block* b, lv_term state) {
  const int32_t e = b->e;
  lv_term l = fd_deref(fd_arg(state, 6));
  for (int32_t k = 0; k + 1 < b->c; k++) {
    if (!b->settled[k] && pair_settled(&b->d[k * e], &b->d[(k + 1) * e], e, b->strict != 0)) {
      b->settled[k] = 1;
      if (fd_is_list(l)) {
        lv_term m = fd_deref(fd_list_cells(l)[0]);
        if (fd_is_ref(m)) fd_bind(env, fd_ref_cell(m), fd_make_small(1));
      }
    }
    if (fd_is_list(l)) l = fd_deref(fd_list_cells(l)[1]);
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
    b = lex_create(env, new_state, goal);
  } else {
    b = static_cast<lex_block*>(fd_handle_pointer(handle));
  }
  read_markers(b, fd_deref(fd_termref(env, new_state)));
  lex_side side = read_side(env, b, fd_deref(fd_termref(env, new_state)), true);
  lex_work work{};
  void* scratch = nullptr;
  if (lex_has_sides(&side)) {
    const auto e = static_cast<size_t>(b->e);
    scratch = fd_malloc(env, 3 * e * sizeof(dvar) + 5 * e * sizeof(lv_term) + e * sizeof(int32_t) + 8);
    work.copies = static_cast<dvar*>(scratch);
    work.lo = reinterpret_cast<lv_term*>(work.copies + 3 * e);
    work.hi = work.lo + e;
    work.probe = work.hi + e;
    work.s = work.probe + e;
    work.w = work.s + e;
    work.counts = reinterpret_cast<int32_t*>(work.w + e);
  }
  int status = lex_run(env, b, &side, &work);
  if (scratch != nullptr) fd_free(env, scratch);
  if (status != 4) {
    write_markers(env, b, fd_deref(fd_termref(env, new_state)));
    dvar_export_changed(env, b->d, b->read, b->read_count, actions);
  }
  b->stamp = state_stamp(fd_deref(fd_termref(env, new_state)));
  return fd_propagator_exit(env, new_state, actions, goal, status, 0);
}
