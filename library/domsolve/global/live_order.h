// The order array of a propagator over a list of variables: its live
// prefix holds the variables still taking part, the retired ones stay just
// behind it, so that the retired count a state version keeps brings the
// live set back after backtracking.
#pragma once

#include <cstdint>
#include <utility>

#include "kernel/dvar.h"
#include "kernel/fdset.h"

// Moves the variables of the live prefix order[0..live) that keep holds
// for to its front (in their order), the others just behind them; their
// number.
template <typename Keep>
inline int32_t fd_order_keep(int32_t* order, dvar* d, int32_t live, Keep keep) {
  int32_t kept = 0;
  for (int32_t p = 0; p < live; p++)
    if (keep(&d[order[p]])) std::swap(order[kept++], order[p]);
  return kept;
}

// The unfixed variables first, the fixed ones retired behind them.
inline int32_t fd_order_keep_unfixed(int32_t* order, dvar* d, int32_t live) {
  return fd_order_keep(order, d, live, [](const dvar* x) { return !dvar_is_fixed(x); });
}

// Fixed variables whose value lies outside [lo, hi] of the unfixed ones can
// meet none of them again: they retire behind the others. The keepers'
// number.
inline int32_t fd_order_keep_in_range(int32_t* order, dvar* d, int32_t live) {
  lv_term lo = FD_SUP, hi = FD_INF;
  for (int32_t p = 0; p < live; p++) {
    const dvar* x = &d[order[p]];
    if (dvar_is_fixed(x)) continue;
    if (fd_bound_compare(x->min, lo) < 0) lo = x->min;
    if (fd_bound_compare(x->max, hi) > 0) hi = x->max;
  }
  return fd_order_keep(order, d, live, [lo, hi](const dvar* x) {
    return !dvar_is_fixed(x) || (fd_bound_compare(x->min, lo) >= 0 && fd_bound_compare(x->min, hi) <= 0);
  });
}
