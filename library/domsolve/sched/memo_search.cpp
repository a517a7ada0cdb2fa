// The memo search of the profile pass. At a time point T every task either
// starts at T, ends at T, straddles T or stays clear of it; the heights on
// the unit intervals just left and right of T must stay within the
// capacity and leave no more idle energy there than the gaps allow. A
// depth-first search over the tasks whose position is open proves which
// positions occur in some placement, and the others are taken away. A
// table keyed on the search state cuts repeated work within one point; the
// caller's memo operation carries whole outcomes across points and runs.
#include <cmath>

#include "kernel/memory.h"
#include "sched/profile.h"
#include "sched/profile_gaps.h"
#include "sched/timetable.h"

namespace {

enum : int32_t { MARK_LEFT = 0x4040, MARK_LEFT_LAST = 0xC0C0, MARK_RIGHT = 0x1010, MARK_RIGHT_LAST = 0x3030 };

// Entries of the search's own table, at most.
constexpr int64_t MEMO_ENTRIES_MAX = 1 << 16;

int64_t min2(int64_t a, int64_t b) { return a < b ? a : b; }
int64_t max2(int64_t a, int64_t b) { return a > b ? a : b; }

struct memo_entry {
  int64_t stamp;
  int64_t key;  // the search key, found in bit 0
  int64_t left;
  int64_t right;
};

struct point_search {
  const lv_foreign_env* env;
  fd_task_state* st;
  const fd_task_gaps* G;
  fd_task_bound_fn bound;
  fd_task_memo_fn memo;
  fd_profile profile;  // the gap profile
  fd_task** open;
  int32_t nopen;
  int32_t* status;  // per task in array order
  int64_t* suffix;  // heights of the open tasks from each position on
  memo_entry* table;
  int64_t entries;
  int64_t counter;
  int32_t horizon;
  int64_t cap, bl, br, bt;
};

bool holds_start(const lv_foreign_env* env, fd_task* t, int64_t a, int64_t b, bool interval) {
  return interval || fd_task_start_meets(t->start_set_alt(env, t), a, b);
}

// The positions the task can still take at T.
int32_t positions(const lv_foreign_env* env, fd_task* t, int64_t T) {
  const int64_t s = t->est, e = t->lct, d = t->duration, ls = e - d;
  int32_t p = 0;
  if (s < T - d || T < ls) p |= FD_POS_CLEAR;
  if (!(s <= T && ls >= T - d)) return p;
  const bool interval = t->start_is_interval(env, t) != 0;
  if (s <= T && T <= ls && holds_start(env, t, T, T, interval)) p |= FD_POS_START;
  if (s <= T - d && T - d <= ls && holds_start(env, t, T - d, T - d, interval)) p |= FD_POS_END;
  if (d > 1 && s < T && T - d < ls && holds_start(env, t, T - d + 1, T - 1, interval)) p |= FD_POS_STRADDLE;
  return p;
}

int end_rule(const lv_foreign_env* env, fd_task* t, int64_t x) {
  if (x >= t->lct) return t->lct < x && t->kind == FD_TASK_MUST ? 2 : t->tighten(env, t);
  t->lct = x;
  return t->tighten(env, t);
}

int window_rule(const lv_foreign_env* env, fd_task* t, int64_t a, int64_t z) {
  if (t->est < a) t->est = a;
  if (t->end_bound > z) t->end_bound = z;
  if (t->lct > t->end_bound) t->lct = t->end_bound;
  return t->lct < t->est + t->duration && t->kind == FD_TASK_MUST ? 2 : t->tighten(env, t);
}

bool fd_task_profile_point_search(point_search* ps, int32_t p, int64_t a, int64_t b, int64_t ul, int64_t ur) {
  const int64_t C = ps->cap;
  if (ul > C || ur > C) return false;
  if (p == ps->nopen) return ul >= C - ps->bl && ur >= C - ps->br && ul + ur >= 2 * C - ps->bt;
  const int64_t rest = ps->suffix[p];
  if (ul + rest < C - ps->bl || ur + rest < C - ps->br || ul + ur + 2 * rest < 2 * C - ps->bt) return false;
  const int64_t r = 4 * a + 8 * static_cast<int64_t>(p) + 2 * b;
  const uint64_t x = static_cast<uint64_t>(ul) ^ static_cast<uint64_t>(ur);
  const uint64_t slot = ((static_cast<uint64_t>(ur) * 128 + x + 32) * 128 + (x ^ static_cast<uint64_t>(r))) %
                        static_cast<uint64_t>(ps->entries);
  memo_entry& m = ps->table[slot];
  if (m.stamp == ps->counter && (m.key & ~int64_t{1}) == r && m.left == ul && m.right == ur) return (m.key & 1) != 0;
  fd_task* t = ps->open[p];
  const int64_t h = t->height;
  const int32_t before = t->work >> 8;
  int32_t found = 0;
  if ((before & FD_POS_STRADDLE) &&
      fd_task_profile_point_search(ps, p + 1, (t->work & 0x40) ? 1 : a, (t->work & 0x10) ? 1 : b, ul + h, ur + h))
    found |= FD_POS_STRADDLE;
  if ((before & FD_POS_START) && (found == 0 || p < ps->horizon) && fd_task_profile_point_search(ps, p + 1, a, b, ul, ur + h))
    found |= FD_POS_START;
  if ((before & FD_POS_END) && (found == 0 || p < ps->horizon) && fd_task_profile_point_search(ps, p + 1, a, b, ul + h, ur))
    found |= FD_POS_END;
  if ((before & FD_POS_CLEAR) && (found == 0 || p < ps->horizon) && fd_task_profile_point_search(ps, p + 1, a, b, ul, ur)) found |= FD_POS_CLEAR;
  t->work |= found;
  if (p + 1 == ps->horizon)
    for (int32_t q = p; q >= 0; q--) {
      const int32_t w = ps->open[q]->work;
      if ((w & 0xFF) != ((w >> 8) & 0xFF)) break;
      ps->horizon--;
    }
  // A deeper call may have taken the entry: it is written afresh.
  memo_entry& e = ps->table[slot];
  e = memo_entry{ps->counter, r | (found != 0 ? 1 : 0), ul, ur};
  return found != 0;
}

// Applies the statuses of the array to every task; 0, 1 or 2.
int apply_all(point_search* ps, int64_t T) {
  int r = 0;
  for (int32_t i = 0; i < ps->st->n && r < 2; i++)
    r |= fd_task_profile_apply_status(ps->env, &ps->st->tasks[i], T, ps->status[i]);
  return r;
}

// A forced set: walking the open list, the tasks whose forced rectangles
// pile up above the capacity, the one that gets there included; each is
// marked, the last one as last. Whether one was found.
bool forced_set(point_search* ps, int64_t T, bool left) {
  const lv_foreign_env* env = ps->env;
  auto** members = static_cast<fd_task**>(fd_temp_alloc(env, 8 * static_cast<int64_t>(ps->nopen + 1)));
  auto* rect = static_cast<int64_t*>(fd_temp_alloc(env, 16 * static_cast<int64_t>(ps->nopen + 1)));
  int32_t added = 0;
  bool over = false;
  for (int32_t q = 0; q < ps->nopen && !over; q++) {
    fd_task* t = ps->open[q];
    const int64_t s = t->est, e = t->lct, d = t->duration;
    int64_t a, z;
    if (left) {
      if (!(e - d < T && s + d <= T && T < s + 2 * d && T < e)) continue;
      a = T - d;
      z = min2(s + d, e - d);
    } else {
      if (!(s < T && e - d >= T && e - 2 * d < T && s + d > T)) continue;
      a = max2(s + d, e - d);
      z = T + d;
    }
    if (a >= z) continue;
    ps->profile = fd_profile_add(env, ps->profile, a, z, t->height);
    members[added] = t;
    rect[2 * added] = a;
    rect[2 * added + 1] = z;
    added++;
    over = !fd_profile_fits(ps->profile, ps->cap);
  }
  for (int32_t k = 0; k < added; k++) {
    fd_task* t = members[k];
    ps->profile = fd_profile_add(env, ps->profile, rect[2 * k], rect[2 * k + 1], -t->height);
    if (!over) continue;
    const int32_t mark = k == added - 1 ? (left ? MARK_LEFT_LAST : MARK_RIGHT_LAST) : (left ? MARK_LEFT : MARK_RIGHT);
    t->work |= mark;
    ps->status[t - ps->st->tasks] |= mark;
  }
  return over;
}

int fd_task_profile_point_test(point_search* ps, int64_t T, int32_t j) {
  const lv_foreign_env* env = ps->env;
  const fd_task_gaps& G = *ps->G;
  fd_task_state* st = ps->st;
  const int64_t S = G.slack, C = G.cap, A = G.t[0], E = G.t[G.k];
  auto li = [&](int64_t len) { return fd_task_profile_least_idle(env, len, 0, S, C, S, ps->bound, 1); };
  ps->bl = S - li(E - T) - li(T - A - 1);
  ps->br = S - li(E - T - 1) - li(T - A);
  ps->bt = S - li(E - T - 1) - li(T - A - 1);
  if (T == G.t[j] && j > 0) {
    ps->bl = min2(ps->bl, G.hi[j - 1]);
    ps->br = min2(ps->br, G.hi[j]);
    ps->bt = min2(ps->bt, min2(G.hi[j - 1] + G.hi[j], G.lo[j - 1] + G.lo[j] + G.rem));
  } else {
    ps->bl = min2(ps->bl, G.hi[j]);
    ps->br = min2(ps->br, G.hi[j]);
    ps->bt = min2(ps->bt, G.hi[j]);
  }
  ps->counter++;
  const int32_t n = st->n;
  for (int32_t i = 0; i < n; i++) ps->status[i] = positions(env, &st->tasks[i], T) * 257;
  if (ps->memo(env, 1, ps->status, n, ps->bl, ps->br, ps->bt) != 0) return apply_all(ps, T);
  int64_t ul = 0, ur = 0;
  ps->nopen = 0;
  for (int32_t i = 0; i < n; i++) {
    fd_task* t = &st->tasks[i];
    const int32_t f = ps->status[i] & 15;
    t->work = ps->status[i];
    if (f == FD_POS_START)
      ur += t->height;
    else if (f == FD_POS_END)
      ul += t->height;
    else if (f == FD_POS_STRADDLE) {
      ul += t->height;
      ur += t->height;
    } else if (f != FD_POS_CLEAR) {
      t->work = ps->status[i] & ~15;
      ps->open[ps->nopen++] = t;
    }
  }
  fd_task_sort_by_height(ps->open, ps->nopen);
  const bool forced_left = forced_set(ps, T, true);
  const bool forced_right = forced_set(ps, T, false);
  int64_t sum = 0;
  for (int32_t q = ps->nopen - 1; q >= 0; q--) ps->suffix[q] = sum += ps->open[q]->height;
  ps->suffix[ps->nopen] = 0;
  const int64_t all = ps->suffix[0];
  if (ul >= C - ps->bl && ur >= C - ps->br && ul + ur >= 2 * C - ps->bt && 2 * C >= ul + ur + 2 * all) return 0;
  if ((forced_left || forced_right) && ps->memo(env, 1, ps->status, n, ps->bl, ps->br, ps->bt) != 0)
    return apply_all(ps, T);
  ps->horizon = ps->nopen;
  if (!fd_task_profile_point_search(ps, 0, forced_left ? 0 : 1, forced_right ? 0 : 1, ul, ur)) return 2;
  int r = 0;
  for (int32_t q = 0; q < ps->nopen && r < 2; q++)
    r |= fd_task_profile_apply_status(env, ps->open[q], T, ps->open[q]->work);
  if (r < 2) {
    for (int32_t i = 0; i < n; i++) ps->status[i] = st->tasks[i].work;
    ps->memo(env, 2, ps->status, n, ps->bl, ps->br, ps->bt);
  }
  return r;
}

}  // namespace

// Takes from the task the positions at T that its status does not prove.
// Bounds only ever narrow.
int fd_task_profile_apply_status(const lv_foreign_env* env, fd_task* t, int64_t T, int32_t w) {
  const int32_t f = w & 15, o = (w >> 8) & 15;
  const int64_t d = t->duration;
  if (f == o) return 0;
  switch (f) {
    case 1:
      t->est = max2(t->est, T);
      t->end_bound = min2(t->end_bound, T + d);
      return end_rule(env, t, T + d);
    case 2:
      t->end_bound = min2(t->end_bound, T);
      t->est = max2(t->est, T - d);
      return end_rule(env, t, T);
    case 3: {
      int r = window_rule(env, t, T - d, T + d);
      if (r < 2 && (o & FD_POS_STRADDLE)) r |= fd_task_forbid_start(env, t, T - d + 1, T - 1);
      return r;
    }
    case 4:
      t->end_bound = min2(t->end_bound, T - 1 + d);
      t->est = max2(t->est, T - d + 1);
      t->lct = min2(t->lct, t->end_bound);
      return t->lct < T + 1 && t->kind == FD_TASK_MUST ? 2 : t->tighten(env, t);
    case 5:
      return window_rule(env, t, T - d + 1, T + d);
    case 6:
      return window_rule(env, t, T - d, T - 1 + d);
    case 7:
      return window_rule(env, t, T - d, T + d);
    case 8:
      return fd_task_forbid_start(env, t, T - d, T);
    case 9:
      return fd_task_forbid_start(env, t, T - d, T - 1);
    case 10:
      return fd_task_forbid_start(env, t, T - d + 1, T);
    case 11:
      return fd_task_forbid_start(env, t, T - d + 1, T - 1);
    case 12: {
      int r = fd_task_forbid_start(env, t, T, T);
      if (r < 2) r |= fd_task_forbid_start(env, t, T - d, T - d);
      return r;
    }
    case 13:
      return fd_task_forbid_start(env, t, T - d, T - d);
    case 14:
      return fd_task_forbid_start(env, t, T, T);
    default:
      return 0;
  }
}

int fd_task_profile_memo_search(const lv_foreign_env* env, fd_task_state* st, const fd_task_gaps& G,
                                fd_task_bound_fn bound, fd_task_memo_fn memo, fd_scratch* slot) {
  const int32_t n = st->n;
  const int64_t C = G.cap;
  // The table is a cache: its size is kept within a fixed bound.
  int64_t q = static_cast<int64_t>(std::sqrt(static_cast<double>(C)));
  while (q * q > C) q--;
  while ((q + 1) * (q + 1) <= C) q++;
  __int128 wanted = static_cast<__int128>(n) * q * C;
  const int64_t entries = wanted < 1 ? 1 : wanted > MEMO_ENTRIES_MAX ? MEMO_ENTRIES_MAX : static_cast<int64_t>(wanted);
  const int64_t bytes = entries * static_cast<int64_t>(sizeof(memo_entry)) + 40 * static_cast<int64_t>(n + 1);
  char* mem = static_cast<char*>(fd_scratch_reserve(env, bytes, slot));
  point_search ps{};
  ps.env = env;
  ps.st = st;
  ps.G = &G;
  ps.bound = bound;
  ps.memo = memo;
  ps.cap = C;
  ps.table = reinterpret_cast<memo_entry*>(mem);
  ps.entries = entries;
  ps.open = reinterpret_cast<fd_task**>(mem + entries * static_cast<int64_t>(sizeof(memo_entry)));
  ps.suffix = reinterpret_cast<int64_t*>(ps.open + n + 1);
  ps.status = reinterpret_cast<int32_t*>(ps.suffix + n + 1);
  for (int64_t i = 0; i < entries; i++) ps.table[i].stamp = 0;
  for (int32_t j = G.k - 1; j >= 0; j--)
    if (G.g[j] != 0) ps.profile = fd_profile_add(env, ps.profile, G.t[j], G.t[j + 1], G.g[j]);
  int r = 0;
  for (int32_t j = G.k - 1; j >= 0 && r < 2; j--)
    for (int64_t T = G.t[j + 1] - 1; T >= max2(G.t[j], G.t[0] + 1) && r < 2; T--) r |= fd_task_profile_point_test(&ps, T, j);
  fd_profile_free(env, ps.profile);
  fd_scratch_release(env, mem, slot);
  return r;
}
