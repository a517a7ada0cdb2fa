// The task orders, the theta-lambda tree and the unary-resource reasoning
// over a set of tasks no two of which can run at the same time.
#pragma once

#include "kernel/dvar.h"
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
// Recompute a leaf, an internal node from its children, or a node and
// every ancestor.
void fd_tl_update_leaf(fd_tl_node* x);
void fd_tl_update_node(fd_tl_node* nodes, int32_t p);
void fd_tl_update_path(fd_task_state* st, int32_t node);
// The root's ect with the duration of the white task of a rank less by
// duration (the whole task taken out when that is its duration), read off
// the task's path; start is the task's time in the tree. The tree is not
// changed.
int64_t fd_tl_ect_without(fd_task_state* st, int32_t rank, int64_t start, int64_t duration);
// The root's ect bar with the white task of a rank taken out, and in
// *resp the gray rank realising it; the tree is left as it was.
int64_t fd_tl_ect_bar_without(fd_task_state* st, int32_t rank, int64_t start, int64_t duration, int32_t* resp);

// The passes write new bounds into the state's new-earliest-start and
// new-end-bound arrays, and kind 0 into a task that may be left out and
// whose running would leave a must-run task no room; 1 done, 0 failure.
//
// Edge finding over the must-run tasks; *latest_start and *earliest_end
// those of the whole set.
int fd_task_edge_finding(fd_task_state* st, int64_t* latest_start, int64_t* earliest_end);
int fd_task_detectable_precedences(fd_task_state* st);
int fd_task_not_first_not_last(fd_task_state* st);
// The new bounds written into the tasks; 0, 1 or 2.
int fd_task_apply_bounds(const lv_foreign_env* env, fd_task_state* st);

// Precedences given as pairs {first id, second id} with a variable each,
// the start of the second less the start of the first: the precedences
// they and the bounds imply, chain bounds from them into the state's
// arrays, and the variables narrowed where the bounds order a pair. 0, 1
// or 2; the ranks must be current.
int fd_task_precedence_pass(const lv_foreign_env* env, fd_task_state* st, dvar* vars, const int32_t* pairs,
                            int32_t pair_count);
// Records a before b in the n x n matrix with a partial closure; 1 recorded
// or implied by the bounds, 0 contradiction.
int fd_task_precedence_close(fd_task_state* st, int32_t a, int32_t b, uint8_t* matrix);

// The unary reasoning over task copies of height 1: 0, 1 or 2; the
// outputs (to be lowered and raised) as for edge finding. With fixed
// durations and heights and no precedences, few unfixed tasks take the
// exact rules; otherwise the passes above.
int fd_task_disjunctive(const lv_foreign_env* env, fd_task* tasks, int32_t n, int32_t m, int32_t flags, dvar* vars,
                        const int32_t* pairs, int32_t pair_count, int64_t* latest_start, int64_t* earliest_end,
                        fd_scratch* slot);
int fd_task_disjunctive_general(const lv_foreign_env* env, fd_task* tasks, int32_t n, int32_t m, int32_t flags,
                                dvar* vars, const int32_t* pairs, int32_t pair_count, int64_t* latest_start,
                                int64_t* earliest_end, fd_scratch* slot);
