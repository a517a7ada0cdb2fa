// The task-filtering engine's records: the task record a caller fills for
// each task on one resource, with the operations through which the engine
// reads start domains and pushes bounds back; the scratch slots the caller
// lends; and the working state of one engine call.
//
// Times are plain signed 64-bit integers; FD_TIME_MIN and FD_TIME_MAX stand
// for minus and plus infinity, FD_TIME_FIRST and FD_TIME_LAST only mark the
// first and last entries of event lists and profiles.
#pragma once

#include <cstdint>

#include "kernel/fdset.h"
#include "kernel/memory.h"
#include "kernel/runtime.h"

constexpr int64_t FD_TIME_MAX = 4611686018427387903;  // 2^62 - 1
constexpr int64_t FD_TIME_MIN = -FD_TIME_MAX;
constexpr int64_t FD_TIME_LAST = INT64_MAX;
constexpr int64_t FD_TIME_FIRST = -INT64_MAX;

// Task kinds.
enum : int32_t { FD_TASK_NONE = 0, FD_TASK_MAYBE = 1, FD_TASK_MUST = 2 };

struct fd_task;
// tighten, remove_start_interval and remove_start_set answer 0 (nothing
// changed), 1 (changed) or 2 (failure).
using fd_task_op = int (*)(const lv_foreign_env*, fd_task*);
using fd_task_set_op = fdset (*)(const lv_foreign_env*, fd_task*);
using fd_task_remove_interval_op = int (*)(const lv_foreign_env*, fd_task*, int64_t, int64_t);
using fd_task_remove_set_op = int (*)(const lv_foreign_env*, fd_task*, fdset);

struct fd_task {
  int64_t est;        // earliest start
  int64_t lct;        // latest end when the task runs for duration: latest start + duration
  int64_t end_bound;  // upper bound of the end, never below lct
  int64_t duration;   // the smallest length
  int64_t height;
  int32_t est_rank;  // position in earliest-start order
  int32_t lct_rank;  // position in latest-end order
  int32_t kind;
  int32_t id;  // in 0 .. id count - 1
  int32_t owner;
  int32_t owner2;
  int32_t work;
  int32_t unused;
  fd_task_op tighten;            // push est, end bound and kind to the caller's variables
  fd_task_set_op start_set;      // have the start domain built before a number-stack mark
  fd_task_set_op start_set_alt;  // the possible starts as a set
  fd_task_remove_interval_op remove_start_interval;
  fd_task_remove_set_op remove_start_set;
  fd_task_op start_is_interval;  // nonzero when the start domain has no holes
};

inline int64_t fd_task_lst(const fd_task* t) { return t->lct - t->duration; }
inline int64_t fd_task_ect(const fd_task* t) { return t->est + t->duration; }
inline bool fd_task_fixed(const fd_task* t) { return t->est + t->duration == t->lct; }
inline bool fd_task_has_core(const fd_task* t) { return fd_task_lst(t) < fd_task_ect(t); }

// Three scratch slots: 0 the working state, 1 the clique buffer, 2 the
// disjunctive pass's own working state.
struct fd_task_scratch {
  fd_scratch slot[3];
};

// Option flags of the engine.
enum : int32_t {
  FD_TASK_OPT_NONE = 1,
  FD_TASK_OPT_ENERGETIC = 2,
  FD_TASK_OPT_USABLE = 4,
  FD_TASK_OPT_FIXED = 8,
};

// An event of the sweeps: key (twice a time, plus 1 for the kind that
// comes second at equal times) and a second word (a task, or a height
// difference), sorted by key and then by the second word.
struct fd_task_event {
  int64_t key;
  int64_t word;
};

struct fd_task_profile_step {
  int64_t time;
  int64_t height;
};

// A node of the theta-lambda tree.
struct fd_tl_node {
  int64_t duration;
  int64_t start;
  int64_t ect;
  int64_t sum;
  int64_t env_start;
  int64_t ect_bar;
  int64_t sum_bar;
  int32_t colour;  // 0 absent, 1 white, 2 gray
  int32_t ect_resp;
  int32_t sum_resp;
  int32_t gray_rank;
};

// The theta-lambda tree: node 1 is the root, node p has children 2p and
// 2p + 1; nodes 1..n hold one task each. rank_node lists the nodes in
// order (left subtree, node, right subtree), so that the task of rank r in
// the pass's order lives in node rank_node[r].
struct fd_theta_lambda_tree {
  fd_tl_node* nodes;  // 2n, node 0 unused
  int32_t* rank_node;
};

struct fd_task_state {
  int32_t n;
  int32_t flags;
  int64_t slack;  // capacity x horizon less the must-run energy
  fd_task* tasks;
  int32_t m;
  int32_t profile_len;  // steps of the compulsory profile
  int32_t others_len;   // steps of the others profile
  int32_t times_len;    // entries of the event-time list
  fd_task_event* events;       // 5n
  fd_task_event** event_ptrs;  // 5n
  fd_task_profile_step* profile;
  fd_task_profile_step* others;
  int64_t* times;  // distinct event times of the last profile build
  int32_t* id_pos;
  fd_theta_lambda_tree tree;
  fd_task** est_list;
  fd_task** lct_list;
  fd_task** scratch_list;
  int64_t* new_est;
  int64_t* new_end;
  int64_t* degree;
  uint8_t* incompatible;  // n x n
  int32_t ranks_built;
};

// The working state of one engine call, one buffer from the scratch slot.
fd_task_state* fd_task_state_new(const lv_foreign_env* env, fd_task* tasks, int32_t n, int32_t m, int32_t flags,
                                 fd_scratch* slot);
void fd_task_state_release(const lv_foreign_env* env, fd_task_state* s, const fd_scratch* slot);

// Sorts events by key, then by second word (unsigned).
void fd_task_sort_events(fd_task_event** events, int64_t n);
// Task orders; equal keys by address, so that tasks of one array keep
// their positions' order.
void fd_task_sort_by_est(fd_task** tasks, int64_t n);         // earliest start ascending
void fd_task_sort_by_latest_end(fd_task** tasks, int64_t n);  // latest end descending
void fd_task_sort_by_height(fd_task** tasks, int64_t n);      // height descending
// The energetic pass's orders: earliest start ascending, then latest end
// descending, latest start ascending, energy descending; and latest end
// descending, then earliest start ascending, earliest end descending,
// energy descending.
void fd_task_sort_est_window(fd_task** tasks, int64_t n);
void fd_task_sort_lct_window(fd_task** tasks, int64_t n);

// After the earliest start or the latest end of t moved: the latest end
// cut to the end bound, then 2 for a must-run task left without room, else
// the answer of its tighten operation.
int fd_task_narrowed(const lv_foreign_env* env, fd_task* t);
