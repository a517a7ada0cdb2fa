// Exact unary reasoning over two, three or four unfixed tasks of fixed
// durations, pruning start sets, and the start-set bounds and small-set
// windows it builds on.
#pragma once

#include "sched/task.h"

// The latest start of t at which it ends by time, from its start set
// (FD_TIME_MIN when none); the earliest end of t when it starts at time or
// later (FD_TIME_MAX when none).
int64_t fd_task_latest_start_by(const lv_foreign_env* env, fd_task* t, int64_t time);
int64_t fd_task_earliest_end_from(const lv_foreign_env* env, fd_task* t, int64_t time);

// The window of k <= 4 tasks run one after another: the latest time the
// first can start and the earliest time the last can end (FD_TIME_MAX and
// FD_TIME_MIN for none).
void fd_task_set_window(fd_task* const* tasks, int32_t k, int64_t* latest_start, int64_t* earliest_end);

// The rules on the first task's starts: those at which it fits in no order
// of the set are removed. 0, 1 or 2. The start sets must have been made
// (the start_set operation) before.
int fd_task_pair_rule(const lv_foreign_env* env, fd_task* a, fd_task* b);
int fd_task_triple_rule(const lv_foreign_env* env, fd_task* a, fd_task* b, fd_task* c);
int fd_task_quad_rule(const lv_foreign_env* env, fd_task* a, fd_task* b, fd_task* c, fd_task* d);
