// Sub-tour elimination over successor variables.
//
// Chains of fixed successors: a chain from start i to end e (e's successor
// still open) must not close on itself before it holds every node of the
// circuit, so e loses i's number. In mode 1 no node is its own successor,
// a closed cycle of fixed successors shorter than n fails, and the graph
// of possible successors must be strongly connected: below five live
// variables this is only checked, from five on a depth-first search also
// removes the successors no circuit can use and fixes those every circuit
// needs (see circuit_search). In mode 2 a closed cycle leaves every other
// node off the circuit (its own successor); a chain cannot close while
// some node outside it cannot be its own successor.
//
// The matching's components are tested too (fd_circuit_component): a set
// of variables that takes exactly a set of values is a closed set of nodes
// or a chain through them.
#include "global/circuit.h"

#include "kernel/memory.h"

namespace {

struct graph_work {
  const lv_foreign_env* env;
  int32_t n;
  int32_t *succ, *pred, *start, *mark, *stack;

  bool fixed(fd_distinct_block* b, int32_t j) { return dvar_is_fixed(&b->d[j]); }
};

// Removes value v from variable j: 4 failure, 1 changed, 2 unchanged.
int remove_value(const lv_foreign_env* env, fd_distinct_block* b, int32_t j, int64_t v) {
  int r = dvar_prune_value(env, &b->d[j], fd_make_small(v));
  return r < 0 ? 4 : r > 0 ? 1 : 2;
}

int combine(int a, int c) { return a == 4 || c == 4 ? 4 : a == 1 || c == 1 ? 1 : 2; }

// Whether every node reaches node 0 and is reached from it over the
// possible successors (forward, then over the reversed edges).
bool strongly_connected(graph_work& g, fd_distinct_block* b) {
  int32_t n = g.n;
  for (int direction = 0; direction < 2; direction++) {
    for (int32_t j = 0; j < n; j++) g.mark[j] = 0;
    int32_t top = 0, seen = 1;
    g.stack[top++] = 0;
    g.mark[0] = 1;
    while (top > 0) {
      int32_t u = g.stack[--top];
      if (direction == 0) {
        dvar_iter it;
        for (dvar_iter_init(&b->d[u], &it); !dvar_iter_done(&it);) {
          int64_t w = dvar_iter_next(&it) - 1;
          if (w < 0 || w >= n || g.mark[w]) continue;
          g.mark[w] = 1;
          seen++;
          g.stack[top++] = static_cast<int32_t>(w);
        }
      } else {
        for (int32_t w = 0; w < n; w++)
          if (!g.mark[w] && dvar_contains(&b->d[w], fd_make_small(u + 1))) {
            g.mark[w] = 1;
            seen++;
            g.stack[top++] = w;
          }
      }
    }
    if (seen < n) return false;
  }
  return true;
}

// The strong-connectivity search over the open nodes (mode 1). Chains of
// fixed successors are contracted: a successor value v leads to the end of
// the chain that starts at node v-1, the only node of it whose successor
// is open. A depth-first search from a root numbers the nodes; the
// subtrees of the root T1, T2, ..., Tk (in the order met) can be left only
// towards nodes numbered before them, and Tk is entered only from the
// root, so a circuit runs root -> Tk -> ... -> T1 -> root, each subtree
// once: an edge from Ti that skips T(i-1) (to a node numbered before it) is
// in no circuit; some edge must lead from Ti into T(i-1) (into the root from
// T1), and a single one is in every circuit; the root's successor lies in
// Tk. Within a subtree, a node whose subtree cannot reach a node numbered
// before it ends every circuit; when a node x's first child's subtree can
// leave only back to x, the edge x -> child would close a cycle without the
// root. Deductions are drawn from the graph as it was when the search
// began; the removals are applied to each node once its search is over.
struct circuit_search {
  const lv_foreign_env* env;
  fd_distinct_block* b;
  int32_t n;
  int32_t *endof, *num, *low, *first, *stack;
  int64_t* first_value;
  dvar_iter* iter;
  int result;

  // The contracted node value v leads to, or -1 outside the nodes.
  int32_t target(int64_t v) const { return v >= 1 && v <= n ? endof[v - 1] : -1; }

  static constexpr int64_t NO_VALUE = INT64_MIN;

  // Removes from x the values leading below lo, and the value also.
  bool prune(int32_t x, int64_t lo, int64_t also) {
    fdset_builder drop;
    fdset_builder_init(&drop);
    dvar_iter it;
    for (dvar_iter_init(&b->d[x], &it); !dvar_iter_done(&it);) {
      int64_t v = dvar_iter_next(&it);
      int32_t t = target(v);
      if (v == also || (t >= 0 && num[t] >= 0 && num[t] < lo)) fdset_builder_add_value(env, &drop, fd_make_small(v));
    }
    if (drop.head == FD_NIL) return true;
    int r = dvar_prune_set(env, &b->d[x], drop.head);
    if (r < 0) return false;
    if (r > 0) result = 1;
    return true;
  }

  // The subtree from t, whose previous sibling subtree has numbers lo..hi:
  // false when no circuit is left.
  bool subtree(int32_t t, int64_t lo, int64_t hi, int32_t* counter) {
    int32_t top = 0, records = 0, from = -1;
    int64_t to = 0;
    auto enter = [&](int32_t u) {
      num[u] = low[u] = (*counter)++;
      first[u] = -1;
      dvar_iter_init(&b->d[u], &iter[u]);
      stack[top++] = u;
    };
    enter(t);
    while (top > 0) {
      int32_t x = stack[top - 1];
      if (!dvar_iter_done(&iter[x])) {
        int64_t v = dvar_iter_next(&iter[x]);
        int32_t u = target(v);
        if (u < 0) continue;
        if (num[u] < 0) {
          if (first[x] < 0) {
            first[x] = u;
            first_value[x] = v;
          }
          enter(u);
        } else if (num[u] >= lo) {
          if (num[u] <= hi && records++ == 0) {
            from = x;
            to = v;
          }
          if (num[u] < low[x]) low[x] = num[u];
        }
        continue;
      }
      top--;
      if (low[x] == num[x]) return false;
      bool closes = first[x] >= 0 && low[first[x]] >= num[x];
      if (!prune(x, lo, closes ? first_value[x] : NO_VALUE)) return false;
      if (top > 0 && low[x] < low[stack[top - 1]]) low[stack[top - 1]] = low[x];
    }
    if (records == 0) return false;
    if (records == 1) {
      int r = dvar_fix_value(env, &b->d[from], fd_make_small(to));
      if (r < 0) return false;
      if (r > 0) result = 1;
    }
    return true;
  }

  // 1 changed, 2 unchanged, 4 failure.
  int run(int32_t open, int32_t root) {
    result = 2;
    for (int32_t j = 0; j < n; j++) num[j] = -1;
    int32_t counter = 1, subtrees = 0;
    num[root] = low[root] = 0;
    int64_t lo = 0, hi = 0;
    dvar_iter it;
    for (dvar_iter_init(&b->d[root], &it); !dvar_iter_done(&it);) {
      int32_t t = target(dvar_iter_next(&it));
      if (t < 0 || num[t] >= 0) continue;
      int32_t start = counter;
      if (!subtree(t, lo, hi, &counter)) return 4;
      lo = start;
      hi = counter - 1;
      subtrees++;
    }
    if (counter != open) return 4;
    if (subtrees >= 2 && !prune(root, lo, NO_VALUE)) return 4;
    return result;
  }
};

// The search over the open nodes, rooted at the live one with the largest
// domain (the last of equal sizes in the live order).
int search(const lv_foreign_env* env, fd_distinct_block* b, graph_work& g) {
  int32_t n = b->n, open = 0, root = -1;
  for (int32_t p = b->n - 1; p >= 0; p--) {
    const dvar* x = &b->d[b->order[p]];
    if (dvar_is_fixed(x)) continue;
    open++;
    if (root < 0 || dvar_size(x) > dvar_size(&b->d[root])) root = b->order[p];
  }
  if (open == 0) return 2;
  auto* mem = static_cast<int64_t*>(
      fd_malloc(env, static_cast<size_t>(n) * (5 * sizeof(int32_t) + sizeof(int64_t) + sizeof(dvar_iter))));
  circuit_search s{env, b, n, nullptr, nullptr, nullptr, nullptr, nullptr, mem, nullptr, 2};
  s.iter = reinterpret_cast<dvar_iter*>(mem + n);
  s.endof = reinterpret_cast<int32_t*>(s.iter + n);
  s.num = s.endof + n;
  s.low = s.num + n;
  s.first = s.low + n;
  s.stack = s.first + n;
  // Each chain's nodes lead to its end.
  for (int32_t j = 0; j < n; j++) s.endof[j] = j;
  for (int32_t j = 0; j < n; j++) {
    if (g.pred[j] >= 0 || g.succ[j] < 0) continue;
    int32_t e = j;
    while (g.succ[e] >= 0) e = g.succ[e];
    for (int32_t u = j; u != e; u = g.succ[u]) s.endof[u] = e;
  }
  int r = s.run(open, root);
  fd_free(env, mem);
  return r;
}

}  // namespace

int fd_circuit_prune(const lv_foreign_env* env, fd_distinct_block* b, int mode, int32_t live) {
  int32_t n = b->n;
  graph_work g{env, n, nullptr, nullptr, nullptr, nullptr, nullptr};
  auto* mem = static_cast<int32_t*>(fd_malloc(env, static_cast<size_t>(5 * n + 1) * sizeof(int32_t)));
  g.succ = mem;
  g.pred = mem + n;
  g.start = mem + 2 * n;
  g.mark = mem + 3 * n;
  g.stack = mem + 4 * n;
  int result = 2;
  // In mode 1 a node that is its own successor closes a cycle of one node:
  // no node keeps its own number (the chains below and the search never
  // see such a cycle).
  if (mode == 1 && n > 1)
    for (int32_t j = 0; j < n && result != 4; j++) result = combine(result, remove_value(env, b, j, j + 1));
  for (int32_t j = 0; j < n; j++) g.succ[j] = g.pred[j] = -1;
  for (int32_t j = 0; j < n && result != 4; j++) {
    if (!g.fixed(b, j)) continue;
    int64_t v = fd_small_value(b->d[j].min) - 1;
    if (v < 0 || v >= n || g.pred[v] >= 0) result = 4;  // outside the nodes, or a value taken twice
    else {
      g.succ[j] = static_cast<int32_t>(v);
      g.pred[v] = j;
    }
  }
  // Each chain's start and end: start[j] for every node of a chain, and
  // the chains as (start, end) pairs on the stack.
  int32_t chains = 0;
  for (int32_t j = 0; j < n; j++) g.start[j] = -1;
  for (int32_t j = 0; j < n && result != 4; j++) {
    if (g.pred[j] >= 0) continue;
    int32_t e = j;
    g.start[j] = j;
    while (g.succ[e] >= 0) {
      e = g.succ[e];
      g.start[e] = j;
    }
    if (e != j) {
      g.mark[chains] = j;
      g.stack[chains++] = e;
    }
  }
  // Cycles of fixed successors (self-loops apart): start at the node met
  // first, end at its predecessor.
  for (int32_t j = 0; j < n && result != 4; j++) {
    if (g.start[j] >= 0 || g.succ[j] == j) continue;
    int32_t u = j;
    do {
      g.start[u] = j;
      u = g.succ[u];
    } while (u != j);
    g.mark[chains] = j;
    g.stack[chains++] = g.pred[j];
  }
  bool one_chain = result != 4;
  for (int32_t j = 0; j < n && one_chain; j++) one_chain = g.start[j] == g.start[0] && g.start[0] >= 0;
  if (result != 4 && !one_chain) {
    for (int32_t c = 0; c < chains && result != 4; c++) {
      int32_t i = g.mark[c], e = g.stack[c];
      if (mode == 1) {
        result = combine(result, remove_value(env, b, e, i + 1));
        continue;
      }
      // Mode 2: the first node outside the chain that must lie on the
      // circuit.
      int32_t needed = -1;
      for (int32_t k = 0; k < n && needed < 0; k++)
        if (g.start[k] != i && !dvar_contains(&b->d[k], fd_make_small(k + 1))) needed = k;
      if (needed >= 0) {
        result = combine(result, remove_value(env, b, e, i + 1));
      } else if (g.fixed(b, e)) {
        for (int32_t k = 0; k < n; k++)
          if (g.start[k] != i && !g.fixed(b, k)) {
            int r = dvar_fix_value(env, &b->d[k], fd_make_small(k + 1));
            if (r > 0) result = combine(result, 1);
          }
      }
    }
  }
  // The mode-1 graph must stay strongly connected; from five live
  // variables on, the search also prunes.
  if (mode == 1 && result == 2 && !one_chain && n > 1) {
    if (live < 5) {
      if (!strongly_connected(g, b)) result = 4;
    } else {
      result = search(env, b, g);
    }
  }
  fd_free(env, mem);
  return result;
}

bool fd_circuit_component(const lv_foreign_env*, fd_distinct_block* b, int mode, const int64_t* s, const int64_t* x,
                          int64_t size, fd_words* pending, int32_t* mark) {
  int32_t n = b->n;
  if (size <= 1 || size >= n) return true;
  for (int64_t i = 0; i < size; i++)
    if (s[i] < 0 || s[i] >= n) return true;  // not node numbers: nothing to say
  for (int64_t i = 0; i < size; i++) mark[s[i]] |= 1;
  for (int64_t i = 0; i < size; i++) mark[x[i]] |= 2;
  int64_t outside = 0, from = -1, to = -1;
  for (int64_t i = 0; i < size; i++)
    if (!(mark[x[i]] & 1)) {
      outside++;
      from = x[i];
    }
  for (int64_t i = 0; i < size; i++)
    if (!(mark[s[i]] & 2)) to = s[i];
  bool ok = true;
  if (mode == 1) {
    if (outside == 0) {
      ok = false;
    } else if (outside == 1 && size < n - 1) {
      // A chain from `from` to `to` through every variable of x: `to` may
      // not lead back to `from`.
      fd_words_push(b->env, pending, static_cast<uint64_t>(to));
      fd_words_push(b->env, pending, static_cast<uint64_t>(from + 1));
    }
  } else if (outside == 0) {
    bool all_own = true, needed_outside = false;
    for (int64_t i = 0; i < size; i++) all_own &= dvar_contains(&b->d[x[i]], fd_make_small(x[i] + 1)) != 0;
    for (int32_t k = 0; k < n && !needed_outside; k++)
      needed_outside = !(mark[k] & 1) && !dvar_contains(&b->d[k], fd_make_small(k + 1));
    if (needed_outside && !all_own) {
      ok = false;
    } else if (needed_outside) {
      for (int64_t i = 0; i < size; i++) fd_words_push(b->env, pending, static_cast<uint64_t>(x[i]));
    } else if (!all_own) {
      for (int32_t k = 0; k < n; k++)
        if (!(mark[k] & 1)) fd_words_push(b->env, pending, static_cast<uint64_t>(k));
    }
  }
  for (int64_t i = 0; i < size; i++) mark[s[i]] = mark[x[i]] = 0;
  return ok;
}

int fd_circuit_apply(const lv_foreign_env* env, fd_distinct_block* b, int mode, const fd_words* pending) {
  int result = 2;
  if (mode == 1) {
    for (int64_t i = 0; i + 1 < pending->count && result != 4; i += 2)
      result = combine(result, remove_value(env, b, static_cast<int32_t>(pending->data[i]),
                                            static_cast<int64_t>(pending->data[i + 1])));
    return result;
  }
  for (int64_t i = 0; i < pending->count; i++) {
    dvar* x = &b->d[pending->data[i]];
    lv_term own = fd_make_small(static_cast<int64_t>(pending->data[i]) + 1);
    if (dvar_is_fixed(x) || !dvar_contains(x, own)) continue;
    int r = dvar_fix_interval(env, x, own, own);
    if (r < 0) return 4;
    if (r > 0) result = 1;
  }
  return result;
}
