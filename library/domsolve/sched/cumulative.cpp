// cumulative: N tasks with start S, duration D, end E and height H share a
// resource of capacity Limit; at every time the heights of the running
// tasks sum to at most Limit. The propagator keeps E = S + D, keeps Start
// at most every start and End at least every end (each also within the
// tasks' extremes), propagates start-distance relations between tasks, and
// runs the task-filtering engine for the resource reasoning.
//
// State: cumulative(N, Tasks, Relations, Limit, Start, End, Options,
// Active, Retired, Handle, Stamp); every variable a pair p(X, Attribute);
// a task task(S, D, E, H, Id) with an integer Id; a relation
// r(Id1, Id2, Dist) with Dist = start of Id1 - start of Id2. Options: 1
// and 4 go to the engine, 2 asks for energetic reasoning.
//
// The task order holds the tasks still taking part (active) first, then
// the fixed ones that may still overlap an active task (retired); the two
// counts live in the state, so that backtracking restores them, and any
// run that does not follow its predecessor (another stamp, or another
// capacity) puts every task back to active first.
#include <algorithm>
#include <initializer_list>

#include "global/pairs.h"
#include "kernel/errors.h"
#include "kernel/foreign_predicates.h"
#include "kernel/handles.h"
#include "kernel/memory.h"
#include "kernel/propagation.h"
#include "kernel/solver_state.h"
#include "kernel/state_terms.h"
#include "kernel/term_helpers.h"
#include "sched/bound_table.h"
#include "sched/coreferenced_places.h"
#include "sched/driver.h"
#include "sched/profile.h"
#include "sched/task_export.h"
#include "sched/timetable.h"

namespace {

// Status bits of a task.
enum : int64_t {
  ST_RELEVANT = 1,    // may overlap an active task
  ST_ACTIVE = 2,      // not yet fixed
  ST_RELATED = 4,     // in a relation with an active task
  ST_SAVED_REL = 0x10,
  ST_SAVED_ACT = 0x20,
};

enum { V_S = 0, V_D = 1, V_E = 2, V_H = 3 };

struct cumulative_block {
  void (*destroy)(void*);
  lv_foreign_env* env;
  fd_termref_slot* refs;  // Limit, Start, End, then S, D, E, H per task, then Dist per relation
  int64_t expected_stamp;
  int32_t m, n;
  int32_t options, changed;
  lv_term last_capacity;
  dvar limit, start, end;
  dvar* v;          // 4 per task: v[4t + V_S] ...
  dvar* dist;       // per relation
  int32_t* order;   // task numbers, active first, then retired
  int64_t* status;  // per task, then per relation
  int32_t* pairs;   // per relation: {task of Id2, task of Id1}
  fd_task* tasks;   // the engine's records, rebuilt every round
  int64_t levels;   // entries of each bound table (0: none built)
  int64_t* bound_first;
  int64_t* bound_second;
};

void cumulative_destroy(void* p) {
  auto* b = static_cast<cumulative_block*>(p);
  if (b->bound_first != nullptr) fd_free(b->env, b->bound_first);
  fd_rt::free_globrefs(b->env, b->refs);
  fd_free(b->env, b);
}

cumulative_block* block_of(const lv_foreign_env* env) {
  return static_cast<cumulative_block*>(fd_state(env)->scratch);
}

dvar* var(cumulative_block* b, int32_t t, int k) { return &b->v[4 * t + k]; }

// The task term's first five arguments: four pairs and an integer.
bool task_well_formed(lv_term t) {
  t = fd_deref(t);
  if (!fd_is_compound_struct(t) || fd_functor_arity(fd_functor_of(t)) < 5) return false;
  for (unsigned i = 1; i <= 4; i++)
    if (!fd_is_pair(fd_arg(t, i))) return false;
  return fd_is_small(fd_deref(fd_arg(t, 5)));
}

bool relation_well_formed(lv_term r) {
  r = fd_deref(r);
  return fd_is_compound_struct(r) && fd_functor_arity(fd_functor_of(r)) == 3 && fd_is_small(fd_deref(fd_arg(r, 1))) &&
         fd_is_small(fd_deref(fd_arg(r, 2))) && fd_is_pair(fd_arg(r, 3));
}

// The task number whose Id is id, -1 for none.
int32_t task_of_id(lv_term tasks, int64_t id) {
  int32_t k = 0;
  for (tasks = fd_deref(tasks); fd_is_list(tasks); tasks = fd_deref(fd_list_cells(tasks)[1]), k++)
    if (fd_small_value(fd_deref(fd_arg(fd_deref(fd_list_cells(tasks)[0]), 5))) == id) return k;
  return -1;
}

bool state_well_formed(lv_term s) {
  if (!fd_is_compound_struct(s) || fd_functor_arity(fd_functor_of(s)) != 11) return false;
  for (unsigned i : {1u, 7u, 8u, 9u})
    if (!fd_is_small(fd_deref(fd_arg(s, i)))) return false;
  for (unsigned i : {4u, 5u, 6u})
    if (!fd_is_pair(fd_arg(s, i))) return false;
  lv_term tasks = fd_arg(s, 2);
  if (!fd_list_every(tasks, task_well_formed) || fd_proper_length(tasks) != fd_small_value(fd_deref(fd_arg(s, 1))))
    return false;
  return fd_list_every(fd_arg(s, 3), [tasks](lv_term r) {
    if (!relation_well_formed(r)) return false;
    r = fd_deref(r);
    return task_of_id(tasks, fd_small_value(fd_deref(fd_arg(r, 1)))) >= 0 &&
           task_of_id(tasks, fd_small_value(fd_deref(fd_arg(r, 2)))) >= 0;
  });
}

cumulative_block* cumulative_create(lv_foreign_env* env, lv_term_ref new_state, int32_t n, int32_t m) {
  lv_term state = fd_deref(fd_termref(env, new_state));
  size_t size = sizeof(cumulative_block) + static_cast<size_t>(4 * n + m) * sizeof(dvar) +
                static_cast<size_t>(n) * (sizeof(int32_t) + sizeof(fd_task)) +
                static_cast<size_t>(n + m) * sizeof(int64_t) + static_cast<size_t>(2 * m) * sizeof(int32_t);
  auto* b = static_cast<cumulative_block*>(fd_new_handle_block(env, size, fd_arg(state, 10), 0));
  *b = cumulative_block{};
  b->destroy = cumulative_destroy;
  b->env = env;
  b->n = n;
  b->m = m;
  b->expected_stamp = -1;
  b->last_capacity = FD_SUP;
  b->v = reinterpret_cast<dvar*>(b + 1);
  b->dist = b->v + 4 * n;
  b->tasks = reinterpret_cast<fd_task*>(b->dist + m);
  b->status = reinterpret_cast<int64_t*>(b->tasks + n);
  b->order = reinterpret_cast<int32_t*>(b->status + n + m);
  b->pairs = b->order + n;
  b->refs = fd_rt::alloc_globrefs(env, static_cast<uint64_t>(2 * (4 * n + 3 + m)));
  state = fd_deref(fd_termref(env, new_state));
  b->options = static_cast<int32_t>(fd_small_value(fd_deref(fd_arg(state, 7))));
  fd_pair_take(env, fd_arg(state, 4), &b->refs[0], &b->limit);
  fd_pair_take(env, fd_arg(state, 5), &b->refs[2], &b->start);
  fd_pair_take(env, fd_arg(state, 6), &b->refs[4], &b->end);
  lv_term tasks = fd_deref(fd_arg(state, 2));
  int32_t t = 0;
  for (lv_term l = tasks; fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), t++) {
    lv_term task = fd_deref(fd_list_cells(l)[0]);
    for (int k = 0; k < 4; k++) fd_pair_take(env, fd_arg(task, k + 1), &b->refs[6 + 8 * t + 2 * k], var(b, t, k));
    b->order[t] = t;
    b->status[t] = ST_SAVED_ACT | ST_SAVED_REL;
  }
  int32_t r = 0;
  for (lv_term l = fd_deref(fd_arg(state, 3)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), r++) {
    lv_term rel = fd_deref(fd_list_cells(l)[0]);
    fd_pair_take(env, fd_arg(rel, 3), &b->refs[6 + 8 * n + 2 * r], &b->dist[r]);
    b->pairs[2 * r] = task_of_id(tasks, fd_small_value(fd_deref(fd_arg(rel, 2))));
    b->pairs[2 * r + 1] = task_of_id(tasks, fd_small_value(fd_deref(fd_arg(rel, 1))));
  }
  fd_struct_cells(state)[2] = FD_NIL;
  fd_struct_cells(state)[3] = FD_NIL;
  return b;
}

lv_term sub(lv_term a, lv_term b) {
  // An infinite bound less anything stays infinite; a finite one less an
  // infinite one goes to the other infinity.
  if (a == FD_INF || a == FD_SUP) return a;
  if (b == FD_INF) return FD_SUP;
  if (b == FD_SUP) return FD_INF;
  return fd_task_tagged(fd_small_value(a) - fd_small_value(b));
}
lv_term add_bounds(lv_term a, lv_term b) {
  if (a == FD_INF || b == FD_INF) return FD_INF;
  if (a == FD_SUP || b == FD_SUP) return FD_SUP;
  return fd_task_tagged(fd_small_value(a) + fd_small_value(b));
}

// Narrows d to [lo, hi]; false on failure, *changed set on a change.
bool narrow(const lv_foreign_env* env, dvar* d, lv_term lo, lv_term hi, bool* changed) {
  int r = dvar_fix_interval(env, d, lo, hi);
  if (r < 0) return false;
  if (r > 0) *changed = true;
  return true;
}

// E = S + D for task t, with the height within the capacity while the
// task surely runs; false on failure.
bool sum_link(const lv_foreign_env* env, cumulative_block* b, int32_t t) {
  dvar *s = var(b, t, V_S), *d = var(b, t, V_D), *e = var(b, t, V_E), *h = var(b, t, V_H);
  bool changed = false;
  for (;;) {
    if (fd_is_small(d->min) && fd_small_value(d->min) >= 1) {
      if (!narrow(env, &b->limit, h->min, FD_SUP, &changed) || !narrow(env, h, FD_INF, b->last_capacity, &changed))
        return false;
    }
    bool c = false;
    if (!narrow(env, s, sub(e->min, d->max), sub(e->max, d->min), &c) ||
        !narrow(env, d, sub(e->min, s->max), sub(e->max, s->min), &c) ||
        !narrow(env, e, add_bounds(s->min, d->min), add_bounds(s->max, d->max), &c))
      return false;
    if (!c) break;
    changed = true;
  }
  if (changed) b->changed = 1;
  return true;
}

// The relation r: S_c = S_b + Dist. -1 failure, else whether a start moved.
int relation_run(const lv_foreign_env* env, cumulative_block* b, int32_t r) {
  const int32_t tb = b->pairs[2 * r], tc = b->pairs[2 * r + 1];
  dvar *sb = var(b, tb, V_S), *sc = var(b, tc, V_S), *dist = &b->dist[r];
  int moved = 0;
  for (;;) {
    bool c = false, cb = false, cc = false;
    if (!narrow(env, sb, sub(sc->min, dist->max), sub(sc->max, dist->min), &cb)) return -1;
    if (cb && !sum_link(env, b, tb)) return -1;
    if (!narrow(env, dist, sub(sc->min, sb->max), sub(sc->max, sb->min), &c)) return -1;
    if (!narrow(env, sc, add_bounds(sb->min, dist->min), add_bounds(sb->max, dist->max), &cc)) return -1;
    if (cc && !sum_link(env, b, tc)) return -1;
    if (!(c || cb || cc)) break;
    if (cb || cc) moved = 1;
    b->changed = 1;
  }
  return moved;
}

// The engine's operations on task records, through the block set in the
// solver state for the run.
int op_result(int r, bool* any) {
  if (r < 0) return 2;
  if (r > 0) *any = true;
  return 0;
}

int task_tighten(const lv_foreign_env* env, fd_task* t) {
  cumulative_block* b = block_of(env);
  const int32_t k = t->owner;
  dvar *s = var(b, k, V_S), *d = var(b, k, V_D), *e = var(b, k, V_E);
  bool any = false;
  int r = 0;
  switch (t->kind) {
    case FD_TASK_MUST:
      r |= op_result(dvar_fix_interval(env, s, fd_task_tagged(t->est), FD_SUP), &any);
      if (r == 0) r |= op_result(dvar_fix_interval(env, e, FD_INF, fd_task_tagged(t->end_bound)), &any);
      if (r == 0 && !dvar_is_fixed(d))
        r |= op_result(dvar_fix_interval(env, d, FD_INF, fd_task_tagged(t->end_bound - t->est)), &any);
      break;
    case FD_TASK_MAYBE: {
      int64_t room = t->end_bound - t->est;
      r |= op_result(dvar_fix_interval(env, d, FD_INF, fd_task_tagged(room > 0 ? room : 0)), &any);
      break;
    }
    case FD_TASK_NONE:
      r |= op_result(dvar_fix_interval(env, d, FD_INF, fd_make_small(0)), &any);
      break;
    default:
      return 0;
  }
  if (r != 0) return 2;
  if (!any) return 0;
  b->changed = 1;
  return sum_link(env, b, k) ? 1 : 2;
}

fdset task_start_set(const lv_foreign_env* env, fd_task* t) {
  return dvar_get_set(env, var(block_of(env), t->owner, V_S));
}

int task_start_is_interval(const lv_foreign_env* env, fd_task* t) {
  return dvar_is_interval(var(block_of(env), t->owner, V_S));
}

// After the start lost values: E = S + D again, and the record's bounds
// read back from the variables.
int after_start_pruned(const lv_foreign_env* env, cumulative_block* b, fd_task* t, lv_term min0, lv_term max0) {
  const int32_t k = t->owner;
  dvar *s = var(b, k, V_S), *e = var(b, k, V_E);
  b->changed = 1;
  if (s->min != min0 || s->max != max0) {
    if (!sum_link(env, b, k)) return 2;
    t->est = fd_task_plain(s->min);
    // The end bound stays the end's maximum (a longer duration may still
    // end later than the latest start plus the record's duration).
    t->end_bound = fd_task_plain(e->max);
    t->lct = fd_task_plain(s->max) + t->duration;
    if (t->lct > t->end_bound) t->lct = t->end_bound;
  }
  return 1;
}

int task_remove_interval(const lv_foreign_env* env, fd_task* t, int64_t a, int64_t z) {
  cumulative_block* b = block_of(env);
  dvar *s = var(b, t->owner, V_S), *e = var(b, t->owner, V_E);
  lv_term min0 = s->min, max0 = s->max;
  int r = dvar_prune_interval(env, s, fd_task_tagged(a), fd_task_tagged(z));
  if (r < 0) return 2;
  if (r == 0) return 0;
  if (t->kind == FD_TASK_MUST && t->end_bound == t->lct &&
      dvar_prune_interval(env, e, fd_task_tagged(a + t->duration), fd_task_tagged(z + t->duration)) < 0)
    return 2;
  return after_start_pruned(env, b, t, min0, max0);
}

int task_remove_set(const lv_foreign_env* env, fd_task* t, fdset set) {
  cumulative_block* b = block_of(env);
  dvar *s = var(b, t->owner, V_S), *e = var(b, t->owner, V_E);
  lv_term min0 = s->min, max0 = s->max;
  int r = dvar_prune_set(env, s, set);
  if (r < 0) return 2;
  if (r == 0) return 0;
  if (t->kind == FD_TASK_MUST && t->end_bound == t->lct &&
      dvar_prune_set(env, e, fdset_add_constant(env, set, fd_make_small(t->duration))) < 0)
    return 2;
  return after_start_pruned(env, b, t, min0, max0);
}

// The bound tables' entry for a capacity level: the first table, or with
// a nonzero selector the second; no bound without tables.
int64_t cumulative_task_bound(const lv_foreign_env* env, int64_t, int64_t level, int64_t selector) {
  const cumulative_block* b = block_of(env);
  if (level <= 0 || level > b->levels) return FD_TIME_MAX;
  return (selector != 0 ? b->bound_second : b->bound_first)[level - 1];
}

bool finite(const dvar* d) { return fd_is_small(d->min) && fd_is_small(d->max); }

// Largest capacity for which bound tables are built (one entry per level).
constexpr int64_t BOUND_TABLE_LEVELS = 4096;

// On the first run with energetic reasoning: the bound tables over the
// tasks of fixed positive duration and height, for the slack the capacity
// leaves them between the smallest start and the largest end.
void build_bound_tables(const lv_foreign_env* env, cumulative_block* b) {
  if (!fd_is_small(b->limit.max)) return;
  const int64_t cap = fd_small_value(b->limit.max);
  if (cap <= 0 || cap > BOUND_TABLE_LEVELS) return;
  int64_t first = FD_TIME_MAX, last = FD_TIME_MIN;
  __int128 energy = 0;
  auto* items = static_cast<fd_bound_item*>(fd_temp_alloc(env, static_cast<int64_t>(b->n) * 24));
  int32_t k = 0;
  for (int32_t t = 0; t < b->n; t++) {
    const dvar *s = var(b, t, V_S), *d = var(b, t, V_D), *e = var(b, t, V_E), *h = var(b, t, V_H);
    if (!finite(s) || !finite(e)) return;
    first = std::min(first, fd_small_value(s->min));
    last = std::max(last, fd_small_value(e->max));
    if (dvar_is_fixed(d) && dvar_is_fixed(h) && fd_small_value(d->min) >= 1 && fd_small_value(h->min) >= 1) {
      items[k++] = fd_bound_item{fd_small_value(d->min), fd_small_value(h->min), 0};
      energy += static_cast<__int128>(fd_small_value(d->min)) * fd_small_value(h->min);
    }
  }
  const __int128 slack = static_cast<__int128>(cap) * (last - first) - energy;
  if (k == 0 || slack < 0 || slack > FD_TIME_MAX) return;
  b->bound_first = static_cast<int64_t*>(fd_malloc(env, static_cast<size_t>(2 * cap) * sizeof(int64_t)));
  b->bound_second = b->bound_first + cap;
  b->levels = cap;
  fd_profile_task_bounds(env, static_cast<int64_t>(slack), 0, last - first, cap, k, items, b->bound_first,
                         b->bound_second, 1000, 2);
}


// The engine's records for the tasks of order[0..count-1] that can run,
// but for those with a bound the engine needs infinite: the resource
// constraint over the others holds too, and the fixed tasks are always
// among them (they are checked against each other before they leave as
// irrelevant). The number made, with *all_fixed whether every duration and
// height recorded is fixed.
int32_t make_records(cumulative_block* b, int32_t count, bool* all_fixed) {
  int32_t k = 0;
  *all_fixed = true;
  for (int32_t p = 0; p < count; p++) {
    const int32_t t = b->order[p];
    dvar *s = var(b, t, V_S), *d = var(b, t, V_D), *e = var(b, t, V_E), *h = var(b, t, V_H);
    if (fd_bound_compare(d->max, fd_make_small(1)) < 0 || fd_bound_compare(h->min, fd_make_small(1)) < 0) continue;
    if (!finite(s) || !fd_is_small(e->max) || !fd_is_small(d->min) || !fd_is_small(h->min)) continue;
    fd_task* r = &b->tasks[k++];
    *r = fd_task{};
    r->est = fd_small_value(s->min);
    r->duration = fd_small_value(d->min);
    r->lct = fd_small_value(s->max) + r->duration;
    r->end_bound = fd_small_value(e->max);
    r->height = fd_small_value(h->min);
    r->kind = FD_TASK_MUST;
    r->id = r->owner = t;
    if (r->duration <= 0) {
      int64_t v = dvar_next_value(d, 0);
      r->lct += v - r->duration;
      r->duration = v;
      if (r->lct > r->end_bound) r->lct = r->end_bound;
      r->kind = FD_TASK_MAYBE;
    }
    if (!dvar_is_fixed(d) || !dvar_is_fixed(h)) *all_fixed = false;
    r->tighten = task_tighten;
    r->start_set = task_start_set;
    r->start_set_alt = task_start_set;
    r->remove_start_interval = task_remove_interval;
    r->remove_start_set = task_remove_set;
    r->start_is_interval = task_start_is_interval;
  }
  return k;
}

bool all_fixed(cumulative_block* b, int32_t t) {
  for (int k = 0; k < 4; k++)
    if (!dvar_is_fixed(var(b, t, k))) return false;
  return true;
}

// Rounds of one run: a cap that only unbounded domains under cyclic
// relations can reach (each round narrows some domain).
constexpr int MAX_ROUNDS = 100000;

// One run over the first count tasks of the order; false on failure.
bool cumulative_run(lv_foreign_env* env, cumulative_block* b, int32_t count) {
  for (int32_t p = 0; p < count; p++) {
    const int32_t t = b->order[p];
    if (!(b->status[t] & ST_ACTIVE)) continue;
    if (fd_bound_compare(var(b, t, V_H)->min, b->last_capacity) > 0 &&
        dvar_fix_interval(env, var(b, t, V_D), FD_INF, fd_make_small(0)) < 0)
      return false;
    const int places = fd_task_coreferenced_places(env, var(b, t, V_S), var(b, t, V_D), var(b, t, V_E));
    if (places < 0) return false;
    if (places > 0) b->changed = 1;
    if (!sum_link(env, b, t)) return false;
  }
  if (!fd_heights_within_own_limit(&b->limit, b->v, b->order, count) ||
      !fd_coreferenced_starts_within_limit(&b->limit, b->v, b->order, count))
    return false;
  // Start at most every start and End at least every end: one kept equal
  // to a task's up to a constant on the wrong side fails (the records
  // alone would move them apart a step a run).
  for (int32_t p = 0; p < count; p++) {
    const int32_t t = b->order[p];
    const struct {
      const dvar *box, *place;
      int sign;
    } sides[2] = {{&b->start, var(b, t, V_S), 1}, {&b->end, var(b, t, V_E), -1}};
    for (const auto& side : sides) {
      int64_t k;
      if (dvar_is_fixed(side.box) || dvar_is_fixed(side.place)) continue;
      const lv_term ba = dvar_attribute(side.box), pa = dvar_attribute(side.place);
      if (ba != 0 && pa != 0 && fd_coreferenced(ba, pa, &k) && side.sign * k < 0) return false;
    }
  }
  for (int32_t r = 0; r < b->m; r++) {
    // Every distance is read afresh: the engine's precedence pass reads them all.
    dvar_refresh(env, &b->dist[r]);
    b->status[b->n + r] = b->status[b->pairs[2 * r]] | b->status[b->pairs[2 * r + 1]];
    if (!(b->status[b->n + r] & ST_ACTIVE)) continue;
    int32_t tb = b->pairs[2 * r], tc = b->pairs[2 * r + 1];
    dvar *sb = var(b, tb, V_S), *sc = var(b, tc, V_S);
    if (fd_precedence_coreferenced_starts(env, sb, sc, &b->dist[r]) < 0) return false;
    if (dvar_fix_interval(env, &b->dist[r], sub(sc->min, sb->max), sub(sc->max, sb->min)) < 0) return false;
  }
  // Rounds until neither the relations nor the engine change anything.
  fd_task_scratch scratch{};
  for (int round = 0; round < MAX_ROUNDS; round++) {
    b->changed = 0;
    for (int32_t r = 0; r < b->m; r++)
      if ((b->status[b->n + r] & ST_ACTIVE) && relation_run(env, b, r) < 0) return false;
    if (b->changed) continue;
    bool fixed;
    int32_t k = make_records(b, count, &fixed);
    if (k <= 0) break;
    int32_t flags = (b->options & (FD_TASK_OPT_NONE | FD_TASK_OPT_ENERGETIC | FD_TASK_OPT_USABLE)) |
                    (fixed ? FD_TASK_OPT_FIXED : 0);
    fd_state(env)->scratch = b;
    int r = fd_task_filter(env, b->tasks, k, b->n, flags, b->dist, &b->limit, &b->start, &b->end, b->pairs, b->m,
                           cumulative_task_bound, nullptr, &scratch);
    if (r >= 2) return false;
    if (r == 0 && !b->changed) break;
  }
  for (int32_t p = 0; p < count; p++) {
    const int32_t t = b->order[p];
    if ((b->status[t] & ST_ACTIVE) && all_fixed(b, t)) b->status[t] &= ~int64_t{ST_ACTIVE};
  }
  // Start and End against every task.
  lv_term smin = FD_SUP, smax = FD_SUP, emin = FD_INF, emax = FD_INF;
  for (int32_t t = 0; t < b->n; t++) {
    dvar *s = var(b, t, V_S), *e = var(b, t, V_E);
    if (fd_bound_compare(s->min, smin) < 0) smin = s->min;
    if (fd_bound_compare(s->max, smax) < 0) smax = s->max;
    if (fd_bound_compare(e->min, emin) > 0) emin = e->min;
    if (fd_bound_compare(e->max, emax) > 0) emax = e->max;
  }
  return dvar_fix_interval(env, &b->start, smin, smax) >= 0 && dvar_fix_interval(env, &b->end, emin, emax) >= 0;
}

}  // namespace

int cumulative(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  fd_profile_init(env);
  fd_scratch_reset(env);
  fd_termref(env, actions) = FD_NIL;
  lv_term given = fd_deref(fd_termref(env, state_ref));
  if (!fd_is_compound_struct(given) || fd_functor_arity(fd_functor_of(given)) != 11 ||
      (fd_is_ref(fd_deref(fd_arg(given, 10))) && !state_well_formed(given))) {
    fd_termref(env, new_state) = given;
    fd_raise_system_error(env, "cumulative: malformed state");
    return 0;
  }
  lv_term handle;
  int64_t stamp;
  int fresh;
  lv_term state = fd_mutable_begin_update(env, fd_termref(env, state_ref), &handle, &stamp, &fresh, 0);
  fd_termref(env, new_state) = state;
  cumulative_block* b;
  const bool first_run = fd_is_ref(handle);
  if (first_run) {
    int64_t n = fd_small_value(fd_deref(fd_arg(state, 1)));
    if (n == 0) return fd_propagator_exit(env, new_state, actions, goal, 3, 0);
    int64_t m = fd_proper_length(fd_arg(state, 3));
    b = cumulative_create(env, new_state, static_cast<int32_t>(n), static_cast<int32_t>(m));
    state = fd_deref(fd_termref(env, new_state));
  } else {
    b = static_cast<cumulative_block*>(fd_handle_pointer(handle));
  }
  dvar_refresh(env, &b->limit);
  dvar_refresh(env, &b->start);
  dvar_refresh(env, &b->end);
  int64_t active = fd_small_value(fd_deref(fd_arg(state, 8)));
  int64_t retired = fd_small_value(fd_deref(fd_arg(state, 9)));
  if (stamp != b->expected_stamp || b->limit.max != b->last_capacity || active < 0 || retired < 0 ||
      active + retired > b->n) {
    retired = 0;
    active = b->n;
    for (int32_t t = 0; t < b->n; t++) b->status[t] |= b->status[t] >> 4;
  }
  b->last_capacity = b->limit.max;
  b->expected_stamp = stamp + 1;
  const auto count = static_cast<int32_t>(active + retired);
  // Every task considered is read afresh (the engine may call the
  // operations of fixed ones too); the commit exports them.
  for (int32_t p = 0; p < count; p++)
    for (int k = 0; k < 4; k++) dvar_refresh(env, var(b, b->order[p], k));
  fd_state(env)->scratch = b;
  if (first_run && (b->options & FD_TASK_OPT_ENERGETIC)) build_bound_tables(env, b);
  if (!cumulative_run(env, b, count)) return fd_propagator_exit(env, new_state, actions, goal, 4, 0);

  // Relevance: a fixed task that cannot overlap any active task leaves.
  lv_term lo = FD_SUP, hi = FD_INF;
  for (int32_t p = 0; p < count; p++) {
    const int32_t t = b->order[p];
    if (!(b->status[t] & ST_ACTIVE)) continue;
    if (fd_bound_compare(var(b, t, V_S)->min, lo) < 0) lo = var(b, t, V_S)->min;
    if (fd_bound_compare(var(b, t, V_E)->max, hi) > 0) hi = var(b, t, V_E)->max;
  }
  for (int32_t p = 0; p < count; p++) b->status[b->order[p]] &= ~int64_t{ST_RELATED};
  for (int32_t r = 0; r < b->m; r++)
    if (b->status[b->n + r] & ST_ACTIVE) {
      b->status[b->pairs[2 * r]] |= ST_RELATED;
      b->status[b->pairs[2 * r + 1]] |= ST_RELATED;
    }
  for (int32_t p = 0; p < count; p++) {
    const int32_t t = b->order[p];
    if ((b->status[t] & 7) == ST_RELEVANT &&
        (fd_bound_compare(var(b, t, V_E)->max, lo) <= 0 || fd_bound_compare(var(b, t, V_S)->min, hi) >= 0))
      b->status[t] &= ~int64_t{ST_RELEVANT};
  }

  // Commit: the changed records of the run's tasks, relations, Limit,
  // Start and End, every set made ready before the first export (which may
  // move the heap).
  auto** commit = static_cast<dvar**>(fd_temp_alloc(env, 8 * (4 * static_cast<int64_t>(count) + b->m + 3)));
  int64_t nc = 0;
  for (int32_t p = 0; p < count; p++)
    for (int k = 0; k < 4; k++) commit[nc++] = var(b, b->order[p], k);
  for (int32_t r = 0; r < b->m; r++) commit[nc++] = &b->dist[r];
  commit[nc++] = &b->limit;
  commit[nc++] = &b->start;
  commit[nc++] = &b->end;
  fd_export_task_records(env, commit, nc, actions);

  bool any_active = false;
  for (int32_t p = 0; p < count && !any_active; p++) any_active = (b->status[b->order[p]] & ST_ACTIVE) != 0;
  const int status = dvar_is_fixed(&b->limit) && !any_active ? 3 : 2;
  if (status == 2) {
    // Active tasks first; behind them the fixed ones, the irrelevant ones
    // dropped from the end of the considered part.
    int32_t front = 0;
    for (int32_t p = 0; p < count; p++)
      if (b->status[b->order[p]] & ST_ACTIVE) {
        int32_t t = b->order[p];
        b->order[p] = b->order[front];
        b->order[front++] = t;
      }
    int32_t end = count;
    while (end > front && !(b->status[b->order[end - 1]] & ST_RELEVANT)) end--;
    active = front;
    retired = end - front;
    if (fresh && dvar_is_fixed(&b->limit))
      for (int32_t p = front; p < end; p++) b->status[b->order[p]] &= ~int64_t{ST_SAVED_ACT};
  }
  lv_term* cells = fd_struct_cells(fd_deref(fd_termref(env, new_state)));
  cells[8] = fd_make_small(active);
  cells[9] = fd_make_small(retired);
  return fd_propagator_exit(env, new_state, actions, goal, status, 0);
}
