// minimum_arg and maximum_arg: I is the position (from 1) of the first
// smallest (largest) of X1..Xn.
//
// State: s(Items, IPair, Variant, Handle, Stamp). Variant 0 is for any
// items, anything else says the items are 0/1; the reasoning below is the
// same for both. The propagator is woken through the suspensions made at
// posting (the items' bounds, I's domain) and reads every record afresh.
//
// For minimum_arg, with I's values as the candidates:
// - k can be I when some value of Xk lies below every earlier item's max
//   and not above any later item's max: Xk's min decides it;
// - every item that cannot be I lies at or above the smallest candidate
//   min, above it when the candidate comes later;
// - once I is fixed at k, Xk lies below the earlier maxima and not above
//   the later ones.
// maximum_arg exchanges the bounds and the directions of the comparisons.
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

struct arg_block {
  void (*destroy)(void*);
  lv_foreign_env* env;
  fd_termref_slot* refs;  // the items' pairs, then I's
  int32_t n, maximum;
  dvar* d;  // d[0..n-1] the items, d[n] I
  // Scratch of n + 1 bounds each.
  lv_term *before, *after, *cand_after;
  uint8_t* candidate;
};

void arg_destroy(void* p) {
  auto* b = static_cast<arg_block*>(p);
  fd_rt::free_globrefs(b->env, b->refs);
  fd_free(b->env, b);
}

bool arg_state_well_formed(lv_term state) {
  return fd_is_compound_struct(state) && fd_functor_arity(fd_functor_of(state)) == 5 &&
         fd_pair_list_well_formed(fd_arg(state, 1)) && fd_is_pair(fd_arg(state, 2)) &&
         fd_is_small(fd_deref(fd_arg(state, 3)));
}

arg_block* arg_create(lv_foreign_env* env, lv_term_ref new_state, int64_t n, bool maximum) {
  lv_term state = fd_deref(fd_termref(env, new_state));
  size_t size = sizeof(arg_block) + static_cast<size_t>(n + 1) * (sizeof(dvar) + 3 * sizeof(lv_term) + 1);
  auto* b = static_cast<arg_block*>(fd_new_handle_block(env, size, fd_arg(state, 4), 0));
  *b = arg_block{};
  b->destroy = arg_destroy;
  b->env = env;
  b->n = static_cast<int32_t>(n);
  b->maximum = maximum;
  b->d = reinterpret_cast<dvar*>(b + 1);
  b->before = reinterpret_cast<lv_term*>(b->d + n + 1);
  b->after = b->before + n + 1;
  b->cand_after = b->after + n + 1;
  b->candidate = reinterpret_cast<uint8_t*>(b->cand_after + n + 1);
  b->refs = fd_rt::alloc_globrefs(env, static_cast<uint64_t>(2 * n + 2));
  state = fd_deref(fd_termref(env, new_state));
  fd_pair_list_take(env, fd_arg(state, 1), &b->refs[0], &b->d[0]);
  fd_pair_take(env, fd_arg(state, 2), &b->refs[2 * n], &b->d[n]);
  fd_struct_cells(state)[1] = FD_NIL;
  return b;
}

// The run; status.
int arg_run(lv_foreign_env* env, arg_block* b) {
  const bool mx = b->maximum != 0;
  const int32_t n = b->n;
  dvar* x = b->d;
  dvar* index = &b->d[n];
  // "Lower" means toward the extreme: smaller for minimum, larger for maximum.
  auto lower = [mx](lv_term p, lv_term q) { return mx ? fd_bound_compare(p, q) > 0 : fd_bound_compare(p, q) < 0; };
  auto lowest = [&lower](lv_term p, lv_term q) { return lower(p, q) ? p : q; };
  auto near = [mx](const dvar* d) { return mx ? d->max : d->min; };
  auto far = [mx](const dvar* d) { return mx ? d->min : d->max; };
  auto up = [mx](lv_term v) { return mx ? fd_bound_pred(v) : fd_bound_succ(v); };
  auto down = [mx](lv_term v) { return mx ? fd_bound_succ(v) : fd_bound_pred(v); };
  const lv_term top = mx ? FD_INF : FD_SUP;  // above every value
  // not below v; not above v.
  auto at_least = [&](dvar* d, lv_term v) { return mx ? dvar_fix_interval(env, d, FD_INF, v) : dvar_fix_interval(env, d, v, FD_SUP); };
  auto at_most = [&](dvar* d, lv_term v) { return mx ? dvar_fix_interval(env, d, v, FD_SUP) : dvar_fix_interval(env, d, FD_INF, v); };

  for (int32_t k = 0; k <= n; k++) dvar_refresh(env, &x[k]);
  // before[k]: the lowest far bound of the items before k; after[k]: after k.
  b->before[0] = top;
  for (int32_t k = 1; k < n; k++) b->before[k] = lowest(b->before[k - 1], far(&x[k - 1]));
  b->after[n - 1] = top;
  for (int32_t k = n - 2; k >= 0; k--) b->after[k] = lowest(b->after[k + 1], far(&x[k + 1]));

  fdset_builder set;
  fdset_builder_init(&set);
  for (int32_t k = 0; k < n; k++) {
    lv_term v = fd_make_small(k + 1);
    b->candidate[k] = dvar_contains(index, v) && lower(near(&x[k]), b->before[k]) && !lower(b->after[k], near(&x[k]));
    if (b->candidate[k]) fdset_builder_add_value(env, &set, v);
  }
  if (set.head == FD_NIL || dvar_fix_set(env, index, set.head) < 0) return 4;

  // The items that cannot be I lie at or above the lowest candidate before
  // them, above the lowest one after them.
  b->cand_after[n - 1] = top;
  for (int32_t k = n - 2; k >= 0; k--)
    b->cand_after[k] = b->candidate[k + 1] ? lowest(b->cand_after[k + 1], up(near(&x[k + 1]))) : b->cand_after[k + 1];
  lv_term cand_before = top;
  for (int32_t k = 0; k < n; k++) {
    if (!b->candidate[k]) {
      lv_term bound = lowest(cand_before, b->cand_after[k]);
      if (bound != top && at_least(&x[k], bound) < 0) return 4;
    } else {
      cand_before = lowest(cand_before, near(&x[k]));
    }
  }
  if (!dvar_is_fixed(index)) return 2;
  int64_t k = fd_small_value(index->min) - 1;
  lv_term bound = lowest(down(b->before[k]), b->after[k]);
  if (bound != top && at_most(&x[k], bound) < 0) return 4;
  return dvar_is_fixed(&x[k]) ? 3 : 2;
}

int minmax_arg(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal, bool maximum) {
  lv_term handle;
  lv_term state = fd_propagator_begin(env, state_ref, new_state, actions, &handle);
  arg_block* b;
  if (fd_is_ref(handle)) {
    if (!arg_state_well_formed(state)) {
      fd_raise_system_error(env, maximum ? "maximum_arg: malformed state" : "minimum_arg: malformed state");
      return 0;
    }
    int64_t n = fd_proper_length(fd_arg(state, 1));
    if (n == 0) return fd_propagator_exit(env, new_state, actions, goal, 4, 0);
    b = arg_create(env, new_state, n, maximum);
  } else {
    b = static_cast<arg_block*>(fd_handle_pointer(handle));
  }
  int status = arg_run(env, b);
  if (status != 4) dvar_export_changed(env, b->d, nullptr, b->n + 1, actions);
  return fd_propagator_exit(env, new_state, actions, goal, status, 0);
}

}  // namespace

int minimum_arg(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  return minmax_arg(env, state_ref, new_state, actions, goal, false);
}

int maximum_arg(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  return minmax_arg(env, state_ref, new_state, actions, goal, true);
}
