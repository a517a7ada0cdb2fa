// How much of a task can fall inside a time window [a, b): the least and
// the most energy it spends there, its longest overlap (over its start
// window, or over its start set when that has holes), and whether it can
// lie wholly inside. Energies saturate at FD_ENERGY_MAX.
#pragma once

#include "sched/task.h"

constexpr int64_t FD_ENERGY_MAX = INT64_MAX / 4;

// The energy the task spends in [a, b) wherever it starts.
int64_t fd_task_min_energy_in(const fd_task* t, int64_t a, int64_t b);
// The most energy it can spend there.
int64_t fd_task_max_energy_in(const fd_task* t, int64_t a, int64_t b);
// The longest overlap with [a, b) of a task of duration p starting in
// [s, e - p].
int64_t fd_task_max_overlap(int64_t s, int64_t e, int64_t a, int64_t b, int64_t p);
// The same over the task's start set.
int64_t fd_task_max_overlap_holes(const lv_foreign_env* env, fd_task* t, int64_t a, int64_t b);
// Whether the task can lie wholly inside [a, b).
bool fd_task_fits_inside(const lv_foreign_env* env, fd_task* t, int64_t a, int64_t b);
// Whether the start set has a value in [a, b].
bool fd_task_start_meets(fdset s, int64_t a, int64_t b);
