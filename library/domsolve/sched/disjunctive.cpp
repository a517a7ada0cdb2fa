// The unary reasoning over the clique's task copies: with fixed durations
// and heights and no precedences, up to four unfixed tasks take the exact
// rules; otherwise the passes on the theta-lambda tree, then the
// precedence pairs.
#include "sched/exact_rules.h"
#include "sched/unary.h"

int fd_task_disjunctive_general(const lv_foreign_env* env, fd_task* tasks, int32_t n, int32_t m, int32_t flags,
                                dvar* vars, const int32_t* pairs, int32_t pair_count, int64_t* latest_start,
                                int64_t* earliest_end, fd_scratch* slot) {
  if (n == 1 && (flags & FD_TASK_OPT_FIXED)) {
    if (tasks[0].kind == FD_TASK_MUST) {
      if (fd_task_lst(&tasks[0]) < *latest_start) *latest_start = fd_task_lst(&tasks[0]);
      if (fd_task_ect(&tasks[0]) > *earliest_end) *earliest_end = fd_task_ect(&tasks[0]);
    }
    return 0;
  }
  fd_task_state* st = fd_task_state_new(env, tasks, n, m, flags, slot);
  for (int32_t i = 0; i < n; i++) {
    st->new_est[i] = tasks[i].est;
    st->new_end[i] = tasks[i].end_bound;
  }
  fd_task_order_ranks(st);
  int64_t ls = FD_TIME_MAX, ee = FD_TIME_MIN;
  int result = 2;
  if (fd_task_detectable_precedences(st) && fd_task_not_first_not_last(st) && fd_task_edge_finding(st, &ls, &ee)) {
    result = fd_task_apply_bounds(env, st);
    if (result == 0 && pair_count > 0) {
      fd_task_order_ranks(st);
      result = fd_task_precedence_pass(env, st, vars, pairs, pair_count);
      if (result < 2) result |= fd_task_apply_bounds(env, st);
    }
    if (ls < *latest_start) *latest_start = ls;
    if (ee > *earliest_end) *earliest_end = ee;
  }
  fd_task_state_release(env, st, slot);
  return result;
}

int fd_task_disjunctive(const lv_foreign_env* env, fd_task* tasks, int32_t n, int32_t m, int32_t flags, dvar* vars,
                        const int32_t* pairs, int32_t pair_count, int64_t* latest_start, int64_t* earliest_end,
                        fd_scratch* slot) {
  // The exact rules take every task to run.
  bool exact = (flags & FD_TASK_OPT_FIXED) && pair_count == 0;
  for (int32_t i = 0; i < n && exact; i++) exact = tasks[i].kind == FD_TASK_MUST;
  if (!exact)
    return fd_task_disjunctive_general(env, tasks, n, m, flags, vars, pairs, pair_count, latest_start, earliest_end,
                                       slot);
  // The fixed tasks' extremes, and the last four unfixed ones (U[0] the
  // last in array order).
  int64_t h = FD_TIME_MAX, g = FD_TIME_MIN;
  fd_task* U[4] = {};
  int32_t u = 0;
  for (int32_t i = 0; i < n; i++) {
    fd_task* t = &tasks[i];
    if (fd_task_fixed(t)) {
      if (t->est < h) h = t->est;
      if (t->lct > g) g = t->lct;
      continue;
    }
    U[3] = U[2];
    U[2] = U[1];
    U[1] = U[0];
    U[0] = t;
    u++;
  }
  if (u > 4)
    return fd_task_disjunctive_general(env, tasks, n, m, flags, vars, pairs, pair_count, latest_start, earliest_end,
                                       slot);
  // The start sets are made before each rule marks the number stack (a
  // rule that pruned may leave a set to be made again), so that giving
  // the stack back never takes a set the caller keeps.
  auto make_sets = [env, &U, u]() {
    for (int32_t i = 0; i < u; i++) U[i]->start_set(env, U[i]);
  };
  int result = 0;
  switch (u) {
    case 2:
      make_sets();
      result = fd_task_pair_rule(env, U[0], U[1]);
      break;
    case 3:
      for (int i = 0; i < 3 && result < 2; i++) {
        make_sets();
        result |= fd_task_triple_rule(env, U[i], U[(i + 1) % 3], U[(i + 2) % 3]);
      }
      break;
    case 4:
      for (int i = 0; i < 4 && result < 2; i++) {
        make_sets();
        result |= fd_task_quad_rule(env, U[i], U[(i + 1) % 4], U[(i + 2) % 4], U[(i + 3) % 4]);
      }
      break;
    default:
      break;
  }
  int64_t ls, ee;
  fd_task_set_window(U, u, &ls, &ee);
  if (h < ls) ls = h;
  if (g > ee) ee = g;
  if (ls < *latest_start) *latest_start = ls;
  if (ee > *earliest_end) *earliest_end = ee;
  return result;
}
