// ttef_cumulative: n tasks with start S, duration D, end E and height H
// share a resource of capacity Limit. The propagator filters by
// time-tabling on the compulsory parts and by time-table edge finding:
// over windows between an earliest start and a latest end it weighs the
// compulsory energy inside (read from the compulsory-part profile) and the
// free energy the tasks must put there against the capacity, fails on an
// overload and moves the starts and ends of tasks that cannot fit. It keeps
// no E = S + D link (the library posts one), but fixes the place that two
// of the three kept equal up to a constant give, and weighs a height kept
// equal to Limit against the others (coreferenced_places.h).
//
// State: ttef_cumulative(Tasks, Limit, Active, Handle, Stamp); a task
// task(S, D, E, H), every variable a pair p(X, Attribute). The task order
// in the block holds the active tasks first; their count lives in the
// state, so that backtracking restores it.
#include "global/pairs.h"
#include "kernel/errors.h"
#include "kernel/foreign_predicates.h"
#include "kernel/handles.h"
#include "kernel/memory.h"
#include "kernel/quicksort.h"
#include "kernel/solver_state.h"
#include "kernel/state_terms.h"
#include "kernel/term_helpers.h"
#include "sched/coreferenced_places.h"
#include "sched/task.h"
#include "sched/task_export.h"
#include "sched/timetable.h"

namespace {

enum { V_S = 0, V_D = 1, V_E = 2, V_H = 3 };

using wide = __int128;

struct ttef_block {
  void (*destroy)(void*);
  lv_foreign_env* env;
  fd_termref_slot* refs;  // Limit, then S, D, E, H per task
  int32_t n;
  dvar limit;
  dvar* v;         // 4 per task
  int32_t* order;  // task numbers, active first
  int64_t *est, *lst, *ect, *lct;
};

void ttef_destroy(void* p) {
  auto* b = static_cast<ttef_block*>(p);
  fd_rt::free_globrefs(b->env, b->refs);
  fd_free(b->env, b);
}

dvar* var(ttef_block* b, int32_t t, int k) { return &b->v[4 * t + k]; }

bool task_well_formed(lv_term t) {
  t = fd_deref(t);
  if (!fd_is_compound_struct(t) || fd_functor_arity(fd_functor_of(t)) != 4) return false;
  for (unsigned i = 1; i <= 4; i++)
    if (!fd_is_pair(fd_arg(t, i))) return false;
  return true;
}

bool state_well_formed(lv_term s) {
  if (!fd_is_compound_struct(s) || fd_functor_arity(fd_functor_of(s)) != 5 || !fd_is_pair(fd_arg(s, 2)) ||
      !fd_is_small(fd_deref(fd_arg(s, 3))))
    return false;
  lv_term tasks = fd_arg(s, 1);
  if (fd_proper_length(tasks) < 0) return false;
  for (tasks = fd_deref(tasks); fd_is_list(tasks); tasks = fd_deref(fd_list_cells(tasks)[1]))
    if (!task_well_formed(fd_list_cells(tasks)[0])) return false;
  return true;
}

ttef_block* ttef_create(lv_foreign_env* env, lv_term_ref new_state, int32_t n) {
  lv_term state = fd_deref(fd_termref(env, new_state));
  const size_t size = sizeof(ttef_block) + static_cast<size_t>(4 * n) * sizeof(dvar) +
                      static_cast<size_t>(n) * (sizeof(int32_t) + 4 * sizeof(int64_t));
  auto* b = static_cast<ttef_block*>(fd_new_handle_block(env, size, fd_arg(state, 4), 0));
  *b = ttef_block{};
  b->destroy = ttef_destroy;
  b->env = env;
  b->n = n;
  b->v = reinterpret_cast<dvar*>(b + 1);
  b->est = reinterpret_cast<int64_t*>(b->v + 4 * n);
  b->lst = b->est + n;
  b->ect = b->lst + n;
  b->lct = b->ect + n;
  b->order = reinterpret_cast<int32_t*>(b->lct + n);
  b->refs = fd_rt::alloc_globrefs(env, static_cast<uint64_t>(8 * n + 2));
  state = fd_deref(fd_termref(env, new_state));
  fd_pair_take(env, fd_arg(state, 2), &b->refs[0], &b->limit);
  int32_t t = 0;
  for (lv_term l = fd_deref(fd_arg(state, 1)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), t++) {
    lv_term task = fd_deref(fd_list_cells(l)[0]);
    for (int k = 0; k < 4; k++) fd_pair_take(env, fd_arg(task, k + 1), &b->refs[2 + 8 * t + 2 * k], var(b, t, k));
    b->order[t] = t;
  }
  fd_struct_cells(state)[1] = FD_NIL;
  return b;
}

int64_t lo(const dvar* d) { return fd_task_plain(d->min); }
int64_t hi(const dvar* d) { return fd_task_plain(d->max); }
int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }
int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }

// Whether the bounds the filtering reads are integers.
bool finite(ttef_block* b, int32_t t) {
  return fd_is_small(var(b, t, V_S)->min) && fd_is_small(var(b, t, V_S)->max) &&
         fd_is_small(var(b, t, V_D)->min) && fd_is_small(var(b, t, V_H)->min);
}

void compute_times(ttef_block* b, int32_t t) {
  if (!finite(b, t)) {
    // Never in the profile: no compulsory part.
    b->est[t] = b->ect[t] = FD_TIME_MAX;
    b->lst[t] = b->lct[t] = FD_TIME_MIN;
    return;
  }
  const int64_t d = lo(var(b, t, V_D));
  b->est[t] = lo(var(b, t, V_S));
  b->lst[t] = hi(var(b, t, V_S));
  b->ect[t] = b->est[t] + d;
  b->lct[t] = b->lst[t] + d;
}

// One run's working data.
struct run {
  const lv_foreign_env* env;
  ttef_block* b;
  int32_t active;
  int64_t C;
  bool stable;
  int32_t *est_order, *lct_order;
  fd_task_profile_step* profile;  // steps {time, height}; the last of height 0
  int32_t steps;
  wide* suffix;  // energy of the profile from step k on
  fd_task_event* events;
  fd_task_event** event_ptrs;

  int64_t dmin(int32_t t) const { return lo(var(b, t, V_D)); }
  int64_t hmin(int32_t t) const { return lo(var(b, t, V_H)); }
  int64_t cp(int32_t t) const { return max64(0, b->ect[t] - b->lst[t]); }
  int64_t free_part(int32_t t) const { return dmin(t) - cp(t); }
  // Whether the task takes part in the energy reasoning.
  bool weighs(int32_t t) const { return dmin(t) >= 1 && hmin(t) >= 1; }

  bool narrow(dvar* d, lv_term a, lv_term z) const { return dvar_fix_interval(env, d, a, z) >= 0; }
  // S at least s (a change makes the iteration go again).
  bool start_from(int32_t t, int64_t s) {
    const int r = dvar_fix_interval(env, var(b, t, V_S), fd_task_tagged(s), FD_SUP);
    if (r > 0) stable = false;
    return r >= 0;
  }
  bool end_by(int32_t t, int64_t e) const { return narrow(var(b, t, V_E), FD_INF, fd_task_tagged(e)); }

  // The profile's energy from time t on.
  wide energy_from(int64_t t) const {
    int32_t lo_k = 0, hi_k = steps;  // the first step after t
    while (lo_k < hi_k) {
      const int32_t mid = (lo_k + hi_k) / 2;
      if (profile[mid].time <= t)
        lo_k = mid + 1;
      else
        hi_k = mid;
    }
    if (lo_k == 0) return steps > 0 ? suffix[0] : 0;
    const int32_t k = lo_k - 1;
    if (k + 1 >= steps) return 0;
    return static_cast<wide>(profile[k].height) * (profile[k + 1].time - t) + suffix[k + 1];
  }
  wide energy_in(int64_t a, int64_t z) const { return energy_from(a) - energy_from(z); }

  bool profile_build();
  bool timetable();
  void prune_part(int32_t t, int64_t a, int64_t z, int64_t g, bool* ok);
  bool window_ends();
  bool window_starts();
};

// The compulsory parts of all n tasks, raising Limit to every height.
bool run::profile_build() {
  fd_task_event* events = this->events;
  fd_task_event** ptrs = event_ptrs;
  int64_t ne = 0;
  for (int32_t t = 0; t < b->n; t++) {
    if (!(b->lst[t] < b->ect[t]) || !finite(b, t) || hmin(t) < 1) continue;
    events[ne] = fd_task_event{b->lst[t], hmin(t)};
    ptrs[ne] = &events[ne];
    ne++;
    events[ne] = fd_task_event{b->ect[t], -hmin(t)};
    ptrs[ne] = &events[ne];
    ne++;
  }
  fd_quicksort(ptrs, ne, [](const fd_task_event* x, const fd_task_event* y) {
    return x->key < y->key ? -1 : x->key > y->key ? 1 : 0;
  });
  steps = 0;
  int64_t height = 0;
  for (int64_t e = 0; e < ne; e++) {
    height += ptrs[e]->word;
    if (e + 1 < ne && ptrs[e + 1]->key == ptrs[e]->key) continue;
    if (steps > 0 && profile[steps - 1].height == height) continue;
    profile[steps++] = fd_task_profile_step{ptrs[e]->key, height};
    if (!narrow(&b->limit, fd_task_tagged(height), FD_SUP)) return false;
  }
  suffix[steps > 0 ? steps - 1 : 0] = 0;
  for (int32_t k = steps - 2; k >= 0; k--)
    suffix[k] = suffix[k + 1] + static_cast<wide>(profile[k].height) * (profile[k + 1].time - profile[k].time);
  return true;
}

// Task t against the profile's part [a, z) of height g, outside its own
// compulsory part.
void run::prune_part(int32_t t, int64_t a, int64_t z, int64_t g, bool* ok) {
  if (a >= z || !*ok) return;
  const int64_t d = dmin(t), h = hmin(t);
  if (static_cast<wide>(h) + g > C) {
    // It cannot run over any point of [a, z).
    if (a - d + 1 <= z - 1) {
      const int r = dvar_prune_interval(env, var(b, t, V_S), fd_task_tagged(a - d + 1), fd_task_tagged(z - 1));
      if (r < 0) {
        *ok = false;
        return;
      }
      if (r > 0) stable = false;
      if (dvar_prune_interval(env, var(b, t, V_E), fd_task_tagged(a + 1), fd_task_tagged(z + d - 1)) < 0)
        *ok = false;
    }
  } else if (b->ect[t] > a && b->lst[t] < z) {
    // It surely runs there.
    *ok = narrow(var(b, t, V_H), FD_INF, fd_task_tagged(C - g)) &&
          narrow(&b->limit, fd_task_tagged(h + g), FD_SUP);
  }
}

bool run::timetable() {
  int32_t k = 0;
  bool ok = true;
  for (int32_t i = 0; i < active && ok; i++) {
    const int32_t t = est_order[i];
    if (dmin(t) < 1) continue;
    while (k + 1 < steps && profile[k + 1].time <= b->est[t]) k++;
    const int64_t hmax = hi(var(b, t, V_H));
    for (int32_t s = k; s + 1 < steps && profile[s].time < b->lct[t] && ok; s++) {
      const int64_t a = profile[s].time, z = profile[s + 1].time, g = profile[s].height;
      if (!(static_cast<wide>(hmax) + g > C)) continue;
      const int64_t l = b->lst[t], e = b->ect[t];
      if (l >= e || z <= l || a >= e) {
        prune_part(t, a, z, g, &ok);  // none of the step is its own
      } else {
        prune_part(t, a, l, g, &ok);
        prune_part(t, max64(a, e), z, g, &ok);
      }
    }
  }
  return ok;
}

// Windows [est(j), end) for the distinct latest ends, widest first: an
// overload fails; a task that would put more than the window's slack into
// it starts later, and one whose end reaches into the tightest window ends
// earlier.
bool run::window_ends() {
  const int64_t span_lo = b->est[est_order[0]], span_hi = b->lct[lct_order[active - 1]];
  int32_t p = active - 1;
  for (int32_t w = active - 1; w >= 0; w--) {
    const int64_t end = b->lct[lct_order[w]];
    if (w + 1 < active && b->lct[lct_order[w + 1]] == end) continue;
    while (p >= 0 && b->est[est_order[p]] >= end) p--;
    wide best_slack = static_cast<wide>(C) * (span_hi - span_lo), free_energy = 0, extra = -1;
    int64_t best_begin = -1;
    int32_t cand = -1;
    for (int32_t i = p; i >= 0; i--) {
      const int32_t j = est_order[i];
      const bool weighs_j = weighs(j);
      const int64_t h = hmin(j);
      if (best_begin >= 0 && weighs_j) {
        const int64_t from = max64(best_begin, b->lst[j]);
        const wide v = static_cast<wide>(h) * max64(0, min64(b->ect[j], end) - from) + best_slack;
        if (v < static_cast<wide>(h) * (min64(b->lct[j], end) - from) &&
            !end_by(j, best_begin + static_cast<int64_t>(v / h)))
          return false;
      }
      if (weighs_j) {
        if (b->lct[j] <= end) {
          free_energy += static_cast<wide>(h) * free_part(j);
        } else {
          const int64_t m = max64(0, end - cp(j) - b->lst[j]);
          free_energy += static_cast<wide>(h) * m;
          const wide x = static_cast<wide>(h) * min64(free_part(j), end - b->est[j]) - static_cast<wide>(h) * m;
          if (x > extra) {
            extra = x;
            cand = j;
          }
        }
      }
      const wide slack =
          static_cast<wide>(C) * (end - b->est[j]) - energy_in(b->est[j], end) - free_energy;
      if (slack < 0) return false;
      if (slack < best_slack) {
        best_slack = slack;
        best_begin = b->est[j];
      }
      if (slack < extra) {
        const int64_t hc = hmin(cand), pc = max64(0, min64(b->ect[cand], end) - b->lst[cand]);
        const int64_t X = end - b->lst[cand] >= pc ? end - b->lst[cand] : pc;
        if (!start_from(cand, end - static_cast<int64_t>((slack + static_cast<wide>(X) * hc) / hc))) return false;
      }
    }
  }
  return true;
}

// The mirror image: windows [begin, lct(j)) for the distinct earliest
// starts, widest first.
bool run::window_starts() {
  const int64_t span_lo = b->est[est_order[0]], span_hi = b->lct[lct_order[active - 1]];
  int32_t q = 0;
  for (int32_t w = 0; w < active; w++) {
    const int64_t begin = b->est[est_order[w]];
    if (w > 0 && b->est[est_order[w - 1]] == begin) continue;
    while (q < active && b->lct[lct_order[q]] <= begin) q++;
    wide best_slack = static_cast<wide>(C) * (span_hi - span_lo), free_energy = 0, extra = -1;
    int64_t best_end = -1;
    int32_t cand = -1;
    for (int32_t i = q; i < active; i++) {
      const int32_t j = lct_order[i];
      const bool weighs_j = weighs(j);
      const int64_t h = hmin(j);
      if (best_end >= 0 && weighs_j) {
        const int64_t to = min64(b->ect[j], best_end);
        const wide v = static_cast<wide>(h) * max64(0, to - max64(begin, b->lst[j])) + best_slack;
        if (v < static_cast<wide>(h) * (to - max64(begin, b->est[j])) &&
            !start_from(j, best_end - static_cast<int64_t>(v / h)))
          return false;
      }
      if (weighs_j) {
        if (b->est[j] >= begin) {
          free_energy += static_cast<wide>(h) * free_part(j);
        } else {
          const int64_t m = max64(0, min64(b->ect[j], b->lst[j]) - begin);
          free_energy += static_cast<wide>(h) * m;
          const wide x = static_cast<wide>(h) * min64(free_part(j), b->lct[j] - begin) - static_cast<wide>(h) * m;
          if (x > extra) {
            extra = x;
            cand = j;
          }
        }
      }
      const wide slack =
          static_cast<wide>(C) * (b->lct[j] - begin) - energy_in(begin, b->lct[j]) - free_energy;
      if (slack < 0) return false;
      if (slack < best_slack) {
        best_slack = slack;
        best_end = b->lct[j];
      }
      if (slack < extra) {
        const int64_t hc = hmin(cand), pc = max64(0, b->ect[cand] - max64(begin, b->lst[cand]));
        const int64_t X = b->ect[cand] - begin >= pc ? b->ect[cand] - begin : pc;
        if (!end_by(cand, begin + static_cast<int64_t>((slack + static_cast<wide>(X) * hc) / hc))) return false;
      }
    }
  }
  return true;
}

// The filtering iterations of one run; false on failure. An unbounded
// capacity or task leaves the window reasoning out of the run; the
// profile still raises the capacity.
bool ttef_filter(run* r) {
  ttef_block* b = r->b;
  const bool bounded = fd_is_small(b->limit.max);
  bool reasoning = bounded;
  for (int32_t i = 0; i < r->active; i++) reasoning = reasoning && finite(b, b->order[i]);
  r->C = bounded ? fd_small_value(b->limit.max) : FD_TIME_MAX;
  for (int rounds = 0; rounds < 100000; rounds++) {
    r->stable = true;
    for (int32_t i = 0; i < r->active; i++) compute_times(b, b->order[i]);
    for (int32_t i = 0; i < r->active; i++) {
      const int32_t t = b->order[i];
      dvar *d = var(b, t, V_D), *h = var(b, t, V_H);
      if (r->dmin(t) <= 0 && r->hmin(t) > r->C && !r->narrow(d, FD_INF, fd_make_small(0))) return false;
      if (r->dmin(t) >= 1 &&
          (!r->narrow(&b->limit, h->min, FD_SUP) || !r->narrow(h, FD_INF, fd_task_tagged(r->C))))
        return false;
      r->est_order[i] = r->lct_order[i] = t;
    }
    if (!r->profile_build()) return false;
    if (!reasoning || r->active == 0) break;
    const int64_t* est = b->est;
    const int64_t* lct = b->lct;
    fd_quicksort(r->est_order, r->active, [est](int32_t x, int32_t y) {
      return est[x] < est[y] ? -1 : est[x] > est[y] ? 1 : 0;
    });
    fd_quicksort(r->lct_order, r->active, [lct](int32_t x, int32_t y) {
      return lct[x] < lct[y] ? -1 : lct[x] > lct[y] ? 1 : 0;
    });
    if (r->steps > 0 && !r->timetable()) return false;
    if (!r->window_ends() || !r->window_starts()) return false;
    if (r->stable) break;
  }
  return true;
}

}  // namespace

int ttef_cumulative(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  lv_term given = fd_deref(fd_termref(env, state_ref));
  if (!fd_is_compound_struct(given) || fd_functor_arity(fd_functor_of(given)) != 5 ||
      (fd_is_ref(fd_deref(fd_arg(given, 4))) && !state_well_formed(given))) {
    fd_termref(env, actions) = FD_NIL;
    fd_termref(env, new_state) = given;
    fd_raise_system_error(env, "ttef_cumulative: malformed state");
    return 0;
  }
  lv_term handle;
  lv_term state = fd_propagator_begin(env, state_ref, new_state, actions, &handle);
  ttef_block* b;
  const bool first = fd_is_ref(handle);
  if (first) {
    const int64_t n = fd_proper_length(fd_arg(state, 1));
    if (n == 0) return fd_propagator_exit(env, new_state, actions, goal, 3, 0);
    b = ttef_create(env, new_state, static_cast<int32_t>(n));
    state = fd_deref(fd_termref(env, new_state));
  } else {
    b = static_cast<ttef_block*>(fd_handle_pointer(handle));
  }
  dvar_refresh(env, &b->limit);
  int64_t active = fd_small_value(fd_deref(fd_arg(state, 3)));
  // Every task takes part in the first run (the others' times are not
  // known yet); considering every task is always sound.
  if (first || active < 0 || active > b->n) active = b->n;
  for (int32_t i = 0; i < active; i++) {
    const int32_t t = b->order[i];
    for (int k = 0; k < 4; k++) dvar_refresh(env, var(b, t, k));
    if (fd_task_coreferenced_places(env, var(b, t, V_S), var(b, t, V_D), var(b, t, V_E)) < 0)
      return fd_propagator_exit(env, new_state, actions, goal, 4, 0);
  }
  if (!fd_heights_within_own_limit(&b->limit, b->v, b->order, b->n))
    return fd_propagator_exit(env, new_state, actions, goal, 4, 0);
  const auto na = static_cast<int32_t>(active);
  run r{};
  r.env = env;
  r.b = b;
  r.active = na;
  r.est_order = static_cast<int32_t*>(fd_temp_alloc(env, 2 * (b->n + 1) * static_cast<int64_t>(sizeof(int32_t))));
  r.lct_order = r.est_order + b->n + 1;
  r.profile = static_cast<fd_task_profile_step*>(
      fd_temp_alloc(env, (2 * b->n + 2) * static_cast<int64_t>(sizeof(fd_task_profile_step))));
  // Wide words want their own alignment.
  auto raw = reinterpret_cast<uintptr_t>(fd_temp_alloc(env, (2 * b->n + 3) * static_cast<int64_t>(sizeof(wide))));
  r.suffix = reinterpret_cast<wide*>((raw + alignof(wide) - 1) & ~(uintptr_t{alignof(wide)} - 1));
  r.events = static_cast<fd_task_event*>(fd_temp_alloc(env, 2 * b->n * static_cast<int64_t>(sizeof(fd_task_event))));
  r.event_ptrs = static_cast<fd_task_event**>(fd_temp_alloc(env, 2 * b->n * static_cast<int64_t>(sizeof(void*))));
  if (!ttef_filter(&r)) return fd_propagator_exit(env, new_state, actions, goal, 4, 0);

  auto** commit = static_cast<dvar**>(fd_temp_alloc(env, 8 * (4 * active + 1)));
  int64_t nc = 0;
  for (int32_t i = 0; i < na; i++)
    for (int k = 0; k < 4; k++) commit[nc++] = var(b, b->order[i], k);
  commit[nc++] = &b->limit;
  fd_export_task_records(env, commit, nc, actions);

  // Done tasks (no duration, no height, or all fixed) move behind the
  // active ones, their times kept for the profile.
  int32_t front = 0;
  for (int32_t i = 0; i < na; i++) {
    const int32_t t = b->order[i];
    bool fixed = true;
    for (int k = 0; k < 4; k++) fixed = fixed && dvar_is_fixed(var(b, t, k));
    const bool done = fd_bound_compare(var(b, t, V_D)->max, fd_make_small(0)) <= 0 ||
                      fd_bound_compare(var(b, t, V_H)->max, fd_make_small(0)) <= 0 || fixed;
    if (done) {
      compute_times(b, t);
      continue;
    }
    b->order[i] = b->order[front];
    b->order[front++] = t;
  }
  fd_struct_cells(fd_deref(fd_termref(env, new_state)))[3] = fd_make_small(front);
  return fd_propagator_exit(env, new_state, actions, goal, front == 0 ? 3 : 2, 0);
}
