// A task's E = S + D where two of the three are kept equal up to a
// constant (coreferenced, as unifications and binary equations leave
// them): with E = S + K, D is K; with E = D + K, S is K. A resource
// propagator holds each place's domain as a record of its own, on which
// E = S + D alone moves the bounds only a step a round towards the
// contradiction or the value (up to the integer limit over unbounded
// domains). S and D kept equal give no single value and are left alone.
#pragma once

#include "kernel/dvar.h"

// Narrows the records s, d, e of one task: -1 failure, 1 a record
// changed, 0 none.
int fd_task_coreferenced_places(const lv_foreign_env* env, dvar* s, dvar* d, dvar* e);

// A precedence Sc = Sb + Dist whose two starts are kept equal up to a
// constant K (one variable, or joined by an equation): Dist is K. The
// records of the two starts alone move Sc by Dist's minimum a round,
// each never seeing the other's move. Narrows dist: -1 failure, 1 it
// changed, 0 not.
int fd_precedence_coreferenced_starts(const lv_foreign_env* env, const dvar* sb, const dvar* sc, dvar* dist);

// Where a task of height H = Limit + k (H kept equal to the capacity Limit
// up to k) surely runs, the other tasks surely running there leave it Limit
// less their heights: those heights sum to at most -k, and with k above 0
// the task cannot run at all. A propagator holding H and Limit as records
// of their own only raises Limit's minimum by the others' heights a round,
// without end over an unbounded limit. v holds four records per task (S, D,
// E, H); the tasks order[0..count-1] are weighed. False when they break it.
bool fd_heights_within_own_limit(const dvar* limit, const dvar* v, const int32_t* order, int32_t count);

// Tasks whose starts are one variable, or kept equal up to a constant,
// overlap wherever they lie: at the start of the latest of them that has
// begun while the others still run, their heights add up. The compulsory
// parts, read from each start's own bounds, see nothing of it while the
// starts are open, and a search over the other variables would fail at
// every leaf. v holds four records per task (S, D, E, H); the tasks
// order[0..count-1] are weighed. False when the least heights that surely
// run together at such a start pass the limit's maximum.
bool fd_coreferenced_starts_within_limit(const dvar* limit, const dvar* v, const int32_t* order, int32_t count);

// The sweep both resource checks above share: where task t surely runs,
// over its compulsory part [a, e), the least sum the other tasks add at
// any time may not pass room. That sum changes only where a task's least
// contribution does, so it is weighed at a and at every such point inside.
// The layout L gives count() tasks through task(p), least_at(u, x) (what u
// adds there at least, 0 for none) and marks(u, xs) (the points where that
// may change, at most four, written to xs; their number).
template <class L>
bool fd_others_within_room(const L& layout, int32_t t, int64_t a, int64_t e, __int128 room) {
  auto least_sum = [&](int64_t x) {
    __int128 sum = 0;
    for (int32_t p = 0; p < layout.count(); p++) {
      const int32_t u = layout.task(p);
      if (u != t) sum += layout.least_at(u, x);
    }
    return sum;
  };
  if (least_sum(a) > room) return false;
  for (int32_t p = 0; p < layout.count(); p++) {
    const int32_t u = layout.task(p);
    if (u == t) continue;
    int64_t xs[4] = {};
    const int m = layout.marks(u, xs);
    for (int i = 0; i < m; i++)
      if (a < xs[i] && xs[i] < e && least_sum(xs[i]) > room) return false;
  }
  return true;
}
