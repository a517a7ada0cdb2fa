// Energetic reasoning. For each distinct earliest start t1 one sweep over
// the ends t2 carries the least energy the must-run tasks spend in
// [t1, t2) (an accumulated value and a slope) and the energy they can
// spend there at most when started as early as they can; a window whose
// least energy passes the capacity fails, and the windows with little
// slack left are kept to narrow the flexible tasks against.
#include "sched/energetic.h"

#include "kernel/quicksort.h"
#include "kernel/terms.h"
#include "sched/timetable.h"
#include "sched/window.h"

namespace {

// Finds time windows in which the must-run tasks leave little energy free, then narrows the tasks
// that can still move against them. The sweep fills an array of windows with their slack and idle
// energy, and ends the run on an overload. The flexible tasks then go into a trie, built once for
// the end pass and again for the start pass, because bounds may have moved in between; each
// window's limits select the tasks to test. With the fixed flag, a last loop sets the idle energy
// against the slack kept in the state.
struct window {
  int64_t t1, t2, idle, slack;
};

// Saturates at a quarter of the 64-bit range, so a few clamped values can be added without
// overflow. The sign is kept, so a test for negative slack still holds after clamping.
int64_t clamp(__int128 v) {
  if (v > INT64_MAX / 4) return INT64_MAX / 4;
  if (v < INT64_MIN / 4) return INT64_MIN / 4;
  return static_cast<int64_t>(v);
}

int64_t min2(int64_t a, int64_t b) { return a < b ? a : b; }
int64_t max2(int64_t a, int64_t b) { return a > b ? a : b; }

// The distinct values of v[0..n-1], sorted; their number.
int32_t sorted_distinct(int64_t* v, int32_t n) {
  fd_quicksort(v, n, [](int64_t a, int64_t b) { return a < b ? -1 : a > b ? 1 : 0; });
  int32_t k = 0;
  for (int32_t i = 0; i < n; i++)
    if (k == 0 || v[k - 1] != v[i]) v[k++] = v[i];
  return k;
}

// True when the task has room to move: its window is longer than its duration.
bool flexible(const fd_task* t) { return t->duration < t->lct - t->est; }

// The windows into *out (count *count); false on an overload.
bool fd_task_energetic_intervals(fd_task_state* st, fd_task** must, int32_t nm, int64_t cmin, int64_t cmax, int32_t flags,
             window* out, int32_t* count, int64_t* starts, int64_t* ends, fd_task_event* ev, fd_task_event** evp) {
  for (int32_t i = 0; i < nm; i++) {
    starts[i] = must[i]->est;
    ends[i] = must[i]->lct;
  }
  const int32_t ns = sorted_distinct(starts, nm), ne = sorted_distinct(ends, nm);
  int32_t nw = 0;
  for (int32_t a = 0; a < ns; a++) {
    const int64_t t1 = starts[a];
    int32_t k = 0;
    int64_t T = 0;
    for (int32_t b = 0; b < ne; b++) {
      // Skips empty windows and the one spanning all must-run tasks. The ends ascend, so T
      // finishes as the last end queried.
      if (ends[b] <= t1 || (a == 0 && b == ne - 1)) continue;
      ev[k++] = fd_task_event{ends[b] * 8, 0};
      T = ends[b];
    }
    int64_t P = 0;
    __int128 slope = 0, lslope = 0, energy = 0, lenergy = 0;
    auto add = [&](int64_t time, int type, int64_t h) {
      // The type sits in the low three bits of the key, below the time. A change at or after T
      // could affect no query, so it is dropped.
      if (time < T) ev[k++] = fd_task_event{time * 8 + type, h};
    };
    for (int32_t i = 0; i < nm; i++) {
      const fd_task* t = must[i];
      const int64_t s = t->est, e = t->lct, d = t->duration, h = t->height, ec = s + d, ls = e - d;
      // P becomes the largest energy of a flexible task that can still run after t1; it decides
      // below which windows are worth keeping.
      if (e > t1 && flexible(t)) P = max2(P, clamp(static_cast<__int128>(d) * h));
      if (t1 < ec) {
        // The least overlap is the smaller of the parts left by the earliest and the latest
        // placement. With est 0, lct 10, duration 6 and t1 = 2, the earliest leaves m = 4, and the
        // latest start is 4, so the overlap grows from time 4 and stops at 8.
        const int64_t m = min2(ec - t1, d);
        if (t1 < ls) {
          add(ls, 1, h);
          add(ls + m, 2, h);
        } else {
          slope += h;
          add(t1 + m, 2, h);
        }
      }
      if (t1 < e) {
        // For the greatest overlap the task starts at the later of t1 and its earliest start, and
        // runs for m.
        const int64_t m = min2(e - t1, d);
        if (t1 < s) {
          add(s, 3, h);
          add(s + m, 4, h);
        } else {
          lslope += h;
          add(t1 + m, 4, h);
        }
      }
    }
    for (int32_t i = 0; i < k; i++) evp[i] = &ev[i];
    fd_task_sort_events(evp, k);
    for (int32_t i = 0; i < k; i++) {
      const int64_t t = evp[i]->key >> 3, h = evp[i]->word;
      switch (evp[i]->key & 7) {
        case 1:
          slope += h;
          // The offset makes energy + slope * L continuous at the event. With t1 = 2, h = 2 and a
          // start event at 4, energy becomes -4 and slope 2; a window end of 7 then gives -4 + 2 *
          // 5 = 6, which is 3 units at height 2.
          energy += static_cast<__int128>(t1 - t) * h;
          break;
        case 2:
          slope -= h;
          energy += static_cast<__int128>(t - t1) * h;
          break;
        case 3:
          lslope += h;
          lenergy += static_cast<__int128>(t1 - t) * h;
          break;
        case 4:
          lslope -= h;
          lenergy += static_cast<__int128>(t - t1) * h;
          break;
        default: {
          const int64_t t2 = t, L = t2 - t1;
          const __int128 required = energy + slope * L;
          const int64_t slack = clamp(static_cast<__int128>(cmax) * L - required);
          if (slack < 0) return false;
          // The least idle energy: the minimum capacity over the window less the most the must-run
          // tasks can spend there.
          const int64_t idle = clamp((static_cast<__int128>(cmin) - lslope) * L - lenergy);
          if ((flags & FD_TASK_OPT_FIXED) && idle > st->slack) return false;
          // Both narrowing passes need a task energy above the slack, so a window with slack of P
          // or more would prune nothing in them.
          if (slack >= P) break;
          const window w{t1, t2, idle, slack};
          if (nw > 0) {
            window& R = out[nw - 1];
            // Drops the new window if the kept one lies inside it and requires at least as much
            // energy. With cmax 3, a kept [0, 4) of slack 2 and a new [0, 6) of slack 8 both
            // require 10, so the longer adds nothing.
            if (R.t1 == t1 && R.t2 <= t2 && static_cast<__int128>(R.slack) - slack <= static_cast<__int128>(R.t2 - t2) * cmax)
              break;
            // The opposite case: starts ascend, so the new window lies inside the kept one, and it
            // replaces that one if it requires at least as much energy. Only the last kept window
            // is compared.
            if (t2 <= R.t2 &&
                static_cast<__int128>(slack) - R.slack <= static_cast<__int128>((R.t1 - t1) - (R.t2 - t2)) * cmax) {
              R = w;
              break;
            }
          }
          out[nw++] = w;
        }
      }
    }
  }
  *count = nw;
  return true;
}

}  // namespace

// Fills flex with the movable tasks, sorted, and nodes with one row of nf entries per level;
// returns nf. Orientation 1 serves the end pass and 0 the start pass. The last key is the position
// in flex, so tasks with equal bounds stay distinct.
int32_t fd_task_energetic_trie(fd_task** must, int32_t nm, int orientation, fd_task** flex, fd_task_trie_node* nodes) {
  int32_t nf = 0;
  for (int32_t i = 0; i < nm; i++)
    if (flexible(must[i])) flex[nf++] = must[i];
  if (orientation == 1)
    fd_task_sort_est_window(flex, nf);
  else
    fd_task_sort_lct_window(flex, nf);
  for (int32_t i = 0; i < nf; i++) {
    const fd_task* t = flex[i];
    const int64_t energy = clamp(static_cast<__int128>(t->duration) * t->height);
    const int64_t keys[FD_TASK_TRIE_LEVELS] = {orientation == 1 ? t->est : t->lct, orientation == 1 ? t->lct : t->est,
                                               orientation == 1 ? fd_task_lst(t) : fd_task_ect(t), energy, i};
    for (int l = 0; l < FD_TASK_TRIE_LEVELS; l++) {
      fd_task_trie_node& x = nodes[l * nf + i];
      x.key = keys[l];
      x.child = l < FD_TASK_TRIE_LEVELS - 1 ? i : -1;
      x.next = l == 0 && i + 1 < nf ? i + 1 : -1;
    }
  }
  // Level by level, a node absorbs the next one of its list when their keys
  // are equal: the absorbed node's child then follows its own child one
  // level down.
  for (int l = 0; l < FD_TASK_TRIE_LEVELS - 1; l++)
    for (int32_t i = nf - 2; i >= 0; i--) {
      fd_task_trie_node& x = nodes[l * nf + i];
      if (x.next != i + 1 || nodes[l * nf + i + 1].key != x.key) continue;
      nodes[(l + 1) * nf + i].next = i + 1;
      x.next = nodes[l * nf + i + 1].next;
    }
  return nf;
}

namespace {

bool trie_walk(const fd_task_trie_node* nodes, int32_t nf, int level, int32_t from, const int64_t* low,
               const int64_t* high, const std::function<bool(int32_t)>& visit) {
  for (int32_t i = from; i >= 0; i = nodes[level * nf + i].next) {
    const fd_task_trie_node& x = nodes[level * nf + i];
    if (level == FD_TASK_TRIE_LEVELS - 1) {
      if (!visit(i)) return false;
      continue;
    }
    // The first key outside the open range ends this list, not the whole walk. This relies on the
    // sort placing the keys in range first.
    if (!(low[level] < x.key && x.key < high[level])) return true;
    // A false from visit unwinds through every level, so a failure stops the walk at once.
    if (!trie_walk(nodes, nf, level + 1, x.child, low, high, visit)) return false;
  }
  return true;
}

}  // namespace

void fd_task_trie_walk(const fd_task_trie_node* nodes, int32_t nf, const int64_t* low, const int64_t* high,
                       const std::function<bool(int32_t)>& visit) {
  if (nf > 0) trie_walk(nodes, nf, 0, 0, low, high, visit);
}

namespace {

// Narrows the latest ends of the tasks that cannot end late enough to
// leave the window's slack for the others. The keys may be older than a
// task's bounds (ends fall during the pass), so each task is tested again.
int fd_task_energetic_end_pass(const lv_foreign_env* env, fd_task** flex, const fd_task_trie_node* nodes,
                               int32_t nf, const window& w) {
  int result = 0;
  // Earliest start before t1, latest end after t1, latest start before t2,
  // energy above the slack.
  const int64_t low[] = {INT64_MIN, w.t1, INT64_MIN, w.slack}, high[] = {w.t1, INT64_MAX, w.t2, INT64_MAX};
  fd_task_trie_walk(nodes, nf, low, high, [&](int32_t i) {
    fd_task* t = flex[i];
    const int64_t h = t->height, e = t->lct, ls = fd_task_lst(t);
    if (!(t->est < w.t1 && e > w.t1 && ls < w.t2) || static_cast<__int128>(t->duration) * h <= w.slack) return true;
    const __int128 avail = static_cast<__int128>(w.slack) + fd_task_min_energy_in(t, w.t1, w.t2);
    const __int128 RI = static_cast<__int128>(h) * (min2(e, w.t2) - max2(w.t1, ls));
    if (avail < RI && avail < static_cast<__int128>(h) * (e - w.t1)) {
      // Rounds down to the whole units the task can afford after t1. With t1 = 4, slack 3, own
      // least energy 2 and height 2, avail is 5 and the end drops to 6; ending at 7 would spend 6.
      t->end_bound = w.t1 + static_cast<int64_t>(avail / h);
      result |= fd_task_narrowed(env, t);
    }
    return result < 2;
  });
  return result;
}

// The mirror: earliest starts raised.
int fd_task_energetic_start_pass(const lv_foreign_env* env, fd_task** flex, const fd_task_trie_node* nodes,
                                 int32_t nf, const window& w) {
  int result = 0;
  // Latest end after t2, earliest start before t2, earliest end after t1,
  // energy above the slack.
  const int64_t low[] = {w.t2, INT64_MIN, w.t1, w.slack}, high[] = {INT64_MAX, w.t2, INT64_MAX, INT64_MAX};
  fd_task_trie_walk(nodes, nf, low, high, [&](int32_t i) {
    fd_task* t = flex[i];
    const int64_t h = t->height, s = t->est, ec = fd_task_ect(t);
    if (!(t->lct > w.t2 && s < w.t2 && ec > w.t1) || static_cast<__int128>(t->duration) * h <= w.slack) return true;
    const __int128 avail = static_cast<__int128>(w.slack) + fd_task_min_energy_in(t, w.t1, w.t2);
    const __int128 LI = static_cast<__int128>(h) * (min2(ec, w.t2) - max2(w.t1, s));
    if (avail < LI && avail < static_cast<__int128>(h) * (w.t2 - s)) {
      // With t2 = 10, avail 5 and height 2, the start rises to 8; starting at 7 would spend 6
      // inside the window.
      t->est = w.t2 - static_cast<int64_t>(avail / h);
      result |= fd_task_narrowed(env, t);
    }
    return result < 2;
  });
  return result;
}

}  // namespace

// Makes the task spend at least q time units inside [t1, t2), failing if it is shorter than q.
// With duration 5, q = 3 and window [10, 20), it may start no earlier than 8 and end no later than
// 22.
int fd_task_energetic_overlap(const lv_foreign_env* env, fd_task* t, int64_t q, int64_t t1, int64_t t2) {
  const int64_t d = t->duration;
  if (d < q) return 2;
  int result = 0;
  if (t->est < t1 + q - d) {
    t->est = t1 + q - d;
    result |= fd_task_narrowed(env, t);
    if (result >= 2) return result;
  }
  if (t2 + d - q < t->end_bound) {
    t->end_bound = t2 + d - q;
    result |= fd_task_narrowed(env, t);
  }
  return result;
}

int fd_task_energetic(const lv_foreign_env* env, fd_task_state* st, dvar* capacity, int32_t flags) {
  const int32_t n = st->n;
  // Borrows the state's two lists as work arrays, so their former contents are lost. must follows
  // task order, not earliest start.
  fd_task** must = st->est_list;
  fd_task** flex = st->lct_list;
  int32_t nm = 0;
  for (int32_t i = 0; i < n; i++)
    if (st->tasks[i].kind == FD_TASK_MUST) must[nm++] = &st->tasks[i];
  if (nm < 3) return 0;
  const int64_t cmin = fd_task_plain(capacity->min), cmax = fd_task_plain(capacity->max);
  // Each pair of a distinct start and a distinct end gives at most one window, hence nm * nm
  // entries.
  auto* w = static_cast<window*>(fd_temp_alloc(env, static_cast<int64_t>(nm) * nm * static_cast<int64_t>(sizeof(window))));
  auto* starts = static_cast<int64_t*>(fd_temp_alloc(env, 8 * static_cast<int64_t>(nm)));
  auto* ends = static_cast<int64_t*>(fd_temp_alloc(env, 8 * static_cast<int64_t>(nm)));
  // Per start there are at most nm window ends and four changes per task, hence 5 * nm events.
  auto* ev = static_cast<fd_task_event*>(fd_temp_alloc(env, static_cast<int64_t>(5 * nm) * 16));
  auto** evp = static_cast<fd_task_event**>(fd_temp_alloc(env, static_cast<int64_t>(5 * nm) * 8));
  int32_t nw = 0;
  if (!fd_task_energetic_intervals(st, must, nm, cmin, cmax, flags, w, &nw, starts, ends, ev, evp)) return 2;
  if (nw == 0) return 0;
  auto* nodes = static_cast<fd_task_trie_node*>(fd_temp_alloc(
      env, static_cast<int64_t>(FD_TASK_TRIE_LEVELS) * nm * static_cast<int64_t>(sizeof(fd_task_trie_node))));
  int result = 0;
  int32_t nf = fd_task_energetic_trie(must, nm, 1, flex, nodes);
  for (int32_t k = 0; k < nw && result < 2; k++) result |= fd_task_energetic_end_pass(env, flex, nodes, nf, w[k]);
  if (result >= 2) return result;
  // Rebuilt from the current bounds, so a task the end pass fixed drops out and nf may shrink.
  nf = fd_task_energetic_trie(must, nm, 0, flex, nodes);
  for (int32_t k = 0; k < nw && result < 2; k++) result |= fd_task_energetic_start_pass(env, flex, nodes, nf, w[k]);
  if (flags & FD_TASK_OPT_FIXED)
    for (int32_t k = 0; k < nw && result < 2; k++)
      for (int32_t i = 0; i < nf && result < 2; i++) {
        fd_task* t = flex[i];
        if (!(t->lct > w[k].t1 && t->est < w[k].t2)) continue;
        const int64_t mx = fd_task_max_energy_in(t, w[k].t1, w[k].t2);
        // idle counts the task at its most, mx; each unit it spends below that adds to the idle
        // energy. To keep this within the state's slack, it must spend at least need here.
        const __int128 need = static_cast<__int128>(w[k].idle) - st->slack + mx;
        // Divides rounding up: need 7 at height 3 gives 3 time units, and need 6 gives 2.
        if (need > 0) result |= fd_task_energetic_overlap(env, t, static_cast<int64_t>((need - 1) / t->height + 1), w[k].t1, w[k].t2);
      }
  return result;
}
