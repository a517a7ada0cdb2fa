// The task orders, the theta-lambda tree and the unary-resource reasoning
// over a set of tasks no two of which can run at the same time.
#pragma once

#include "sched/task.h"

// The earliest-start and latest-end lists and each task's two positions.
void fd_task_order_ranks(fd_task_state* st);

void fd_tl_clear(fd_task_state* st);
void fd_tl_build(fd_task_state* st);
// The task of a rank into its node, white; how 1 updates the path, 2
// makes it gray at once.
void fd_tl_insert(fd_task_state* st, int32_t rank, int64_t start, int64_t duration, int how);
void fd_tl_make_gray(fd_task_state* st, int32_t rank);
void fd_tl_remove(fd_task_state* st, int32_t rank);

// Edge finding over the must-run tasks: new bounds into the state's
// new-earliest-start and new-end-bound arrays; *latest_start and
// *earliest_end those of the whole set. 1 done, 0 overload.
int fd_task_edge_finding(fd_task_state* st, int64_t* latest_start, int64_t* earliest_end);
// Detectable precedences, forwards and mirrored: new bounds into the
// state's arrays, and kind 0 for a task that may be left out and whose
// running would leave a must-run task no room. 1 done, 0 failure.
int fd_task_detectable_precedences(fd_task_state* st);
// The new bounds written into the tasks; 0, 1 or 2.
int fd_task_apply_bounds(const lv_foreign_env* env, fd_task_state* st);

// The unary reasoning over task copies of height 1: 0, 1 or 2; the
// outputs as for edge finding.
int fd_task_disjunctive(const lv_foreign_env* env, fd_task* tasks, int32_t n, int32_t m, int32_t flags,
                        int64_t* latest_start, int64_t* earliest_end, fd_scratch* slot);
