// nvalue: N is the number of distinct values taken by X1..Xf.
//
// State: s(NPair, Items, ActiveVars, ActiveValues, Handle, Stamp), the
// pairs p(X, Attribute); the two counts are kept as posted.
//
// The values are those of the variables' domains at the first call. Each
// run reads the graph of which variable can take which value from the
// domains and bounds N:
//   - from above by a maximum matching of variables to values (the most
//     distinct values any assignment can take);
//   - from below by the values certainly used (the only value of some
//     variable) plus, over the variables that cannot take such a value,
//     the larger of two counts of variables that need values of their own:
//     groups of a sweep over their value ranges (ordered by lowest value,
//     a group closing when the next range misses the common part), and a
//     greedy independent set of the graph "shares a value".
// The numbers of distinct values an assignment can take form an interval
// (changing one variable moves the number by at most one), so a value v of
// a variable x has a solution exactly when N meets the interval of the
// assignments with x = v. Fixing x moves the matching by at most one and
// the sweep bound by at most one, so the values are tested only when N's
// minimum is the matching's size (the matching with x = v is repaired by
// one augmenting search) or N's maximum the sweep bound (the sweep with x
// = v is redone); the tests repeat while they remove values.
#include <algorithm>
#include <cstring>

#include "global/pairs.h"
#include "kernel/attributes.h"
#include "kernel/errors.h"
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
// adj[off[i]..off[i+1]), ascending.
struct nv_graph {
  int32_t f, g;
  int32_t *off, *adj;
  int32_t *match_var, *match_val;  // partners, -1 when free
  int32_t *saved_var, *saved_val;  // the matching kept while a value is tried
  int32_t *queue, *from, *seen;    // breadth-first search
  int32_t* order;                  // sweep and independent set: variable order
  uint8_t* used;                   // per value: certainly used (sweep) or taken (independent set)
  uint8_t* dead;                   // per edge: found without support, removed after the tests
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

// The size of a maximum matching when variable x takes value v only, from
// the maximum matching of size z (left as it was).
int32_t matching_with(nv_graph& G, int32_t z, int32_t x, int32_t v) {
  if (G.match_var[x] == v) return z;
  std::memcpy(G.saved_var, G.match_var, static_cast<size_t>(G.f) * sizeof(int32_t));
  std::memcpy(G.saved_val, G.match_val, static_cast<size_t>(G.g) * sizeof(int32_t));
  int32_t size = z + 1;
  if (G.match_var[x] >= 0) G.match_val[G.match_var[x]] = -1, size--;
  if (G.match_val[v] >= 0) G.match_var[G.match_val[v]] = -1, size--;
  G.match_var[x] = v;
  G.match_val[v] = x;
  // The restricted graph has no larger matching than z; one search decides.
  if (size < z && augment(G, x)) size++;
  std::memcpy(G.match_var, G.saved_var, static_cast<size_t>(G.f) * sizeof(int32_t));
  std::memcpy(G.match_val, G.saved_val, static_cast<size_t>(G.g) * sizeof(int32_t));
  return size;
}

// The sweep bound: the certainly used values (the only value of some
// variable) plus the groups of the sweep over the other variables that
// cannot take such a value. x (-1 none) is taken to have value v only.
int32_t sweep_bound(nv_graph& G, int32_t x, int32_t v) {
  auto lo = [&](int32_t i) { return i == x ? v : G.adj[G.off[i]]; };
  auto hi = [&](int32_t i) { return i == x ? v : G.adj[G.off[i + 1] - 1]; };
  std::memset(G.used, 0, static_cast<size_t>(G.g));
  int32_t certain = 0;
  for (int32_t i = 0; i < G.f; i++)
    if (i == x || degree(G, i) == 1) {
      int32_t w = lo(i);
      certain += !G.used[w];
      G.used[w] = 1;
    }
  int32_t n = 0;
  for (int32_t i = 0; i < G.f; i++) {
    if (i == x || degree(G, i) == 1) continue;
    bool covered = false;
    for (int32_t k = G.off[i]; k < G.off[i + 1] && !covered; k++) covered = G.used[G.adj[k]] != 0;
    if (!covered) G.order[n++] = i;
  }
  std::sort(G.order, G.order + n, [&](int32_t a, int32_t b) { return lo(a) < lo(b); });
  int32_t groups = 0, common_hi = -1;
  for (int32_t p = 0; p < n; p++) {
    int32_t i = G.order[p];
    if (groups == 0 || lo(i) > common_hi) {
      groups++;
      common_hi = hi(i);
    } else {
      common_hi = std::min(common_hi, hi(i));
    }
  }
  return certain + groups;
}

// The independent-set bound: the certainly used values plus variables
// with pairwise disjoint value sets, none able to take a certainly used
// value, chosen greedily, smallest first.
int32_t independent_bound(nv_graph& G) {
  std::memset(G.used, 0, static_cast<size_t>(G.g));
  int32_t certain = 0, n = 0;
  for (int32_t i = 0; i < G.f; i++)
    if (degree(G, i) == 1) {
      certain += !G.used[G.adj[G.off[i]]];
      G.used[G.adj[G.off[i]]] = 1;
    } else {
      G.order[n++] = i;
    }
  std::sort(G.order, G.order + n, [&](int32_t a, int32_t b) { return degree(G, a) < degree(G, b); });
  int32_t chosen = 0;
  for (int32_t p = 0; p < n; p++) {
    int32_t i = G.order[p];
    bool free = true;
    for (int32_t k = G.off[i]; k < G.off[i + 1] && free; k++) free = !G.used[G.adj[k]];
    if (!free) continue;
    chosen++;
    for (int32_t k = G.off[i]; k < G.off[i + 1]; k++) G.used[G.adj[k]] = 2;
  }
  return certain + chosen;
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
  size_t words = static_cast<size_t>(f + 1) + static_cast<size_t>(edges) + 6 * static_cast<size_t>(f) +
                 4 * static_cast<size_t>(g) + static_cast<size_t>(f);
  auto* scratch = static_cast<int32_t*>(fd_malloc(env, words * sizeof(int32_t) + static_cast<size_t>(edges) + 8));
  int32_t* p = scratch;
  auto take = [&p](size_t count) {
    int32_t* r = p;
    p += count;
    return r;
  };
  G.off = take(static_cast<size_t>(f) + 1);
  G.adj = take(static_cast<size_t>(edges));
  G.match_var = take(static_cast<size_t>(f));
  G.saved_var = take(static_cast<size_t>(f));
  G.queue = take(static_cast<size_t>(f));
  G.from = take(static_cast<size_t>(f));
  G.order = take(static_cast<size_t>(f));
  G.match_val = take(static_cast<size_t>(g));
  G.saved_val = take(static_cast<size_t>(g));
  G.seen = take(static_cast<size_t>(g));
  G.used = reinterpret_cast<uint8_t*>(take(static_cast<size_t>(g)));
  G.dead = reinterpret_cast<uint8_t*>(p);
  std::memset(G.dead, 0, static_cast<size_t>(edges));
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
    int32_t z = maximum_matching(G);
    int32_t s = sweep_bound(G, -1, 0);
    int32_t lower = std::max(s, independent_bound(G));
    if (dvar_fix_interval(env, n, fd_make_small(lower), fd_make_small(z)) < 0) {
      status = 4;
      break;
    }
    bool at_matching = n->min == fd_make_small(z), at_sweep = n->max == fd_make_small(s);
    if (!at_matching && !at_sweep) break;
    bool removed = false;
    for (int32_t x = 0; x < f; x++) {
      if (degree(G, x) < 2) continue;
      for (int32_t k = G.off[x]; k < G.off[x + 1]; k++) {
        int32_t v = G.adj[k];
        if ((at_matching && matching_with(G, z, x, v) < z) || (at_sweep && sweep_bound(G, x, v) > s)) {
          G.dead[k] = 1;
          removed = true;
        }
      }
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
      for (int32_t k = G.off[x]; k < G.off[x + 1]; k++) fdset_builder_add_value(env, &fb, fd_make_small(b->values[G.adj[k]]));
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
