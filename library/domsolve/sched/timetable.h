// Time-tabling over the compulsory parts of the must-run tasks, the clique
// of tasks that pairwise cannot overlap with the pairwise propagation
// between them, and the start-set primitives these rules share. Passes
// answer 0 (nothing changed), 1 (changed) or 2 (failure).
#pragma once

#include "kernel/dvar.h"
#include "sched/task.h"

// Plain value of a tagged bound: inf and sup as FD_TIME_MIN, FD_TIME_MAX.
int64_t fd_task_plain(lv_term t);
lv_term fd_task_tagged(int64_t v);

// The compulsory-part profile of the must-run tasks other than excluded
// within (a, b), into st->profile, raising the capacity's minimum to each
// height; 0 when that fails.
int fd_task_compulsory_profile(const lv_foreign_env* env, fd_task_state* st, const fd_task* excluded, int64_t a,
                               int64_t b, dvar* capacity);
// The profile of the fixed must-run tasks within (a, b), into st->profile
// (capacity untouched, no event times); 1.
int fd_task_fixed_profile(const lv_foreign_env* env, fd_task_state* st, int64_t a, int64_t b);
// The fixed profile as steps from a (a no later than the first step of a
// fixed task): {a, height at a}, the steps inside (a, b), then {b, 0}; the
// index of {b, 0}.
int32_t fd_task_fixed_profile_clip(const lv_foreign_env* env, fd_task_state* st, int64_t a, int64_t b);
// The profile less h on [a, b), into st->others.
void fd_task_others_profile(fd_task_state* st, int64_t a, int64_t b, int64_t h);
int fd_task_timetable_horizon(const lv_foreign_env* env, fd_task_state* st, dvar* capacity);
int fd_task_timetable_max(const lv_foreign_env* env, fd_task_state* st, dvar* capacity);
int fd_task_timetable_min(const lv_foreign_env* env, fd_task_state* st, dvar* capacity);
int fd_task_fits_profile(const fd_task* t, const fd_task_profile_step* profile, int64_t limit);

int fd_task_incompatibility(const lv_foreign_env* env, fd_task_state* st, dvar* capacity);
// Chooses a clique into out (count in *k) and propagates every
// incompatible pair.
int fd_task_disjunctive_clique(const lv_foreign_env* env, fd_task_state* st, fd_task** out, dvar* capacity,
                               int32_t* k);
int fd_task_pair_no_overlap(const lv_foreign_env* env, fd_task* a, fd_task* b);
int fd_task_forbid_start(const lv_foreign_env* env, fd_task* t, int64_t a, int64_t b);
