// The driver of the task-filtering engine: clamping, the energy check, the
// clique and its unary reasoning, then time-tabling, stopping at the first
// failure and, after the whole-horizon pass, at the first change.
#include "sched/driver.h"

#include "sched/energetic.h"
#include "sched/timetable.h"
#include "sched/unary.h"

// Narrows the caller's tasks in place and or-s the outcomes together, so that 2 or more ends the
// run. One loop clamps the tasks and sums their energy and horizon; the slack found there goes
// into the state that the later passes share. The unary reasoning works on copies, whose bounds
// are written back before time-tabling starts. Slot 0 holds the state for the whole run, while
// slot 1 first holds the clique and, once released, serves the profile pass.
int fd_task_filter(const lv_foreign_env* env, fd_task* tasks, int32_t n, int32_t m, int32_t flags, dvar* vars,
                   dvar* capacity, dvar* start_bound, dvar* end_bound, const int32_t* pairs, int32_t pair_count,
                   fd_task_bound_fn bound, fd_task_memo_fn memo, fd_task_scratch* scratch) {
  const int64_t S = fd_is_small(start_bound->min) ? fd_small_value(start_bound->min) : FD_TIME_MIN;
  const int64_t E = fd_is_small(end_bound->max) ? fd_small_value(end_bound->max) : FD_TIME_MAX;
  const int64_t cmax = fd_task_plain(capacity->max);
  int64_t first = FD_TIME_MAX, last = FD_TIME_MIN, longest = 0;
  __int128 energy = 0;
  int result = 0;
  for (int32_t i = 0; i < n; i++) {
    fd_task* t = &tasks[i];
    if (t->kind == FD_TASK_MUST) {
      energy += static_cast<__int128>(t->duration) * t->height;
      if (t->duration > longest) longest = t->duration;
    }
    if (t->est < S) {
      t->est = S;
      if (t->lct > t->end_bound) t->lct = t->end_bound;
      // The conditional covers the whole && test: a must-run task that no longer fits fails
      // without a call to tighten. With S = 10 and duration 5, a latest end of 14 is below 15 and
      // gives 2.
      result |= t->kind == FD_TASK_MUST && t->lct < S + t->duration ? 2 : t->tighten(env, t);
    }
    if (t->end_bound > E) {
      t->end_bound = E;
      if (t->lct > E) t->lct = E;
      result |= t->kind == FD_TASK_MUST && t->lct < t->est + t->duration ? 2 : t->tighten(env, t);
    }
    if (t->est < first) first = t->est;
    if (t->end_bound > last) last = t->end_bound;
  }
  // Tasks that are not must-run widen the horizon but add no energy. Capacity 2 over 10 units
  // gives room 20, so must-run energy of 23 leaves slack -3 and fails.
  const __int128 room = static_cast<__int128>(cmax) * (last - first);
  const __int128 slack = room - energy;
  if (slack < 0) result |= 2;
  if (result >= 2) return result;
  // The reasoning over idle energy (the fixed flag) takes the slack and the
  // tasks' energies as 64-bit numbers: left out when the energy of the
  // horizon may pass them.
  if (room > FD_IDLE_ENERGY_LIMIT) flags &= ~FD_TASK_OPT_FIXED;
  fd_task_state* st = fd_task_state_new(env, tasks, n, m, flags, &scratch->slot[0]);
  st->slack = slack > INT64_MAX ? INT64_MAX : static_cast<int64_t>(slack);
  if (n >= 2) {
    auto** clique = static_cast<fd_task**>(fd_scratch_reserve(env, n * static_cast<int64_t>(sizeof(fd_task*)),
                                                                &scratch->slot[1]));
    int32_t k = 0;
    result |= fd_task_disjunctive_clique(env, st, clique, capacity, &k);
    int64_t L = FD_TIME_MAX, H = FD_TIME_MIN;
    if (result < 2 && k > 0) {
      // The clique's unary reasoning on copies of height 1.
      auto* copies = static_cast<fd_task*>(fd_malloc(env, static_cast<size_t>(k) * sizeof(fd_task)));
      for (int32_t i = 0; i < k; i++) {
        copies[i] = *clique[i];
        copies[i].height = 1;
      }
      int r = fd_task_disjunctive(env, copies, k, m, flags, vars, pairs, pair_count, &L, &H, &scratch->slot[2]);
      result |= r;
      // A failing run writes back too. Height is left out, since the 1 in the copies is not the
      // task's own.
      if (r > 0)
        for (int32_t i = 0; i < k; i++) {
          clique[i]->est = copies[i].est;
          clique[i]->lct = copies[i].lct;
          clique[i]->end_bound = copies[i].end_bound;
          clique[i]->kind = copies[i].kind;
        }
      fd_free(env, copies);
    }
    if (result < 2) {
      // L or H still at its sentinel means no task gave a value, and that bound is left alone.
      if (L <= FD_TIME_MAX - 1 && dvar_fix_interval(env, start_bound, FD_INF, fd_task_tagged(L)) < 0)
        result |= 2;
      else if (H > FD_TIME_MIN && dvar_fix_interval(env, end_bound, fd_task_tagged(H), FD_SUP) < 0)
        result |= 2;
    }
    // Must come before the failure return and before the profile pass, which takes the same slot.
    fd_scratch_release(env, clique, &scratch->slot[1]);
    if (result >= 2) {
      fd_task_state_release(env, st, &scratch->slot[0]);
      return result;
    }
  }
  // Runs even if the unary reasoning changed something. The passes below need result still 0, so
  // they can assign it.
  result |= fd_task_timetable_horizon(env, st, capacity);
  if (result == 0) result = fd_task_timetable_max(env, st, capacity);
  if (result == 0) result = fd_task_timetable_min(env, st, capacity);
  if (result == 0 && (flags & FD_TASK_OPT_ENERGETIC)) result = fd_task_energetic(env, st, capacity, flags);
  const int32_t profile_flags = FD_TASK_OPT_ENERGETIC | FD_TASK_OPT_FIXED;
  if (result == 0 && (flags & profile_flags) == profile_flags && bound != nullptr)
    result = fd_task_energetic_profile(env, st, capacity, first, last, longest, bound, flags, memo, &scratch->slot[1]);
  fd_task_state_release(env, st, &scratch->slot[0]);
  return result;
}
