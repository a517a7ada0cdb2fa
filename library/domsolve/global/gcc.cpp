// global_cardinality: variables X1..Xn take values among v1..vm (ascending)
// and the number of Xi equal to vj is the count variable Cj; optionally
// each assignment Xi = vj costs cost[i][j] and C is the total cost.
//
// State: s(ActiveVars, ActiveValues, Pairs, Values, CostFlag, CostTerm,
// RetiredCost, Handle, Stamp): Pairs the list of p(X, Attribute), Values a
// list of v(Value, p(Count, Attribute)), CostTerm c(C, Attribute, Matrix)
// (n rows of m integers) when CostFlag is nonzero; the three lists are
// replaced by [] once the block holds them. A value retires once every
// variable that could take it is fixed to it (its count is then fixed),
// and with it those variables, behind the active prefixes of the block's
// order arrays; the active counts (and the cost of the retired variables)
// in each state version bring the active sets back after backtracking.
//
// A pass works on the flow network source -> value j (between min and max
// of Cj) -> variable i (while vj is in Xi's domain) -> sink: a feasible
// flow assigns every variable a value; an arc that no feasible flow uses
// (its ends in different strongly connected components of the residual
// graph) leaves the domain, which makes the variables domain-consistent
// for the count bounds; each Cj is narrowed to [variables fixed to vj,
// variables that can take vj]. With costs two flows are kept, of minimum
// and of maximum total cost; the reduced cost of reassigning a variable
// (the cost of the cheapest cycle through the new arc) removes pairs whose
// best completion leaves C's range and narrows C. Passes repeat until one
// changes nothing. The flows of the last call are the next call's start
// (they are checked against the domains first, so any version will do).
#include "global/gcc.h"

#include <algorithm>
#include <initializer_list>

#include "global/pairs.h"
#include "global/strong_components.h"
#include "kernel/attributes.h"
#include "kernel/errors.h"
#include "kernel/foreign_predicates.h"
#include "kernel/handles.h"
#include "kernel/memory.h"
#include "kernel/state_terms.h"
#include "kernel/term_helpers.h"

namespace {

constexpr int64_t INFINITE = INT64_MAX;

void gcc_destroy(void* p) {
  auto* b = static_cast<fd_gcc_block*>(p);
  fd_rt::free_globrefs(b->env, b->refs);
  fd_free(b->env, b);
}

int64_t small_arg(lv_term t, unsigned i) { return fd_small_value(fd_deref(fd_arg(t, i))); }

// Whether list is a proper list of n proper lists of m small integers
// whose every total, one cost from each row, is a small integer: the sums
// of the rows' least and of their greatest costs are. (The flows' path
// lengths then stay within the rows' spans, below 2^61.)
bool cost_matrix_well_formed(lv_term list, int64_t n, int64_t m) {
  if (fd_proper_length(list) != n) return false;
  __int128 least = 0, most = 0;
  for (list = fd_deref(list); fd_is_list(list); list = fd_deref(fd_list_cells(list)[1])) {
    lv_term row = fd_list_cells(list)[0];
    if (!fd_small_list_well_formed(row) || fd_proper_length(row) != m) return false;
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (row = fd_deref(row); fd_is_list(row); row = fd_deref(fd_list_cells(row)[1])) {
      int64_t c = fd_small_value(fd_deref(fd_list_cells(row)[0]));
      lo = std::min(lo, c);
      hi = std::max(hi, c);
    }
    if (m > 0) least += lo, most += hi;
  }
  return least >= FD_SMALL_MIN && most <= FD_SMALL_MAX;
}

// Checks the state of a first call; "" when it is sound, else what is wrong.
const char* state_problem(lv_term state) {
  if (!fd_is_compound_struct(state) || fd_functor_arity(fd_functor_of(state)) != 9) return "malformed state";
  for (unsigned i : {1u, 2u, 5u, 7u})
    if (!fd_is_small(fd_deref(fd_arg(state, i)))) return "malformed state";
  if (!fd_pair_list_well_formed(fd_arg(state, 3))) return "malformed variable list";
  int64_t n = fd_proper_length(fd_arg(state, 3)), m = fd_proper_length(fd_arg(state, 4));
  if (m < 0 || n > INT32_MAX / 4 || m > INT32_MAX / 4) return "malformed value list";
  bool first = true;
  int64_t last = 0;
  for (lv_term l = fd_deref(fd_arg(state, 4)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
    lv_term e = fd_deref(fd_list_cells(l)[0]);
    if (!fd_is_compound_struct(e) || fd_functor_arity(fd_functor_of(e)) != 2 || !fd_is_small(fd_deref(fd_arg(e, 1))) ||
        !fd_is_pair(fd_arg(e, 2)))
      return "malformed value list";
    int64_t v = fd_small_value(fd_deref(fd_arg(e, 1)));
    if (!first && v <= last) return "values not strictly ascending";
    first = false;
    last = v;
  }
  if (small_arg(state, 1) != n || small_arg(state, 2) != m || small_arg(state, 7) != 0) return "malformed state";
  if (small_arg(state, 5) != 0) {
    lv_term c = fd_deref(fd_arg(state, 6));
    if (!fd_is_compound_struct(c) || fd_functor_arity(fd_functor_of(c)) != 3 ||
        fd_functor_of(fd_deref(fd_arg(c, 2))) != FD_FUNCTOR_V_7)
      return "malformed cost term";
    if (!cost_matrix_well_formed(fd_arg(c, 3), n, m)) return "malformed cost matrix";
  }
  return "";
}

fd_gcc_block* gcc_create(lv_foreign_env* env, lv_term_ref new_state) {
  lv_term state = fd_deref(fd_termref(env, new_state));
  int64_t n = fd_proper_length(fd_arg(state, 3)), m = fd_proper_length(fd_arg(state, 4));
  bool costs = small_arg(state, 5) != 0;
  size_t cells = static_cast<size_t>(n * m);
  size_t size = sizeof(fd_gcc_block) + static_cast<size_t>(n + m + 1) * sizeof(dvar) +
                static_cast<size_t>(m) * sizeof(int64_t) + static_cast<size_t>(n + m + 2 * n) * sizeof(int32_t) +
                static_cast<size_t>(n) + (costs ? 3 * cells * sizeof(int64_t) : 0);
  auto* b = static_cast<fd_gcc_block*>(fd_new_handle_block(env, size, fd_arg(state, 8), 0));
  *b = fd_gcc_block{};
  b->destroy = gcc_destroy;
  b->env = env;
  b->n = static_cast<int32_t>(n);
  b->m = static_cast<int32_t>(m);
  b->costs = costs;
  b->x = reinterpret_cast<dvar*>(b + 1);
  b->count = b->x + n;
  b->cost_var = b->count + m;
  b->value = reinterpret_cast<int64_t*>(b->cost_var + 1);
  int64_t* words = b->value + m;
  if (costs) {
    b->cost = words;
    b->reduced[0] = b->cost + cells;
    b->reduced[1] = b->reduced[0] + cells;
    words = b->reduced[1] + cells;
  }
  b->var_order = reinterpret_cast<int32_t*>(words);
  b->val_order = b->var_order + n;
  b->assign[0] = b->val_order + m;
  b->assign[1] = b->assign[0] + n;
  b->single = reinterpret_cast<uint8_t*>(b->assign[1] + n);
  for (int32_t i = 0; i < b->n; i++) {
    b->var_order[i] = i;
    b->assign[0][i] = b->assign[1][i] = -1;
    b->single[i] = 0;
  }
  for (int32_t j = 0; j < b->m; j++) b->val_order[j] = j;
  b->refs = fd_rt::alloc_globrefs(env, static_cast<uint64_t>(2 * (n + m + 1)));
  state = fd_deref(fd_termref(env, new_state));
  fd_pair_list_take(env, fd_arg(state, 3), b->refs, b->x);
  int64_t j = 0;
  for (lv_term l = fd_deref(fd_arg(state, 4)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), j++) {
    lv_term e = fd_deref(fd_list_cells(l)[0]);
    b->value[j] = fd_small_value(fd_deref(fd_arg(e, 1)));
    fd_pair_take(env, fd_arg(e, 2), &b->refs[2 * (n + j)], &b->count[j]);
  }
  if (costs) {
    lv_term c = fd_deref(fd_arg(state, 6));
    b->refs[2 * (n + m)].term = fd_deref(fd_arg(c, 2));
    b->refs[2 * (n + m) + 1].term = fd_deref(fd_arg(c, 1));
    dvar_init(env, b->cost_var, fd_make_ref(&b->refs[2 * (n + m)].term), fd_make_ref(&b->refs[2 * (n + m) + 1].term));
    int64_t k = 0;
    for (lv_term r = fd_deref(fd_arg(c, 3)); fd_is_list(r); r = fd_deref(fd_list_cells(r)[1]))
      for (lv_term e = fd_deref(fd_list_cells(r)[0]); fd_is_list(e); e = fd_deref(fd_list_cells(e)[1]))
        b->cost[k++] = fd_small_value(fd_deref(fd_list_cells(e)[0]));
  }
  fd_struct_cells(state)[3] = FD_NIL;
  fd_struct_cells(state)[4] = FD_NIL;
  fd_struct_cells(state)[6] = FD_NIL;
  return b;
}

// The work of one call: the graph of the active variables and values, the
// flows' value loads, and scratch, all from the solver allocator.
struct gcc_work {
  lv_foreign_env* env;
  fd_gcc_block* b;
  int32_t na, ma;  // active counts
  // Per variable: its values (indexes, ascending) adj[start[i]..start[i+1]);
  // per value: the variables that can take it, rev[rstart[j]..rstart[j+1]).
  fd_words start, stop, adj, rstart, rev, fill;
  fd_words active_val, lo, hi, load;                 // per value
  fd_words seen, parent_var, parent_val, queue;      // searches
  fd_words gstart, gto, gfrom, gcost;                // residual graph (CSR)
  fd_words comp;                                     // components
  fd_scc_scratch scc;
  fd_words dist, pred, pot, done;                    // shortest paths
  int64_t best[2];                                   // each flow's total

  void init(lv_foreign_env* e, fd_gcc_block* blk, int32_t n_active, int32_t m_active) {
    env = e;
    b = blk;
    na = n_active;
    ma = m_active;
    each([](fd_words* a) { fd_words_init(a); });
    fd_scc_scratch_init(&scc);
  }
  void free() {
    each([this](fd_words* a) { fd_words_free(env, a); });
    fd_scc_scratch_free(env, &scc);
  }
  template <typename F>
  void each(F f) {
    for (fd_words* a : {&start, &stop, &adj, &rstart, &rev, &fill, &active_val, &lo, &hi, &load, &seen, &parent_var, &parent_val,
                        &queue, &gstart, &gto, &gfrom, &gcost, &comp, &dist, &pred, &pot, &done})
      f(a);
  }
  static int64_t& at(fd_words& a, int64_t i) { return reinterpret_cast<int64_t*>(a.data)[i]; }
  void sized(fd_words& a, int64_t n, int64_t v) {
    fd_words_resize(env, &a, n);
    for (int64_t i = 0; i < n; i++) at(a, i) = v;
  }
  void push(fd_words& a, int64_t v) { fd_words_push(env, &a, static_cast<uint64_t>(v)); }

  int32_t var(int32_t p) const { return b->var_order[p]; }
  int32_t val(int32_t p) const { return b->val_order[p]; }
  int64_t cost(int row, int64_t i, int64_t j) const {
    int64_t c = b->cost[i * b->m + j];
    return row == 0 ? c : -c;
  }
  // Nodes: 0 the source, 1 + j value j, 1 + m + i variable i.
  int64_t nodes() const { return 1 + b->m + b->n; }
  int64_t value_node(int64_t j) const { return 1 + j; }
  int64_t var_node(int64_t i) const { return 1 + b->m + i; }

  // The first value index at or above v.
  int64_t value_from(int64_t v) const {
    int64_t lo_i = 0, hi_i = b->m;
    while (lo_i < hi_i) {
      int64_t mid = (lo_i + hi_i) / 2;
      if (b->value[mid] < v) lo_i = mid + 1;
      else hi_i = mid;
    }
    return lo_i;
  }

  // The arcs from the domains of the active variables; a domain value
  // that is no active value leaves the domain. false: a domain emptied.
  bool graph() {
    const int64_t n = b->n, m = b->m;
    sized(active_val, m, 0);
    for (int32_t p = 0; p < ma; p++) at(active_val, val(p)) = 1;
    sized(start, n, 0);
    sized(stop, n, 0);
    adj.count = 0;
    for (int32_t p = 0; p < na; p++) {
      int32_t i = var(p);
      dvar* x = &b->x[i];
      if (m == 0 || dvar_fix_interval(env, x, fd_make_small(b->value[0]), fd_make_small(b->value[m - 1])) < 0)
        return false;
      at(start, i) = adj.count;
      dvar_iter it;
      dvar_iter_init(x, &it);
      while (!dvar_iter_done(&it)) {
        int64_t lo_v, hi_v;
        dvar_iter_next_interval(&it, &lo_v, &hi_v);
        for (int64_t j = value_from(lo_v); j < m && b->value[j] <= hi_v; j++)
          if (at(active_val, j)) push(adj, j);
      }
      at(stop, i) = adj.count;
      int64_t arcs = adj.count - at(start, i);
      if (arcs == 0) return false;
      if (arcs < dvar_size(x)) {
        fdset_builder keep;
        fdset_builder_init(&keep);
        for (int64_t e = at(start, i); e < adj.count; e++)
          fdset_builder_add_value(env, &keep, fd_make_small(b->value[at(adj, e)]));
        if (dvar_fix_set(env, x, keep.head) < 0) return false;
      }
    }
    // The reverse lists.
    sized(rstart, m + 1, 0);
    for (int32_t p = 0; p < na; p++) {
      int32_t i = var(p);
      for (int64_t e = at(start, i); e < at(stop, i); e++) at(rstart, at(adj, e) + 1)++;
    }
    for (int64_t j = 0; j < m; j++) at(rstart, j + 1) += at(rstart, j);
    fd_words_resize(env, &rev, at(rstart, m));
    sized(fill, m, 0);
    for (int32_t p = 0; p < na; p++) {
      int32_t i = var(p);
      for (int64_t e = at(start, i); e < at(stop, i); e++) {
        int64_t j = at(adj, e);
        at(rev, at(rstart, j) + at(fill, j)++) = i;
      }
    }
    return true;
  }

  bool has_arc(int64_t i, int64_t j) {
    int64_t l = at(start, i), h = at(stop, i);
    while (l < h) {
      int64_t mid = (l + h) / 2;
      if (at(adj, mid) < j) l = mid + 1;
      else h = mid;
    }
    return l < at(stop, i) && at(adj, l) == j;
  }
  int64_t arcs_of(int64_t i) { return at(stop, i) - at(start, i); }

  // The count bounds the flows keep to. false: an empty range.
  bool bounds() {
    const int64_t m = b->m;
    sized(lo, m, 0);
    sized(hi, m, 0);
    for (int32_t p = 0; p < ma; p++) {
      int32_t j = val(p);
      const dvar* c = &b->count[j];
      int64_t l = fd_is_small(c->min) ? fd_small_value(c->min) : 0;
      int64_t h = fd_is_small(c->max) ? fd_small_value(c->max) : (c->max == FD_SUP ? na : -1);
      if (l < 0) l = 0;
      if (h > na) h = na;
      if (l > h) return false;
      at(lo, j) = l;
      at(hi, j) = h;
    }
    return true;
  }

  // A feasible flow for the row, repaired from the row's last one. false:
  // none exists.
  bool feasible(int row) {
    const int64_t m = b->m;
    int32_t* as = b->assign[row];
    sized(load, m, 0);
    for (int32_t p = 0; p < na; p++) {
      int32_t i = var(p);
      if (as[i] >= 0 && (as[i] >= m || !has_arc(i, as[i]))) as[i] = -1;
      if (as[i] >= 0) {
        if (at(load, as[i]) >= at(hi, as[i])) as[i] = -1;
        else at(load, as[i])++;
      }
    }
    sized(seen, m, -1);
    fd_words_resize(env, &parent_var, m);
    fd_words_resize(env, &parent_val, m);
    int64_t search = 0;
    // Lower bounds: a value below its minimum takes a variable over an
    // alternating path that ends at an unassigned variable or at a value
    // above its minimum.
    for (int32_t p = 0; p < ma; p++) {
      int32_t j = val(p);
      while (at(load, j) < at(lo, j))
        if (!raise_load(row, j, search++)) return false;
    }
    // Then every unassigned variable gets a value, over an alternating path
    // to a value below its maximum.
    for (int32_t p = 0; p < na; p++)
      if (as[var(p)] < 0 && !assign_var(row, var(p), search++)) return false;
    return true;
  }

  bool raise_load(int row, int64_t j, int64_t search) {
    int32_t* as = b->assign[row];
    queue.count = 0;
    at(seen, j) = search;
    at(parent_var, j) = -1;
    push(queue, j);
    for (int64_t q = 0; q < queue.count; q++) {
      int64_t k = at(queue, q);
      for (int64_t e = at(rstart, k); e < at(rstart, k + 1); e++) {
        int64_t i = at(rev, e);
        int64_t k2 = as[i];
        if (k2 == k) continue;
        if (k2 < 0) {
          // i takes k; each variable on the path moves to its parent value.
          as[i] = static_cast<int32_t>(k);
          shift_back(row, k);
          at(load, j)++;
          return true;
        }
        if (at(seen, k2) == search) continue;
        at(seen, k2) = search;
        at(parent_var, k2) = i;
        at(parent_val, k2) = k;
        if (at(load, k2) > at(lo, k2)) {
          shift_back(row, k2);
          at(load, k2)--;
          at(load, j)++;
          return true;
        }
        push(queue, k2);
      }
    }
    return false;
  }
  // From value k back to the start: the variable that left each value
  // moves to the value it was reached from.
  void shift_back(int row, int64_t k) {
    while (at(parent_var, k) >= 0) {
      int64_t i = at(parent_var, k), prev = at(parent_val, k);
      b->assign[row][i] = static_cast<int32_t>(prev);
      k = prev;
    }
  }

  bool assign_var(int row, int64_t u, int64_t search) {
    int32_t* as = b->assign[row];
    queue.count = 0;
    // The values u can take start the search (parent -1).
    for (int64_t e = at(start, u); e < at(stop, u); e++) {
      int64_t k = at(adj, e);
      if (at(seen, k) == search) continue;
      at(seen, k) = search;
      at(parent_var, k) = -1;
      push(queue, k);
    }
    for (int64_t q = 0; q < queue.count; q++) {
      int64_t k = at(queue, q);
      if (at(load, k) < at(hi, k)) {
        // Each variable on the path moves on to the value reached from its
        // own; u takes the first value.
        while (at(parent_var, k) >= 0) {
          int64_t i = at(parent_var, k), prev = at(parent_val, k);
          as[i] = static_cast<int32_t>(k);
          k = prev;
        }
        as[u] = static_cast<int32_t>(k);
        at(load, at(queue, q))++;
        return true;
      }
      for (int64_t e = at(rstart, k); e < at(rstart, k + 1); e++) {
        int64_t i = at(rev, e);
        if (as[i] != k) continue;
        for (int64_t f = at(start, i); f < at(stop, i); f++) {
          int64_t k2 = at(adj, f);
          if (at(seen, k2) == search) continue;
          at(seen, k2) = search;
          at(parent_var, k2) = i;
          at(parent_val, k2) = k;
          push(queue, k2);
        }
      }
    }
    return false;
  }

  void set_load(int row) {
    sized(load, b->m, 0);
    for (int32_t p = 0; p < na; p++)
      if (b->assign[row][var(p)] >= 0) at(load, b->assign[row][var(p)])++;
  }

  // The residual graph of the row's flow: source -> value below its
  // maximum, value -> source above its minimum, value -> variable that can
  // take it but does not, variable -> its value; with the row's costs.
  void residual(int row) {
    const int64_t N = nodes();
    const int32_t* as = b->assign[row];
    set_load(row);
    sized(gstart, N + 1, 0);
    gto.count = gfrom.count = gcost.count = 0;
    auto arc = [&](int64_t from, int64_t to, int64_t c) {
      push(gto, to);
      push(gfrom, from);
      push(gcost, c);
    };
    for (int32_t p = 0; p < ma; p++) {
      int32_t j = val(p);
      if (at(load, j) < at(hi, j)) arc(0, value_node(j), 0);
    }
    at(gstart, 1) = gto.count;
    for (int64_t j = 0; j < b->m; j++) {
      if (at(active_val, j)) {
        if (at(load, j) > at(lo, j)) arc(value_node(j), 0, 0);
        for (int64_t e = at(rstart, j); e < at(rstart, j + 1); e++) {
          int64_t i = at(rev, e);
          if (as[i] != j) arc(value_node(j), var_node(i), b->costs ? cost(row, i, j) : 0);
        }
      }
      at(gstart, value_node(j) + 1) = gto.count;
    }
    for (int64_t i = 0; i < b->n; i++) {
      if (as[i] >= 0 && is_active_var(i))
        arc(var_node(i), value_node(as[i]), b->costs ? -cost(row, i, as[i]) : 0);
      at(gstart, var_node(i) + 1) = gto.count;
    }
  }
  bool is_active_var(int64_t i) { return at(stop, i) > at(start, i); }

  // Strongly connected components of the residual graph: comp[node].
  void components() {
    sized(comp, nodes(), -1);
    fd_strong_components(env, nodes(), reinterpret_cast<int64_t*>(gstart.data), reinterpret_cast<int64_t*>(gto.data),
                         reinterpret_cast<int64_t*>(comp.data), &scc);
  }

  // Keeps in each active variable the values keep(i, j) allows. 1 changed,
  // 0 not, -1 a domain emptied.
  template <typename Keep>
  int restrict_vars(Keep keep) {
    int changed = 0;
    for (int32_t p = 0; p < na; p++) {
      int32_t i = var(p);
      fdset_builder kept;
      fdset_builder_init(&kept);
      int64_t count = 0;
      for (int64_t e = at(start, i); e < at(stop, i); e++)
        if (keep(i, at(adj, e))) {
          fdset_builder_add_value(env, &kept, fd_make_small(b->value[at(adj, e)]));
          count++;
        }
      if (count == arcs_of(i)) continue;
      if (count == 0 || dvar_fix_set(env, &b->x[i], kept.head) < 0) return -1;
      changed = 1;
    }
    return changed;
  }

  // Bellman-Ford over the residual graph from every node at once: false
  // when a negative cycle was found, whose arcs are then in queue.
  bool potentials() {
    const int64_t N = nodes();
    sized(dist, N, 0);
    sized(pred, N, -1);
    int64_t last = -1;
    for (int64_t round = 0; round <= N; round++) {
      last = -1;
      bool below = false;
      for (int64_t e = 0; e < gto.count; e++) {
        int64_t u = at(gfrom, e), v = at(gto, e);
        if (at(dist, u) + at(gcost, e) < at(dist, v)) {
          at(dist, v) = at(dist, u) + at(gcost, e);
          at(pred, v) = e;
          last = v;
          // No simple path costs less than -2^61 (the rows' spans): a
          // cycle is negative; stopping here keeps the sums from growing
          // past 64 bits round after round.
          if (at(dist, v) < -(int64_t{1} << 62)) below = true;
        }
      }
      if (last < 0 || below) break;
    }
    if (last < 0) {
      sized(pot, N, 0);
      for (int64_t v = 0; v < N; v++) at(pot, v) = at(dist, v);
      return true;
    }
    // A node on the cycle, then the cycle's arcs.
    for (int64_t k = 0; k < N; k++) last = at(gfrom, at(pred, last));
    queue.count = 0;
    int64_t v = last;
    do {
      int64_t e = at(pred, v);
      push(queue, e);
      v = at(gfrom, e);
    } while (v != last);
    return false;
  }

  // Pushes one unit around the cycle in queue: each value -> variable arc
  // moves the variable to the value.
  void cancel(int row) {
    for (int64_t k = 0; k < queue.count; k++) {
      int64_t e = at(queue, k);
      int64_t u = at(gfrom, e), v = at(gto, e);
      if (u >= 1 && u <= b->m && v > b->m) b->assign[row][v - 1 - b->m] = static_cast<int32_t>(u - 1);
    }
  }

  // The row's flow made of least cost (row 1: of greatest), its total in
  // best[row] (with the retired variables' cost), and every active pair's
  // reduced cost in the block.
  void optimise(int row, int64_t retired) {
    residual(row);
    while (!potentials()) {
      cancel(row);
      residual(row);
    }
    int64_t total = row == 0 ? retired : -retired;
    for (int32_t p = 0; p < na; p++) total += cost(row, var(p), b->assign[row][var(p)]);
    best[row] = total;
    // Shortest paths over the reduced costs c + pot(u) - pot(v) >= 0 from
    // each value that carries flow.
    const int64_t N = nodes();
    int64_t* red = b->reduced[row];
    for (int32_t p = 0; p < ma; p++) {
      int32_t a = val(p);
      if (at(load, a) == 0) continue;
      int64_t src = value_node(a);
      sized(dist, N, INFINITE);
      sized(done, N, 0);
      at(dist, src) = 0;
      for (;;) {
        int64_t u = -1;
        for (int64_t v = 0; v < N; v++)
          if (!at(done, v) && at(dist, v) != INFINITE && (u < 0 || at(dist, v) < at(dist, u))) u = v;
        if (u < 0) break;
        at(done, u) = 1;
        for (int64_t e = at(gstart, u); e < at(gstart, u + 1); e++) {
          int64_t v = at(gto, e);
          __int128 d = static_cast<__int128>(at(dist, u)) + at(gcost, e) + at(pot, u) - at(pot, v);
          if (d < at(dist, v)) at(dist, v) = static_cast<int64_t>(d);
        }
      }
      for (int64_t e = at(rstart, a); e < at(rstart, a + 1); e++) {
        int64_t i = at(rev, e);
        if (b->assign[row][i] != a) continue;
        for (int64_t f = at(start, i); f < at(stop, i); f++) {
          int64_t j = at(adj, f);
          int64_t& r = red[i * b->m + j];
          if (j == a) {
            r = 0;
          } else {
            int64_t d = at(dist, value_node(j));
            // The difference of two totals, computed wide: its terms are not.
            r = d == INFINITE ? INFINITE
                              : static_cast<int64_t>(static_cast<__int128>(cost(row, i, j)) - cost(row, i, a) + d -
                                                     at(pot, src) + at(pot, value_node(j)));
          }
        }
      }
    }
  }

  // Narrows the counts to [variables fixed to the value, variables that
  // can take it]. 1 a count moved past what the flows used, 0 not, -1
  // failure.
  int narrow_counts() {
    int result = 0;
    for (int32_t p = 0; p < ma; p++) {
      int32_t j = val(p);
      int64_t fixed = 0, can = at(rstart, j + 1) - at(rstart, j);
      for (int64_t e = at(rstart, j); e < at(rstart, j + 1); e++) fixed += arcs_of(at(rev, e)) == 1;
      dvar* c = &b->count[j];
      if (dvar_fix_interval(env, c, fd_make_small(fixed), fd_make_small(can)) < 0) return -1;
      if (fd_small_value(c->min) != at(lo, j) || fd_small_value(c->max) != at(hi, j)) result = 1;
    }
    return result;
  }

  // The cost pruning and C's narrowing. 1 something changed, 0 not, -1
  // failure.
  int cost_step() {
    dvar* cv = b->cost_var;
    int64_t cmin = fd_is_small(cv->min) ? fd_small_value(cv->min) : INT64_MIN;
    int64_t cmax = fd_is_small(cv->max) ? fd_small_value(cv->max) : INFINITE;
    int64_t low_cost = best[0], high_cost = -best[1];
    if (cmax != INFINITE && cmax < low_cost) return -1;
    if (cmin != INT64_MIN && cmin > high_cost) return -1;
    int64_t slack0 = cmax == INFINITE ? INFINITE : cmax - low_cost;
    int64_t slack1 = cmin == INT64_MIN ? INFINITE : high_cost - cmin;
    bool holes = !dvar_is_interval(cv) && dvar_interval_count(cv) > 1;
    int64_t m = b->m;
    int changed = restrict_vars([&](int64_t i, int64_t j) {
      int64_t r0 = b->reduced[0][i * m + j], r1 = b->reduced[1][i * m + j];
      if (r0 == INFINITE || r1 == INFINITE || r0 > slack0 || r1 > slack1) return false;
      if (!holes || r0 + r1 <= 0) return true;
      return dvar_intersects_interval(env, cv, fd_make_small(low_cost + r0), fd_make_small(high_cost - r1)) != 0;
    });
    if (changed < 0) return -1;
    // C's bounds: the extreme costs, or past them by the least reduced
    // cost of another assignment when they are not in C.
    int64_t lower = low_cost, upper = high_cost;
    for (int row = 0; row < 2; row++) {
      int64_t extreme = row == 0 ? low_cost : high_cost;
      if (dvar_contains(cv, fd_make_small(extreme))) continue;
      int64_t least = INFINITE;
      for (int32_t p = 0; p < na; p++) {
        int32_t i = var(p);
        dvar_iter it;
        dvar_iter_init(&b->x[i], &it);
        while (!dvar_iter_done(&it)) {
          int64_t j = value_from(dvar_iter_next(&it));
          if (j == b->assign[row][i]) continue;
          int64_t r = b->reduced[row][i * m + j];
          if (r < least) least = r;
        }
      }
      if (least == INFINITE) return -1;
      if (row == 0) lower = low_cost + least;
      else upper = high_cost - least;
    }
    int r = dvar_fix_interval(env, cv, fd_make_small(lower), fd_make_small(upper));
    if (r < 0) return -1;
    return changed || r > 0;
  }

  // Passes until one changes nothing: 4 failure, else 2.
  int run(int64_t retired) {
    for (;;) {
      if (!graph() || !bounds() || !feasible(0) || (b->costs && !feasible(1))) return 4;
      residual(0);
      components();
      int r = restrict_vars([&](int64_t i, int64_t j) {
        return b->assign[0][i] == j || at(comp, value_node(j)) == at(comp, var_node(i));
      });
      if (r < 0) return 4;
      if (r > 0 && !graph()) return 4;
      bool change = false;
      if (b->costs) {
        optimise(0, retired);
        optimise(1, retired);
        int c = cost_step();
        if (c < 0) return 4;
        if (c > 0) {
          change = true;
          if (!graph()) return 4;
        }
      }
      int k = narrow_counts();
      if (k < 0) return 4;
      if (!change && k == 0) return 2;
    }
  }
};

}  // namespace

int global_cardinality(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  lv_term handle;
  lv_term state = fd_propagator_begin(env, state_ref, new_state, actions, &handle);
  fd_gcc_block* b;
  if (fd_is_ref(handle)) {
    const char* problem = state_problem(state);
    if (*problem) {
      fd_raise_system_error(env, problem);
      return 0;
    }
    b = gcc_create(env, new_state);
    state = fd_deref(fd_termref(env, new_state));
  } else {
    b = static_cast<fd_gcc_block*>(fd_handle_pointer(handle));
  }
  int64_t na = small_arg(state, 1), ma = small_arg(state, 2), retired = small_arg(state, 7);
  if (na < 0 || na > b->n || ma < 0 || ma > b->m) {
    fd_raise_system_error(env, "global_cardinality: malformed state");
    return 0;
  }
  b->saved_stamp = small_arg(state, 9);
  for (int64_t p = 0; p < na; p++) dvar_refresh(env, &b->x[b->var_order[p]]);
  for (int64_t p = 0; p < ma; p++) dvar_refresh(env, &b->count[b->val_order[p]]);
  if (b->costs) dvar_refresh(env, b->cost_var);
  gcc_work work;
  work.init(env, b, static_cast<int32_t>(na), static_cast<int32_t>(ma));
  int status = work.run(retired);
  if (status == 4) {
    work.free();
    // The helpers must not read reduced costs of a failed call.
    b->saved_stamp = -1;
    return fd_propagator_exit(env, new_state, actions, goal, 4, 0);
  }
  if (b->costs) {
    b->best[0] = work.best[0];
    b->best[1] = -work.best[1];
  }
  // Export.
  fd_words records;
  fd_words_init(&records);
  for (int64_t p = 0; p < na; p++) fd_words_push(env, &records, reinterpret_cast<uint64_t>(&b->x[b->var_order[p]]));
  for (int64_t p = 0; p < ma; p++)
    fd_words_push(env, &records, reinterpret_cast<uint64_t>(&b->count[b->val_order[p]]));
  if (b->costs) fd_words_push(env, &records, reinterpret_cast<uint64_t>(b->cost_var));
  for (int64_t p = 0; p < na; p++) b->single[b->var_order[p]] = work.arcs_of(b->var_order[p]) == 1;
  fd_export_records(env, reinterpret_cast<dvar* const*>(records.data), records.count, actions);
  fd_words_free(env, &records);
  // Retirement: a value all of whose variables are fixed to it, then those
  // variables; each part keeps its order.
  auto retires_value = [&](int32_t j) {
    for (int64_t e = gcc_work::at(work.rstart, j); e < gcc_work::at(work.rstart, j + 1); e++)
      if (!b->single[gcc_work::at(work.rev, e)]) return false;
    return true;
  };
  int32_t kept = 0;
  fd_words scratch;
  fd_words_init(&scratch);
  for (int pass = 0; pass < 2; pass++)
    for (int64_t p = 0; p < ma; p++)
      if (retires_value(b->val_order[p]) == (pass == 1)) {
        fd_words_push(env, &scratch, static_cast<uint64_t>(b->val_order[p]));
        kept += pass == 0;
      }
  for (int64_t p = 0; p < ma; p++) b->val_order[p] = static_cast<int32_t>(scratch.data[p]);
  int32_t new_ma = kept;
  for (int64_t p = new_ma; p < ma; p++) gcc_work::at(work.active_val, b->val_order[p]) = 0;
  scratch.count = 0;
  kept = 0;
  for (int pass = 0; pass < 2; pass++)
    for (int64_t p = 0; p < na; p++) {
      int32_t i = b->var_order[p];
      bool goes = b->single[i] && !gcc_work::at(work.active_val, b->assign[0][i]);
      if (goes == (pass == 1)) {
        fd_words_push(env, &scratch, static_cast<uint64_t>(i));
        kept += pass == 0;
      } else if (goes && b->costs) {
        retired += b->cost[static_cast<int64_t>(i) * b->m + b->assign[0][i]];
      }
    }
  for (int64_t p = 0; p < na; p++) b->var_order[p] = static_cast<int32_t>(scratch.data[p]);
  int32_t new_na = kept;
  fd_words_free(env, &scratch);
  bool open = false;
  for (int32_t p = 0; p < new_na; p++) open = open || !b->single[b->var_order[p]];
  work.free();
  state = fd_deref(fd_termref(env, new_state));
  fd_struct_cells(state)[1] = fd_make_small(new_na);
  fd_struct_cells(state)[2] = fd_make_small(new_ma);
  fd_struct_cells(state)[7] = fd_make_small(retired);
  int r = fd_propagator_exit(env, new_state, actions, goal, open ? 2 : 3, 0);
  if (!open) {
    state = fd_deref(fd_termref(env, new_state));
    fd_struct_cells(state)[8] = fd_make_small(0);
  }
  return r;
}

int global_cardinality_helper(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  fd_termref(env, actions) = FD_NIL;
  lv_term state = fd_deref(fd_termref(env, state_ref));
  fd_termref(env, new_state) = state;
  if (!fd_is_compound_struct(state) || fd_functor_arity(fd_functor_of(state)) != 3 ||
      !fd_is_small(fd_deref(fd_arg(state, 1))) || fd_functor_of(fd_deref(fd_arg(state, 3))) != FD_FUNCTOR_MUTABLE_2) {
    fd_raise_system_error(env, "global_cardinality_helper: malformed state");
    return 0;
  }
  lv_term x = fd_deref(fd_arg(state, 2));
  if (!fd_is_small(x)) return fd_propagator_exit(env, 0, actions, goal, 2, 0);
  lv_term main = fd_deref(fd_mutable_value(fd_deref(fd_arg(state, 3))));
  if (!fd_is_compound_struct(main) || fd_functor_arity(fd_functor_of(main)) != 9)
    return fd_propagator_exit(env, 0, actions, goal, 3, 0);
  lv_term handle = fd_deref(fd_arg(main, 8));
  // Not run yet: nothing to read.
  if (fd_is_ref(handle)) return fd_propagator_exit(env, 0, actions, goal, 2, 0);
  // Entailed, dead, or reflecting another version of the state.
  if (!fd_is_list(handle) || !fd_is_ref(fd_deref(fd_list_cells(handle)[0])))
    return fd_propagator_exit(env, 0, actions, goal, 3, 0);
  auto* b = static_cast<fd_gcc_block*>(fd_handle_pointer(handle));
  int64_t i = fd_small_value(fd_deref(fd_arg(state, 1)));
  if (!b->costs || i < 0 || i >= b->n) {
    fd_raise_system_error(env, "global_cardinality_helper: malformed state");
    return 0;
  }
  if (b->saved_stamp != small_arg(main, 9) || b->single[i]) return fd_propagator_exit(env, 0, actions, goal, 3, 0);
  int64_t w = fd_small_value(x);
  int64_t lo_i = 0, hi_i = b->m;
  while (lo_i < hi_i) {
    int64_t mid = (lo_i + hi_i) / 2;
    if (b->value[mid] < w) lo_i = mid + 1;
    else hi_i = mid;
  }
  if (lo_i == b->m || b->value[lo_i] != w) return fd_propagator_exit(env, 0, actions, goal, 4, 0);
  int64_t r0 = b->reduced[0][i * b->m + lo_i], r1 = b->reduced[1][i * b->m + lo_i];
  if (r0 == INFINITE || r1 == INFINITE) return fd_propagator_exit(env, 0, actions, goal, 4, 0);
  dvar* cv = b->cost_var;
  dvar_refresh(env, cv);
  if (dvar_fix_interval(env, cv, fd_make_small(b->best[0] + r0), fd_make_small(b->best[1] - r1)) < 0) {
    cv->set = DVAR_STALE;
    return fd_propagator_exit(env, 0, actions, goal, 4, 0);
  }
  fd_export_records(env, &cv, 1, actions);
  return fd_propagator_exit(env, 0, actions, goal, 3, 0);
}
