// Strongly connected components of a directed graph in compressed rows:
// the arcs of node u go to to[start[u]] .. to[start[u + 1] - 1]. Tarjan's
// algorithm over explicit stacks, so that no graph, however deep, reaches
// the C stack. The matching propagators (all_distinct, global_cardinality)
// use it on their residual graphs.
#pragma once

#include <cstdint>

#include "kernel/memory.h"
#include "kernel/runtime.h"

// The work arrays, kept by the caller across calls (init once, free on
// every way out).
struct fd_scc_scratch {
  fd_words index, low, on_stack, stack, call;
};
void fd_scc_scratch_init(fd_scc_scratch* s);
void fd_scc_scratch_free(const lv_foreign_env* env, fd_scc_scratch* s);

// comp[u] for the n nodes: the number of u's component, from 0 in the
// order the components close (a component closes after every component it
// reaches). Returns the number of components.
int64_t fd_strong_components(const lv_foreign_env* env, int64_t n, const int64_t* start, const int64_t* to,
                             int64_t* comp, fd_scc_scratch* s);
