// nvalue: N is the number of distinct values taken by X1..Xf.
//
// State: s(NPair, Items, ActiveVars, ActiveValues, Handle, Stamp), the
// pairs p(X, Attribute). The values are those of the variables' domains at
// the first call.
//
// The block keeps, from call to call, the graph of which variable can take
// which value (value_graph.h: a call in the same branch reads again only the
// variables whose domains now have fewer values than their lists, a call in
// another state every active one) and a matching of variables to values
// (pairs whose value left the variable's domain are dissolved, and the
// matching is completed from what is left). Variables with one value
// that no active variable can take, and values that only such variables
// hold, are settled: they leave the active prefixes of two order arrays,
// whose lengths are ActiveVars and ActiveValues, so that backtracking to an
// older state brings them back. F, the settled values that some variable
// holds, are used in every solution; the rest works on the active ones.
//
// Each run bounds N:
//   - from above by F + Z, Z the size of a maximum matching of active
//     variables to values (the most distinct values any assignment can
//     take);
//   - from below by F, the values certainly used (the only value of some
//     variable) plus, over the variables that cannot take such a value (the
//     uncovered ones), S: the groups of a sweep over their value ranges
//     (ordered by lowest value, a group closing when the next range misses
//     the common part), and E: the groups of a greedy independent set of
//     the graph "shares a value" (the remaining variable of least degree
//     chosen, its remaining neighbours grouped with it).
// When N is fixed to one of these bounds, values and variables get marks
// and every variable loses the values of marks other than its own:
//   - N at the matching: every solution's values are those of a maximum
//     matching, each variable matched or taking a matched value. Free
//     variables and the pairs alternating paths reach from them get one
//     mark, free values and the pairs reached from them another; the other
//     pairs are grouped by the strongly connected components of "value, its
//     partner, the partner's other values", a mark each.
//   - N at E: each chosen variable needs a value of its own, so every value
//     used is certainly used or the one value of a group's chosen variable,
//     which each member of its group that shares nothing with the other
//     groups' chosen ones must take too: the values held by all those
//     members of a group are kept, with the certainly used ones.
//   - N at S: the sweep's groups need one value each, and the value of a
//     group lies within the common part of its members' ranges, above the
//     lowest value of each member that ends before the next group begins
//     (for the last group, of every member): those windows are kept, with
//     the certainly used values.
// The marking repeats (the matching completed again) while it removes
// values.
#include <algorithm>
#include <cstring>

#include "global/pairs.h"
#include "global/value_graph.h"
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
  int64_t stamp;          // the stamp of the state the last call left
  int32_t f, g;
  lv_term* values;        // the g values, ascending
  dvar* d;                // d[0] N, d[1..f] the variables
  int32_t* var_order;     // variables 0..f-1, active first
  int32_t* val_order;     // values 0..g-1, active first
  int32_t* match_var;     // per variable: its partner value, -1 when free
  int32_t* match_val;     // per value: its partner variable, -1 when free
  fd_value_graph graph;
};

void nvalue_destroy(void* p) {
  auto* b = static_cast<nvalue_block*>(p);
  fd_rt::free_globrefs(b->env, b->refs);
  fd_value_graph_free(b->env, &b->graph);
  fd_free(b->env, b);
}

int64_t state_stamp(lv_term state) {
  return fd_small_value(fd_deref(fd_arg(state, fd_functor_arity(fd_functor_of(state)))));
}

bool nvalue_state_well_formed(lv_term state) {
  return fd_is_compound_struct(state) && fd_functor_arity(fd_functor_of(state)) == 6 && fd_is_pair(fd_arg(state, 1)) &&
         fd_pair_list_well_formed(fd_arg(state, 2)) && fd_is_small(fd_deref(fd_arg(state, 3))) &&
         fd_is_small(fd_deref(fd_arg(state, 4)));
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

// The scratch of one run over the block's graph. Variables and values are
// numbered as in the block; only the active ones take part.
struct nv_pass {
  fd_value_graph* gr;
  int32_t f, g;
  int32_t av, al;                 // active variables and values
  const int32_t *vars, *vals;     // the active ones
  int32_t *match_var, *match_val; // the block's matching
  int32_t *queue, *from, *seen;   // breadth-first search; also Tarjan's call stack and indexes
  int32_t *low, *stack;           // Tarjan's low links and component stack; also per-value counts
  int32_t *kernel;                // the active variables, the matching's kernel first
  int32_t *sorted;                // the active variables, ascending
  int32_t *order, *group;         // the uncovered variables, their sweep groups
  int32_t *place, *vertex, *vgroup;  // independent set: places, vertex order and groups
  int32_t *vmark, *wmark;         // marks of variables and values
  uint8_t* used;                  // per value: certainly used
  uint8_t* on_stack;
  uint8_t* chosen;                // per vertex-order entry: the chosen one of its group
  uint8_t* share;                 // k x k: two uncovered variables share a value
  int32_t stamp;
  fd_graph_scratch gs;
};

int32_t degree(const nv_pass& P, int32_t x) { return P.gr->indeg[x]; }
const int32_t* row(const nv_pass& P, int32_t x) { return fd_value_graph_row(P.gr, x); }
const int32_t* column(const nv_pass& P, int32_t w) { return fd_value_graph_column(P.gr, w); }
int32_t holders(const nv_pass& P, int32_t w) { return P.gr->outdeg[w]; }

void match(nv_pass& P, int32_t x, int32_t w) {
  P.match_var[x] = w;
  P.match_val[w] = x;
}
void unmatch(nv_pass& P, int32_t x) {
  if (P.match_var[x] >= 0) P.match_val[P.match_var[x]] = -1;
  P.match_var[x] = -1;
}

// A breadth-first search over alternating paths from the free variable
// x0, flipping the first path that reaches a free value. Returns whether
// the matching grew.
bool augment_from(nv_pass& P, int32_t x0) {
  P.stamp++;
  int32_t head = 0, tail = 0;
  P.queue[tail++] = x0;
  P.from[x0] = -1;
  while (head < tail) {
    int32_t x = P.queue[head++];
    const int32_t* r = row(P, x);
    for (int32_t k = 0; k < degree(P, x); k++) {
      int32_t v = r[k];
      if (P.seen[v] == P.stamp) continue;
      P.seen[v] = P.stamp;
      int32_t y = P.match_val[v];
      if (y < 0) {
        for (int32_t cx = x, cv = v; cx >= 0;) {
          int32_t prev = P.match_var[cx];
          match(P, cx, cv);
          cv = prev;
          cx = P.from[cx];
        }
        return true;
      }
      P.from[y] = x;
      P.queue[tail++] = y;
    }
  }
  return false;
}

// Completes the kept matching to a maximum one over the active variables;
// its size. The kernel, the active variables with at most k values where k
// is their number, is matched first: its free variables greedily (each to
// its first value above the one the previous tried, when free), then by
// augmenting paths. The variables outside it, each with more values than
// the kernel has variables, then take a free value of their own, or an
// augmenting path where none is left.
int32_t complete_matching(nv_pass& P) {
  std::copy(P.vars, P.vars + P.av, P.kernel);
  int32_t k = P.av;
  for (;;) {
    int32_t m = 0;
    for (int32_t r = 0; r < k; r++)
      if (degree(P, P.kernel[r]) <= k) std::swap(P.kernel[m++], P.kernel[r]);
    if (m == k) break;
    k = m;
  }
  for (int32_t r = k; r < P.av; r++) unmatch(P, P.kernel[r]);
  bool first = true;
  int32_t tried = -1;
  for (int32_t r = 0; r < k; r++) {
    int32_t x = P.kernel[r];
    if (P.match_var[x] >= 0) continue;
    const int32_t* list = row(P, x);
    const int32_t* end = list + degree(P, x);
    const int32_t* at = first ? list : std::upper_bound(list, end, tried);
    first = false;
    if (at == end) continue;
    tried = *at;
    if (P.match_val[tried] < 0) match(P, x, tried);
  }
  for (int32_t r = 0; r < k; r++)
    if (P.match_var[P.kernel[r]] < 0) augment_from(P, P.kernel[r]);
  for (int32_t r = k; r < P.av; r++) {
    int32_t x = P.kernel[r];
    const int32_t* list = row(P, x);
    int32_t i = 0;
    while (i < degree(P, x) && P.match_val[list[i]] >= 0) i++;
    if (i < degree(P, x))
      match(P, x, list[i]);
    else
      augment_from(P, x);
  }
  int32_t z = 0;
  for (int32_t r = 0; r < P.av; r++) z += P.match_var[P.vars[r]] >= 0;
  return z;
}

// Certainly used values (the only value of some variable) flagged in
// used; the uncovered variables (none of their values certainly used)
// into P.order, ascending; returns their number, *certain the number of
// such values.
int32_t uncovered(nv_pass& P, int32_t* certain) {
  std::memset(P.used, 0, static_cast<size_t>(P.g));
  *certain = 0;
  for (int32_t r = 0; r < P.av; r++) {
    int32_t x = P.sorted[r];
    if (degree(P, x) == 1) {
      int32_t w = row(P, x)[0];
      *certain += !P.used[w];
      P.used[w] = 1;
    }
  }
  int32_t k = 0;
  for (int32_t r = 0; r < P.av; r++) {
    int32_t x = P.sorted[r];
    bool covered = false;
    for (int32_t p = 0; p < degree(P, x) && !covered; p++) covered = P.used[row(P, x)[p]] != 0;
    if (!covered) P.order[k++] = x;
  }
  return k;
}

int32_t lowest(const nv_pass& P, int32_t x) { return row(P, x)[0]; }
int32_t highest(const nv_pass& P, int32_t x) { return row(P, x)[degree(P, x) - 1]; }

// The sweep over the k uncovered variables of P.order (sorted here by
// lowest value): group[p] the group of the p-th, numbered from 0; returns
// the number of groups.
int32_t sweep_groups(nv_pass& P, int32_t k) {
  std::stable_sort(P.order, P.order + k, [&P](int32_t a, int32_t b) { return lowest(P, a) < lowest(P, b); });
  int32_t groups = 0, common_hi = -1;
  for (int32_t p = 0; p < k; p++) {
    int32_t x = P.order[p];
    if (groups == 0 || lowest(P, x) > common_hi) {
      groups++;
      common_hi = highest(P, x);
    } else {
      common_hi = std::min(common_hi, highest(P, x));
    }
    P.group[p] = groups - 1;
  }
  return groups;
}

// The greedy independent set over the k uncovered variables of P.order:
// a byte matrix of "shares a value" with its degrees; the remaining
// variable of least degree (the first on a tie) is chosen and grouped with
// its remaining neighbours, all of them then removed. The variables in
// P.vertex in the order they were grouped, their groups in P.vgroup, the
// chosen ones flagged in P.chosen. Returns the number of groups.
int32_t independent_groups(nv_pass& P, int32_t k) {
  uint8_t* share = P.share;
  std::memset(share, 0, static_cast<size_t>(k) * static_cast<size_t>(k));
  // Per value, the uncovered variables (by place) holding it.
  std::fill(P.place, P.place + P.f, -1);
  for (int32_t p = 0; p < k; p++) P.place[P.order[p]] = p;
  for (int32_t q = 0; q < P.al; q++) {
    int32_t w = P.vals[q];
    int32_t m = 0;
    for (int32_t i = 0; i < holders(P, w); i++)
      if (P.place[column(P, w)[i]] >= 0) P.queue[m++] = P.place[column(P, w)[i]];
    for (int32_t a = 0; a < m; a++)
      for (int32_t c = a + 1; c < m; c++)
        share[static_cast<size_t>(P.queue[a]) * k + P.queue[c]] = share[static_cast<size_t>(P.queue[c]) * k + P.queue[a]] = 1;
  }
  int32_t* deg = P.from;
  uint8_t* gone = P.chosen + P.f;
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
    P.vertex[placed] = best;
    P.vgroup[placed] = groups;
    P.chosen[placed++] = 1;
    gone[best] = 1;
    for (int32_t q = 0; q < k; q++)
      if (!gone[q] && share[static_cast<size_t>(best) * k + q]) {
        P.vertex[placed] = q;
        P.vgroup[placed] = groups;
        P.chosen[placed++] = 0;
        gone[q] = 1;
      }
    for (int32_t r = first; r < placed; r++)
      for (int32_t q = 0; q < k; q++)
        if (!gone[q] && share[static_cast<size_t>(P.vertex[r]) * k + q]) deg[q]--;
    groups++;
  }
  return groups;
}

// From the free nodes of one side (the active variables, or the active
// values when from_values) along alternating paths: the free nodes and
// every matched pair reached get mark, a pair's two nodes alike.
void mark_alternating(nv_pass& P, bool from_values, int32_t mark) {
  const int32_t count = from_values ? P.al : P.av;
  const int32_t* nodes = from_values ? P.vals : P.vars;
  int32_t* own = from_values ? P.wmark : P.vmark;
  const int32_t* partner = from_values ? P.match_val : P.match_var;
  int32_t head = 0, tail = 0;
  for (int32_t q = 0; q < count; q++)
    if (partner[nodes[q]] < 0) own[nodes[q]] = mark, P.queue[tail++] = nodes[q];
  while (head < tail) {
    int32_t n = P.queue[head++];
    const int32_t* list = from_values ? column(P, n) : row(P, n);
    const int32_t len = from_values ? holders(P, n) : degree(P, n);
    for (int32_t i = 0; i < len; i++) {
      // A neighbour on the other side, and its partner on this one.
      int32_t m = list[i], back = from_values ? P.match_var[m] : P.match_val[m];
      int32_t x = from_values ? m : back, w = from_values ? back : m;
      if (back < 0 || P.wmark[w] != 0) continue;
      P.wmark[w] = P.vmark[x] = mark;
      P.queue[tail++] = back;
    }
  }
}

// Marks for N at the matching's size: free variables and the pairs
// alternating paths reach from them 1, free values and the pairs reached
// from them 2, the other pairs a mark per strongly connected component of
// "value, its partner, the partner's other values".
void marks_max(nv_pass& P) {
  for (int32_t r = 0; r < P.av; r++) P.vmark[P.vars[r]] = 0;
  for (int32_t q = 0; q < P.al; q++) P.wmark[P.vals[q]] = 0;
  mark_alternating(P, false, 1);
  mark_alternating(P, true, 2);
  // Tarjan's components over the unreached values, iteratively: index and
  // low per value (P.seen, P.low, -1 unvisited), the component stack
  // (P.stack) and the call stack of (value, next position in its
  // partner's list) (P.queue, P.from).
  int32_t next_mark = 3, counter = 0, top = 0;
  std::fill(P.seen, P.seen + P.g, -1);
  for (int32_t q = 0; q < P.al; q++) {
    int32_t root = P.vals[q];
    if (P.wmark[root] != 0 || P.seen[root] >= 0) continue;
    int32_t depth = 0;
    P.queue[0] = root;
    P.from[0] = 0;
    P.seen[root] = P.low[root] = counter++;
    P.stack[top++] = root;
    P.on_stack[root] = 1;
    while (depth >= 0) {
      int32_t w = P.queue[depth], y = P.match_val[w];
      if (P.from[depth] < degree(P, y)) {
        int32_t u = row(P, y)[P.from[depth]++];
        if (u == w || P.wmark[u] != 0) continue;
        if (P.seen[u] < 0) {
          P.seen[u] = P.low[u] = counter++;
          P.stack[top++] = u;
          P.on_stack[u] = 1;
          depth++;
          P.queue[depth] = u;
          P.from[depth] = 0;
        } else if (P.on_stack[u]) {
          P.low[w] = std::min(P.low[w], P.seen[u]);
        }
        continue;
      }
      if (P.low[w] == P.seen[w]) {
        int32_t u;
        do {
          u = P.stack[--top];
          P.on_stack[u] = 0;
          P.wmark[u] = P.vmark[P.match_val[u]] = next_mark;
        } while (u != w);
        next_mark++;
      }
      depth--;
      if (depth >= 0) P.low[P.queue[depth]] = std::min(P.low[P.queue[depth]], P.low[w]);
    }
  }
}

// Every variable mark 1; the certainly used values 1, the others 2.
void marks_base(nv_pass& P) {
  for (int32_t r = 0; r < P.av; r++) P.vmark[P.vars[r]] = 1;
  for (int32_t q = 0; q < P.al; q++) P.wmark[P.vals[q]] = P.used[P.vals[q]] ? 1 : 2;
}

// Marks for N at the independent-set bound (groups of the k uncovered
// variables from independent_groups): the values held by every counted
// member of a group get 1; a member not chosen is left out when it shares
// a value with another group's chosen one.
void marks_independent(nv_pass& P, int32_t k) {
  marks_base(P);
  std::fill(P.low, P.low + P.g, 0);  // per value: the counted members holding it
  const uint8_t* share = P.share;
  for (int32_t a = 0; a < k;) {
    int32_t z = a;
    while (z < k && P.vgroup[z] == P.vgroup[a]) z++;
    int32_t counted = 0;
    for (int32_t r = a; r < z; r++) {
      bool count = true;
      if (!P.chosen[r])
        for (int32_t s = 0; s < k && count; s++)
          if (P.chosen[s] && P.vgroup[s] != P.vgroup[r] && share[static_cast<size_t>(P.vertex[r]) * k + P.vertex[s]])
            count = false;
      if (!count) continue;
      counted++;
      int32_t x = P.order[P.vertex[r]];
      for (int32_t p = 0; p < degree(P, x); p++) P.low[row(P, x)[p]]++;
    }
    for (int32_t r = a; r < z; r++) {
      int32_t x = P.order[P.vertex[r]];
      for (int32_t p = 0; p < degree(P, x); p++) {
        int32_t w = row(P, x)[p];
        if (P.low[w] == counted) P.wmark[w] = 1;
      }
    }
    for (int32_t r = a; r < z; r++) {
      int32_t x = P.order[P.vertex[r]];
      for (int32_t p = 0; p < degree(P, x); p++) P.low[row(P, x)[p]] = 0;
    }
    a = z;
  }
}

// Marks for N at the sweep bound (the k uncovered variables sorted and
// grouped by sweep_groups): each group's window of values gets 1.
void marks_sweep(nv_pass& P, int32_t k) {
  marks_base(P);
  for (int32_t a = 0; a < k;) {
    int32_t z = a;
    while (z < k && P.group[z] == P.group[a]) z++;
    int32_t next_low = z < k ? lowest(P, P.order[z]) : INT32_MAX;
    int32_t lo = -1, hi = INT32_MAX;
    for (int32_t p = a; p < z; p++) {
      int32_t x = P.order[p];
      hi = std::min(hi, highest(P, x));
      if (highest(P, x) < next_low) lo = std::max(lo, lowest(P, x));
    }
    LV_ASSERT(lo >= 0 && lo <= hi);
    for (int32_t w = lo; w <= hi; w++) P.wmark[w] = 1;
    a = z;
  }
}

// Removes every edge between an active variable and a value of another
// mark from both sides, dissolving the matched pairs among them; returns
// whether one went.
bool remove_marked(nv_pass& P) {
  return fd_value_graph_remove(P.gr, &P.gs, P.sorted, P.av, [&P](int32_t x, int32_t w) {
           if (P.vmark[x] == P.wmark[w]) return true;
           if (P.match_var[x] == w) unmatch(P, x);
           return false;
         }) > 0;
}

// all: every active variable's list read again (else only those whose
// domains shrank below their lists).
int nvalue_run(lv_foreign_env* env, nvalue_block* b, int32_t av, int32_t al, bool all, int32_t* av_out,
               int32_t* al_out) {
  *av_out = av;
  *al_out = al;
  dvar* n = &b->d[0];
  const int32_t f = b->f, g = b->g;
  dvar_refresh(env, n);
  nv_pass P{};
  P.gr = &b->graph;
  P.f = f;
  P.g = g;
  P.av = av;
  P.al = al;
  P.vars = b->var_order;
  P.vals = b->val_order;
  P.match_var = b->match_var;
  P.match_val = b->match_val;
  const size_t wide = static_cast<size_t>(std::max(f, g)) + 1;
  size_t words = 2 * wide + 10 * static_cast<size_t>(f) + 5 * static_cast<size_t>(g + 1) + 4;
  size_t graph_bytes = fd_graph_scratch_bytes(&b->graph);
  size_t bytes = graph_bytes + words * sizeof(int32_t) + 3 * static_cast<size_t>(f) + 2 * static_cast<size_t>(g) +
                 static_cast<size_t>(f) * static_cast<size_t>(f) + 16;
  auto* scratch = static_cast<char*>(fd_malloc(env, bytes));
  fd_graph_scratch_init(&b->graph, &P.gs, scratch);
  int32_t* p = reinterpret_cast<int32_t*>(scratch + graph_bytes);
  auto take = [&p](size_t count) {
    int32_t* r = p;
    p += count;
    return r;
  };
  P.queue = take(wide);
  P.from = take(wide);
  P.kernel = take(static_cast<size_t>(f));
  P.sorted = take(static_cast<size_t>(f));
  P.order = take(static_cast<size_t>(f));
  P.group = take(static_cast<size_t>(f));
  P.place = take(static_cast<size_t>(f));
  P.vertex = take(static_cast<size_t>(f));
  P.vgroup = take(static_cast<size_t>(f));
  P.vmark = take(static_cast<size_t>(f));
  P.seen = take(static_cast<size_t>(g) + 1);
  P.low = take(static_cast<size_t>(g) + 1);
  P.stack = take(static_cast<size_t>(g) + 1);
  P.wmark = take(static_cast<size_t>(g) + 1);
  auto* bp = reinterpret_cast<uint8_t*>(p);
  P.used = bp;
  P.on_stack = bp + g;
  P.chosen = P.on_stack + g;  // 2f bytes: chosen flags, then removed flags
  P.share = P.chosen + 2 * static_cast<size_t>(f);
  std::memset(P.on_stack, 0, static_cast<size_t>(g));
  // The active variables ascending, their lists brought to their domains.
  int32_t reread = 0;
  for (int32_t r = 0; r < av; r++) {
    int32_t x = b->var_order[r];
    P.sorted[r] = x;
    dvar* d = &b->d[x + 1];
    dvar_refresh(env, d);
    if (all || dvar_size(d) < b->graph.indeg[x]) P.kernel[reread++] = x;
  }
  std::sort(P.sorted, P.sorted + av);
  std::sort(P.kernel, P.kernel + reread);
  for (int32_t r = 0; r < reread; r++) {
    int32_t* now = P.gs.tmp;
    int32_t x = P.kernel[r];
    fd_value_graph_set_row(&b->graph, &P.gs, x, now, fd_domain_value_indices(&b->d[x + 1], b->values, g, now));
  }
  fd_value_graph_apply(&b->graph, &P.gs);
  // The kept pairs whose value left the variable's domain are dissolved
  // (and any pair not matched both ways, as after a failed call).
  for (int32_t r = 0; r < av; r++) {
    int32_t x = b->var_order[r], w = b->match_var[x];
    if (w >= 0 && (b->match_val[w] != x || !dvar_contains(&b->d[x + 1], b->values[w]))) {
      if (b->match_val[w] == x) b->match_val[w] = -1;
      b->match_var[x] = -1;
    }
  }
  for (int32_t q = 0; q < al; q++) {
    int32_t w = b->val_order[q], x = b->match_val[w];
    if (x >= 0 && b->match_var[x] != w) b->match_val[w] = -1;
  }
  // The settled values some variable holds are used in every solution.
  int32_t settled = 0;
  for (int32_t q = al; q < g; q++) settled += b->graph.outdeg[b->val_order[q]] > 0;
  int status = 2;
  for (int32_t r = 0; r < av; r++)
    if (degree(P, b->var_order[r]) == 0) status = 4;
  while (status != 4) {
    std::fill(P.seen, P.seen + g, 0);
    P.stamp = 0;
    int32_t z = complete_matching(P);
    int32_t certain = 0;
    int32_t k = uncovered(P, &certain);
    int32_t s = certain + sweep_groups(P, k);
    int32_t ind = certain + independent_groups(P, k);
    lv_term most = fd_make_small(z + settled);
    if (dvar_fix_interval(env, n, fd_make_small(s + settled), most) < 0 ||
        dvar_fix_interval(env, n, fd_make_small(ind + settled), most) < 0) {
      status = 4;
      break;
    }
    if (!dvar_is_fixed(n) || s >= z || ind >= z) break;
    int64_t fixed = fd_small_value(n->min) - settled;
    bool removed = false;
    if (fixed == z) {
      marks_max(P);
      removed = remove_marked(P);
    }
    if (!removed && fixed == ind) {
      marks_independent(P, k);
      removed = remove_marked(P);
    }
    if (!removed && fixed == s) {
      marks_sweep(P, k);
      removed = remove_marked(P);
    }
    if (!removed) break;
    for (int32_t r = 0; r < av; r++)
      if (degree(P, b->var_order[r]) == 0) status = 4;
  }
  if (status != 4) {
    bool entailed = true;
    for (int32_t r = 0; r < av && status != 4; r++) {
      int32_t x = b->var_order[r];
      dvar* d = &b->d[x + 1];
      if (degree(P, x) > 1) entailed = false;
      if (degree(P, x) == dvar_size(d)) continue;
      fdset_builder fb;
      fdset_builder_init(&fb);
      for (int32_t q = 0; q < degree(P, x); q++) fdset_builder_add_value(env, &fb, b->values[row(P, x)[q]]);
      if (dvar_fix_set(env, d, fb.head) < 0) status = 4;
    }
    if (status != 4 && entailed) status = 3;
  }
  if (status != 4) {
    // A value stays active while a variable holding it has another value
    // too; a variable while it has two values or its one value is active.
    // The others move behind the active prefixes.
    uint8_t* active_value = P.used;
    for (int32_t q = 0; q < al; q++) {
      int32_t w = b->val_order[q];
      active_value[w] = 0;
      for (int32_t i = 0; i < holders(P, w) && !active_value[w]; i++) active_value[w] = degree(P, column(P, w)[i]) > 1;
    }
    int32_t front = 0, back = av - 1;
    while (front <= back) {
      int32_t x = b->var_order[front];
      if (degree(P, x) > 1 || (degree(P, x) == 1 && active_value[row(P, x)[0]])) {
        front++;
        continue;
      }
      std::swap(b->var_order[front], b->var_order[back--]);
    }
    *av_out = front;
    front = 0;
    back = al - 1;
    while (front <= back) {
      if (active_value[b->val_order[front]]) {
        front++;
        continue;
      }
      std::swap(b->val_order[front], b->val_order[back--]);
    }
    *al_out = front;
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
  size_t size = sizeof(nvalue_block) + static_cast<size_t>(f + 1) * sizeof(dvar) + static_cast<size_t>(g) * sizeof(lv_term) +
                2 * static_cast<size_t>(f + g) * sizeof(int32_t);
  state = fd_deref(fd_termref(env, new_state));
  auto* b = static_cast<nvalue_block*>(fd_new_handle_block(env, size, fd_arg(state, 5), 0));
  *b = nvalue_block{};
  b->destroy = nvalue_destroy;
  b->env = env;
  b->refs = refs;
  b->stamp = -1;
  b->f = f;
  b->g = g;
  b->d = reinterpret_cast<dvar*>(b + 1);
  b->values = reinterpret_cast<lv_term*>(b->d + f + 1);
  b->var_order = reinterpret_cast<int32_t*>(b->values + g);
  b->val_order = b->var_order + f;
  b->match_var = b->val_order + g;
  b->match_val = b->match_var + f;
  std::memcpy(static_cast<void*>(b->d), d, static_cast<size_t>(f + 1) * sizeof(dvar));
  for (int32_t w = 0; w < g; w++) b->values[w] = fd_make_small(all[w]), b->val_order[w] = w, b->match_val[w] = -1;
  for (int32_t x = 0; x < f; x++) b->var_order[x] = x, b->match_var[x] = -1;
  fd_free(env, d);
  fd_free(env, all);
  // The graph's room: the edges as posted.
  auto* cap = static_cast<int32_t*>(fd_malloc(env, static_cast<size_t>(f + g + 1) * sizeof(int32_t)));
  std::fill(cap, cap + f + g, 0);
  auto* list = static_cast<int32_t*>(fd_malloc(env, static_cast<size_t>(g + 1) * sizeof(int32_t)));
  for (int32_t x = 0; x < f; x++) {
    cap[x] = fd_domain_value_indices(&b->d[x + 1], b->values, g, list);
    for (int32_t i = 0; i < cap[x]; i++) cap[f + list[i]]++;
  }
  fd_free(env, list);
  fd_value_graph_alloc(env, &b->graph, f, g, cap);
  fd_free(env, cap);
  state = fd_deref(fd_termref(env, new_state));
  fd_struct_cells(state)[2] = FD_NIL;
  return b;
}

}  // namespace

int nvalue(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  lv_term handle;
  lv_term state = fd_propagator_begin(env, state_ref, new_state, actions, &handle);
  nvalue_block* b;
  int64_t av, al;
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
    av = b->f;
    al = b->g;
  } else {
    b = static_cast<nvalue_block*>(fd_handle_pointer(handle));
    av = std::clamp<int64_t>(fd_small_value(fd_deref(fd_arg(state, 3))), 0, b->f);
    al = std::clamp<int64_t>(fd_small_value(fd_deref(fd_arg(state, 4))), 0, b->g);
  }
  state = fd_deref(fd_termref(env, new_state));
  // A state other than the one the last call left: every list read again.
  bool all = state_stamp(state) - 1 != b->stamp;
  int32_t av_after, al_after;
  int status = nvalue_run(env, b, static_cast<int32_t>(av), static_cast<int32_t>(al), all, &av_after, &al_after);
  // A failed call may leave lists behind their domains: the next call
  // reads them all.
  b->stamp = status == 4 ? -1 : state_stamp(fd_deref(fd_termref(env, new_state)));
  if (status != 4) {
    state = fd_deref(fd_termref(env, new_state));
    fd_struct_cells(state)[3] = fd_make_small(av_after);
    fd_struct_cells(state)[4] = fd_make_small(al_after);
    // The records this call refreshed: N's and the active variables'.
    auto* order = static_cast<int32_t*>(fd_malloc(env, static_cast<size_t>(av + 1) * sizeof(int32_t)));
    order[0] = 0;
    for (int64_t r = 0; r < av; r++) order[r + 1] = b->var_order[r] + 1;
    dvar_export_changed(env, b->d, order, static_cast<int32_t>(av + 1), actions);
    fd_free(env, order);
  }
  return fd_propagator_exit(env, new_state, actions, goal, status, 0);
}
