// atleast_le: at least K of the variables x1..xn take a value in the set S,
// and a1*x1 + ... + an*xn <= L.
//
// Each run works out the least sum the variables can reach when the K'
// cheapest of those that can take S are forced into it (K' what the fixed
// variables leave of K; the extra cost of forcing a variable is what its
// cheapest value in S adds to its cheapest value), fails when that exceeds
// L', and bounds each open variable by its share of the slack: one that
// cannot take S by the slack alone; one that can, outside S by the slack
// and inside S by the slack plus what its own forcing relieves. A variable
// that must be forced (all candidates are needed) is kept within S.
//
// Variables with an infinite cheapest bound make the least sum unbounded:
// nothing then fails or narrows by the sum, only the forcing into S
// applies, and the propagator stays until every variable is fixed. Sums
// are kept in 128 bits, saturated.
//
// A daemon keeps the propagator asleep on changes that touch neither
// fixedness, S-reachability nor the bound the last run counted.
//
// State: s(K, S, Pairs, Coefficients, L, Retired, Handle, Stamp); fixed
// variables retire behind the live prefix of the order array, Retired
// counting them.
#include <algorithm>
#include <utility>

#include "arith/xint.h"
#include "global/live_order.h"
#include "global/pairs.h"
#include "kernel/attributes.h"
#include "kernel/errors.h"
#include "kernel/foreign_predicates.h"
#include "kernel/handles.h"
#include "kernel/memory.h"
#include "kernel/propagation.h"
#include "kernel/state_terms.h"
#include "kernel/term_helpers.h"

namespace {

using wide = fd_xint;
constexpr wide WIDE_LIMIT = static_cast<wide>(1) << 124;

wide saturate(wide v) { return std::clamp(v, -WIDE_LIMIT, WIDE_LIMIT); }

// Classes: can take S with a >= 0 or a < 0; cannot, likewise.
enum : uint8_t { IN_POS = 1, IN_NEG = 2, OUT_POS = 4, OUT_NEG = 8 };

struct candidate {
  wide cost;
  int32_t pos;
};

struct atleast_block {
  void (*destroy)(void*);
  fd_daemon_fn daemon;
  lv_foreign_env* env;
  fd_termref_slot* refs;
  int64_t expected_stamp;
  int32_t n, unused;
  int64_t k, l;
  int64_t* coef;
  lv_term* counted;  // the bound each variable contributed at the last run
  lv_term *s_min, *s_max;
  candidate* cands;
  int32_t *rank, *order;
  uint8_t* cls;
  dvar* d;
};

void block_destroy(void* p) {
  auto* b = static_cast<atleast_block*>(p);
  fd_rt::free_globrefs(b->env, b->refs);
  fd_free(b->env, b);
}

int64_t stamp_of(lv_term state) { return fd_small_value(fd_deref(fd_arg(state, 8))); }

int64_t atleast_daemon(lv_foreign_env* env, void* p, lv_term* cell, lv_term* propagator) {
  auto* b = static_cast<atleast_block*>(p);
  auto i = static_cast<int32_t>(fd_pair_index(b->refs, cell));
  lv_term state = fd_mutable_value(fd_arg(fd_deref(*propagator), 1));
  dvar* x = &b->d[i];
  dvar_refresh(env, x);
  if (dvar_is_fixed(x) || stamp_of(state) != b->expected_stamp) return 1;
  if ((b->cls[i] & (IN_POS | IN_NEG)) && !dvar_intersects_set(env, x, fd_deref(fd_arg(state, 2)))) return 1;
  lv_term bound = b->cls[i] & (IN_POS | OUT_POS) ? x->min : x->max;
  return bound != b->counted[i] ? 1 : 2;
}

bool state_well_formed(lv_term state) {
  if (!fd_is_compound_struct(state) || fd_functor_arity(fd_functor_of(state)) != 8) return false;
  lv_term pairs = fd_arg(state, 3), coefs = fd_arg(state, 4);
  return fd_is_small(fd_deref(fd_arg(state, 1))) && fd_is_small(fd_deref(fd_arg(state, 5))) &&
         fd_is_small(fd_deref(fd_arg(state, 6))) && fd_pair_list_well_formed(pairs) && fd_small_list_well_formed(coefs) &&
         fd_proper_length(pairs) == fd_proper_length(coefs);
}

atleast_block* block_create(lv_foreign_env* env, lv_term_ref new_state, lv_term_ref goal, int64_t n) {
  lv_term state = fd_deref(fd_termref(env, new_state));
  auto un = static_cast<size_t>(n);
  size_t size = sizeof(atleast_block) + un * (sizeof(dvar) + sizeof(candidate) + sizeof(int64_t) + 3 * sizeof(lv_term) +
                                             2 * sizeof(int32_t) + 1) + 16;
  auto* b = static_cast<atleast_block*>(fd_new_handle_block(env, size, fd_arg(state, 7), 0));
  *b = atleast_block{};
  b->destroy = block_destroy;
  b->daemon = atleast_daemon;
  b->env = env;
  b->n = static_cast<int32_t>(n);
  // The candidates first, on a 16-byte boundary for their 128-bit costs.
  auto at = (reinterpret_cast<uintptr_t>(b + 1) + 15) & ~uintptr_t{15};
  b->cands = reinterpret_cast<candidate*>(at);
  b->d = reinterpret_cast<dvar*>(b->cands + n);
  b->coef = reinterpret_cast<int64_t*>(b->d + n);
  b->counted = reinterpret_cast<lv_term*>(b->coef + n);
  b->s_min = b->counted + n;
  b->s_max = b->s_min + n;
  b->rank = reinterpret_cast<int32_t*>(b->s_max + n);
  b->order = b->rank + n;
  b->cls = reinterpret_cast<uint8_t*>(b->order + n);
  b->k = fd_small_value(fd_deref(fd_arg(state, 1)));
  b->l = fd_small_value(fd_deref(fd_arg(state, 5)));
  int32_t i = 0;
  for (lv_term c = fd_deref(fd_arg(state, 4)); fd_is_list(c); c = fd_deref(fd_list_cells(c)[1]), i++) {
    b->coef[i] = fd_small_value(fd_deref(fd_list_cells(c)[0]));
    b->order[i] = i;
    b->counted[i] = 0;
    b->cls[i] = 0;
  }
  b->refs = fd_rt::alloc_globrefs(env, static_cast<uint64_t>(2 * n));
  state = fd_deref(fd_termref(env, new_state));
  fd_pair_list_take(env, fd_arg(state, 3), b->refs, b->d);
  for (i = 0; i < b->n; i++) dvar_attach_daemon(env, &b->d[i], b, goal, fd_functor(FD_ATOM_DOM, 1), 0);
  return b;
}

// A bound as a domain bound (beyond the small integers: inf or sup).
lv_term bound_of(wide v) {
  if (v > FD_SMALL_MAX) return FD_SUP;
  if (v < FD_SMALL_MIN) return FD_INF;
  return fd_make_small(static_cast<int64_t>(v));
}

wide value_of(lv_term t) { return fd_small_value(t); }

}  // namespace

int atleast_le(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  lv_term handle;
  lv_term state = fd_propagator_begin(env, state_ref, new_state, actions, &handle);
  atleast_block* b;
  if (fd_is_ref(handle)) {
    if (!state_well_formed(state)) {
      fd_raise_system_error(env, "atleast_le: malformed state");
      return 0;
    }
    b = block_create(env, new_state, goal, fd_proper_length(fd_arg(state, 3)));
    state = fd_deref(fd_termref(env, new_state));
  } else {
    b = static_cast<atleast_block*>(fd_handle_pointer(handle));
  }
  fdset s = fd_deref(fd_arg(state, 2));
  auto live = static_cast<int32_t>(b->n - fd_small_value(fd_deref(fd_arg(state, 6))));
  for (int32_t p = 0; p < live; p++) dvar_refresh(env, &b->d[b->order[p]]);
  // What the retired variables leave of K and L.
  wide k = b->k, l = b->l;
  for (int32_t p = live; p < b->n; p++) {
    int32_t i = b->order[p];
    l = saturate(l - static_cast<wide>(b->coef[i]) * value_of(b->d[i].min));
    if (fdset_member(b->d[i].min, s)) k--;
  }
  // Classes, candidates and the least sum.
  wide sum = 0;
  bool unbounded = false;
  int32_t count = 0;
  for (int32_t p = 0; p < live; p++) {
    int32_t i = b->order[p];
    dvar* x = &b->d[i];
    int64_t a = b->coef[i];
    lv_term least = a >= 0 ? x->min : x->max;
    fdset in = fdset_intersection(env, dvar_get_set(env, x), s);
    if (in != FD_NIL) {
      b->cls[i] = a >= 0 ? IN_POS : IN_NEG;
      b->s_min[i] = fdset_min(in);
      b->s_max[i] = fdset_max(in);
      lv_term cheapest = a >= 0 ? b->s_min[i] : b->s_max[i];
      wide cost = a == 0 || !fd_is_small(least) || !fd_is_small(cheapest) ? 0 : a * (value_of(cheapest) - value_of(least));
      b->cands[count++] = candidate{cost, p};
    } else {
      b->cls[i] = a >= 0 ? OUT_POS : OUT_NEG;
    }
    b->counted[i] = least;
    if (a == 0) continue;
    if (!fd_is_small(least)) unbounded = true;
    else sum = saturate(sum + a * value_of(least));
  }
  if (count < k) return fd_propagator_exit(env, new_state, actions, goal, 4, 0);
  std::sort(b->cands, b->cands + count,
            [](const candidate& x, const candidate& y) { return x.cost < y.cost || (x.cost == y.cost && x.pos < y.pos); });
  for (int32_t r = 0; r < k; r++) sum = saturate(sum + b->cands[r].cost);
  if (!unbounded && l < sum) return fd_propagator_exit(env, new_state, actions, goal, 4, 0);
  for (int32_t r = 0; r < count; r++) b->rank[b->cands[r].pos] = r;
  wide c_k = k > 0 ? b->cands[k - 1].cost : 0;
  wide c_next = k >= 0 && k < count ? b->cands[k].cost : 0;
  // Narrowing. A failure cannot happen when the least sum is within L (each
  // new bound admits the variable's cheapest value or one of S); it is
  // tested all the same.
  bool failed = false;
  auto at_most = [&](dvar* x, wide v) { failed |= dvar_fix_interval(env, x, FD_INF, bound_of(v)) < 0; };
  auto at_least = [&](dvar* x, wide v) { failed |= dvar_fix_interval(env, x, bound_of(v), FD_SUP) < 0; };
  // S or lo..hi; an empty interval (a bound past the small integers) leaves S.
  auto in_s_or = [&](dvar* x, lv_term lo, lv_term hi) {
    bool empty = hi == FD_INF || lo == FD_SUP;
    failed |= dvar_fix_set(env, x, empty ? s : fdset_union_interval(env, s, lo, hi)) < 0;
  };
  // Outside S within the slack lm, inside S within the slack lm + relief.
  auto slack = [&](dvar* x, int64_t a, wide base, wide relief) {
    if (a > 0) {
      in_s_or(x, FD_INF, bound_of(fd_xint_floor_div(l - base, a)));
      if (!failed) at_most(x, fd_xint_floor_div(l - base + relief, a));
    } else if (a < 0) {
      in_s_or(x, bound_of(fd_xint_ceil_div(base - l, -a)), FD_SUP);
      if (!failed) at_least(x, fd_xint_ceil_div(base - relief - l, -a));
    } else if (l < base) {
      failed |= dvar_fix_set(env, x, s) < 0;
    }
  };
  for (int32_t p = 0; p < live && !failed; p++) {
    int32_t i = b->order[p];
    dvar* x = &b->d[i];
    if (dvar_is_fixed(x)) continue;
    int64_t a = b->coef[i];
    uint8_t cls = b->cls[i];
    bool in = cls & (IN_POS | IN_NEG);
    if (in && b->rank[p] < k && k == count) {
      failed |= dvar_fix_set(env, x, s) < 0;
      lv_term cheapest = a > 0 ? b->s_min[i] : b->s_max[i];
      if (!unbounded && !failed && a != 0 && fd_is_small(cheapest)) {
        wide rest = sum - a * value_of(cheapest);
        if (a > 0) at_most(x, fd_xint_floor_div(l - rest, a));
        else at_least(x, fd_xint_ceil_div(rest - l, -a));
      }
    } else if (!unbounded) {
      if (cls == OUT_POS && a > 0) at_most(x, fd_xint_floor_div(l - (sum - a * value_of(x->min)), a));
      else if (cls == OUT_NEG) at_least(x, fd_xint_ceil_div(sum - a * value_of(x->max) - l, -a));
      else if (in && b->rank[p] >= k) slack(x, a, sum - (a == 0 ? 0 : a * value_of(b->counted[i])), c_k);
      else if (in) {
        lv_term cheapest = a >= 0 ? b->s_min[i] : b->s_max[i];
        if (a == 0 || fd_is_small(cheapest)) slack(x, a, c_next + sum - (a == 0 ? 0 : a * value_of(cheapest)), c_next);
      }
    }
    b->counted[i] = a >= 0 ? x->min : x->max;
  }
  if (failed) return fd_propagator_exit(env, new_state, actions, goal, 4, 0);
  int32_t unfixed = fd_order_keep_unfixed(b->order, b->d, live);
  if (unbounded && unfixed == 0) {
    // Forcing into S fixed the last variables of a sum that was unbounded
    // when tested above: test it now.
    wide total = 0;
    for (int32_t p = 0; p < live; p++) {
      int32_t i = b->order[p];
      total = saturate(total + static_cast<wide>(b->coef[i]) * value_of(b->d[i].min));
    }
    if (total > l) return fd_propagator_exit(env, new_state, actions, goal, 4, 0);
  }
  dvar_export_changed(env, b->d, b->order, live, actions);
  state = fd_deref(fd_termref(env, new_state));
  fd_struct_cells(state)[6] = fd_make_small(b->n - unfixed);
  b->expected_stamp = stamp_of(state);
  bool entailed = unbounded ? unfixed == 0 : unfixed < 2;
  return fd_propagator_exit(env, new_state, actions, goal, entailed ? 3 : 2, 0);
}
