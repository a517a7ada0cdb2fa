// The task-filtering engine's driver: one run over a caller's tasks.
#pragma once

#include "kernel/dvar.h"
#include "sched/profile_pass.h"
#include "sched/task.h"

// The energy of the horizon (capacity times its length) up to which the
// reasoning over idle energy runs: every energy and slack it takes then
// fits 64 bits with room for a few sums.
constexpr __int128 FD_IDLE_ENERGY_LIMIT = static_cast<__int128>(1) << 62;

// Clamps the tasks to the start and end bounds, checks the energy, and runs
// the passes; 0 nothing changed, 1 changed, 2 or more failure. pairs holds
// {first id, second id} per precedence, vars the matching records (the
// start of the second less the start of the first). bound and memo serve
// the profile pass, run with flags 2 and 8 when nothing else changed.
int fd_task_filter(const lv_foreign_env* env, fd_task* tasks, int32_t n, int32_t m, int32_t flags, dvar* vars,
                   dvar* capacity, dvar* start_bound, dvar* end_bound, const int32_t* pairs, int32_t pair_count,
                   fd_task_bound_fn bound, fd_task_memo_fn memo, fd_task_scratch* scratch);
