// The exact rules for a unary resource with two, three or four unfixed
// tasks: every order of the tasks is considered, and a start of the first
// task is removed when it fits before, between and after the others in no
// order. Temporary sets lie on the number stack and are given back when
// nothing was pruned.
#include "sched/exact_rules.h"

#include "kernel/terms.h"
#include "sched/timetable.h"

namespace {

// The number stack's top, given back later when still in the same chunk.
struct stack_mark {
  lv_term* top;
  lv_term* chunk;
};

stack_mark mark(const lv_foreign_env* env) {
  fdset_alloc(env, 1);
  fd_engine* w = fd_engine_of(env);
  return stack_mark{w->numstack_top, w->numstack_chunk};
}

void trim(const lv_foreign_env* env, const stack_mark& m) {
  fd_engine* w = fd_engine_of(env);
  if (w->numstack_chunk == m.chunk) w->numstack_top = m.top;
}

int64_t ect(const fd_task* t) { return fd_task_ect(t); }
int64_t lst(const fd_task* t) { return fd_task_lst(t); }

// [lo..hi] with FD_TIME_MIN and FD_TIME_MAX read as inf and sup.
fdset interval(const lv_foreign_env* env, int64_t lo, int64_t hi) {
  return fdset_interval(env, fd_task_tagged(lo), fd_task_tagged(hi));
}

// The starts below until together with those from from on.
fdset outside(const lv_foreign_env* env, int64_t until, int64_t from) {
  if (from <= until + 1) return interval(env, FD_TIME_MIN, FD_TIME_MAX);
  return fdset_union(env, interval(env, FD_TIME_MIN, until), interval(env, from, FD_TIME_MAX));
}

// The starts of a from first + 1 - duration (a cannot end by first) up to
// last - 1 (a cannot start at last); infinite bounds stay infinite.
fdset between(const lv_foreign_env* env, const fd_task* a, int64_t first, int64_t last) {
  const int64_t lo = first <= FD_TIME_MIN ? FD_TIME_MIN : first - a->duration + 1;
  const int64_t hi = last >= FD_TIME_MAX ? FD_TIME_MAX : last - 1;
  return lo > hi ? FD_NIL : interval(env, lo, hi);
}

// Starts at which a would begin before ready or end after the time by
// which the rest must have begun: a cannot sit between them.
fdset not_between(const lv_foreign_env* env, const fd_task* a, int64_t ready, int64_t rest_start) {
  const int64_t until = ready >= FD_TIME_MAX ? FD_TIME_MAX : ready - 1;
  const int64_t from = rest_start <= FD_TIME_MIN ? FD_TIME_MIN : rest_start - a->duration + 1;
  return outside(env, until, from);
}

// Removes F from a's starts: a nonzero answer is final; else the stack is
// given back.
int prune(const lv_foreign_env* env, fd_task* a, fdset F, const stack_mark& m) {
  if (!fdset_empty(F)) {
    int r = a->remove_start_set(env, a, F);
    if (r != 0) return r;
  }
  trim(env, m);
  return 0;
}

int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }
int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }

}  // namespace

int64_t fd_task_latest_start_by(const lv_foreign_env* env, fd_task* t, int64_t time) {
  if (time <= FD_TIME_MIN) return FD_TIME_MIN;
  if (fd_task_fixed(t)) return time < ect(t) ? FD_TIME_MIN : lst(t);
  lv_term v = fdset_prev_value(t->start_set_alt(env, t), fd_task_tagged(time - t->duration + 1));
  return fd_task_plain(v);
}

int64_t fd_task_earliest_end_from(const lv_foreign_env* env, fd_task* t, int64_t time) {
  if (time >= FD_TIME_MAX) return FD_TIME_MAX;
  if (fd_task_fixed(t)) return lst(t) < time ? FD_TIME_MAX : ect(t);
  lv_term v = fdset_next_value(t->start_set_alt(env, t), fd_task_tagged(time - 1));
  return v == FD_SUP ? FD_TIME_MAX : fd_task_plain(v) + t->duration;
}

void fd_task_set_window(fd_task* const* tasks, int32_t k, int64_t* latest_start, int64_t* earliest_end) {
  *latest_start = FD_TIME_MAX;
  *earliest_end = FD_TIME_MIN;
  if (k <= 0) return;
  fd_task* s[4];
  for (int32_t i = 0; i < k; i++) s[i] = tasks[i];
  auto sort = [&s, k](auto before) {
    for (int32_t i = 1; i < k; i++)
      for (int32_t j = i; j > 0 && before(s[j], s[j - 1]); j--) {
        fd_task* x = s[j];
        s[j] = s[j - 1];
        s[j - 1] = x;
      }
  };
  // By earliest start: a task and all after it, run in that order.
  sort([](const fd_task* a, const fd_task* b) { return a->est < b->est; });
  int64_t sum = 0;
  for (int32_t i = k - 1; i >= 0; i--) {
    sum += s[i]->duration;
    *earliest_end = max64(*earliest_end, s[i]->est + sum);
  }
  // By latest end, descending: a task and all after it, ending by its
  // latest end.
  sort([](const fd_task* a, const fd_task* b) { return a->lct > b->lct; });
  sum = 0;
  for (int32_t i = k - 1; i >= 0; i--) {
    sum += s[i]->duration;
    *latest_start = min64(*latest_start, s[i]->lct - sum);
  }
}

int fd_task_pair_rule(const lv_foreign_env* env, fd_task* a, fd_task* b) {
  const stack_mark m = mark(env);
  // Starts of one at which it can be neither before nor after the other
  // (an empty range forbids nothing).
  int r = 0;
  if (lst(b) - a->duration + 1 <= ect(b) - 1) r = fd_task_forbid_start(env, a, lst(b) - a->duration + 1, ect(b) - 1);
  if (r < 2 && lst(a) - b->duration + 1 <= ect(a) - 1)
    r |= fd_task_forbid_start(env, b, lst(a) - b->duration + 1, ect(a) - 1);
  if (r == 0) trim(env, m);
  return r;
}

int fd_task_triple_rule(const lv_foreign_env* env, fd_task* a, fd_task* b, fd_task* c) {
  auto P = [env](fd_task* x, int64_t t) { return fd_task_latest_start_by(env, x, t); };
  auto N = [env](fd_task* x, int64_t t) { return fd_task_earliest_end_from(env, x, t); };
  const int64_t first = max64(P(b, lst(c)), P(c, lst(b)));
  const int64_t last = min64(N(c, ect(b)), N(b, ect(c)));
  const stack_mark m = mark(env);
  // Neither first nor last, nor between b and c in either order.
  fdset F = between(env, a, first, last);
  if (!fdset_empty(F)) F = fdset_intersection(env, F, not_between(env, a, ect(b), lst(c)));
  if (!fdset_empty(F)) F = fdset_intersection(env, F, not_between(env, a, ect(c), lst(b)));
  return prune(env, a, F, m);
}

int fd_task_quad_rule(const lv_foreign_env* env, fd_task* a, fd_task* b, fd_task* c, fd_task* d) {
  auto P = [env](fd_task* x, int64_t t) { return fd_task_latest_start_by(env, x, t); };
  auto N = [env](fd_task* x, int64_t t) { return fd_task_earliest_end_from(env, x, t); };
  fd_task* o[3] = {b, c, d};
  static const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  // The latest start of the first and the earliest end of the last of the
  // three, over their six orders.
  int64_t first = FD_TIME_MIN, last = FD_TIME_MAX;
  for (const auto& p : perms) {
    fd_task *x = o[p[0]], *y = o[p[1]], *z = o[p[2]];
    first = max64(first, P(x, P(y, lst(z))));
    last = min64(last, N(z, N(y, ect(x))));
  }
  const stack_mark m = mark(env);
  fdset F = between(env, a, first, last);
  // Second: one of the three before a, the other two after it.
  for (int i = 0; i < 3 && !fdset_empty(F); i++) {
    fd_task *x = o[i], *y = o[(i + 1) % 3], *z = o[(i + 2) % 3];
    F = fdset_intersection(env, F, not_between(env, a, ect(x), max64(P(y, lst(z)), P(z, lst(y)))));
  }
  // Third: two before a, one after it.
  for (int i = 0; i < 3 && !fdset_empty(F); i++) {
    fd_task *x = o[i], *y = o[(i + 1) % 3], *z = o[(i + 2) % 3];
    F = fdset_intersection(env, F, not_between(env, a, min64(N(z, ect(y)), N(y, ect(z))), lst(x)));
  }
  return prune(env, a, F, m);
}
