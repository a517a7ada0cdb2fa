// Energetic reasoning of the task-filtering engine: over time windows
// bounded by earliest starts and latest ends, the energy the must-run tasks
// are bound to spend inside against the capacity; 0, 1 or 2.
#pragma once

#include "kernel/dvar.h"
#include "sched/task.h"

int fd_task_energetic(const lv_foreign_env* env, fd_task_state* st, dvar* capacity, int32_t flags);
// Forces the task to spend at least q time units inside [t1, t2).
int fd_task_energetic_overlap(const lv_foreign_env* env, fd_task* t, int64_t q, int64_t t1, int64_t t2);
