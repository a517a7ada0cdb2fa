// The gap profile of the profile pass, shared with its memo search: the
// compulsory-part profile cut at its event times within the window, with
// bounds on the idle energy of every gap.
#pragma once

#include "sched/profile_pass.h"
#include "sched/window.h"

// The gap profile: points t[0..k] (t[0] the window's start, t[k] its end)
// and the compulsory height g[j] of gap j = [t[j], t[j+1]); lo and hi bound
// the idle energy of each gap, rem is the slack not yet given to any lo.
struct fd_task_gaps {
  int32_t k;
  int64_t* t;
  int64_t* g;
  int64_t* lo;
  int64_t* hi;
  int64_t cap;
  int64_t slack;
  int64_t rem;
  int64_t height_at(int64_t x) const {
    if (x < t[0] || x >= t[k]) return 0;
    int32_t lo_i = 0, hi_i = k;  // t[lo_i] <= x < t[hi_i]
    while (hi_i - lo_i > 1) {
      int32_t mid = (lo_i + hi_i) / 2;
      if (t[mid] <= x)
        lo_i = mid;
      else
        hi_i = mid;
    }
    return g[lo_i];
  }
  int64_t len(int32_t j) const { return t[j + 1] - t[j]; }
  int64_t free(int32_t j) const { return cap - g[j]; }
};

// Positions of a task at a time point T, bits of a status word.
enum : int32_t { FD_POS_START = 1, FD_POS_END = 2, FD_POS_STRADDLE = 4, FD_POS_CLEAR = 8 };

// Takes from the task the positions at T that status (proven positions in
// its low byte, those possible before in its second) does not prove;
// bounds only ever narrow. 0, 1 or 2.
int fd_task_profile_apply_status(const lv_foreign_env* env, fd_task* t, int64_t T, int32_t status);

// The memo search at single time points: which of starting, ending,
// straddling and staying clear of each point every task can still take.
// 0, 1 or 2.
int fd_task_profile_memo_search(const lv_foreign_env* env, fd_task_state* st, const fd_task_gaps& G,
                                fd_task_bound_fn bound, fd_task_memo_fn memo, fd_scratch* slot);
