#include "global/sort_match.h"

#include <cstring>
#include <initializer_list>

#include "kernel/fdset.h"
#include "kernel/propagation.h"
#include "kernel/quicksort.h"
#include "kernel/term_helpers.h"

int64_t sort_key_step(int64_t k, int64_t d) {
  if (k <= FD_KEY_INF || k >= FD_KEY_SUP) return k;
  int64_t s = k + d;
  return s < FD_KEY_INF ? FD_KEY_INF : s > FD_KEY_SUP ? FD_KEY_SUP : s;
}

namespace {

// The first free position at or after p, following the links (compressed
// on the way back).
int32_t free_at(int32_t* link, int32_t p) {
  int32_t q = p;
  while (link[q] != q) q = link[q];
  while (link[p] != q) {
    int32_t next = link[p];
    link[p] = q;
    p = next;
  }
  return q;
}

}  // namespace

void sort_match::carve(int32_t items, int32_t row_keys, int32_t* w32, int64_t* w64) {
  n = items;
  r = row_keys;
  int32_t* p = w32;
  for (int32_t** a : {&by_lo, &by_hi, &item_pos, &pos_item, &first, &comp, &grouped, &stack, &root, &last, &reach, &work}) {
    *a = p;
    p += n;
  }
  link = p;
  p += n + 2;
  comp_start = p;
  int64_t* q = w64;
  for (int64_t** a : {&item_lo, &item_hi, &pos_lo, &pos_hi}) {
    *a = q;
    q += static_cast<int64_t>(n) * r;
  }
  row = q;
}

bool sort_match::raise(int64_t* lo, const int64_t* hi, const int64_t* l) {
  if (compare(hi, l) < 0) return false;
  if (compare(lo, l) < 0) {
    std::memcpy(lo, l, static_cast<size_t>(r) * sizeof(int64_t));
    changes++;
  }
  return true;
}

bool sort_match::lower(const int64_t* lo, int64_t* hi, const int64_t* u) {
  if (compare(lo, u) > 0) return false;
  if (compare(hi, u) > 0) {
    std::memcpy(hi, u, static_cast<size_t>(r) * sizeof(int64_t));
    changes++;
  }
  return true;
}

bool sort_match::chain(int64_t step) {
  const size_t bytes = static_cast<size_t>(r) * sizeof(int64_t);
  for (int32_t k = 1; k < n; k++) {
    std::memcpy(row, plo(k - 1), bytes);
    row[r - 1] = sort_key_step(row[r - 1], step);
    if (!raise(plo(k), phi(k), row)) return false;
  }
  for (int32_t k = n - 2; k >= 0; k--) {
    std::memcpy(row, phi(k + 1), bytes);
    row[r - 1] = sort_key_step(row[r - 1], -step);
    if (!lower(plo(k), phi(k), row)) return false;
  }
  return true;
}

void sort_match::sort_items() {
  for (int32_t i = 0; i < n; i++) by_lo[i] = by_hi[i] = i;
  fd_quicksort(by_lo, n, [this](int32_t a, int32_t b) { return compare(ilo(a), ilo(b)); });
  fd_quicksort(by_hi, n, [this](int32_t a, int32_t b) { return compare(ihi(a), ihi(b)); });
}

// Positions left to right: the items whose lower row reaches a position
// first reach it there; fewer than k + 1 items reaching positions 0..k
// fail. Then in ascending upper rows each item takes the first free
// position it reaches.
bool sort_match::match_left() {
  int32_t t = 0;
  for (int32_t k = 0; k < n; k++) {
    while (t < n && compare(ilo(by_lo[t]), phi(k)) <= 0) first[by_lo[t++]] = k;
    if (t < k + 1) return false;
    link[k] = k;
  }
  link[n] = n;
  for (int32_t j = 0; j < n; j++) {
    int32_t x = by_hi[j];
    int32_t p = free_at(link, first[x]);
    if (p == n || compare(plo(p), ihi(x)) > 0) return false;
    item_pos[x] = p;
    pos_item[p] = x;
    link[p] = p + 1;
  }
  for (int32_t k = 0; k < n; k++)
    if (!lower(plo(k), phi(k), ihi(pos_item[k]))) return false;
  return true;
}

// The mirror from the right; the links are shifted by one so that 0 is
// the end.
bool sort_match::match_right() {
  int32_t t = n - 1;
  for (int32_t k = n - 1; k >= 0; k--) {
    while (t >= 0 && compare(ihi(by_hi[t]), plo(k)) >= 0) first[by_hi[t--]] = k;
    if (n - 1 - t < n - k) return false;
    link[k + 1] = k + 1;
  }
  link[0] = 0;
  for (int32_t j = n - 1; j >= 0; j--) {
    int32_t x = by_lo[j];
    int32_t p = free_at(link, first[x] + 1);
    if (p == 0 || compare(phi(p - 1), ilo(x)) < 0) return false;
    item_pos[x] = p - 1;
    pos_item[p - 1] = x;
    link[p] = p - 1;
  }
  for (int32_t k = 0; k < n; k++)
    if (!raise(plo(k), phi(k), ilo(pos_item[k]))) return false;
  return true;
}

// One sweep over the positions with their matched items. The top open
// component is closed when no item of it reaches the next position; a new
// position's component merges with the ones below while its item reaches
// back into them.
void sort_match::components() {
  int32_t top = -1, sp = 0;
  components_found = 0;
  for (int32_t k = 0; k <= n;) {
    if (top < 0) {
      if (k == n) break;
      stack[sp++] = k;
      top = 0;
      root[0] = last[0] = k;
      reach[0] = pos_item[k];
      k++;
      continue;
    }
    if (k == n || compare(plo(k), ihi(reach[top])) > 0) {
      int32_t p;
      do {
        p = stack[--sp];
        comp[p] = components_found;
      } while (p != root[top]);
      components_found++;
      top--;
      continue;
    }
    int32_t x = pos_item[k];
    stack[sp++] = k;
    top++;
    root[top] = last[top] = k;
    reach[top] = x;
    while (top > 0 && compare(ilo(x), phi(last[top - 1])) <= 0) {
      if (compare(ihi(reach[top]), ihi(reach[top - 1])) > 0) reach[top - 1] = reach[top];
      top--;
    }
    last[top] = k;
    k++;
  }
}

bool sort_match::items_from_components() {
  if (components_found <= 1) return true;
  const int32_t c = components_found;
  // Positions grouped by component, ascending within each.
  for (int32_t g = 0; g <= c; g++) comp_start[g] = 0;
  for (int32_t k = 0; k < n; k++) comp_start[comp[k] + 1]++;
  for (int32_t g = 0; g < c; g++) comp_start[g + 1] += comp_start[g];
  int32_t* cursor = first;
  for (int32_t g = 0; g < c; g++) cursor[g] = comp_start[g];
  for (int32_t k = 0; k < n; k++) grouped[cursor[comp[k]]++] = k;
  // The two item orders regrouped the same way, each order kept.
  for (int32_t* order : {by_lo, by_hi}) {
    for (int32_t g = 0; g < c; g++) cursor[g] = comp_start[g];
    for (int32_t j = 0; j < n; j++) work[cursor[comp[item_pos[order[j]]]]++] = order[j];
    std::memcpy(order, work, static_cast<size_t>(n) * sizeof(int32_t));
  }
  for (int32_t g = 0; g < c; g++) {
    const int32_t s = comp_start[g], e = comp_start[g + 1];
    int32_t q = s;
    for (int32_t j = s; j < e; j++) {
      int32_t x = by_lo[j];
      while (q < e - 1 && compare(phi(grouped[q]), ilo(x)) < 0) q++;
      if (!raise(ilo(x), ihi(x), plo(grouped[q]))) return false;
    }
    q = e - 1;
    for (int32_t j = e - 1; j >= s; j--) {
      int32_t x = by_hi[j];
      while (q > s && compare(plo(grouped[q]), ihi(x)) > 0) q--;
      if (!lower(ilo(x), ihi(x), phi(grouped[q]))) return false;
    }
  }
  return true;
}

bool sort_window_read(lv_term removed, lv_term window, int32_t total, int32_t* n, int32_t* first) {
  removed = fd_deref(removed);
  window = fd_deref(window);
  if (!fd_is_small(removed) || !fd_is_small(window)) return false;
  int64_t r = fd_small_value(removed), w = fd_small_value(window);
  if (r < 0 || r > total || w < 0 || w > r) return false;
  *n = static_cast<int32_t>(total - r);
  *first = static_cast<int32_t>(w);
  return true;
}

bool sort_known_offset(const dvar* a, const dvar* b, int64_t* offset) {
  if (dvar_is_fixed(a) && dvar_is_fixed(b)) {
    *offset = fd_small_value(b->min) - fd_small_value(a->min);
    return true;
  }
  if (dvar_is_fixed(a) || dvar_is_fixed(b)) return false;
  return fd_coreferenced(dvar_attribute(a), dvar_attribute(b), offset);
}
