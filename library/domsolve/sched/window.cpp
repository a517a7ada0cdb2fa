// Window helpers of the scheduling engine: plain arithmetic on a task's
// start window, and walks over its start set when that has holes.
#include "sched/window.h"

#include "sched/timetable.h"

namespace {

int64_t min2(int64_t a, int64_t b) { return a < b ? a : b; }
int64_t max2(int64_t a, int64_t b) { return a > b ? a : b; }

int64_t energy(int64_t length, int64_t height) {
  const __int128 e = static_cast<__int128>(length) * height;
  return e > FD_ENERGY_MAX ? FD_ENERGY_MAX : e < -FD_ENERGY_MAX ? -FD_ENERGY_MAX : static_cast<int64_t>(e);
}

}  // namespace

int64_t fd_task_min_energy_in(const fd_task* t, int64_t a, int64_t b) {
  // Started as early as it can, it is inside for ect - a; as late, for
  // b - lst; at most its duration and the window's length.
  const int64_t m = min2(fd_task_ect(t) - a, b - fd_task_lst(t));
  if (m <= 0) return 0;
  return energy(min2(min2(b - a, t->duration), m), t->height);
}

int64_t fd_task_max_energy_in(const fd_task* t, int64_t a, int64_t b) {
  const int64_t m = min2(t->lct - a, b - t->est);
  if (m <= 0) return 0;
  return energy(min2(min2(b - a, t->duration), m), t->height);
}

int64_t fd_task_max_overlap(int64_t s, int64_t e, int64_t a, int64_t b, int64_t p) {
  return max2(0, min2(min2(b - s, e - a), min2(p, b - a)));
}

int64_t fd_task_max_overlap_holes(const lv_foreign_env* env, fd_task* t, int64_t a, int64_t b) {
  const int64_t d = t->duration;
  if (t->start_is_interval(env, t)) return fd_task_max_overlap(t->est, t->lct, a, b, d);
  int64_t best = 0;
  fdset_iter it;
  fdset_iter_init(&it, t->start_set_alt(env, t));
  while (!fdset_iter_done(&it) && best < d) {
    lv_term x, y;
    fdset_iter_next_interval(&it, &x, &y);
    const int64_t lo = fd_task_plain(x), hi = fd_task_plain(y);
    if (lo <= b && hi + d >= a) best = max2(best, fd_task_max_overlap(lo, hi + d, a, b, d));
  }
  return best;
}

bool fd_task_fits_inside(const lv_foreign_env* env, fd_task* t, int64_t a, int64_t b) {
  if (b - a < t->duration) return false;
  if (t->start_is_interval(env, t)) return fd_task_lst(t) >= a && fd_task_ect(t) <= b;
  return fd_task_start_meets(t->start_set_alt(env, t), a, b - t->duration);
}

bool fd_task_start_meets(fdset s, int64_t a, int64_t b) {
  for (; !fdset_empty(s); s = fdset_rest(s)) {
    if (fd_task_plain(fdset_first_min(s)) > b) return false;
    if (fd_task_plain(fdset_first_max(s)) >= a) return true;
  }
  return false;
}
