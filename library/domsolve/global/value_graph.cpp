// The variable/value graph kept across calls. See value_graph.h.
#include "global/value_graph.h"

#include <algorithm>

#include "kernel/fd_assert.h"
#include "kernel/memory.h"
#include "kernel/terms.h"

// Keeps a two-sided adjacency graph in one block and updates it by differences. Rewriting a row
// compares the new ascending list with the stored one and notes each pair found on one side only;
// applying the notes groups them by value and toggles them in the columns. Between these two steps
// the sides can disagree, so columns are current only after the apply. The scratch layout comes
// from the graph's sizes, so the graph is allocated first.
int32_t fd_domain_value_indices(const dvar* d, const lv_term* values, int32_t count, int32_t* out) {
  int32_t found = 0;
  const lv_term* end = values + count;
  auto below = [](lv_term value, int64_t key) { return fd_small_value(value) < key; };
  dvar_iter it;
  dvar_iter_init(d, &it);
  const lv_term* at = values;
  while (!dvar_iter_done(&it) && at != end) {
    int64_t lo, hi;
    dvar_iter_next_interval(&it, &lo, &hi);
    // Intervals ascend, so the search resumes where the last one stopped. With values 2, 5, 9 and
    // domain 1..3, 8..9, positions 0 and 2 are found.
    at = std::lower_bound(at, end, lo, below);
    for (; at != end && fd_small_value(*at) <= hi; at++) {
      if (out != nullptr) out[found] = static_cast<int32_t>(at - values);
      found++;
    }
  }
  return found;
}

void fd_value_graph_alloc(lv_foreign_env* env, fd_value_graph* g, int32_t n, int32_t v, const int32_t* cap) {
  int64_t room = 0;
  for (int32_t k = 0; k < n + v; k++) room += cap[k];
  g->n = n;
  g->v = v;
  size_t bytes = static_cast<size_t>(n + v + 1) * sizeof(int64_t) + static_cast<size_t>(n + v) * sizeof(int32_t) +
                 static_cast<size_t>(room + 1) * sizeof(int32_t);
  auto* mem = static_cast<int64_t*>(fd_malloc(env, bytes));
  g->var_at = mem;
  // The two offset arrays are adjacent, so var_at[n] is val_at[0] and var_at[x + 1] ends row x
  // even for the last variable.
  g->val_at = mem + n;
  g->indeg = reinterpret_cast<int32_t*>(mem + n + v + 1);
  g->outdeg = g->indeg + n;
  g->adj = g->outdeg + v;
  int64_t at = 0;
  for (int32_t x = 0; x < n; x++) g->var_at[x] = at, at += cap[x], g->indeg[x] = 0;
  for (int32_t c = 0; c < v; c++) g->val_at[c] = at, at += cap[n + c], g->outdeg[c] = 0;
  g->val_at[v] = at;
}

// var_at is the start of the single block, so this one free releases all five arrays.
void fd_value_graph_free(lv_foreign_env* env, fd_value_graph* g) {
  fd_free(env, g->var_at);
  g->var_at = nullptr;
}

namespace {

int64_t slots(const fd_value_graph* g) { return g->val_at[0] - g->var_at[0]; }
int64_t widest(const fd_value_graph* g) { return std::max(g->n, g->v) + 1; }

// The symmetric difference of list (count entries, ascending) and the
// ascending entries of change, written back into list through tmp; returns
// the new count.
int32_t toggle_list(int32_t* list, int32_t count, const int32_t* change, int32_t changes, int32_t* tmp) {
  int32_t i = 0, j = 0, k = 0;
  while (i < count || j < changes) {
    if (j == changes || (i < count && list[i] < change[j])) {
      tmp[k++] = list[i++];
    } else if (i == count || change[j] < list[i]) {
      tmp[k++] = change[j++];
    } else {
      // An entry on both sides cancels out: list 1, 4, 7 with change 4, 5 becomes 1, 5, 7.
      i++, j++;
    }
  }
  std::copy(tmp, tmp + k, list);
  return k;
}

}  // namespace

size_t fd_graph_scratch_bytes(const fd_value_graph* g) {
  // Noted edges: a rewrite notes at most each slot's old and new pair.
  return static_cast<size_t>(2 * (2 * slots(g) + 1)) * sizeof(fd_graph_edge) +
         static_cast<size_t>(g->v + 1 + 4 * widest(g)) * sizeof(int32_t);
}

void fd_graph_scratch_init(const fd_value_graph* g, fd_graph_scratch* s, void* mem) {
  s->edges = static_cast<fd_graph_edge*>(mem);
  s->sorted = s->edges + 2 * slots(g) + 1;
  s->start = reinterpret_cast<int32_t*>(s->sorted + 2 * slots(g) + 1);
  s->tmp = s->start + g->v + 1;
  s->change = s->tmp + 2 * widest(g);
  s->noted = 0;
}

void fd_value_graph_set_row(fd_value_graph* g, fd_graph_scratch* s, int32_t x, const int32_t* now, int32_t m) {
  const int32_t* list = fd_value_graph_row(g, x);
  int32_t i = 0, j = 0, deg = g->indeg[x];
  LV_ASSERT(m <= g->var_at[x + 1] - g->var_at[x]);
  bool changed = m != deg;
  while (i < deg || j < m) {
    if (j == m || (i < deg && list[i] < now[j])) {
      fd_graph_note(s, x, list[i++]);
      changed = true;
    } else if (i == deg || now[j] < list[i]) {
      fd_graph_note(s, x, now[j++]);
      changed = true;
    } else {
      i++, j++;
    }
  }
  // The stored row is overwritten only after the comparison, which reads it in place.
  if (changed) {
    std::copy(now, now + m, fd_value_graph_row(g, x));
    g->indeg[x] = m;
  }
}

void fd_value_graph_apply(fd_value_graph* g, fd_graph_scratch* s) {
  const int64_t count = s->noted;
  std::fill(s->start, s->start + g->v + 1, 0);
  // Counting one place up makes start[c] the first slot of c after the sums: values 2, 0, 2 with v
  // = 3 give 0, 1, 1, 3.
  for (int64_t k = 0; k < count; k++) s->start[s->edges[k].c + 1]++;
  for (int32_t c = 0; c < g->v; c++) s->start[c + 1] += s->start[c];
  // Stable placement keeps the noting order, so each value's variables stay ascending as
  // toggle_list requires.
  for (int64_t k = 0; k < count; k++) s->sorted[s->start[s->edges[k].c]++] = s->edges[k];
  for (int64_t k = 0; k < count;) {
    int32_t c = s->sorted[k].c, m = 0;
    for (; k < count && s->sorted[k].c == c; k++) s->change[m++] = s->sorted[k].x;
    g->outdeg[c] = toggle_list(fd_value_graph_column(g, c), g->outdeg[c], s->change, m, s->tmp);
  }
  // Notes left here would be toggled again by the next apply, reversing this one.
  s->noted = 0;
}
