/*
 * Numbers the strongly connected components of a graph by one depth-first walk that keeps its own
 * call stack in scratch arrays. Each call refills those arrays, so nothing carries over but their
 * storage. They must be initialised before the first call and freed after the last.
 */
#include "global/strong_components.h"

#include <initializer_list>

#include "kernel/fd_assert.h"

namespace {

int64_t& at(fd_words& a, int64_t i) { return reinterpret_cast<int64_t*>(a.data)[i]; }

void filled(const lv_foreign_env* env, fd_words& a, int64_t n, int64_t v) {
  fd_words_resize(env, &a, n);
  for (int64_t i = 0; i < n; i++) at(a, i) = v;
}

}  // namespace

void fd_scc_scratch_init(fd_scc_scratch* s) {
  for (fd_words* a : {&s->index, &s->low, &s->on_stack, &s->stack, &s->call}) fd_words_init(a);
}

void fd_scc_scratch_free(const lv_foreign_env* env, fd_scc_scratch* s) {
  for (fd_words* a : {&s->index, &s->low, &s->on_stack, &s->stack, &s->call}) fd_words_free(env, a);
}

// With arcs 0->1, 1->0 and 1->2, node 2 closes first as component 0, then 1 and 0 together as
// component 1, and 2 is returned.
int64_t fd_strong_components(const lv_foreign_env* env, int64_t n, const int64_t* start, const int64_t* to,
                             int64_t* comp, fd_scc_scratch* s) {
  filled(env, s->index, n, -1);
  filled(env, s->low, n, 0);
  filled(env, s->on_stack, n, 0);
  s->stack.count = s->call.count = 0;
  for (int64_t u = 0; u < n; u++) comp[u] = -1;
  int64_t counter = 0, components = 0;
  // The call stack holds {node, its next arc} for each node being visited.
  auto enter = [&](int64_t u) {
    at(s->index, u) = at(s->low, u) = counter++;
    fd_words_push(env, &s->stack, static_cast<uint64_t>(u));
    at(s->on_stack, u) = 1;
    fd_words_push(env, &s->call, static_cast<uint64_t>(u));
    fd_words_push(env, &s->call, static_cast<uint64_t>(start[u]));
  };
  for (int64_t root = 0; root < n; root++) {
    if (at(s->index, root) >= 0) continue;
    enter(root);
    while (s->call.count > 0) {
      int64_t u = at(s->call, s->call.count - 2);
      // The arc is advanced through this reference before enter runs, since the pushes there may
      // move the array it points into.
      int64_t& e = at(s->call, s->call.count - 1);
      if (e < start[u + 1]) {
        int64_t w = to[e++];
        LV_ASSERT(w >= 0 && w < n);
        if (at(s->index, w) < 0) enter(w);
        else if (at(s->on_stack, w) && at(s->index, w) < at(s->low, u)) at(s->low, u) = at(s->index, w);
        continue;
      }
      // All arcs of u are done, so its low is final and can pass to the parent.
      s->call.count -= 2;
      if (s->call.count > 0) {
        int64_t parent = at(s->call, s->call.count - 2);
        if (at(s->low, u) < at(s->low, parent)) at(s->low, parent) = at(s->low, u);
      }
      // No node still on the stack and older than u is reachable, so u and everything above it
      // form one component.
      if (at(s->low, u) == at(s->index, u)) {
        int64_t w;
        do {
          w = at(s->stack, --s->stack.count);
          at(s->on_stack, w) = 0;
          comp[w] = components;
        } while (w != u);
        components++;
      }
    }
  }
  return components;
}
