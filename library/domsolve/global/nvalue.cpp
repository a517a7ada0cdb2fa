// nvalue: N is the number of distinct values taken by X1..Xf.
//
// State: s(NPair, Items, ActiveVars, ActiveValues, Handle, Stamp), the
// pairs p(X, Attribute); the two counts are kept as posted.
//
// The values are those of the variables' domains at the first call. Each
// run reads the graph of which variable can take which value from the
// domains and bounds N:
//   - from above by Z, the size of a maximum matching of variables to
//     values (the most distinct values any assignment can take);
//   - from below by the values certainly used (the only value of some
//     variable) plus, over the variables that cannot take such a value (the
//     uncovered ones), S: the groups of a sweep over their value ranges
//     (ordered by lowest value, a group closing when the next range misses
//     the common part), and E: the groups of a greedy independent set of
//     the graph "shares a value" (the remaining variable of least degree
//     chosen, its remaining neighbours grouped with it).
// When N is fixed to one of these bounds, values and variables get marks
// and every variable loses the values of marks other than its own:
//   - N = Z: every solution's values are those of a maximum matching, each
//     variable matched or taking a matched value. Free variables and the
//     pairs alternating paths reach from them get one mark, free values and
//     the pairs reached from them another; the other pairs are grouped by
//     the strongly connected components of "value, its partner, the
//     partner's other values", a mark each.
//   - N = E: each chosen variable needs a value of its own, so every value
//     used is certainly used or the one value of a group's chosen variable,
//     which each member of its group that shares nothing with the other
//     groups' chosen ones must take too: the values held by all those
//     members of a group are kept, with the certainly used ones.
//   - N = S: the sweep's groups need one value each, and the value of a
//     group lies within the common part of its members' ranges, above the
//     lowest value of each member that ends before the next group begins
//     (for the last group, of every member): those windows are kept, with
//     the certainly used values.
// The marking repeats while it removes values.
#include <algorithm>
#include <cstring>

#include "global/pairs.h"
#include "kernel/attributes.h"
#include "kernel/errors.h"
#include "kernel/fd_assert.h"
#include "kernel/foreign_predicates.h"
#include "kernel/handles.h"
#include "kernel/memory.h"
#include "kernel/propagation.h"
#include "kernel/solver_state.h"
#include "kernel/state_terms.h"
#include "kernel/term_helpers.h"

namespace {

struct nvalue_block {
  void (*destroy)(void*);
  lv_foreign_env* env;
  fd_termref_slot* refs;  // N's pair, then the variables'
  int32_t f, g;
  int64_t* values;  // the g values, ascending
  dvar* d;          // d[0] N, d[1..f] the variables
};

void nvalue_destroy(void* p) {
  auto* b = static_cast<nvalue_block*>(p);
  fd_rt::free_globrefs(b->env, b->refs);
  fd_free(b->env, b);
}

bool nvalue_state_well_formed(lv_term state) {
  return fd_is_compound_struct(state) && fd_functor_arity(fd_functor_of(state)) == 6 && fd_is_pair(fd_arg(state, 1)) &&
         fd_pair_list_well_formed(fd_arg(state, 2));
}

// The values of a finite domain, ascending, appended to out; false for an
// infinite one.
bool domain_values(const dvar* d, int64_t* out, int64_t* count) {
  if (!fd_is_small(d->min) || !fd_is_small(d->max)) return false;
  dvar_iter it;
  for (dvar_iter_init(d, &it); !dvar_iter_done(&it);) {
    int64_t lo, hi;
    dvar_iter_next_interval(&it, &lo, &hi);
    for (int64_t v = lo; v <= hi; v++) out[(*count)++] = v;
  }
  return true;
}

// The value union of the variables at the first call (null when a domain
// is infinite); *g its size. The caller frees the array.
int64_t* value_union(lv_foreign_env* env, dvar* d, int32_t f, int32_t* g) {
  int64_t total = 0;
  for (int32_t i = 1; i <= f; i++) {
    if (!fd_is_small(d[i].min) || !fd_is_small(d[i].max)) return nullptr;
    total += dvar_size(&d[i]);
  }
  auto* all = static_cast<int64_t*>(fd_malloc(env, static_cast<size_t>(total + 1) * sizeof(int64_t)));
  int64_t n = 0;
  for (int32_t i = 1; i <= f; i++) domain_values(&d[i], all, &n);
  std::sort(all, all + n);
  *g = static_cast<int32_t>(std::unique(all, all + n) - all);
  return all;
}

// The graph of one run: for variable i (0-based) its value indices
// adj[off[i]..off[i+1]), ascending; for value w its variables
// radj[roff[w]..roff[w+1]).
struct nv_graph {
  int32_t f, g;
  int32_t *off, *adj, *roff, *radj;
  int32_t *match_var, *match_val;  // partners, -1 when free
  int32_t *queue, *from, *seen;    // breadth-first search; also Tarjan's call stack and indexes
  int32_t *low, *stack;            // Tarjan's low links and component stack; also per-value counts
  int32_t *order, *group;          // the uncovered variables, their sweep groups
  int32_t *place, *vertex, *vgroup;  // independent set: places, vertex order and groups
  int32_t *vmark, *wmark;          // marks of variables and values
  uint8_t* used;                   // per value: certainly used
  uint8_t* on_stack;
  uint8_t* chosen;                 // per vertex-order entry: the chosen one of its group
  uint8_t* share;                  // k x k: two uncovered variables share a value
  uint8_t* dead;                   // per edge: removed after the marking
  int32_t stamp;
};

int32_t degree(const nv_graph& G, int32_t i) { return G.off[i + 1] - G.off[i]; }

// One augmenting search from every free variable at once (breadth-first
// over alternating paths), flipping the first path found. Variable skip
// (-1 none) is neither a start nor passed through. Returns whether the
// matching grew.
bool augment(nv_graph& G, int32_t skip) {
  G.stamp++;
  int32_t head = 0, tail = 0;
  for (int32_t i = 0; i < G.f; i++)
    if (G.match_var[i] < 0 && i != skip) {
      G.queue[tail++] = i;
      G.from[i] = -1;
    }
  while (head < tail) {
    int32_t x = G.queue[head++];
    for (int32_t k = G.off[x]; k < G.off[x + 1]; k++) {
      int32_t v = G.adj[k];
      if (G.seen[v] == G.stamp) continue;
      G.seen[v] = G.stamp;
      int32_t y = G.match_val[v];
      if (y < 0) {
        for (int32_t cx = x, cv = v; cx >= 0;) {
          int32_t prev = G.match_var[cx];
          G.match_var[cx] = cv;
          G.match_val[cv] = cx;
          cv = prev;
          cx = G.from[cx];
        }
        return true;
      }
      if (y == skip) continue;
      G.from[y] = x;
      G.queue[tail++] = y;
    }
  }
  return false;
}

// Completes the matching (pairs kept from before are valid); its size.
int32_t maximum_matching(nv_graph& G) {
  int32_t z = 0;
  for (int32_t i = 0; i < G.f; i++) z += G.match_var[i] >= 0;
  for (int32_t i = 0; i < G.f; i++)
    if (G.match_var[i] < 0)
      for (int32_t k = G.off[i]; k < G.off[i + 1]; k++)
        if (G.match_val[G.adj[k]] < 0) {
          G.match_var[i] = G.adj[k];
          G.match_val[G.adj[k]] = i;
          z++;
          break;
        }
  while (z < G.f && augment(G, -1)) z++;
  return z;
}

// Drops the dead edges from the lists, and the matched pairs among them.
void compact(nv_graph& G) {
  int32_t out = 0;
  for (int32_t i = 0; i < G.f; i++) {
    int32_t start = G.off[i], end = G.off[i + 1];
    G.off[i] = out;
    bool kept_match = false;
    for (int32_t k = start; k < end; k++) {
      if (G.dead[k]) {
        G.dead[k] = 0;
        continue;
      }
      kept_match = kept_match || G.adj[k] == G.match_var[i];
      G.adj[out++] = G.adj[k];
    }
    if (!kept_match && G.match_var[i] >= 0) {
      G.match_val[G.match_var[i]] = -1;
      G.match_var[i] = -1;
    }
  }
  G.off[G.f] = out;
}

// Certainly used values (the only value of some variable) flagged in
// used; the uncovered variables (none of their values certainly used)
// into G.order; returns their number, *certain the number of such values.
int32_t uncovered(nv_graph& G, int32_t* certain) {
  std::memset(G.used, 0, static_cast<size_t>(G.g));
  *certain = 0;
  for (int32_t i = 0; i < G.f; i++)
    if (degree(G, i) == 1) {
      int32_t w = G.adj[G.off[i]];
      *certain += !G.used[w];
      G.used[w] = 1;
    }
  int32_t k = 0;
  for (int32_t i = 0; i < G.f; i++) {
    bool covered = false;
    for (int32_t p = G.off[i]; p < G.off[i + 1] && !covered; p++) covered = G.used[G.adj[p]] != 0;
    if (!covered) G.order[k++] = i;
  }
  return k;
}

int32_t lowest(const nv_graph& G, int32_t i) { return G.adj[G.off[i]]; }
int32_t highest(const nv_graph& G, int32_t i) { return G.adj[G.off[i + 1] - 1]; }

// The sweep over the k uncovered variables of G.order (sorted here by
// lowest value): group[p] the group of the p-th, numbered from 0; returns
// the number of groups.
int32_t sweep_groups(nv_graph& G, int32_t k) {
  std::stable_sort(G.order, G.order + k, [&G](int32_t a, int32_t b) { return lowest(G, a) < lowest(G, b); });
  int32_t groups = 0, common_hi = -1;
  for (int32_t p = 0; p < k; p++) {
    int32_t i = G.order[p];
    if (groups == 0 || lowest(G, i) > common_hi) {
      groups++;
      common_hi = highest(G, i);
    } else {
      common_hi = std::min(common_hi, highest(G, i));
    }
    G.group[p] = groups - 1;
  }
  return groups;
}

// The greedy independent set over the k uncovered variables of G.order:
// a byte matrix of "shares a value" with its degrees; the remaining
// variable of least degree (the first on a tie) is chosen and grouped with
// its remaining neighbours, all of them then removed. The variables in
// G.vertex in the order they were grouped, their groups in G.vgroup, the
// chosen ones flagged in G.chosen. Returns the number of groups.
int32_t independent_groups(nv_graph& G, int32_t k) {
  uint8_t* share = G.share;
  std::memset(share, 0, static_cast<size_t>(k) * static_cast<size_t>(k));
  // Per value, the uncovered variables (by place) holding it.
  std::fill(G.place, G.place + G.f, -1);
  for (int32_t p = 0; p < k; p++) G.place[G.order[p]] = p;
  for (int32_t w = 0; w < G.g; w++) {
    int32_t m = 0;
    for (int32_t q = G.roff[w]; q < G.roff[w + 1]; q++)
      if (G.place[G.radj[q]] >= 0) G.queue[m++] = G.place[G.radj[q]];
    for (int32_t a = 0; a < m; a++)
      for (int32_t c = a + 1; c < m; c++)
        share[static_cast<size_t>(G.queue[a]) * k + G.queue[c]] = share[static_cast<size_t>(G.queue[c]) * k + G.queue[a]] = 1;
  }
  int32_t* deg = G.from;
  uint8_t* gone = G.chosen + G.f;
  for (int32_t p = 0; p < k; p++) {
    deg[p] = 0;
    gone[p] = 0;
    for (int32_t q = 0; q < k; q++) deg[p] += share[static_cast<size_t>(p) * k + q];
  }
  int32_t groups = 0, placed = 0;
  while (placed < k) {
    int32_t best = -1;
    for (int32_t p = 0; p < k; p++)
      if (!gone[p] && (best < 0 || deg[p] < deg[best])) best = p;
    // The chosen one first, then its remaining neighbours.
    int32_t first = placed;
    G.vertex[placed] = best;
    G.vgroup[placed] = groups;
    G.chosen[placed++] = 1;
    gone[best] = 1;
    for (int32_t q = 0; q < k; q++)
      if (!gone[q] && share[static_cast<size_t>(best) * k + q]) {
        G.vertex[placed] = q;
        G.vgroup[placed] = groups;
        G.chosen[placed++] = 0;
        gone[q] = 1;
      }
    for (int32_t r = first; r < placed; r++)
      for (int32_t q = 0; q < k; q++)
        if (!gone[q] && share[static_cast<size_t>(G.vertex[r]) * k + q]) deg[q]--;
    groups++;
  }
  return groups;
}

// Marks for N at the matching's size: free variables and the pairs
// alternating paths reach from them 1, free values and the pairs reached
// from them 2, the other pairs a mark per strongly connected component of
// "value, its partner, the partner's other values".
void marks_max(nv_graph& G) {
  std::fill(G.vmark, G.vmark + G.f, 0);
  std::fill(G.wmark, G.wmark + G.g, 0);
  int32_t head = 0, tail = 0;
  for (int32_t i = 0; i < G.f; i++)
    if (G.match_var[i] < 0) G.vmark[i] = 1, G.queue[tail++] = i;
  while (head < tail) {
    int32_t x = G.queue[head++];
    for (int32_t p = G.off[x]; p < G.off[x + 1]; p++) {
      int32_t w = G.adj[p], y = G.match_val[w];
      if (y < 0 || G.wmark[w] != 0) continue;
      G.wmark[w] = G.vmark[y] = 1;
      G.queue[tail++] = y;
    }
  }
  head = tail = 0;
  for (int32_t w = 0; w < G.g; w++)
    if (G.match_val[w] < 0) G.wmark[w] = 2, G.queue[tail++] = w;
  while (head < tail) {
    int32_t u = G.queue[head++];
    for (int32_t q = G.roff[u]; q < G.roff[u + 1]; q++) {
      int32_t y = G.radj[q], w = G.match_var[y];
      if (w < 0 || G.wmark[w] != 0) continue;
      G.wmark[w] = G.vmark[y] = 2;
      G.queue[tail++] = w;
    }
  }
  // Tarjan's components over the unreached values, iteratively: index and
  // low per value (G.seen, G.low, -1 unvisited), the component stack
  // (G.stack) and the call stack of (value, next edge) (G.queue, G.from).
  int32_t next_mark = 3, counter = 0, top = 0;
  std::fill(G.seen, G.seen + G.g, -1);
  for (int32_t root = 0; root < G.g; root++) {
    if (G.wmark[root] != 0 || G.seen[root] >= 0) continue;
    int32_t depth = 0;
    G.queue[0] = root;
    G.from[0] = G.off[G.match_val[root]];
    G.seen[root] = G.low[root] = counter++;
    G.stack[top++] = root;
    G.on_stack[root] = 1;
    while (depth >= 0) {
      int32_t w = G.queue[depth], y = G.match_val[w];
      if (G.from[depth] < G.off[y + 1]) {
        int32_t u = G.adj[G.from[depth]++];
        if (u == w || G.wmark[u] != 0) continue;
        if (G.seen[u] < 0) {
          G.seen[u] = G.low[u] = counter++;
          G.stack[top++] = u;
          G.on_stack[u] = 1;
          depth++;
          G.queue[depth] = u;
          G.from[depth] = G.off[G.match_val[u]];
        } else if (G.on_stack[u]) {
          G.low[w] = std::min(G.low[w], G.seen[u]);
        }
        continue;
      }
      if (G.low[w] == G.seen[w]) {
        int32_t u;
        do {
          u = G.stack[--top];
          G.on_stack[u] = 0;
          G.wmark[u] = G.vmark[G.match_val[u]] = next_mark;
        } while (u != w);
        next_mark++;
      }
      depth--;
      if (depth >= 0) G.low[G.queue[depth]] = std::min(G.low[G.queue[depth]], G.low[w]);
    }
  }
}

// Every variable mark 1; the certainly used values 1, the others 2.
void marks_base(nv_graph& G) {
  std::fill(G.vmark, G.vmark + G.f, 1);
  for (int32_t w = 0; w < G.g; w++) G.wmark[w] = G.used[w] ? 1 : 2;
}

// Marks for N at the independent-set bound (groups of the k uncovered
// variables from independent_groups): the values held by every counted
// member of a group get 1; a member not chosen is left out when it shares
// a value with another group's chosen one.
void marks_independent(nv_graph& G, int32_t k) {
  marks_base(G);
  std::fill(G.low, G.low + G.g, 0);  // per value: the counted members holding it
  const uint8_t* share = G.share;
  for (int32_t a = 0; a < k;) {
    int32_t z = a;
    while (z < k && G.vgroup[z] == G.vgroup[a]) z++;
    int32_t counted = 0;
    for (int32_t r = a; r < z; r++) {
      bool count = true;
      if (!G.chosen[r])
        for (int32_t s = 0; s < k && count; s++)
          if (G.chosen[s] && G.vgroup[s] != G.vgroup[r] && share[static_cast<size_t>(G.vertex[r]) * k + G.vertex[s]])
            count = false;
      if (!count) continue;
      counted++;
      int32_t x = G.order[G.vertex[r]];
      for (int32_t p = G.off[x]; p < G.off[x + 1]; p++) G.low[G.adj[p]]++;
    }
    for (int32_t r = a; r < z; r++) {
      int32_t x = G.order[G.vertex[r]];
      for (int32_t p = G.off[x]; p < G.off[x + 1]; p++) {
        int32_t w = G.adj[p];
        if (G.low[w] == counted) G.wmark[w] = 1;
      }
    }
    for (int32_t r = a; r < z; r++) {
      int32_t x = G.order[G.vertex[r]];
      for (int32_t p = G.off[x]; p < G.off[x + 1]; p++) G.low[G.adj[p]] = 0;
    }
    a = z;
  }
}

// Marks for N at the sweep bound (the k uncovered variables sorted and
// grouped by sweep_groups): each group's window of values gets 1.
void marks_sweep(nv_graph& G, int32_t k) {
  marks_base(G);
  for (int32_t a = 0; a < k;) {
    int32_t z = a;
    while (z < k && G.group[z] == G.group[a]) z++;
    int32_t next_low = z < k ? lowest(G, G.order[z]) : INT32_MAX;
    int32_t lo = -1, hi = INT32_MAX;
    for (int32_t p = a; p < z; p++) {
      int32_t i = G.order[p];
      hi = std::min(hi, highest(G, i));
      if (highest(G, i) < next_low) lo = std::max(lo, lowest(G, i));
    }
    LV_ASSERT(lo >= 0 && lo <= hi);
    for (int32_t w = lo; w <= hi; w++) G.wmark[w] = 1;
    a = z;
  }
}

// Removes every edge between a variable and a value of another mark;
// returns whether one went.
bool remove_marked(nv_graph& G) {
  bool removed = false;
  for (int32_t x = 0; x < G.f; x++)
    for (int32_t p = G.off[x]; p < G.off[x + 1]; p++)
      if (G.vmark[x] != G.wmark[G.adj[p]]) {
        G.dead[p] = 1;
        removed = true;
      }
  return removed;
}

// The values' lists of variables (the reverse of the graph).
void reverse_lists(nv_graph& G) {
  std::fill(G.roff, G.roff + G.g + 1, 0);
  for (int32_t p = 0; p < G.off[G.f]; p++) G.roff[G.adj[p] + 1]++;
  for (int32_t w = 0; w < G.g; w++) G.roff[w + 1] += G.roff[w];
  for (int32_t w = 0; w <= G.g; w++) G.low[w] = G.roff[w];
  for (int32_t x = 0; x < G.f; x++)
    for (int32_t p = G.off[x]; p < G.off[x + 1]; p++) G.radj[G.low[G.adj[p]]++] = x;
  std::fill(G.low, G.low + G.g + 1, 0);
}

int nvalue_run(lv_foreign_env* env, nvalue_block* b) {
  dvar* n = &b->d[0];
  const int32_t f = b->f, g = b->g;
  dvar_refresh(env, n);
  int64_t edges = 0;
  for (int32_t i = 1; i <= f; i++) {
    dvar_refresh(env, &b->d[i]);
    if (!fd_is_small(b->d[i].min) || !fd_is_small(b->d[i].max)) return 4;  // left the first call's values
    edges += dvar_size(&b->d[i]);
  }
  nv_graph G{};
  G.f = f;
  G.g = g;
  size_t words = static_cast<size_t>(f + 1) + 2 * static_cast<size_t>(edges) + 10 * static_cast<size_t>(f) +
                 8 * static_cast<size_t>(g + 1) + 4;
  size_t bytes = words * sizeof(int32_t) + static_cast<size_t>(edges) + 3 * static_cast<size_t>(f) + static_cast<size_t>(g) +
                 static_cast<size_t>(f) * static_cast<size_t>(f) + 16;
  auto* scratch = static_cast<int32_t*>(fd_malloc(env, bytes));
  int32_t* p = scratch;
  auto take = [&p](size_t count) {
    int32_t* r = p;
    p += count;
    return r;
  };
  G.off = take(static_cast<size_t>(f) + 1);
  G.adj = take(static_cast<size_t>(edges));
  G.radj = take(static_cast<size_t>(edges));
  G.match_var = take(static_cast<size_t>(f));
  G.queue = take(static_cast<size_t>(std::max(f, g)));
  G.from = take(static_cast<size_t>(std::max(f, g)));
  G.order = take(static_cast<size_t>(f));
  G.group = take(static_cast<size_t>(f));
  G.place = take(static_cast<size_t>(f));
  G.vertex = take(static_cast<size_t>(f));
  G.vgroup = take(static_cast<size_t>(f));
  G.vmark = take(static_cast<size_t>(f));
  G.match_val = take(static_cast<size_t>(g));
  G.seen = take(static_cast<size_t>(g));
  G.low = take(static_cast<size_t>(g) + 1);
  G.roff = take(static_cast<size_t>(g) + 1);
  G.stack = take(static_cast<size_t>(g));
  G.wmark = take(static_cast<size_t>(g));
  auto* bp = reinterpret_cast<uint8_t*>(p);
  G.used = bp;
  G.on_stack = bp + g;
  G.chosen = G.on_stack + g;  // 2f bytes: chosen flags, then removed flags
  G.dead = G.chosen + 2 * static_cast<size_t>(f);
  G.share = G.dead + edges;
  std::memset(G.dead, 0, static_cast<size_t>(edges));
  std::memset(G.on_stack, 0, static_cast<size_t>(g));
  std::fill(G.match_var, G.match_var + f, -1);
  std::fill(G.match_val, G.match_val + g, -1);
  std::fill(G.seen, G.seen + g, 0);
  int32_t e = 0;
  int status = 2;
  for (int32_t i = 0; i < f; i++) {
    G.off[i] = e;
    dvar_iter it;
    for (dvar_iter_init(&b->d[i + 1], &it); !dvar_iter_done(&it);) {
      int64_t lo, hi;
      dvar_iter_next_interval(&it, &lo, &hi);
      for (int64_t v = lo; v <= hi; v++) {
        const int64_t* at = std::lower_bound(b->values, b->values + g, v);
        if (at != b->values + g && *at == v) G.adj[e++] = static_cast<int32_t>(at - b->values);
      }
    }
    if (e == G.off[i]) status = 4;
  }
  G.off[f] = e;
  while (status != 4) {
    std::fill(G.seen, G.seen + g, 0);
    G.stamp = 0;
    int32_t z = maximum_matching(G);
    reverse_lists(G);
    int32_t certain = 0;
    int32_t k = uncovered(G, &certain);
    int32_t s = certain + sweep_groups(G, k);
    int32_t ind = certain + independent_groups(G, k);
    if (dvar_fix_interval(env, n, fd_make_small(s), fd_make_small(z)) < 0 ||
        dvar_fix_interval(env, n, fd_make_small(ind), fd_make_small(z)) < 0) {
      status = 4;
      break;
    }
    if (!dvar_is_fixed(n) || s >= z || ind >= z) break;
    int64_t fixed = fd_small_value(n->min);
    bool removed = false;
    if (fixed == z) {
      marks_max(G);
      removed = remove_marked(G);
    }
    if (!removed && fixed == ind) {
      marks_independent(G, k);
      removed = remove_marked(G);
    }
    if (!removed && fixed == s) {
      marks_sweep(G, k);
      removed = remove_marked(G);
    }
    if (!removed) break;
    compact(G);
    for (int32_t x = 0; x < f; x++)
      if (degree(G, x) == 0) status = 4;
  }
  if (status != 4) {
    bool entailed = true;
    for (int32_t x = 0; x < f && status != 4; x++) {
      dvar* d = &b->d[x + 1];
      if (degree(G, x) > 1) entailed = false;
      if (degree(G, x) == dvar_size(d)) continue;
      fdset_builder fb;
      fdset_builder_init(&fb);
      for (int32_t q = G.off[x]; q < G.off[x + 1]; q++) fdset_builder_add_value(env, &fb, fd_make_small(b->values[G.adj[q]]));
      if (dvar_fix_set(env, d, fb.head) < 0) status = 4;
    }
    if (status != 4 && entailed) status = 3;
  }
  fd_free(env, scratch);
  return status;
}

nvalue_block* nvalue_create(lv_foreign_env* env, lv_term_ref new_state, int32_t f) {
  // The records are read first into a scratch array, for the value union
  // that sizes the block.
  lv_term state = fd_deref(fd_termref(env, new_state));
  fd_termref_slot* refs = fd_rt::alloc_globrefs(env, static_cast<uint64_t>(2 * f + 2));
  auto* d = static_cast<dvar*>(fd_malloc(env, static_cast<size_t>(f + 1) * sizeof(dvar)));
  state = fd_deref(fd_termref(env, new_state));
  fd_pair_take(env, fd_arg(state, 1), &refs[0], &d[0]);
  fd_pair_list_take(env, fd_arg(state, 2), &refs[2], &d[1]);
  int32_t g = 0;
  int64_t* all = value_union(env, d, f, &g);
  if (all == nullptr) {
    fd_rt::free_globrefs(env, refs);
    fd_free(env, d);
    return nullptr;
  }
  size_t size = sizeof(nvalue_block) + static_cast<size_t>(f + 1) * sizeof(dvar) + static_cast<size_t>(g) * sizeof(int64_t);
  state = fd_deref(fd_termref(env, new_state));
  auto* b = static_cast<nvalue_block*>(fd_new_handle_block(env, size, fd_arg(state, 5), 0));
  *b = nvalue_block{};
  b->destroy = nvalue_destroy;
  b->env = env;
  b->refs = refs;
  b->f = f;
  b->g = g;
  b->d = reinterpret_cast<dvar*>(b + 1);
  b->values = reinterpret_cast<int64_t*>(b->d + f + 1);
  std::memcpy(static_cast<void*>(b->d), d, static_cast<size_t>(f + 1) * sizeof(dvar));
  std::memcpy(b->values, all, static_cast<size_t>(g) * sizeof(int64_t));
  fd_free(env, d);
  fd_free(env, all);
  state = fd_deref(fd_termref(env, new_state));
  fd_struct_cells(state)[2] = FD_NIL;
  return b;
}

}  // namespace

int nvalue(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  lv_term handle;
  lv_term state = fd_propagator_begin(env, state_ref, new_state, actions, &handle);
  nvalue_block* b;
  if (fd_is_ref(handle)) {
    if (!nvalue_state_well_formed(state)) {
      fd_raise_system_error(env, "nvalue: malformed state");
      return 0;
    }
    int64_t f = fd_proper_length(fd_arg(state, 2));
    b = nvalue_create(env, new_state, static_cast<int32_t>(f));
    if (b == nullptr) {
      fd_raise_system_error(env, "nvalue: a variable with an infinite domain");
      return 0;
    }
  } else {
    b = static_cast<nvalue_block*>(fd_handle_pointer(handle));
  }
  int status = nvalue_run(env, b);
  if (status != 4) dvar_export_changed(env, b->d, nullptr, b->f + 1, actions);
  return fd_propagator_exit(env, new_state, actions, goal, status, 0);
}
