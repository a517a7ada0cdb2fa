// The profile pass of the task-filtering engine, run last when every
// duration and height is fixed: it cuts the compulsory-part profile into
// gaps and bounds the idle energy each gap must hold, failing or narrowing
// tasks where the gaps cannot be filled.
#pragma once

#include "kernel/dvar.h"
#include "sched/task.h"

// How long a band of level capacity units can be kept fully covered by the
// tasks together with the given idle energy: (context, idle, level,
// selector); selector 1 keeps every task wholly inside the band's window.
using fd_task_bound_fn = int64_t (*)(const lv_foreign_env*, int64_t, int64_t, int64_t);
// A caller's memory of decided time points: (context, mode, statuses,
// count, three keys); mode 1 looks up (nonzero and the statuses copied
// when found), mode 2 records.
using fd_task_memo_fn = int64_t (*)(const lv_foreign_env*, int64_t, int32_t*, int32_t, int64_t, int64_t, int64_t);

// The pass over the tasks of st on the window [a, e); dmax the longest
// must-run duration. 0 nothing changed, 1 changed, 2 failure.
int fd_task_energetic_profile(const lv_foreign_env* env, fd_task_state* st, dvar* capacity, int64_t a, int64_t e,
                              int64_t dmax, fd_task_bound_fn bound, int32_t flags, fd_task_memo_fn memo,
                              fd_scratch* slot);

// The least idle energy in [lo, hi] with which a band of the level can be
// covered for length (ceiling + 1 when even hi is not enough).
int64_t fd_task_profile_least_idle(const lv_foreign_env* env, int64_t length, int64_t lo, int64_t hi, int64_t level,
                                   int64_t ceiling, fd_task_bound_fn bound, int64_t selector);
// The largest sum of heights at most c of tasks that can start or end
// strictly inside (t1, t2).
int64_t fd_task_profile_usable_height(const lv_foreign_env* env, const fd_task_state* st, int64_t t1, int64_t t2,
                                      int64_t c);
