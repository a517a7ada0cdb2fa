// The matching reasoning shared by sorting and keysorting: n items, each
// with a lower and an upper row, are to be placed one per position
// 0..n-1, each position with a lower and an upper row of its own; an item
// fits a position when their ranges meet. Rows are r bound keys
// (fd_bound_key) compared lexicographically; with r = 1 they are plain
// bounds. The positions' rows must be non-decreasing in both bounds when
// a pass starts (the chain keeps them so).
//
// Passes, each false on failure, counting changed rows in `changes`:
// - match_left: the Hall test from the left; every position's upper row
//   lowered to that of the item a greedy matching from the left gives it;
// - match_right: the mirror, raising the positions' lower rows; its
//   matching is the one the components are read from;
// - components: the strongly connected parts of the placement graph, one
//   sweep over the positions;
// - items_from_components: every item's rows narrowed to the positions
//   of its component.
#pragma once

#include <cstdint>

#include <cstddef>

#include "kernel/dvar.h"
#include "kernel/runtime.h"

struct sort_match {
  int32_t n = 0;
  int32_t r = 1;
  int64_t* item_lo = nullptr;  // n rows of r keys each
  int64_t* item_hi = nullptr;
  int64_t* pos_lo = nullptr;
  int64_t* pos_hi = nullptr;
  int32_t* by_lo = nullptr;  // items by lower row, ascending
  int32_t* by_hi = nullptr;  // items by upper row, ascending
  int32_t* item_pos = nullptr;
  int32_t* pos_item = nullptr;
  int32_t* first = nullptr;      // an item's first reachable position
  int32_t* link = nullptr;       // n + 2 free-position links
  int32_t* comp = nullptr;       // a position's component
  int32_t* comp_start = nullptr; // n + 1: the components' runs in grouped
  int32_t* grouped = nullptr;    // positions grouped by component
  int32_t* stack = nullptr;      // positions of the open components
  int32_t* root = nullptr;       // per open component: its first position,
  int32_t* last = nullptr;       // its last position
  int32_t* reach = nullptr;      // and the item with the largest upper row
  int32_t* work = nullptr;       // n: regrouping
  int64_t* row = nullptr;        // one scratch row
  int32_t components_found = 0;
  int32_t changes = 0;

  // The 32-bit words and the 64-bit keys a matcher of n items with rows of
  // r keys needs.
  static size_t words32(int64_t n) { return static_cast<size_t>(14 * n + 4); }
  static size_t words64(int64_t n, int64_t r) { return static_cast<size_t>((4 * n + 1) * r); }
  // Carves the arrays from the given storage.
  void carve(int32_t items, int32_t row, int32_t* w32, int64_t* w64);

  int64_t* ilo(int32_t i) const { return item_lo + static_cast<int64_t>(i) * r; }
  int64_t* ihi(int32_t i) const { return item_hi + static_cast<int64_t>(i) * r; }
  int64_t* plo(int32_t k) const { return pos_lo + static_cast<int64_t>(k) * r; }
  int64_t* phi(int32_t k) const { return pos_hi + static_cast<int64_t>(k) * r; }
  int compare(const int64_t* a, const int64_t* b) const {
    for (int32_t c = 0; c < r; c++)
      if (a[c] != b[c]) return a[c] < b[c] ? -1 : 1;
    return 0;
  }
  // lo raised to at least l (hi must stay at or above it), hi lowered to at
  // most u; false when the range becomes empty.
  bool raise(int64_t* lo, const int64_t* hi, const int64_t* l);
  bool lower(const int64_t* lo, int64_t* hi, const int64_t* u);

  // The positions' rows made non-decreasing, each above the one before by
  // `step` in its last key (1: a strictly increasing order).
  bool chain(int64_t step);
  void sort_items();
  bool match_left();
  bool match_right();
  void components();
  bool items_from_components();
};

// The window of such a propagator, two small integers of its state: the
// number of items that have left and the first position still in play.
// False when they describe no window over total items; else the items in
// play into *n and the first position into *first.
bool sort_window_read(lv_term removed, lv_term window, int32_t total, int32_t* n, int32_t* first);

// The first f and last l positions that settled(m) rejects (f = n and
// l = n - 1 when it rejects none); the items placed at the positions
// before f and after l leave: they move to the end of active[0..n-1],
// the kept ones gathering at the front. Returns the number kept; scratch
// holds n words.
template <typename Settled>
int32_t sort_window_shrink(int32_t* active, const int32_t* pos_item, int32_t* scratch, int32_t n, int32_t* f,
                           Settled settled) {
  int32_t first = 0, last = n - 1;
  while (first < n && settled(first)) first++;
  while (last >= first && settled(last)) last--;
  for (int32_t m = 0; m < n; m++) scratch[pos_item[m]] = m < first || m > last;
  int32_t lo = 0, hi = n - 1;
  while (lo <= hi) {
    if (!scratch[lo]) {
      lo++;
    } else {
      int32_t t = active[lo];
      active[lo] = active[hi];
      active[hi] = t;
      scratch[lo] = scratch[hi];
      hi--;
    }
  }
  *f = first;
  return lo;
}

// A key moved by d, saturating at the infinities, which stay where they
// are (one less than `sup` is still `sup`).
int64_t sort_key_step(int64_t k, int64_t d);

// The offset of record b's value from record a's where both are fixed or
// their variables are kept equal up to a constant (one variable in Xs and
// in Ys is two records of the propagator, coreferenced); false otherwise.
bool sort_known_offset(const dvar* a, const dvar* b, int64_t* offset);
