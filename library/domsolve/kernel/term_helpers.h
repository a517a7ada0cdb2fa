// Small term helpers of the propagators, and sorting integers.
#pragma once

#include <cstdint>

#include "kernel/quicksort.h"
#include "kernel/runtime.h"
#include "kernel/terms.h"

// The number of list cells, stopping at the first tail that is no list cell.
inline int64_t fd_list_length(lv_term list) {
  int64_t n = 0;
  for (list = fd_deref(list); fd_is_list(list); list = fd_deref(fd_list_cells(list)[1])) n++;
  return n;
}

// The number of cells of a list ending in [], or -1 for any other list
// (partial, ending otherwise, or cyclic: a second pointer moving two cells
// per step meets the first).
inline int64_t fd_proper_length(lv_term list) {
  lv_term slow = fd_deref(list), fast = slow;
  int64_t n = 0;
  for (;;) {
    for (int k = 0; k < 2; k++) {
      if (fast == FD_NIL) return n;
      if (!fd_is_list(fast)) return -1;
      fast = fd_deref(fd_list_cells(fast)[1]);
      n++;
    }
    slow = fd_deref(fd_list_cells(slow)[1]);
    if (slow == fast) return -1;
  }
}

// Whether list is a proper list every element of which satisfies ok.
template <typename F>
bool fd_list_every(lv_term list, F ok) {
  if (fd_proper_length(list) < 0) return false;
  for (list = fd_deref(list); fd_is_list(list); list = fd_deref(fd_list_cells(list)[1]))
    if (!ok(fd_list_cells(list)[0])) return false;
  return true;
}

// A bound as a plain integer, the infinities as numbers far outside the
// small integers and safe to add a few of; and back, clamped to them.
constexpr int64_t FD_PLAIN_BIG = int64_t{1} << 61;
inline int64_t fd_plain_bound(lv_term t) {
  if (fd_is_small(t)) return fd_small_value(t);
  return t == FD_INF ? -FD_PLAIN_BIG : FD_PLAIN_BIG;
}
inline lv_term fd_tagged_bound(int64_t v) {
  if (v < FD_SMALL_MIN) return FD_INF;
  if (v > FD_SMALL_MAX) return FD_SUP;
  return fd_make_small(v);
}

// out[0] = the second argument, out[1] = the first, dereferenced.
inline void fd_get_arg_pair(lv_term term, lv_term out[2]) {
  const lv_term* cells = fd_struct_cells(fd_deref(term));
  out[0] = fd_deref(cells[2]);
  out[1] = fd_deref(cells[1]);
}

inline int fd_compare_longs(int64_t a, int64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// Ascending sort of 64-bit signed integers. The comparison is passed as a
// function object, which the sort inlines, not as a function pointer.
inline void fd_sort_longs(const lv_foreign_env*, int64_t* array, int64_t n) {
  fd_quicksort(array, n, [](int64_t a, int64_t b) { return fd_compare_longs(a, b); });
}
inline void fd_sort_longs2(const lv_foreign_env* env, int64_t* array, int64_t n) { fd_sort_longs(env, array, n); }
