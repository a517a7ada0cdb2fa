// The graph of which variable can still take which value, kept by a
// propagator from call to call as adjacency lists ascending on both sides:
// variable x's values (indeg[x] of them) and value c's variables
// (outdeg[c]). Each list has the room of its edges as posted, which later
// domains can only lose; after backtracking they come back, so a list is
// rewritten from its variable's domain and the pairs found on one side only
// are toggled in the values' lists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/dvar.h"
#include "kernel/runtime.h"

struct fd_value_graph {
  int32_t n, v;              // variables, values
  int32_t* adj;              // every list; variable x's from var_at[x], value c's from val_at[c]
  int64_t *var_at, *val_at;  // val_at[v] is the end
  int32_t *indeg, *outdeg;
};

// A toggled or removed edge.
struct fd_graph_edge {
  int32_t x, c;
};

// The scratch of one call over a graph.
struct fd_graph_scratch {
  fd_graph_edge *edges, *sorted;  // noted edges, and the same sorted by value
  int32_t* start;                 // counting sort by value: v + 1 entries
  int32_t *tmp, *change;          // a list being merged, and its changes
  int64_t noted;                  // entries of edges
};

// The positions in values (count tagged values, ascending) of the values of
// d's domain, ascending, into out (when not null); returns their number.
// Each interval of the domain is looked up in the table, so a domain costs
// its intervals and its listed values.
int32_t fd_domain_value_indices(const dvar* d, const lv_term* values, int32_t count, int32_t* out);

// Allocates the graph's lists with room for cap[x] values of each variable
// x and cap[n + c] variables of each value c; every list starts empty.
void fd_value_graph_alloc(lv_foreign_env* env, fd_value_graph* g, int32_t n, int32_t v, const int32_t* cap);
void fd_value_graph_free(lv_foreign_env* env, fd_value_graph* g);

inline int32_t* fd_value_graph_row(fd_value_graph* g, int32_t x) { return g->adj + g->var_at[x]; }
inline int32_t* fd_value_graph_column(fd_value_graph* g, int32_t c) { return g->adj + g->val_at[c]; }

// The scratch's size in bytes, and the scratch laid out in mem.
size_t fd_graph_scratch_bytes(const fd_value_graph* g);
void fd_graph_scratch_init(const fd_value_graph* g, fd_graph_scratch* s, void* mem);

// Variable x's list made now (m values, ascending), the pairs that changed
// noted in s.
void fd_value_graph_set_row(fd_value_graph* g, fd_graph_scratch* s, int32_t x, const int32_t* now, int32_t m);
// Edge (x, c) noted in s as gone from x's list (which the caller has
// already rewritten).
inline void fd_graph_note(fd_graph_scratch* s, int32_t x, int32_t c) { s->edges[s->noted++] = {x, c}; }
// The noted edges, noted variable by variable in ascending order, toggled
// in the values' lists; the notes cleared.
void fd_value_graph_apply(fd_value_graph* g, fd_graph_scratch* s);

// The edges of the variables xs (ascending) for which keep(x, c) is false
// removed from both sides; returns how many went.
template <typename Keep>
int64_t fd_value_graph_remove(fd_value_graph* g, fd_graph_scratch* s, const int32_t* xs, int32_t count, Keep keep) {
  for (int32_t r = 0; r < count; r++) {
    int32_t x = xs[r];
    int32_t* list = fd_value_graph_row(g, x);
    int32_t kept = 0;
    for (int32_t i = 0; i < g->indeg[x]; i++) {
      if (keep(x, list[i]))
        list[kept++] = list[i];
      else
        fd_graph_note(s, x, list[i]);
    }
    g->indeg[x] = kept;
  }
  int64_t removed = s->noted;
  fd_value_graph_apply(g, s);
  return removed;
}
