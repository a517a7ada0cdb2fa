// multi_cumulative: N tasks sharing M resources at once, with precedences.
// Each task has an origin O, a fixed duration, an end E = O + duration and
// a fixed use of every resource. A cumulative resource of capacity L: the
// uses of the tasks running at any time add up to at most L. A colour
// resource colored(L): a task's use is a colour (0 for none), and at most
// L distinct colours other than 0 are in use at any time. A precedence
// p(A, B) (task numbers from 1): B starts no earlier than A ends.
//
// State: '$fd_multi_cumulative'(N, M, K, Tasks, Resources, Switch, N1, N2,
// Precedences, Handle, Stamp): Tasks a list of t(O, Duration, E, Uses),
// O and E pairs p(X, Attribute), Uses M integers (colours within 0..K-1);
// Resources a list of M terms, colored(L) or any other name of one
// argument for a cumulative one; Switch a pair; N1 the number of tasks at
// the front of the block's order that are not yet fixed, N2 the number of
// fixed tasks behind them that may still meet an unfixed one.
//
// While the switch's minimum is not 1 the propagator filters by two sweeps
// over time: the forward one raises earliest starts, the backward one (the
// same sweep over mirrored time) lowers latest ends. A sweep walks the
// event times in order, keeps per resource what the parts the tasks surely
// run in (latest start to earliest end) use, and moves every task that
// does not fit at its earliest start on to the first time from which it
// fits; a task is released only when its predecessors have ended. Daemons
// (origins and ends on their bounds, the switch on its value) wake the
// propagator through a filter that notes which sweep the change can
// affect. Once the switch's minimum is 1 the propagator builds one schedule
// in one pass over time, stepping back where a task turns out to have
// started earlier than the pass had got to, and fixes every task to it;
// the pass never tries a second choice, so when it gets stuck the call
// fails, though another schedule may exist. A schedule it builds goes
// through one more sweep before it is committed.
//
// Order and marks: the block's task order holds the unfixed tasks first
// (N1 of them), then the fixed ones that still matter (N2). Positions are
// only ever permuted within the first N1, which every earlier state term
// covers, so an earlier state term still finds its own tasks after
// backtracking. The marks (1 the task matters, 2 it is unfixed) are rebuilt
// from the counts whenever the stamp shows the call does not continue the
// previous one.
#include <algorithm>
#include <cstring>
#include <vector>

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
#include "sched/task_export.h"

namespace {

constexpr uint8_t MC_MATTERS = 1, MC_UNFIXED = 2;
constexpr uint32_t MC_FORWARD = 1, MC_BACKWARD = 2;
// No later event time.
constexpr int64_t MC_NO_TIME = 0x3fffffffffffffff;

struct multi_cumulative_block {
  void (*destroy)(void*);
  fd_daemon_fn wake;
  lv_foreign_env* env;
  fd_termref_slot* refs;  // the switch's pair, then per task the origin's and the end's
  int64_t stamp;          // the stamp the last run left in the state term
  uint32_t request;       // the sweeps wanted: MC_FORWARD, MC_BACKWARD
  int32_t n, m, k, loose_count;
  dvar sw;
  dvar* v;            // per task: origin, end
  int64_t* duration;  // per task
  int64_t* use;       // per task, M each
  int64_t* limit;     // per resource
  int64_t* est;       // per task: earliest and latest start, earliest and latest end
  int64_t* lst;
  int64_t* ect;
  int64_t* lct;
  int32_t* order;       // the task order
  int32_t* pred_start;  // predecessors of t: pred[pred_start[t] .. pred_start[t + 1])
  int32_t* pred;
  int32_t* succ_start;  // successors likewise
  int32_t* succ;
  int32_t* loose;  // precedences that close a cycle (A, B pairs), kept on bounds only
  uint8_t* marks;  // per task
  char* colour;    // per resource: a colour resource
  // The event nodes {code, next}: a pool of 5N made at creation (no task
  // has more than one event of a kind queued), grown should a run need
  // more; a run links them all into the free chain when it starts.
  int32_t* node;
  int32_t node_count;
};

void multi_cumulative_destroy(void* p) {
  auto* b = static_cast<multi_cumulative_block*>(p);
  fd_rt::free_globrefs(b->env, b->refs);
  fd_free(b->env, b->node);
  fd_free(b->env, b);
}

// A daemon fired: wake the propagator, noting the sweeps the change calls
// for. After backtracking (the state's stamp is not the one the last run
// left) both; an origin's change the forward one, an end's the backward
// one, and both once the task has a part it surely runs in.
int64_t multi_cumulative_wake(lv_foreign_env*, void* p, lv_term* cell, lv_term* propagator) {
  auto* b = static_cast<multi_cumulative_block*>(p);
  lv_term state = fd_mutable_value(fd_arg(fd_deref(*propagator), 1));
  lv_term stamp = fd_deref(fd_arg(state, 11));
  if (!fd_is_small(stamp) || fd_small_value(stamp) != b->stamp) {
    b->request = MC_FORWARD | MC_BACKWARD;
    return 1;
  }
  const int64_t pair = fd_pair_index(b->refs, cell);
  if (pair < 1 || pair > 2 * static_cast<int64_t>(b->n)) return 1;
  const int64_t t = (pair - 1) / 2;
  b->request |= (pair - 1) % 2 == 0 ? MC_FORWARD : MC_BACKWARD;
  if (b->request != (MC_FORWARD | MC_BACKWARD)) {
    dvar_bounds x;
    dvar_init_bounds(&x, fd_make_ref(&b->refs[2 * pair].term), fd_make_ref(&b->refs[2 * pair + 1].term));
    if (fd_plain_bound(x.max) - fd_plain_bound(x.min) <= b->duration[t]) b->request = MC_FORWARD | MC_BACKWARD;
  }
  return 1;
}

bool small_at(lv_term t, unsigned i) { return fd_is_small(fd_deref(fd_arg(t, i))); }

bool state_well_formed(lv_term s, lv_term colored) {
  if (!fd_is_compound_struct(s) || fd_functor_arity(fd_functor_of(s)) != 11) return false;
  for (unsigned i : {1u, 2u, 3u, 7u, 8u})
    if (!small_at(s, i)) return false;
  const int64_t n = fd_small_value(fd_deref(fd_arg(s, 1))), m = fd_small_value(fd_deref(fd_arg(s, 2))),
                k = fd_small_value(fd_deref(fd_arg(s, 3)));
  lv_term tasks = fd_arg(s, 4), resources = fd_arg(s, 5), precs = fd_arg(s, 9);
  if (fd_proper_length(tasks) != n || fd_proper_length(resources) != m || fd_proper_length(precs) < 0 ||
      !fd_is_pair(fd_arg(s, 6)) || k < 1)
    return false;
  std::vector<char> colour;
  for (lv_term l = fd_deref(resources); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
    lv_term r = fd_deref(fd_list_cells(l)[0]);
    if (!fd_is_compound_struct(r) || fd_functor_arity(fd_functor_of(r)) != 1 || !small_at(r, 1)) return false;
    colour.push_back(fd_functor_name(fd_functor_of(r)) == colored);
  }
  for (lv_term l = fd_deref(tasks); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
    lv_term t = fd_deref(fd_list_cells(l)[0]);
    if (!fd_is_compound_struct(t) || fd_functor_arity(fd_functor_of(t)) != 4 || !fd_is_pair(fd_arg(t, 1)) ||
        !small_at(t, 2) || fd_small_value(fd_deref(fd_arg(t, 2))) < 0 || !fd_is_pair(fd_arg(t, 3)) ||
        fd_proper_length(fd_arg(t, 4)) != m)
      return false;
    size_t r = 0;
    for (lv_term u = fd_deref(fd_arg(t, 4)); fd_is_list(u); u = fd_deref(fd_list_cells(u)[1]), r++) {
      lv_term x = fd_deref(fd_list_cells(u)[0]);
      if (!fd_is_small(x)) return false;
      if (colour[r] && (fd_small_value(x) < 0 || fd_small_value(x) >= k)) return false;
    }
  }
  for (lv_term l = fd_deref(precs); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
    lv_term p = fd_deref(fd_list_cells(l)[0]);
    if (!fd_is_compound_struct(p) || fd_functor_arity(fd_functor_of(p)) != 2 || !small_at(p, 1) || !small_at(p, 2))
      return false;
    for (unsigned i : {1u, 2u}) {
      const int64_t x = fd_small_value(fd_deref(fd_arg(p, i)));
      if (x < 1 || x > n) return false;
    }
  }
  return true;
}

// The precedences split in two: those of an acyclic order, which the
// sweeps release tasks by, and the loose ones that would close a cycle
// (found as the back edges of a depth-first walk), kept on bounds only.
// pairs holds np (before, after) task pairs; loose gets a flag per pair.
// The walk's arrays come from at (split_scratch_size bytes).
size_t split_scratch_size(int32_t n, int32_t np) {
  return fd_carved_size<int32_t>(n + 1) + fd_carved_size<int32_t>(np) + fd_carved_size<int32_t>(n) +
         fd_carved_size<char>(n) + fd_carved_size<int32_t>(2 * int64_t{n});
}
void split_precedences(int32_t n, const int32_t* pairs, int32_t np, char* loose, fd_carver* at) {
  int32_t* start = at->take<int32_t>(n + 1);
  int32_t* edge = at->take<int32_t>(np);
  int32_t* fill = at->take<int32_t>(n);
  char* colour = at->take<char>(n);            // 0 unseen, 1 on the walk's path, 2 done
  int32_t* stack = at->take<int32_t>(2 * int64_t{n});  // per entry: task, next edge slot
  std::fill(start, start + n + 1, 0);
  for (int32_t p = 0; p < np; p++) start[pairs[2 * p] + 1]++;
  for (int32_t t = 0; t < n; t++) start[t + 1] += start[t];
  std::copy(start, start + n, fill);
  for (int32_t p = 0; p < np; p++) edge[fill[pairs[2 * p]]++] = p;
  std::fill(loose, loose + np, 0);
  std::fill(colour, colour + n, 0);
  int32_t depth = 0;  // entries on the stack (a task is pushed once at most)
  for (int32_t root = 0; root < n; root++) {
    if (colour[root] != 0) continue;
    colour[root] = 1;
    stack[0] = root;
    stack[1] = start[root];
    depth = 1;
    while (depth > 0) {
      int32_t* top = &stack[2 * (depth - 1)];
      const int32_t t = top[0];
      if (top[1] == start[t + 1]) {
        colour[t] = 2;
        depth--;
        continue;
      }
      const int32_t p = edge[top[1]++];
      const int32_t to = pairs[2 * p + 1];
      if (colour[to] == 1) {
        loose[p] = 1;
      } else if (colour[to] == 0) {
        colour[to] = 1;
        LV_ASSERT(depth < n);
        stack[2 * depth] = to;
        stack[2 * depth + 1] = start[to];
        depth++;
      }
    }
  }
}

// Whether some cycle of precedences holds a task of positive duration:
// going round it, each start at least the one before plus its duration,
// a start would have to lie after itself. Tarjan's strongly connected
// components over the n tasks and the np (before, after) pairs, iterative.
bool positive_cycle(const lv_foreign_env* env, int32_t n, const int32_t* pairs, int32_t np, const int64_t* duration) {
  if (n <= 0) return false;
  for (int32_t p = 0; p < np; p++)
    if (pairs[2 * p] == pairs[2 * p + 1] && duration[pairs[2 * p]] > 0) return true;
  char* scratch = static_cast<char*>(fd_malloc(env, 6 * fd_carved_size<int32_t>(n + 1) + fd_carved_size<int32_t>(np) +
                                                        fd_carved_size<char>(n)));
  fd_carver at{scratch};
  int32_t* start = at.take<int32_t>(n + 1);
  int32_t* edge = at.take<int32_t>(np);
  int32_t* index = at.take<int32_t>(n + 1);
  int32_t* low = at.take<int32_t>(n + 1);
  int32_t* next = at.take<int32_t>(n + 1);   // per task on the walk: its next edge slot
  int32_t* walk = at.take<int32_t>(n + 1);   // the walk's path
  int32_t* held = at.take<int32_t>(n + 1);   // tasks not yet in a finished component
  char* on = at.take<char>(n);
  std::fill(start, start + n + 1, 0);
  for (int32_t p = 0; p < np; p++) start[pairs[2 * p] + 1]++;
  for (int32_t t = 0; t < n; t++) start[t + 1] += start[t];
  std::copy(start, start + n, next);
  for (int32_t p = 0; p < np; p++) edge[next[pairs[2 * p]]++] = pairs[2 * p + 1];
  std::fill(index, index + n, -1);
  std::fill(on, on + n, 0);
  int32_t count = 0, depth = 0, top = 0;
  bool found = false;
  for (int32_t root = 0; root < n && !found; root++) {
    if (index[root] >= 0) continue;
    auto enter = [&](int32_t t) {
      index[t] = low[t] = count++;
      next[t] = start[t];
      walk[depth++] = t;
      held[top++] = t;
      on[t] = 1;
    };
    enter(root);
    while (depth > 0 && !found) {
      const int32_t v = walk[depth - 1];
      if (next[v] < start[v + 1]) {
        const int32_t w = edge[next[v]++];
        if (index[w] < 0) enter(w);
        else if (on[w]) low[v] = std::min(low[v], index[w]);
        continue;
      }
      depth--;
      if (depth > 0) low[walk[depth - 1]] = std::min(low[walk[depth - 1]], low[v]);
      if (low[v] != index[v]) continue;
      // v roots a component: the tasks held above it.
      int32_t size = 0;
      bool positive = false;
      int32_t w;
      do {
        w = held[--top];
        on[w] = 0;
        size++;
        positive = positive || duration[w] > 0;
      } while (w != v);
      found = size >= 2 && positive;
    }
  }
  fd_free(env, scratch);
  return found;
}

// The state's precedences p(A, B) as (before, after) task pairs from 0.
void read_precedences(lv_term state, int32_t* pairs) {
  int32_t q = 0;
  for (lv_term l = fd_deref(fd_arg(state, 9)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), q++) {
    lv_term pr = fd_deref(fd_list_cells(l)[0]);
    pairs[2 * q] = static_cast<int32_t>(fd_small_value(fd_deref(fd_arg(pr, 1)))) - 1;
    pairs[2 * q + 1] = static_cast<int32_t>(fd_small_value(fd_deref(fd_arg(pr, 2)))) - 1;
  }
}

// The precedences and durations of a state, for positive_cycle.
bool precedence_cycle(const lv_foreign_env* env, lv_term state) {
  const auto n = static_cast<int32_t>(fd_small_value(fd_deref(fd_arg(state, 1))));
  const auto np = static_cast<int32_t>(fd_proper_length(fd_arg(state, 9)));
  if (np == 0) return false;
  char* scratch = static_cast<char*>(fd_malloc(env, fd_carved_size<int32_t>(2 * int64_t{np}) + fd_carved_size<int64_t>(n)));
  fd_carver at{scratch};
  int32_t* pairs = at.take<int32_t>(2 * int64_t{np});
  int64_t* duration = at.take<int64_t>(n);
  read_precedences(state, pairs);
  int32_t t = 0;
  for (lv_term l = fd_deref(fd_arg(state, 4)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), t++)
    duration[t] = fd_small_value(fd_deref(fd_arg(fd_deref(fd_list_cells(l)[0]), 2)));
  const bool found = positive_cycle(env, n, pairs, np, duration);
  fd_free(env, scratch);
  return found;
}

multi_cumulative_block* multi_cumulative_create(lv_foreign_env* env, lv_term_ref new_state, lv_term_ref goal,
                                                lv_term colored) {
  lv_term state = fd_deref(fd_termref(env, new_state));
  const auto n = static_cast<int32_t>(fd_small_value(fd_deref(fd_arg(state, 1))));
  const auto m = static_cast<int32_t>(fd_small_value(fd_deref(fd_arg(state, 2))));
  // Scratch of the set-up: the precedences as task pairs, their loose
  // flags, the walk's arrays and the fill cursors; freed before leaving.
  const auto np = static_cast<int32_t>(fd_proper_length(fd_arg(state, 9)));
  const size_t scratch_size = fd_carved_size<int32_t>(2 * int64_t{np}) + fd_carved_size<char>(np) +
                              split_scratch_size(n, np) + 2 * fd_carved_size<int32_t>(n);
  char* scratch = static_cast<char*>(fd_malloc(env, scratch_size));
  fd_carver cut{scratch};
  int32_t* pairs = cut.take<int32_t>(2 * int64_t{np});
  char* loose = cut.take<char>(np);
  read_precedences(state, pairs);
  split_precedences(n, pairs, np, loose, &cut);
  int32_t nl = 0;
  for (int32_t p = 0; p < np; p++) nl += loose[p];
  const int64_t n1 = n + 1, nt = np - nl;
  const size_t size = sizeof(multi_cumulative_block) + fd_carved_size<dvar>(2 * n) + 5 * fd_carved_size<int64_t>(n) +
                      fd_carved_size<int64_t>(int64_t{n} * m) + fd_carved_size<int64_t>(m) +
                      fd_carved_size<int32_t>(n) + 2 * fd_carved_size<int32_t>(n1) + 2 * fd_carved_size<int32_t>(nt) +
                      fd_carved_size<int32_t>(2 * nl) + fd_carved_size<uint8_t>(n) + fd_carved_size<char>(m);
  auto* b = static_cast<multi_cumulative_block*>(fd_new_handle_block(env, size, fd_arg(state, 10), 0));
  *b = multi_cumulative_block{};
  b->destroy = multi_cumulative_destroy;
  b->wake = multi_cumulative_wake;
  b->env = env;
  b->n = n;
  b->m = m;
  b->loose_count = nl;
  b->request = MC_FORWARD | MC_BACKWARD;
  fd_carver at{reinterpret_cast<char*>(b + 1)};
  b->v = at.take<dvar>(2 * n);
  b->duration = at.take<int64_t>(n);
  b->use = at.take<int64_t>(int64_t{n} * m);
  b->limit = at.take<int64_t>(m);
  b->est = at.take<int64_t>(n);
  b->lst = at.take<int64_t>(n);
  b->ect = at.take<int64_t>(n);
  b->lct = at.take<int64_t>(n);
  b->order = at.take<int32_t>(n);
  b->pred_start = at.take<int32_t>(n1);
  b->succ_start = at.take<int32_t>(n1);
  b->pred = at.take<int32_t>(nt);
  b->succ = at.take<int32_t>(nt);
  b->loose = at.take<int32_t>(2 * nl);
  b->marks = at.take<uint8_t>(n);
  b->colour = at.take<char>(m);
  LV_ASSERT(at.at <= reinterpret_cast<char*>(b) + size);
  // The ordered precedences as two adjacency arrays, the loose ones aside.
  std::fill(b->pred_start, b->pred_start + n + 1, 0);
  std::fill(b->succ_start, b->succ_start + n + 1, 0);
  for (int32_t p = 0, l = 0; p < np; p++) {
    const int32_t a = pairs[static_cast<size_t>(2 * p)], c = pairs[static_cast<size_t>(2 * p + 1)];
    if (loose[p]) {
      b->loose[2 * l] = a;
      b->loose[2 * l + 1] = c;
      l++;
    } else {
      b->succ_start[a + 1]++;
      b->pred_start[c + 1]++;
    }
  }
  for (int32_t t = 0; t < n; t++) {
    b->succ_start[t + 1] += b->succ_start[t];
    b->pred_start[t + 1] += b->pred_start[t];
  }
  {
    int32_t* fs = cut.take<int32_t>(n);
    int32_t* fp = cut.take<int32_t>(n);
    LV_ASSERT(cut.at <= scratch + scratch_size);
    std::copy(b->succ_start, b->succ_start + n, fs);
    std::copy(b->pred_start, b->pred_start + n, fp);
    for (int32_t p = 0; p < np; p++) {
      if (loose[p]) continue;
      const int32_t a = pairs[2 * p], c = pairs[2 * p + 1];
      b->succ[fs[a]++] = c;
      b->pred[fp[c]++] = a;
    }
  }
  fd_free(env, scratch);
  b->node_count = std::max<int32_t>(16, 5 * n);
  b->node = static_cast<int32_t*>(fd_malloc(env, 2 * static_cast<size_t>(b->node_count) * sizeof(int32_t)));
  b->refs = fd_rt::alloc_globrefs(env, static_cast<uint64_t>(2 + 4 * n));
  state = fd_deref(fd_termref(env, new_state));
  b->k = static_cast<int32_t>(fd_small_value(fd_deref(fd_arg(state, 3))));
  fd_pair_take(env, fd_arg(state, 6), &b->refs[0], &b->sw);
  int32_t r = 0;
  for (lv_term l = fd_deref(fd_arg(state, 5)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), r++) {
    lv_term res = fd_deref(fd_list_cells(l)[0]);
    b->colour[r] = fd_functor_name(fd_functor_of(res)) == colored;
    b->limit[r] = fd_small_value(fd_deref(fd_arg(res, 1)));
  }
  int32_t t = 0;
  for (lv_term l = fd_deref(fd_arg(state, 4)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), t++) {
    lv_term task = fd_deref(fd_list_cells(l)[0]);
    fd_pair_take(env, fd_arg(task, 1), &b->refs[2 + 4 * t], &b->v[2 * t]);
    fd_pair_take(env, fd_arg(task, 3), &b->refs[4 + 4 * t], &b->v[2 * t + 1]);
    b->duration[t] = fd_small_value(fd_deref(fd_arg(task, 2)));
    r = 0;
    for (lv_term u = fd_deref(fd_arg(task, 4)); fd_is_list(u); u = fd_deref(fd_list_cells(u)[1]), r++)
      b->use[t * m + r] = fd_small_value(fd_deref(fd_list_cells(u)[0]));
    b->order[t] = t;
    b->marks[t] = MC_MATTERS | MC_UNFIXED;
  }
  fd_struct_cells(fd_deref(fd_termref(env, new_state)))[4] = FD_NIL;
  // The stamp the updated state carries less 2: the first run is no
  // continuation.
  b->stamp = fd_small_value(fd_deref(fd_arg(fd_deref(fd_termref(env, new_state)), 11))) - 2;
  const fd_solver_state* f = fd_state(env);
  dvar_attach_daemon(env, &b->sw, b, goal, f->functors[FD_F_VAL_1], 0);
  for (t = 0; t < n; t++) {
    dvar_attach_daemon(env, &b->v[2 * t], b, goal, f->functors[FD_F_MIN_1], 0);
    dvar_attach_daemon(env, &b->v[2 * t + 1], b, goal, f->functors[FD_F_MAX_1], 0);
  }
  return b;
}

// The events of one run, smallest time first: entries {time, chain of
// event nodes} kept sorted by time, largest first, so that the next time
// is the last entry; codes of equal time share one entry. A code is the
// task number times 8 plus the event kind.
class event_heap {
 public:
  event_heap(lv_foreign_env* env, multi_cumulative_block* b) : env_(env), b_(b) {
    for (int32_t i = 0; i < b_->node_count; i++) b_->node[2 * i + 1] = i + 1 < b_->node_count ? i + 1 : -1;
    free_ = 0;
    cap_ = b_->node_count;
    entries_ = static_cast<entry*>(fd_malloc(env_, static_cast<size_t>(cap_) * sizeof(entry)));
  }
  ~event_heap() { fd_free(env_, entries_); }
  event_heap(const event_heap&) = delete;
  event_heap& operator=(const event_heap&) = delete;

  void push(int64_t time, int32_t task, int32_t kind) {
    const int32_t x = take_node();
    b_->node[2 * x] = task * 8 + kind;
    // The first entry whose time is not above the new one.
    int32_t lo = 0, hi = count_;
    while (lo < hi) {
      const int32_t mid = (lo + hi) / 2;
      if (entries_[mid].time > time) lo = mid + 1;
      else hi = mid;
    }
    if (lo < count_ && entries_[lo].time == time) {
      b_->node[2 * x + 1] = entries_[lo].chain;
      entries_[lo].chain = x;
      return;
    }
    if (count_ == cap_) {
      // Every entry holds a node, so the pool's size bounds the entries.
      cap_ = b_->node_count;
      entries_ = static_cast<entry*>(fd_realloc(env_, entries_, static_cast<size_t>(cap_) * sizeof(entry)));
    }
    std::memmove(entries_ + lo + 1, entries_ + lo, static_cast<size_t>(count_ - lo) * sizeof(entry));
    b_->node[2 * x + 1] = -1;
    entries_[lo] = {time, x};
    count_++;
  }
  bool empty() const { return count_ == 0; }
  int64_t top() const { return count_ == 0 ? MC_NO_TIME : entries_[count_ - 1].time; }
  // Every code at the smallest time, into out, in ascending order; the
  // nodes go back to the free chain.
  void take(std::vector<int32_t>* out) {
    out->clear();
    if (count_ == 0) return;
    for (int32_t x = entries_[--count_].chain; x >= 0;) {
      out->push_back(b_->node[2 * x]);
      const int32_t next = b_->node[2 * x + 1];
      b_->node[2 * x + 1] = free_;
      free_ = x;
      x = next;
    }
    std::sort(out->begin(), out->end());
  }

 private:
  struct entry {
    int64_t time;
    int32_t chain;
  };
  int32_t take_node() {
    if (free_ < 0) {
      const int32_t old = b_->node_count;
      b_->node_count = 2 * old;
      b_->node = static_cast<int32_t*>(
          fd_realloc(env_, b_->node, 2 * static_cast<size_t>(b_->node_count) * sizeof(int32_t)));
      for (int32_t i = old; i < b_->node_count; i++) b_->node[2 * i + 1] = i + 1 < b_->node_count ? i + 1 : -1;
      free_ = old;
    }
    const int32_t x = free_;
    free_ = b_->node[2 * x + 1];
    return x;
  }
  lv_foreign_env* env_;
  multi_cumulative_block* b_;
  entry* entries_ = nullptr;
  int32_t count_ = 0, cap_ = 0, free_ = -1;
};

enum event_kind : int32_t { EV_CANDIDATE = 0, EV_LATEST_START = 1, EV_FIXED_END = 2, EV_RELEASE = 5 };

// Per resource, what the tasks placed so far use at the sweep's time.
struct resource_use {
  const multi_cumulative_block* b;
  std::vector<int64_t> avail;     // cumulative: capacity left
  std::vector<int64_t> seen;      // the capacity left (or colours in use) at the last check
  std::vector<int64_t> distinct;  // colour: colours other than 0 in use
  std::vector<int32_t> count;     // colour: per colour, the tasks using it (colour 0 counts one more)

  explicit resource_use(const multi_cumulative_block* block) : b(block) {
    const auto m = static_cast<size_t>(b->m);
    avail.assign(b->limit, b->limit + m);
    seen = avail;
    distinct.assign(m, 0);
    count.assign(m * static_cast<size_t>(b->k), 0);
    for (size_t r = 0; r < m; r++) {
      count[r * static_cast<size_t>(b->k)] = 1;
      if (b->colour[r]) seen[r] = 0;
    }
  }
  int64_t use_of(int32_t t, int32_t r) const { return b->use[t * b->m + r]; }
  void add(int32_t t, int32_t sign) {
    for (int32_t r = 0; r < b->m; r++) {
      const auto u = static_cast<size_t>(r);
      const int64_t x = use_of(t, r);
      if (!b->colour[r]) {
        avail[u] -= sign * x;
        continue;
      }
      int32_t& c = count[u * static_cast<size_t>(b->k) + static_cast<size_t>(x)];
      if (sign > 0 && c++ == 0) distinct[u]++;
      if (sign < 0 && --c == 0) distinct[u]--;
    }
  }
  bool refuses(int32_t t, int32_t r) const {
    const auto u = static_cast<size_t>(r);
    const int64_t x = use_of(t, r);
    if (!b->colour[r]) return avail[u] < x;
    return distinct[u] >= b->limit[r] && count[u * static_cast<size_t>(b->k) + static_cast<size_t>(x)] == 0;
  }
  int32_t first_refusing(int32_t t) const {
    for (int32_t r = 0; r < b->m; r++)
      if (refuses(t, r)) return r;
    return -1;
  }
  bool over(int32_t r) const {
    const auto u = static_cast<size_t>(r);
    return b->colour[r] ? distinct[u] > b->limit[r] : avail[u] < 0;
  }
  int64_t level(int32_t r) const {
    const auto u = static_cast<size_t>(r);
    return b->colour[r] ? distinct[u] : avail[u];
  }
};

// The task lists of a sweep: doubly linked through per-task links, with
// heads after the tasks: the placed list, the list of tasks running past
// the next event, and one waiting list per resource. state[t]: 0 in no
// list, else the list's number (1 placed, 2 running, 3 + r waiting for r).
struct task_lists {
  int32_t n;
  std::vector<int32_t> state, next, prev;
  task_lists(int32_t tasks, int32_t resources)
      : n(tasks),
        state(static_cast<size_t>(tasks), 0),
        next(static_cast<size_t>(tasks + 2 + resources)),
        prev(static_cast<size_t>(tasks + 2 + resources)) {
    for (size_t h = static_cast<size_t>(tasks); h < next.size(); h++) next[h] = prev[h] = static_cast<int32_t>(h);
  }
  int32_t head(int32_t list) const { return n + list - 1; }
  void unlink(int32_t t) {
    const auto u = static_cast<size_t>(t);
    if (state[u] == 0) return;
    next[static_cast<size_t>(prev[u])] = next[u];
    prev[static_cast<size_t>(next[u])] = prev[u];
    state[u] = 0;
  }
  void move(int32_t t, int32_t list) {
    unlink(t);
    const auto u = static_cast<size_t>(t);
    const int32_t h = head(list);
    state[u] = list;
    next[u] = h;
    prev[u] = prev[static_cast<size_t>(h)];
    next[static_cast<size_t>(prev[u])] = t;
    prev[static_cast<size_t>(h)] = t;
  }
  // The members of a list, taken before any of them moves.
  std::vector<int32_t> members(int32_t list) const {
    std::vector<int32_t> out;
    for (int32_t t = next[static_cast<size_t>(head(list))]; t != head(list); t = next[static_cast<size_t>(t)])
      out.push_back(t);
    return out;
  }
};

constexpr int32_t L_PLACED = 1, L_RUNNING = 2, L_WAITING = 3;

struct run {
  lv_foreign_env* env;
  multi_cumulative_block* b;
  int32_t front;  // N1: positions 0..front-1 hold the tasks unfixed at entry
  int32_t span;   // N1 + N2
  bool pruned = false;

  dvar* origin(int32_t t) { return &b->v[2 * t]; }
  dvar* end(int32_t t) { return &b->v[2 * t + 1]; }
  bool matters(int32_t t) const { return (b->marks[t] & MC_MATTERS) != 0; }

  bool narrow(dvar* d, int64_t lo, int64_t hi) {
    const int r = dvar_fix_interval(env, d, fd_tagged_bound(lo), fd_tagged_bound(hi));
    if (r < 0) return false;
    if (r > 0) pruned = true;
    return true;
  }
  // Origin and end brought to each other's bounds (end = origin +
  // duration), and the task's four times read from them.
  bool link(int32_t t) {
    const int64_t d = b->duration[t];
    for (;;) {
      const int64_t o0 = fd_plain_bound(origin(t)->min), o1 = fd_plain_bound(origin(t)->max);
      const int64_t e0 = fd_plain_bound(end(t)->min), e1 = fd_plain_bound(end(t)->max);
      if (!narrow(origin(t), e0 - d, e1 - d) || !narrow(end(t), o0 + d, o1 + d)) return false;
      if (fd_plain_bound(origin(t)->min) == o0 && fd_plain_bound(origin(t)->max) == o1 &&
          fd_plain_bound(end(t)->min) == e0 && fd_plain_bound(end(t)->max) == e1)
        break;
    }
    b->est[t] = fd_plain_bound(origin(t)->min);
    b->lst[t] = fd_plain_bound(origin(t)->max);
    b->ect[t] = b->est[t] + d;
    b->lct[t] = b->lst[t] + d;
    return true;
  }
  // The start at least lo (forward) or at most hi - duration, the end at
  // most hi (backward).
  bool raise_start(int32_t t, int64_t lo) {
    const int64_t d = b->duration[t];
    for (int64_t s = lo;;) {
      if (!narrow(origin(t), s, FD_PLAIN_BIG) || !narrow(end(t), s + d, FD_PLAIN_BIG)) return false;
      const int64_t next = std::max(fd_plain_bound(origin(t)->min), fd_plain_bound(end(t)->min) - d);
      if (next == s) return link(t);
      s = next;
    }
  }
  bool lower_end(int32_t t, int64_t hi) {
    const int64_t d = b->duration[t];
    for (int64_t e = hi;;) {
      if (!narrow(end(t), -FD_PLAIN_BIG, e) || !narrow(origin(t), -FD_PLAIN_BIG, e - d)) return false;
      const int64_t next = std::min(fd_plain_bound(end(t)->max), fd_plain_bound(origin(t)->max) + d);
      if (next == e) return link(t);
      e = next;
    }
  }

  // One sweep. Forward, it works on the tasks' own times; backward, on
  // mirrored ones (est' = -lct, lst' = -ect, ect' = -lst, lct' = -est) with
  // predecessors and successors exchanged, so that one walk serves both.
  // Then the new earliest starts (latest ends) go into the variables.
  bool sweep(bool backward) {
    b->request &= ~(backward ? MC_BACKWARD : MC_FORWARD);
    const int32_t n = b->n;
    const auto un = static_cast<size_t>(n);
    std::vector<int64_t> e(un), l(un), c(un), f(un);
    for (int32_t t = 0; t < n; t++) {
      const auto u = static_cast<size_t>(t);
      if (backward) {
        e[u] = -b->lct[t];
        l[u] = -b->ect[t];
        c[u] = -b->lst[t];
        f[u] = -b->est[t];
      } else {
        e[u] = b->est[t];
        l[u] = b->lst[t];
        c[u] = b->ect[t];
        f[u] = b->lct[t];
      }
    }
    const int32_t* before_start = backward ? b->succ_start : b->pred_start;
    const int32_t* before = backward ? b->succ : b->pred;
    const int32_t* after_start = backward ? b->pred_start : b->succ_start;
    const int32_t* after = backward ? b->pred : b->succ;
    std::vector<int32_t> pending(un, 0), followers(un, 0);
    // A task that ended on the clock while it was still waiting for a
    // resource releases its successors only once it has started: at its
    // end then. Stepping the release on by its duration instead crept
    // over time one step at a time while it could not start at all.
    std::vector<char> held(un, 0);
    for (int32_t t = 0; t < n; t++) {
      if (!matters(t)) continue;
      for (int32_t i = before_start[t]; i < before_start[t + 1]; i++) pending[u32(t)] += matters(before[i]);
      for (int32_t i = after_start[t]; i < after_start[t + 1]; i++) followers[u32(t)] += matters(after[i]);
    }
    resource_use res(b);
    task_lists lists(n, b->m);
    event_heap q(env, b);
    std::vector<int32_t> codes, noted, candidates;
    auto d_of = [this](int32_t t) { return b->duration[t]; };
    for (int32_t t = 0; t < n; t++) {
      const auto u = static_cast<size_t>(t);
      if (!matters(t) || pending[u] > 0) continue;
      if (d_of(t) >= 1) {
        if (e[u] < l[u]) q.push(e[u], t, EV_CANDIDATE);
        q.push(l[u], t, EV_LATEST_START);
        if (l[u] < c[u]) q.push(c[u], t, EV_FIXED_END);
      }
      if (followers[u] > 0) q.push(c[u], t, EV_RELEASE);
    }
    // A task that must start by t but cannot start earlier than now: fixed
    // part from its latest start.
    while (!q.empty()) {
      const int64_t now = q.top();
      q.take(&codes);
      noted.clear();
      candidates.clear();
      for (int32_t code : codes) {
        const int32_t t = code / 8;
        const auto u = static_cast<size_t>(t);
        switch (code % 8) {
          case EV_LATEST_START: {
            const int64_t old_c = c[u];
            if (lists.state[u] >= L_WAITING) {
              e[u] = l[u];
              c[u] = f[u];
            }
            lists.move(t, L_PLACED);
            if (now < c[u]) {
              res.add(t, 1);
              if (old_c <= now) q.push(c[u], t, EV_FIXED_END);
            }
            if (held[u]) {
              held[u] = 0;
              q.push(c[u], t, EV_RELEASE);
            }
            break;
          }
          case EV_FIXED_END:
            if (now < c[u]) q.push(c[u], t, EV_FIXED_END);
            else res.add(t, -1);
            break;
          case EV_RELEASE:
            noted.push_back(t);
            break;
          default:
            candidates.push_back(t);
            break;
        }
      }
      // Tasks that ended release their successors.
      for (int32_t t : noted) {
        const auto u = static_cast<size_t>(t);
        if (lists.state[u] >= L_WAITING) {
          held[u] = 1;
          continue;
        }
        if (now != c[u]) {
          q.push(c[u], t, EV_RELEASE);
          continue;
        }
        for (int32_t i = after_start[t]; i < after_start[t + 1]; i++) {
          const int32_t s = after[i];
          const auto v = static_cast<size_t>(s);
          if (!matters(s) || --pending[v] > 0) continue;
          if (l[v] < now) return false;
          if (e[v] < now) {
            e[v] = now;
            c[v] = now + d_of(s);
          }
          if (d_of(s) >= 1) {
            if (e[v] == now && e[v] == l[v]) {
              // It starts now: its use counts at once.
              res.add(s, 1);
              lists.move(s, L_PLACED);
            } else {
              q.push(l[v], s, EV_LATEST_START);
              if (e[v] == now) candidates.push_back(s);
              else if (e[v] < l[v]) q.push(e[v], s, EV_CANDIDATE);
              else lists.move(s, L_PLACED);
            }
            if (l[v] < c[v]) q.push(c[v], s, EV_FIXED_END);
          }
          if (followers[v] > 0) q.push(c[v], s, EV_RELEASE);
        }
      }
      // The candidates start now when every resource takes them.
      for (int32_t t : candidates) {
        const int32_t r = res.first_refusing(t);
        if (r >= 0) lists.move(t, L_WAITING + r);
        else lists.move(t, q.top() < c[u32(t)] ? L_RUNNING : L_PLACED);
      }
      // The time point's checks.
      for (int32_t r = 0; r < b->m; r++)
        if (res.over(r)) return false;
      for (int32_t r = 0; r < b->m; r++) {
        const bool fell = b->colour[r] ? res.distinct[u32(r)] >= b->limit[r] : res.avail[u32(r)] < res.seen[u32(r)];
        if (!fell) continue;
        res.seen[u32(r)] = res.level(r);
        for (int32_t t : lists.members(L_RUNNING)) {
          if (now >= c[u32(t)]) lists.move(t, L_PLACED);
          else if (res.refuses(t, r)) lists.move(t, L_WAITING + r);
        }
      }
      for (int32_t r = 0; r < b->m; r++) {
        const bool rose = b->colour[r] || res.avail[u32(r)] > res.seen[u32(r)];
        if (!rose) continue;
        res.seen[u32(r)] = res.level(r);
        for (int32_t t : lists.members(L_WAITING + r)) {
          if (res.refuses(t, r)) continue;
          const int32_t other = res.first_refusing(t);
          if (other >= 0) {
            lists.move(t, L_WAITING + other);
            continue;
          }
          const auto u = static_cast<size_t>(t);
          const int64_t old_c = c[u];
          e[u] = now;
          c[u] = now + d_of(t);
          if (old_c <= l[u] && l[u] < c[u]) q.push(c[u], t, EV_FIXED_END);
          if (held[u]) {
            held[u] = 0;
            q.push(c[u], t, EV_RELEASE);
          }
          lists.move(t, q.top() < c[u] ? L_RUNNING : L_PLACED);
        }
      }
    }
    // The new bounds into the variables of the unfixed tasks.
    for (int32_t p = 0; p < front; p++) {
      const int32_t t = b->order[p];
      const auto u = static_cast<size_t>(t);
      const int64_t was = backward ? b->lct[t] : b->est[t];
      if (backward ? !lower_end(t, -e[u]) : !raise_start(t, e[u])) return false;
      const int64_t now = backward ? b->lct[t] : b->est[t];
      if (now == was) continue;
      b->request |= backward ? MC_BACKWARD : MC_FORWARD;
      if (b->lst[t] < b->ect[t]) b->request |= backward ? MC_FORWARD : MC_BACKWARD;
    }
    return true;
  }
  static size_t u32(int32_t t) { return static_cast<size_t>(t); }

  // The loose precedences on bounds: B's start at least A's earliest end,
  // A's end at most B's latest start.
  bool loose_precedences(bool* changed) {
    for (int32_t i = 0; i < b->loose_count; i++) {
      const int32_t a = b->loose[2 * i], c = b->loose[2 * i + 1];
      if (!matters(a) || !matters(c)) continue;
      if (b->est[c] < b->ect[a]) {
        if (!(b->marks[c] & MC_UNFIXED) || !raise_start(c, b->ect[a])) return false;
        *changed = true;
      }
      if (b->lct[a] > b->lst[c]) {
        if (!(b->marks[a] & MC_UNFIXED) || !lower_end(a, b->lst[c])) return false;
        *changed = true;
      }
    }
    return true;
  }

  // One schedule for the unfixed tasks that matter, next to the fixed ones
  // (schedule_builder below); each unfixed task at position 0..N1-1 is
  // then fixed to the start it got. False when the construction gets
  // stuck or a start is not in the task's domain.
  bool construct();
  bool fix_to(const int64_t* start) {
    for (int32_t p = 0; p < front; p++) {
      const int32_t t = b->order[p];
      if (!raise_start(t, start[t]) || !lower_end(t, start[t] + b->duration[t])) return false;
    }
    // Every task fixed now: one sweep checks the resources and the
    // precedences, and the loose precedences are checked on their own.
    bool changed = false;
    return sweep(false) && loose_precedences(&changed);
  }
};

// Kinds of the schedule construction's events and trail codes, beside the
// candidate (0) and latest-start (1) events of the sweeps: a running task
// reaches its end (2), a settled task starts (3) or ends (4); a time mark
// (6) notes the time a step reached.
constexpr int32_t EV_START = 3, EV_END = 4, TRAIL_MARK = 6;
// The construction's list of late tasks: to be settled at their earliest
// start, which lies behind the current time.
constexpr int32_t L_LATE = 1;

// The schedule construction: one pass over the event times in increasing
// order gives every task that matters one start. A task becomes a
// candidate at its earliest start once its predecessors are settled (held
// back until then); one that every resource takes and that ends by the
// next event time starts there at once (it is settled); one that a
// resource refuses waits in that resource's list, to be taken up when the
// resource frees up (its earliest start raised to that time); the rest run
// tentatively, their uses not counted, until a resource that now carries
// more refuses them (they go back to waiting) or they reach their end or
// their latest start (they are late). Late tasks are settled by stepping
// back: the trail of what each time point did is undone down to before the
// late task's earliest start, the task is settled there and the pass runs
// on from that time. A waiting or held-back task that reaches its latest
// start starts there whatever the resources hold; a resource over its
// limit then fails the construction. Settled tasks stay settled and
// earliest starts only rise, so every step back settles one more task and
// the pass ends. Earliest starts are pushed along the precedences as they
// rise; a task pushed past its latest start, or a settled task pushed at
// all, fails the construction.
struct schedule_builder {
  struct trail_entry {
    int64_t time;
    int32_t code;  // task * 8 + kind, or TRAIL_MARK
  };

  run* r;
  multi_cumulative_block* b;
  int32_t n;
  std::vector<int64_t> e, l;   // per task: earliest and latest start (earliest end e + duration)
  std::vector<char> open;      // per task: not yet settled
  std::vector<int32_t> pending;  // per task: predecessors not yet settled (the loose precedences' left out)
  std::vector<char> parked;      // per task: a candidate held back until they are
  std::vector<int32_t> after_start, after;  // successors, the loose precedences' included
  std::vector<char> added;     // per resource: a use was added since the last check
  resource_use res;
  task_lists lists;
  event_heap q;
  trail_entry* trail = nullptr;
  size_t top = 0, room = 0;
  int64_t now = 0;
  std::vector<int32_t> codes, candidates;

  explicit schedule_builder(run* owner)
      : r(owner),
        b(owner->b),
        n(owner->b->n),
        e(static_cast<size_t>(n)),
        l(static_cast<size_t>(n)),
        open(static_cast<size_t>(n), 0),
        pending(static_cast<size_t>(n), 0),
        parked(static_cast<size_t>(n), 0),
        added(static_cast<size_t>(owner->b->m), 0),
        res(owner->b),
        lists(owner->b->n, owner->b->m),
        q(owner->env, owner->b) {
    room = std::max<size_t>(16, static_cast<size_t>(owner->span));
    trail = static_cast<trail_entry*>(fd_malloc(r->env, room * sizeof(trail_entry)));
  }
  ~schedule_builder() { fd_free(r->env, trail); }
  schedule_builder(const schedule_builder&) = delete;
  schedule_builder& operator=(const schedule_builder&) = delete;

  static size_t u(int32_t t) { return static_cast<size_t>(t); }
  int64_t d(int32_t t) const { return b->duration[t]; }
  int64_t ect(int32_t t) const { return e[u(t)] + d(t); }

  void use(int32_t t, int32_t sign) {
    if (d(t) == 0) return;
    res.add(t, sign);
    if (sign > 0)
      for (int32_t k = 0; k < b->m; k++)
        if (res.use_of(t, k) != 0) added[u(k)] = 1;
  }

  void record(int64_t time, int32_t code) {
    if (top == room) compact();
    trail[top++] = {time, code};
  }
  // Codes whose undoing would do nothing are dropped: a task's candidate
  // codes but its last one (its earliest start rose to the time of that
  // one), and the candidate and latest-start codes of settled tasks. The
  // trail doubles when less than a tenth of it is free afterwards.
  void compact() {
    size_t k = 0;
    for (size_t i = 0; i < top; i++) {
      const trail_entry x = trail[i];
      if (x.code != TRAIL_MARK) {
        const int32_t t = x.code / 8, kind = x.code % 8;
        if (kind <= 2 && !open[u(t)]) continue;
        if (kind == EV_CANDIDATE && e[u(t)] != x.time) continue;
      }
      trail[k++] = x;
    }
    top = k;
    if (room - top < room / 10 + 1) {
      room *= 2;
      trail = static_cast<trail_entry*>(fd_realloc(r->env, trail, room * sizeof(trail_entry)));
    }
  }

  // The earliest starts of the successors of t raised to its earliest end,
  // on through theirs; false when a settled task would have to move or a
  // task passes its latest start. A task pushed out of a list becomes a
  // candidate again at its new earliest start.
  bool push_successors(int32_t t) {
    std::vector<int32_t> stack{t};
    while (!stack.empty()) {
      const int32_t a = stack.back();
      stack.pop_back();
      for (int32_t i = after_start[u(a)]; i < after_start[u(a) + 1]; i++) {
        const int32_t s = after[u(i)];
        if (!r->matters(s) || e[u(s)] >= ect(a)) continue;
        if (!open[u(s)]) return false;
        e[u(s)] = ect(a);
        if (e[u(s)] > l[u(s)]) return false;
        if (lists.state[u(s)] != 0) {
          lists.unlink(s);
          q.push(e[u(s)], s, EV_CANDIDATE);
        }
        stack.push_back(s);
      }
    }
    return true;
  }

  // t is settled: a successor whose predecessors are all settled now and
  // that was held back becomes a candidate at its earliest start.
  void settled(int32_t t) {
    open[u(t)] = 0;
    l[u(t)] = e[u(t)];
    for (int32_t i = b->succ_start[t]; i < b->succ_start[t + 1]; i++) {
      const int32_t s = b->succ[i];
      if (!r->matters(s) || --pending[u(s)] > 0 || !parked[u(s)]) continue;
      parked[u(s)] = 0;
      if (open[u(s)]) q.push(e[u(s)], s, EV_CANDIDATE);
    }
  }

  // Settling t to start at its earliest start, now or, when that lies
  // behind now, by stepping back to it later.
  void place(int32_t t) {
    if (e[u(t)] < now) {
      lists.move(t, L_LATE);
      return;
    }
    lists.unlink(t);
    settled(t);
    if (d(t) == 0) return;
    record(now, t * 8 + EV_START);
    q.push(ect(t), t, EV_END);
    use(t, 1);
  }

  bool setup() {
    // Successors, the loose precedences' included.
    after_start.assign(u(n) + 1, 0);
    std::vector<char> has_pred(u(n), 0);
    auto each_pair = [this](auto&& f) {
      for (int32_t a = 0; a < n; a++)
        for (int32_t i = b->succ_start[a]; i < b->succ_start[a + 1]; i++) f(a, b->succ[i]);
      for (int32_t i = 0; i < b->loose_count; i++) f(b->loose[2 * i], b->loose[2 * i + 1]);
    };
    each_pair([this](int32_t a, int32_t) { after_start[u(a) + 1]++; });
    for (int32_t a = 0; a < n; a++) after_start[u(a) + 1] += after_start[u(a)];
    after.assign(u(after_start[u(n)]), 0);
    {
      std::vector<int32_t> fill(after_start.begin(), after_start.end() - 1);
      each_pair([&](int32_t a, int32_t c) {
        after[u(fill[u(a)]++)] = c;
        if (r->matters(a)) has_pred[u(c)] = 1;
      });
    }
    for (int32_t t = 0; t < n; t++) {
      if (!r->matters(t)) continue;
      e[u(t)] = b->est[t];
      l[u(t)] = b->lst[t];
      open[u(t)] = (b->marks[t] & MC_UNFIXED) != 0;
    }
    // Earliest starts along the precedences until nothing rises; still
    // rising after N rounds means a cycle of positive length.
    for (int32_t round = 0;; round++) {
      bool rose = false;
      for (int32_t a = 0; a < n; a++) {
        if (!r->matters(a)) continue;
        for (int32_t i = after_start[u(a)]; i < after_start[u(a) + 1]; i++) {
          const int32_t c = after[u(i)];
          if (!r->matters(c) || e[u(c)] >= ect(a)) continue;
          e[u(c)] = ect(a);
          if (e[u(c)] > l[u(c)]) return false;
          rose = true;
        }
      }
      if (!rose) break;
      if (round == n) return false;
    }
    for (int32_t t = 0; t < n; t++) {
      if (!r->matters(t)) continue;
      if (open[u(t)] && d(t) == 0 && e[u(t)] < l[u(t)] && has_pred[u(t)]) {
        q.push(e[u(t)], t, EV_CANDIDATE);
      } else if (!open[u(t)] || d(t) == 0 || e[u(t)] == l[u(t)]) {
        open[u(t)] = 0;
        l[u(t)] = e[u(t)];
        if (d(t) > 0) {
          q.push(e[u(t)], t, EV_START);
          q.push(ect(t), t, EV_END);
        }
      } else {
        q.push(e[u(t)], t, EV_CANDIDATE);
        q.push(l[u(t)], t, EV_LATEST_START);
      }
    }
    for (int32_t t = 0; t < n; t++)
      if (r->matters(t) && open[u(t)])
        for (int32_t i = b->succ_start[t]; i < b->succ_start[t + 1]; i++) pending[u(b->succ[i])]++;
    now = q.empty() ? 0 : q.top() - 1;
    record(now, TRAIL_MARK);
    return true;
  }

  // A candidate refused by resource k waits for it; with k < 0 it runs
  // from now, and is late should it reach its end unrefused.
  void run_or_wait(int32_t t, int32_t k) {
    if (k >= 0) {
      lists.move(t, L_WAITING + k);
      return;
    }
    lists.move(t, L_RUNNING);
    q.push(ect(t), t, EV_FIXED_END);
  }

  // One time point: ends and starts of settled tasks, ends of running
  // tasks, latest starts, then the candidates.
  bool step() {
    now = q.top();
    q.take(&codes);
    candidates.clear();
    for (int32_t kind : {EV_END, EV_START, int32_t{EV_FIXED_END}, int32_t{EV_LATEST_START}, int32_t{EV_CANDIDATE}})
      for (int32_t code : codes) {
        if (code % 8 != kind) continue;
        const int32_t t = code / 8;
        switch (kind) {
          case EV_END:
            record(now, code);
            use(t, -1);
            break;
          case EV_START:
            record(now, code);
            use(t, 1);
            break;
          case EV_FIXED_END:
            // A task that ran from its earliest start to its end, no
            // resource refusing it: late.
            if (open[u(t)] && lists.state[u(t)] == L_RUNNING && ect(t) == now) lists.move(t, L_LATE);
            break;
          case EV_LATEST_START:
            if (!open[u(t)]) break;
            parked[u(t)] = 0;
            if (lists.state[u(t)] == L_RUNNING || lists.state[u(t)] == L_LATE) {
              // It ran from its earliest start up to its latest: late.
              lists.move(t, L_LATE);
              record(now, code);
            } else {
              // Waiting or not yet a candidate: it starts now.
              e[u(t)] = l[u(t)];
              if (!push_successors(t)) return false;
              place(t);
            }
            break;
          default:
            if (!open[u(t)] || lists.state[u(t)] != 0 || parked[u(t)]) break;
            if (e[u(t)] > now) q.push(e[u(t)], t, EV_CANDIDATE);
            else if (pending[u(t)] > 0) parked[u(t)] = 1;
            else candidates.push_back(t);
            break;
        }
      }
    for (int32_t t : candidates) {
      if (!open[u(t)] || lists.state[u(t)] != 0) continue;
      if (e[u(t)] > now) {
        q.push(e[u(t)], t, EV_CANDIDATE);
        continue;
      }
      const int32_t k = d(t) == 0 ? -1 : res.first_refusing(t);
      if (k < 0 && now + d(t) <= q.top()) {
        place(t);
        continue;
      }
      record(now, t * 8 + EV_CANDIDATE);
      run_or_wait(t, k);
    }
    return check();
  }

  // The resource check at now, the next event time the heap's first.
  bool check() {
    for (int32_t k = 0; k < b->m; k++)
      if (res.over(k)) return false;
    auto rose = [this](int32_t k) { return b->colour[k] || res.avail[u(k)] > res.seen[u(k)]; };
    // Waiting tasks that fit and end before the next event start now.
    for (int32_t k = 0; k < b->m; k++) {
      if (!rose(k)) continue;
      for (int32_t t : lists.members(L_WAITING + k)) {
        if (lists.state[u(t)] != L_WAITING + k || res.refuses(t, k) || now + d(t) > q.top()) continue;
        LV_ASSERT(e[u(t)] <= now);
        const int32_t other = res.first_refusing(t);
        if (other >= 0) {
          lists.move(t, L_WAITING + other);
          continue;
        }
        e[u(t)] = now;
        if (!push_successors(t)) return false;
        place(t);
      }
    }
    // Waiting tasks that fit now run from now.
    for (int32_t k = 0; k < b->m; k++) {
      if (!rose(k)) continue;
      res.seen[u(k)] = res.level(k);
      for (int32_t t : lists.members(L_WAITING + k)) {
        if (lists.state[u(t)] != L_WAITING + k || res.refuses(t, k)) continue;
        LV_ASSERT(e[u(t)] <= now);
        const int32_t other = res.first_refusing(t);
        if (other >= 0) {
          lists.move(t, L_WAITING + other);
          continue;
        }
        record(now, t * 8 + EV_CANDIDATE);
        e[u(t)] = now;
        if (!push_successors(t)) return false;
        run_or_wait(t, -1);
      }
    }
    // Running tasks that a resource carrying more now refuses wait for it,
    // or are late when they ran to their end before.
    for (int32_t k = 0; k < b->m; k++) {
      const bool fell = b->colour[k] ? res.distinct[u(k)] >= b->limit[k]
                                     : res.avail[u(k)] < res.seen[u(k)] || added[u(k)];
      if (!fell) continue;
      res.seen[u(k)] = res.level(k);
      for (int32_t t : lists.members(L_RUNNING)) {
        if (lists.state[u(t)] != L_RUNNING || !res.refuses(t, k)) continue;
        if (now < ect(t)) lists.move(t, L_WAITING + k);
        else place(t);
      }
    }
    std::fill(added.begin(), added.end(), 0);
    return true;
  }

  // Undoing the trail down to before the earliest start of the late task
  // with the least one (the last such in the list), settling that task
  // there and going on from the time reached.
  bool step_back() {
    int32_t late = -1;
    for (int32_t t : lists.members(L_LATE))
      if (late < 0 || e[u(t)] <= e[u(late)]) late = t;
    lists.unlink(late);
    const int64_t target = e[u(late)];
    int64_t at = now;
    for (;;) {
      LV_ASSERT(top > 0);
      if (top == 0) return false;
      const trail_entry x = trail[top - 1];
      if (x.code == TRAIL_MARK) {
        at = std::min(at, x.time);
        if (x.time < target) break;
        top--;
        continue;
      }
      top--;
      const int32_t t = x.code / 8;
      switch (x.code % 8) {
        case EV_CANDIDATE:
          if (open[u(t)] && lists.state[u(t)] != 0) {
            lists.unlink(t);
            q.push(e[u(t)], t, EV_CANDIDATE);
          }
          break;
        case EV_LATEST_START:
          if (open[u(t)]) q.push(x.time, t, EV_LATEST_START);
          break;
        case EV_START:
          q.push(x.time, t, EV_START);
          use(t, -1);
          break;
        case EV_END:
          q.push(x.time, t, EV_END);
          use(t, 1);
          break;
        default:
          break;
      }
    }
    now = at;
    settled(late);
    if (d(late) > 0) {
      q.push(e[u(late)], late, EV_START);
      q.push(ect(late), late, EV_END);
    }
    // The resources stand as they did after the check at the time
    // reached.
    for (int32_t k = 0; k < b->m; k++) res.seen[u(k)] = res.level(k);
    std::fill(added.begin(), added.end(), 0);
    return check();
  }

  bool build() {
    if (!setup()) return false;
    for (;;) {
      const bool late = lists.next[u(lists.head(L_LATE))] != lists.head(L_LATE);
      if (!late && q.empty()) break;
      if (!(late ? step_back() : step())) return false;
      record(now, TRAIL_MARK);
    }
    for (int32_t t = 0; t < n; t++)
      if (r->matters(t) && open[u(t)]) return false;
    return true;
  }
};

bool run::construct() {
  std::vector<int64_t> start;
  {
    // The builder's events hold nodes of the pool until it is gone.
    schedule_builder s(this);
    if (!s.build()) return false;
    start = s.e;
  }
  return fix_to(start.data());
}

}  // namespace

int multi_cumulative(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  lv_term given = fd_deref(fd_termref(env, state_ref));
  const lv_term colored = fd_rt::atom(env, "colored");
  if (!fd_is_compound_struct(given) || fd_functor_arity(fd_functor_of(given)) != 11 ||
      (fd_is_ref(fd_deref(fd_arg(given, 10))) && !state_well_formed(given, colored))) {
    fd_termref(env, new_state) = given;
    fd_raise_system_error(env, "multi_cumulative: malformed state");
    return 0;
  }
  lv_term handle;
  lv_term state = fd_propagator_begin(env, state_ref, new_state, actions, &handle);
  multi_cumulative_block* b;
  if (fd_is_ref(handle)) {
    if (fd_small_value(fd_deref(fd_arg(state, 1))) == 0) return fd_propagator_exit(env, new_state, actions, goal, 3, 0);
    // A cycle of precedences through a task that lasts: no schedule, and
    // bounds that would only ever move on (for ever with unbounded origins).
    if (precedence_cycle(env, state)) return fd_propagator_exit(env, new_state, actions, goal, 4, 0);
    b = multi_cumulative_create(env, new_state, goal, colored);
    state = fd_deref(fd_termref(env, new_state));
  } else {
    b = static_cast<multi_cumulative_block*>(fd_handle_pointer(handle));
  }
  const int32_t n = b->n;
  int64_t n1 = fd_small_value(fd_deref(fd_arg(state, 7))), n2 = fd_small_value(fd_deref(fd_arg(state, 8)));
  if (n1 < 0 || n1 > n) n1 = n;
  if (n2 < 0 || n1 + n2 > n) n2 = n - n1;
  const int64_t stamp = fd_small_value(fd_deref(fd_arg(state, 11)));
  const bool continues = stamp - 1 == b->stamp;
  b->stamp = stamp;
  run r{env, b, static_cast<int32_t>(n1), static_cast<int32_t>(n1 + n2)};
  if (!continues) {
    // The marks rebuilt from the counts of this state.
    std::fill(b->marks, b->marks + n, 0);
    for (int32_t p = 0; p < r.span; p++) b->marks[b->order[p]] = p < r.front ? MC_MATTERS | MC_UNFIXED : MC_MATTERS;
    b->request = MC_FORWARD | MC_BACKWARD;
  }
  dvar_refresh(env, &b->sw);
  bool ok = true;
  for (int32_t p = 0; p < r.span && ok; p++) {
    const int32_t t = b->order[p];
    if (!continues || (b->marks[t] & MC_UNFIXED)) {
      dvar_refresh(env, r.origin(t));
      dvar_refresh(env, r.end(t));
      ok = r.link(t);
    }
  }
  if (ok && fd_is_small(b->sw.min) && fd_small_value(b->sw.min) == 1) {
    ok = r.construct();
    if (ok) {
      std::vector<dvar*> commit;
      for (int32_t p = r.front; p-- > 0;) {
        commit.push_back(r.origin(b->order[p]));
        commit.push_back(r.end(b->order[p]));
      }
      lv_term* cells = fd_struct_cells(fd_deref(fd_termref(env, new_state)));
      cells[7] = fd_make_small(0);
      cells[8] = fd_make_small(0);
      fd_export_task_records(env, commit.data(), static_cast<int64_t>(commit.size()), actions);
      return fd_propagator_exit(env, new_state, actions, goal, 3, 0);
    }
    return fd_propagator_exit(env, new_state, actions, goal, 4, 0);
  }
  while (ok) {
    if (b->request == 0) {
      bool changed = false;
      ok = r.loose_precedences(&changed);
      if (!changed) break;
      b->request = MC_FORWARD | MC_BACKWARD;
      continue;
    }
    if (b->request & MC_FORWARD) ok = r.sweep(false);
    if (ok && (b->request & MC_BACKWARD)) ok = r.sweep(true);
  }
  if (!ok) return fd_propagator_exit(env, new_state, actions, goal, 4, 0);
  // The window of the unfixed tasks; fixed tasks wholly outside it cannot
  // meet an unfixed task again.
  int64_t w0 = FD_PLAIN_BIG, w1 = -FD_PLAIN_BIG;
  for (int32_t p = 0; p < r.front; p++) {
    const int32_t t = b->order[p];
    if (dvar_is_fixed(r.origin(t)) && dvar_is_fixed(r.end(t))) {
      b->marks[t] &= static_cast<uint8_t>(~MC_UNFIXED);
    } else {
      w0 = std::min(w0, b->est[t]);
      w1 = std::max(w1, b->lct[t]);
    }
  }
  for (int32_t p = 0; p < r.span; p++) {
    const int32_t t = b->order[p];
    if (!(b->marks[t] & MC_UNFIXED) && (b->lct[t] <= w0 || b->est[t] >= w1))
      b->marks[t] &= static_cast<uint8_t>(~MC_MATTERS);
  }
  std::vector<dvar*> commit;
  for (int32_t p = r.front; p-- > 0;) {
    commit.push_back(r.origin(b->order[p]));
    commit.push_back(r.end(b->order[p]));
  }
  // The unfixed tasks first, keeping their relative order, then the tasks
  // fixed in this call; positions move only within the first N1.
  std::stable_partition(b->order, b->order + r.front, [b](int32_t t) { return (b->marks[t] & MC_UNFIXED) != 0; });
  int32_t j = 0;
  while (j < r.front && (b->marks[b->order[j]] & MC_UNFIXED)) j++;
  int32_t left = r.span;
  while (left > j && !(b->marks[b->order[left - 1]] & MC_MATTERS)) left--;
  lv_term* cells = fd_struct_cells(fd_deref(fd_termref(env, new_state)));
  cells[7] = fd_make_small(j);
  cells[8] = fd_make_small(left - j);
  fd_export_task_records(env, commit.data(), static_cast<int64_t>(commit.size()), actions);
  return fd_propagator_exit(env, new_state, actions, goal, j == 0 ? 3 : 2, 0);
}
