// all_distinct: domain consistency for pairwise different variables. A
// pass matches the variables to values (a maximum matching of the
// variable/value graph) and removes every variable/value pair that lies in
// no maximum matching: a value stays with a variable when it is the
// variable's mate, or lies in the same strongly connected component of the
// value graph as the mate (u -> w when w is in the domain of u's mate), or
// can reach a free value there.
//
// Variables with more values than there are variables left in the pass are
// left out (dropped, repeatedly: the count falls as they go): whatever the
// others take, each keeps a value of its own, so the others' matching
// decides alone; the dropped ones lose the values the others need in every
// matching (those that cannot reach a free value), after which the pass
// runs again while that changed something.
//
// State: s(Pairs, RetiredVariables, RetiredValues, Mode, Handle, Stamp):
// Pairs a list of p(X, Attribute) (replaced by [] once the block holds
// them), the variables retired as fixed kept behind the live prefix of the
// block's order array (their count in each state version brings the live
// set back), Mode 0, or 1 or 2 for successor variables (one circuit
// through all nodes, or through some; see circuit.h), whose sub-tour
// elimination runs after each matching pass at its fixpoint. Values are
// worked out from the live domains at every pass: none is retired.
#include <initializer_list>

#include "global/circuit.h"
#include "global/distinct.h"
#include "global/strong_components.h"
#include "kernel/attributes.h"
#include "kernel/errors.h"
#include "kernel/foreign_predicates.h"
#include "kernel/handles.h"
#include "kernel/memory.h"
#include "kernel/solver_state.h"
#include "kernel/state_terms.h"
#include "kernel/term_helpers.h"

namespace {

// The arrays of one pass, from the solver allocator, taken from the block
// at its start and given back at its end.
struct pass {
  const lv_foreign_env* env;
  fd_distinct_block* b;
  int32_t live;
  int mode;  // 0, or the successor mode
  // Set by sort_unique_values when seen maps each value v to its index at
  // v - dense_lo; match overwrites seen, so value_index reads it only while
  // the graph is built.
  bool dense;
  int64_t dense_lo;
  fd_words kept, dropped, values, adj_start, adj, mate_var, mate_val, seen, path, rev_start, rev, reach, index, stack,
      graph_start, graph_to, scc;
  fd_scc_scratch scc_work;

  void init(const lv_foreign_env* e, fd_distinct_block* blk, int32_t l, int m) {
    env = e;
    b = blk;
    live = l;
    mode = m;
    int i = 0;
    each([&](fd_words* a) {
      *a = b->work[i];
      a->count = 0;
      fd_words_init(&b->work[i++]);
    });
    fd_scc_scratch_init(&scc_work);
  }
  void put_back() {
    int i = 0;
    each([&](fd_words* a) { b->work[i++] = *a; });
    fd_scc_scratch_free(env, &scc_work);
  }
  template <typename F>
  void each(F f) {
    static_assert(FD_DISTINCT_WORK_ARRAYS == 17, "one block slot per array");
    for (fd_words* a : {&kept, &dropped, &values, &adj_start, &adj, &mate_var, &mate_val, &seen, &path, &rev_start, &rev,
                        &reach, &index, &stack, &graph_start, &graph_to, &scc})
      f(a);
  }
  static int64_t& at(fd_words& a, int64_t i) { return reinterpret_cast<int64_t*>(a.data)[i]; }
  void fill(fd_words& a, int64_t n, int64_t v) {
    fd_words_resize(env, &a, n);
    for (int64_t i = 0; i < n; i++) at(a, i) = v;
  }

  dvar* var(int64_t k) { return &b->d[at(kept, k)]; }

  // Keeps the variables with at most as many values as variables are
  // kept, again until none more goes.
  void choose() {
    kept.count = dropped.count = 0;
    for (int32_t p = 0; p < live; p++) fd_words_push(env, &kept, static_cast<uint64_t>(b->order[p]));
    for (bool again = true; again;) {
      again = false;
      int64_t k = kept.count, j = 0;
      for (int64_t i = 0; i < k; i++) {
        const dvar* x = &b->d[at(kept, i)];
        bool finite = fd_is_small(x->min) && fd_is_small(x->max);
        if (finite && dvar_size(x) <= k) {
          at(kept, j++) = at(kept, i);
        } else {
          fd_words_push(env, &dropped, static_cast<uint64_t>(at(kept, i)));
          again = true;
        }
      }
      kept.count = j;
    }
  }

  int64_t value_index(int64_t v) {
    if (dense) return at(seen, v - dense_lo);
    int64_t lo = 0, hi = values.count - 1;
    while (lo < hi) {
      int64_t mid = (lo + hi) / 2;
      if (at(values, mid) < v) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  // The values collected, ascending, each once. Values within a span not
  // much wider than their count are marked in a table of the span (seen,
  // which match fills again before its own use) and read back in order;
  // others are sorted.
  void sort_unique_values() {
    int64_t n = values.count;
    dense = false;
    if (n == 0) return;
    int64_t lo = at(values, 0), hi = lo;
    for (int64_t i = 1; i < n; i++) {
      int64_t v = at(values, i);
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
    if (static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) < static_cast<uint64_t>(2 * n + 64)) {
      int64_t span = hi - lo + 1;
      fill(seen, span, 0);
      for (int64_t i = 0; i < n; i++) at(seen, at(values, i) - lo) = 1;
      int64_t m = 0;
      for (int64_t j = 0; j < span; j++)
        if (at(seen, j) != 0) {
          at(seen, j) = m;  // the value's index, for value_index until match
          at(values, m++) = lo + j;
        }
      values.count = m;
      dense_lo = lo;
      dense = true;
      return;
    }
    fd_sort_longs(env, reinterpret_cast<int64_t*>(values.data), n);
    int64_t m = 0;
    for (int64_t i = 0; i < n; i++)
      if (m == 0 || at(values, m - 1) != at(values, i)) at(values, m++) = at(values, i);
    values.count = m;
  }

  // The values of the kept variables, and each one's adjacency (value
  // indexes, ascending).
  void graph() {
    values.count = 0;
    for (int64_t k = 0; k < kept.count; k++) {
      dvar_iter it;
      dvar_iter_init(var(k), &it);
      while (!dvar_iter_done(&it)) fd_words_push(env, &values, static_cast<uint64_t>(dvar_iter_next(&it)));
    }
    sort_unique_values();
    fd_words_resize(env, &adj_start, kept.count + 1);
    adj.count = 0;
    for (int64_t k = 0; k < kept.count; k++) {
      at(adj_start, k) = adj.count;
      dvar_iter it;
      dvar_iter_init(var(k), &it);
      while (!dvar_iter_done(&it)) fd_words_push(env, &adj, static_cast<uint64_t>(value_index(dvar_iter_next(&it))));
    }
    at(adj_start, kept.count) = adj.count;
  }

  // An augmenting path from variable k, depth first over the values (seen
  // marks the values visited in this search). The path is an explicit
  // stack of {variable, its next edge}: it can be as long as there are
  // variables. Reaching a free value, each variable on the path takes the
  // value its last edge leads to.
  bool augment(int64_t k, int64_t stamp) {
    path.count = 0;
    fd_words_push(env, &path, static_cast<uint64_t>(k));
    fd_words_push(env, &path, static_cast<uint64_t>(at(adj_start, k)));
    while (path.count > 0) {
      int64_t x = at(path, path.count - 2);
      int64_t e = at(path, path.count - 1);
      if (e == at(adj_start, x + 1)) {
        path.count -= 2;
        continue;
      }
      at(path, path.count - 1) = e + 1;
      int64_t v = at(adj, e);
      if (at(seen, v) == stamp) continue;
      at(seen, v) = stamp;
      int64_t y = at(mate_val, v);
      if (y >= 0) {
        fd_words_push(env, &path, static_cast<uint64_t>(y));
        fd_words_push(env, &path, static_cast<uint64_t>(at(adj_start, y)));
        continue;
      }
      for (int64_t i = 0; i < path.count; i += 2) {
        int64_t z = at(path, i), w = at(adj, at(path, i + 1) - 1);
        at(mate_var, z) = w;
        at(mate_val, w) = z;
      }
      return true;
    }
    return false;
  }

  bool match() {
    int64_t k = kept.count, m = values.count;
    fill(mate_var, k, -1);
    fill(mate_val, m, -1);
    fill(seen, m, -1);
    // A greedy start, then augmenting paths for the rest.
    for (int64_t x = 0; x < k; x++)
      for (int64_t e = at(adj_start, x); e < at(adj_start, x + 1); e++)
        if (at(mate_val, at(adj, e)) < 0) {
          at(mate_var, x) = at(adj, e);
          at(mate_val, at(adj, e)) = x;
          break;
        }
    for (int64_t x = 0; x < k; x++)
      if (at(mate_var, x) < 0 && !augment(x, x)) return false;
    return true;
  }

  // The values that can reach a free value in the value graph (u -> w for
  // w in the domain of u's mate): backwards from the free values.
  void reachable() {
    int64_t m = values.count;
    fill(rev_start, m + 1, 0);
    for (int64_t u = 0; u < m; u++) {
      int64_t x = at(mate_val, u);
      if (x < 0) continue;
      for (int64_t e = at(adj_start, x); e < at(adj_start, x + 1); e++)
        if (at(adj, e) != u) at(rev_start, at(adj, e) + 1)++;
    }
    for (int64_t u = 0; u < m; u++) at(rev_start, u + 1) += at(rev_start, u);
    fd_words_resize(env, &rev, at(rev_start, m));
    fill(index, m, 0);
    for (int64_t u = 0; u < m; u++) {
      int64_t x = at(mate_val, u);
      if (x < 0) continue;
      for (int64_t e = at(adj_start, x); e < at(adj_start, x + 1); e++) {
        int64_t w = at(adj, e);
        if (w != u) at(rev, at(rev_start, w) + at(index, w)++) = u;
      }
    }
    fill(reach, m, 0);
    stack.count = 0;
    for (int64_t u = 0; u < m; u++)
      if (at(mate_val, u) < 0) {
        at(reach, u) = 1;
        fd_words_push(env, &stack, static_cast<uint64_t>(u));
      }
    while (stack.count > 0) {
      int64_t w = at(stack, --stack.count);
      for (int64_t e = at(rev_start, w); e < at(rev_start, w + 1); e++) {
        int64_t u = at(rev, e);
        if (at(reach, u)) continue;
        at(reach, u) = 1;
        fd_words_push(env, &stack, static_cast<uint64_t>(u));
      }
    }
  }

  // Strongly connected components of the matched values in the value
  // graph (u -> w for w in the domain of u's mate): scc[u] a component
  // number, -1 for a free value (free values end no cycle).
  void components() {
    int64_t m = values.count;
    fd_words_resize(env, &graph_start, m + 1);
    graph_to.count = 0;
    for (int64_t u = 0; u < m; u++) {
      at(graph_start, u) = graph_to.count;
      int64_t x = at(mate_val, u);
      if (x < 0) continue;
      for (int64_t e = at(adj_start, x); e < at(adj_start, x + 1); e++) {
        int64_t w = at(adj, e);
        if (w != u && at(mate_val, w) >= 0) fd_words_push(env, &graph_to, static_cast<uint64_t>(w));
      }
    }
    at(graph_start, m) = graph_to.count;
    fd_words_resize(env, &scc, m);
    fd_strong_components(env, m, reinterpret_cast<int64_t*>(graph_start.data), reinterpret_cast<int64_t*>(graph_to.data),
                         reinterpret_cast<int64_t*>(scc.data), &scc_work);
    for (int64_t u = 0; u < m; u++)
      if (at(mate_val, u) < 0) at(scc, u) = -1;
  }

  // In a successor mode, the circuit test of every component whose values
  // reach no free value (its variables take only its values): 4 failure,
  // 1 something changed, 2 nothing.
  int circuit_components() {
    int64_t m = values.count, components = 0;
    for (int64_t u = 0; u < m; u++)
      if (at(scc, u) >= components) components = at(scc, u) + 1;
    if (components == 0) return 2;
    // The values of each component, grouped: start[c] .. start[c+1] in order.
    fd_words start, order, s, x, pending;
    for (fd_words* a : {&start, &order, &s, &x, &pending}) fd_words_init(a);
    fill(start, components + 1, 0);
    for (int64_t u = 0; u < m; u++)
      if (at(scc, u) >= 0) at(start, at(scc, u) + 1)++;
    for (int64_t c = 0; c < components; c++) at(start, c + 1) += at(start, c);
    fd_words_resize(env, &order, at(start, components));
    fill(index, components, 0);
    for (int64_t u = 0; u < m; u++)
      if (at(scc, u) >= 0) at(order, at(start, at(scc, u)) + at(index, at(scc, u))++) = u;
    auto* mark = static_cast<int32_t*>(fd_malloc(env, static_cast<size_t>(b->n) * sizeof(int32_t)));
    for (int32_t j = 0; j < b->n; j++) mark[j] = 0;
    bool ok = true;
    for (int64_t c = 0; c < components && ok; c++) {
      int64_t first = at(start, c), size = at(start, c + 1) - first;
      if (size <= 1 || at(reach, at(order, first))) continue;
      fd_words_resize(env, &s, size);
      fd_words_resize(env, &x, size);
      for (int64_t i = 0; i < size; i++) {
        int64_t u = at(order, first + i);
        at(s, i) = at(values, u) - 1;
        at(x, i) = at(kept, at(mate_val, u));
      }
      ok = fd_circuit_component(env, b, mode, reinterpret_cast<int64_t*>(s.data), reinterpret_cast<int64_t*>(x.data),
                                size, &pending, mark);
    }
    int result = ok ? fd_circuit_apply(env, b, mode, &pending) : 4;
    fd_free(env, mark);
    for (fd_words* a : {&start, &order, &s, &x, &pending}) fd_words_free(env, a);
    return result;
  }

  // One pass: 4 failure, 1 a dropped variable changed (run again), 2 done.
  int run() {
    choose();
    if (kept.count == 0) return 2;
    graph();
    if (values.count < kept.count || !match()) return 4;
    reachable();
    components();
    for (int64_t k = 0; k < kept.count; k++) {
      int64_t u = at(mate_var, k);
      fdset_builder allowed;
      fdset_builder_init(&allowed);
      int64_t kept_values = 0;
      for (int64_t e = at(adj_start, k); e < at(adj_start, k + 1); e++) {
        int64_t w = at(adj, e);
        if (w == u || at(reach, w) || at(scc, w) == at(scc, u)) {
          fdset_builder_add_value(env, &allowed, fd_make_small(at(values, w)));
          kept_values++;
        }
      }
      if (kept_values < at(adj_start, k + 1) - at(adj_start, k) && dvar_fix_set(env, var(k), allowed.head) < 0)
        return 4;
    }
    if (mode != 0) {
      int r = circuit_components();
      if (r != 2) return r;
    }
    if (dropped.count == 0) return 2;
    // The values every matching gives to the kept variables.
    fdset_builder hall;
    fdset_builder_init(&hall);
    for (int64_t u = 0; u < values.count; u++)
      if (at(mate_val, u) >= 0 && !at(reach, u)) fdset_builder_add_value(env, &hall, fd_make_small(at(values, u)));
    if (hall.head == FD_NIL) return 2;
    int result = 2;
    for (int64_t i = 0; i < dropped.count; i++) {
      int r = dvar_prune_set(env, &b->d[at(dropped, i)], hall.head);
      if (r < 0) return 4;
      if (r > 0) result = 1;
    }
    return result;
  }
};

}  // namespace

int all_distinct(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  lv_term handle;
  lv_term state = fd_propagator_begin(env, state_ref, new_state, actions, &handle);
  fd_distinct_block* b;
  int32_t live;
  if (fd_is_ref(handle)) {
    if (!fd_distinct_state_well_formed(state, 6)) {
      fd_raise_system_error(env, "all_distinct: malformed state");
      return 0;
    }
    int64_t mode = fd_small_value(fd_deref(fd_arg(state, 4)));
    if (mode < 0 || mode > 2) {
      fd_raise_system_error(env, "all_distinct: unknown successor mode");
      return 0;
    }
    int64_t n = fd_proper_length(fd_arg(state, 1));
    if (n == 0) return fd_propagator_exit(env, new_state, actions, goal, 3, 0);
    b = fd_distinct_create(env, new_state, 5, n);
    state = fd_deref(fd_termref(env, new_state));
    live = b->n;
  } else {
    b = fd_distinct_resume(env, state, handle, &live);
  }
  auto mode = static_cast<int>(fd_small_value(fd_deref(fd_arg(state, 4))));
  pass work;
  work.init(env, b, live, mode);
  int r;
  do {
    r = work.run();
    if (r == 2 && mode != 0) r = fd_circuit_prune(env, b, mode, live);
  } while (r == 1);
  work.put_back();
  if (r == 4) return fd_propagator_exit(env, new_state, actions, goal, 4, 0);
  dvar_export_changed(env, b->d, b->order, live, actions);
  // The fixed variables retire behind the unfixed ones, each part keeping
  // its order.
  int32_t unfixed = 0;
  for (int32_t p = 0; p < live; p++)
    if (!dvar_is_fixed(&b->d[b->order[p]])) unfixed++;
  fd_words order;
  fd_words_init(&order);
  for (int pass_fixed = 0; pass_fixed < 2; pass_fixed++)
    for (int32_t p = 0; p < live; p++)
      if (dvar_is_fixed(&b->d[b->order[p]]) == (pass_fixed == 1))
        fd_words_push(env, &order, static_cast<uint64_t>(b->order[p]));
  for (int32_t p = 0; p < live; p++) b->order[p] = static_cast<int32_t>(order.data[p]);
  fd_words_free(env, &order);
  state = fd_deref(fd_termref(env, new_state));
  fd_struct_cells(state)[2] = fd_make_small(b->n - unfixed);
  return fd_propagator_exit(env, new_state, actions, goal, unfixed < 2 ? 3 : 2, 0);
}
