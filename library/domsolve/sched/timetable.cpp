// Time-tabling, the incompatibility matrix and the clique of tasks that
// cannot run at the same time.
#include "sched/timetable.h"

#include <initializer_list>

#include "kernel/terms.h"

namespace {

// Drops the bit that tells starts from ends: keys 10 and 11 are both time 5.
int64_t key_time(int64_t key) { return key >> 1; }

// The step of the profile that holds time t.
int32_t step_holding(const fd_task_profile_step* p, int64_t t) {
  // Relies on the end marker to stop, so t must lie before the marker's time. A t before the first
  // step gets step 0.
  int32_t k = 0;
  while (p[k + 1].time <= t) k++;
  return k;
}

void append_step(fd_task_profile_step* out, int32_t* len, int64_t time, int64_t height) {
  // A second step at one time replaces the first, and a step that repeats the height before it is
  // dropped, so neighbouring steps differ in height.
  if (*len > 0 && out[*len - 1].time == time) {
    out[*len - 1].height = height;
  } else {
    out[*len] = fd_task_profile_step{time, height};
    (*len)++;
  }
  if (*len >= 2 && out[*len - 1].height == out[*len - 2].height) (*len)--;
}

int64_t height_at(const fd_task_profile_step* p, int64_t t) { return p[step_holding(p, t)].height; }

}  // namespace

int64_t fd_task_plain(lv_term t) {
  if (t == FD_INF) return FD_TIME_MIN;
  if (t == FD_SUP) return FD_TIME_MAX;
  return fd_small_value(t);
}

// Values outside the small integers become infinities, so bounds computed past either end of the
// range can still be passed on.
lv_term fd_task_tagged(int64_t v) {
  if (v <= FD_SMALL_MIN - 1) return FD_INF;
  if (v >= FD_SMALL_MAX + 1) return FD_SUP;
  return fd_make_small(v);
}

namespace {

// The profile of the events st->events[0..ne) (start events at odd keys,
// each naming its task) into st->profile. With a capacity, its minimum is
// raised to every height and the distinct event times go to st->times; 0
// when the capacity fails.
int profile_from_events(const lv_foreign_env* env, fd_task_state* st, int64_t ne, dvar* capacity) {
  fd_task_sort_events(st->event_ptrs, ne);
  int64_t c = 0, d = FD_TIME_FIRST;
  int32_t len = 0, times = 0;
  for (int64_t e = 0; e < ne; e++) {
    const fd_task_event* ev = st->event_ptrs[e];
    int64_t t = key_time(ev->key);
    if (t > d) {
      if (capacity != nullptr) st->times[times++] = d;
      // The height c has held from d up to t and is now final. Over [1, 4) height 2 and over [2,
      // 6) height 3 give heights 2, 5, 3, 0 from times 1, 2, 4, 6, after a first step of height 0.
      if (len == 0 || st->profile[len - 1].height != c) {
        if (capacity != nullptr && dvar_fix_interval(env, capacity, fd_task_tagged(c), FD_SUP) < 0) return 0;
        st->profile[len++] = fd_task_profile_step{d, c};
      }
    }
    const auto* p = reinterpret_cast<const fd_task*>(ev->word);
    c += (ev->key & 1) ? p->height : -p->height;
    d = t;
  }
  if (capacity != nullptr) {
    st->times[times++] = d;
    if (d != FD_TIME_LAST) st->times[times++] = FD_TIME_LAST;
    st->times_len = times;
  }
  if (len == 0 || st->profile[len - 1].height != c) st->profile[len++] = fd_task_profile_step{d, c};
  // The end marker at FD_TIME_LAST is what the loops over the steps stop at.
  st->profile[len++] = fd_task_profile_step{FD_TIME_LAST, 0};
  st->profile_len = len;
  return 1;
}

// Adds the start and end events of p over [a, b).
void add_events(fd_task_state* st, int64_t* ne, fd_task* p, int64_t a, int64_t b) {
  st->events[*ne] = fd_task_event{2 * a + 1, reinterpret_cast<int64_t>(p)};
  st->event_ptrs[*ne] = &st->events[*ne];
  (*ne)++;
  st->events[*ne] = fd_task_event{2 * b, reinterpret_cast<int64_t>(p)};
  st->event_ptrs[*ne] = &st->events[*ne];
  (*ne)++;
}

}  // namespace

// Sums the cores [lst, ect) of the tasks that must run, clipped to [a, b). The profile is 0
// outside that window, so it says nothing about times there. Pass null for excluded to count all
// tasks, and null for capacity to leave it alone; then the call cannot fail.
int fd_task_compulsory_profile(const lv_foreign_env* env, fd_task_state* st, const fd_task* excluded, int64_t a,
                               int64_t b, dvar* capacity) {
  int64_t ne = 0;
  for (int32_t i = 0; i < st->n; i++) {
    fd_task* p = &st->tasks[i];
    if (p == excluded || p->kind != FD_TASK_MUST || !fd_task_has_core(p)) continue;
    int64_t lst = fd_task_lst(p), ect = fd_task_ect(p);
    if (!(lst < b && a < ect)) continue;
    add_events(st, &ne, p, lst > a ? lst : a, ect < b ? ect : b);
  }
  return profile_from_events(env, st, ne, capacity);
}

int fd_task_fixed_profile(const lv_foreign_env* env, fd_task_state* st, int64_t a, int64_t b) {
  int64_t ne = 0;
  for (int32_t i = 0; i < st->n; i++) {
    fd_task* p = &st->tasks[i];
    if (p->kind != FD_TASK_MUST || !fd_task_fixed(p) || !(p->est < b && a < p->lct)) continue;
    add_events(st, &ne, p, p->est > a ? p->est : a, p->lct < b ? p->lct : b);
  }
  return profile_from_events(env, st, ne, nullptr);
}

// Returns the number of steps before the end marker, which here stands at b and not at
// FD_TIME_LAST. Steps {1, 2}, {4, 3}, {6, 0} cut to [2, 5) become {2, 2}, {4, 3}, {5, 0}, and the
// result is 2.
int32_t fd_task_fixed_profile_clip(const lv_foreign_env* env, fd_task_state* st, int64_t a, int64_t b) {
  fd_task_fixed_profile(env, st, FD_TIME_FIRST, FD_TIME_LAST);
  fd_task_profile_step* p = st->profile;
  // In place: the step at a first, then the steps inside (a, b), then {b, 0}.
  const int64_t at_a = height_at(p, a);
  int32_t len = 0;
  for (int32_t k = 1; p[k].time != FD_TIME_LAST; k++)
    if (p[k].time > a && p[k].time < b) {
      if (len == 0) {
        p[len++] = fd_task_profile_step{a, at_a};
      }
      p[len++] = p[k];
    }
  if (len == 0) p[len++] = fd_task_profile_step{a, at_a};
  p[len] = fd_task_profile_step{b, 0};
  st->profile_len = len + 1;
  return len;
}

// Takes a task's own core of height h out of the profile over [a, b), leaving st->profile as it is
// for the next task. From heights 2, 5, 3, 0 at times 1, 2, 4, 6, taking 3 off [2, 6) leaves 2
// from 1 and 0 from 4.
void fd_task_others_profile(fd_task_state* st, int64_t a, int64_t b, int64_t h) {
  const fd_task_profile_step* p = st->profile;
  fd_task_profile_step* out = st->others;
  int32_t len = 0, k = 0;
  for (; p[k].time < a; k++) append_step(out, &len, p[k].time, p[k].height);
  append_step(out, &len, a, height_at(p, a) - h);
  for (; p[k].time < b; k++)
    if (p[k].time > a) append_step(out, &len, p[k].time, p[k].height - h);
  append_step(out, &len, b, height_at(p, b));
  for (; p[k].time != FD_TIME_LAST; k++)
    if (p[k].time > b) append_step(out, &len, p[k].time, p[k].height);
  out[len++] = fd_task_profile_step{FD_TIME_LAST, 0};
  st->others_len = len;
}

// Tests each task against the cores of the others. The profile is built once, so bounds narrowed
// in this pass do not show in it. A result of 2 is failure and ends the loop.
int fd_task_timetable_horizon(const lv_foreign_env* env, fd_task_state* st, dvar* capacity) {
  if (!fd_task_compulsory_profile(env, st, nullptr, FD_TIME_FIRST, FD_TIME_LAST, capacity)) return 2;
  const int64_t cmax = fd_task_plain(capacity->max);
  int result = 0;
  for (int32_t i = 0; i < st->n && result < 2; i++) {
    fd_task* t = &st->tasks[i];
    if (fd_task_ect(t) == t->end_bound) continue;
    const int64_t d = t->duration, limit = cmax - t->height;
    // Holes are cut only for a task that must run and whose lct agrees with its end_bound; the
    // others get just their bounds moved.
    const bool collect = t->kind == FD_TASK_MUST && t->lct == t->end_bound;
    fdset forbidden = FD_NIL;
    const fd_task_profile_step* p = st->profile;
    if (t->kind == FD_TASK_MUST && fd_task_has_core(t)) {
      // Without this the task would be blocked by its own core.
      fd_task_others_profile(st, fd_task_lst(t), fd_task_ect(t), t->height);
      p = st->others;
    }
    const int64_t est0 = t->est, end0 = t->end_bound;
    int32_t k = 0;
    for (; p[k].time < t->end_bound && p[k].time != FD_TIME_LAST; k++) {
      const fd_task_profile_step &s = p[k], &s1 = p[k + 1];
      if (s.height <= limit) continue;
      // The step is too high and the task, started at est, would meet it. With est 2, duration 3
      // and a high step over [4, 6), est becomes 6. Steps come in order of time, so one sweep is
      // enough.
      if (s.time < t->est + d && t->est < s1.time) t->est = s1.time;
      if (!collect) continue;
      if (s1.time == FD_TIME_LAST)
        forbidden = fdset_union_interval(env, forbidden, fd_task_tagged(s.time - d + 1), fd_task_tagged(t->lct - d));
      else if (s1.time > t->est)
        forbidden = fdset_union_interval(env, forbidden, fd_task_tagged(s.time - d + 1), fd_task_tagged(s1.time - 1));
    }
    // The same from the back: with end_bound 8 and duration 3, a high step over [4, 6) meets the
    // last placement [5, 8), so end_bound becomes 4.
    for (; k >= 1 && t->est < p[k].time; k--) {
      const fd_task_profile_step& s = p[k - 1];
      if (s.height > limit && t->end_bound - d < p[k].time && s.time < t->end_bound) t->end_bound = s.time;
    }
    if (t->est != est0 || t->end_bound != end0) result |= fd_task_narrowed(env, t);
    if (forbidden != FD_NIL && result < 2) result |= t->remove_start_set(env, t, forbidden);
  }
  return result;
}

// Slides the earliest placement past each step above limit, then asks whether the start reached is
// still allowed. With est 2, duration 3 and a high step over [4, 6), the start becomes 6 and lct
// must be at least 9.
int fd_task_fits_profile(const fd_task* t, const fd_task_profile_step* p, int64_t limit) {
  int64_t a = t->est;
  for (int32_t k = step_holding(p, a); p[k].time < a + t->duration && p[k].time != FD_TIME_LAST; k++)
    if (p[k].height > limit) a = p[k + 1].time;
  return t->lct - t->duration >= a;
}

// Places each unfixed task i as late as possible and looks for a task j that could then not run
// beside it. The first nonzero result ends the tests of pairs, for later tasks too.
int fd_task_timetable_max(const lv_foreign_env* env, fd_task_state* st, dvar* capacity) {
  const int64_t cmax = fd_task_plain(capacity->max);
  int result = 0;
  for (int32_t x = 0; x < st->n; x++) {
    fd_task* i = &st->tasks[x];
    if (fd_task_fixed(i)) continue;
    if (!fd_task_compulsory_profile(env, st, i, fd_task_lst(i), i->lct, capacity)) return 2;
    for (int32_t y = 0; y < st->n && result == 0; y++) {
      fd_task* j = &st->tasks[y];
      if (j == i || j->kind != FD_TASK_MUST) continue;
      // Holds only if j, wherever it is put, overlaps i in its latest place.
      if (!(fd_task_lst(i) < fd_task_ect(j) && fd_task_lst(j) < i->lct)) continue;
      const int64_t slack = cmax - j->height - i->height;
      // The two never fit together, and j cannot end before i starts, so i has to be over by the
      // latest start of j.
      if (slack < 0) {
        i->end_bound = i->lct = fd_task_lst(j);
      } else {
        // A core of j is already in the profile, so only a j without one can add anything. If j
        // still finds room beside i, nothing follows.
        if (fd_task_has_core(j) || fd_task_fits_profile(j, st->profile, slack)) continue;
        int64_t g = i->end_bound;
        const fd_task_profile_step* p = st->profile;
        int32_t k = 0;
        while (p[k + 1].time < g) k++;
        // Moves the end back over the high steps that i would meet, but never below the latest
        // start of j, since from there on j can follow i. With g 10, duration 4 and a high step
        // over [7, 9), g becomes 7, or 8 if j may start as late as 8.
        while (k >= 0 && g - i->duration < p[k + 1].time && p[k + 1].time > fd_task_lst(j)) {
          if (p[k].height > slack) g = fd_task_lst(j) > p[k].time ? fd_task_lst(j) : p[k].time;
          k--;
        }
        i->end_bound = g;
        if (i->lct > g) i->lct = g;
      }
      result = i->kind == FD_TASK_MUST && i->est + i->duration > i->lct ? 2 : i->tighten(env, i);
    }
  }
  return result;
}

// The mirror of fd_task_timetable_max: i is placed at its earliest, and est moves up, at most to
// the earliest end of j.
int fd_task_timetable_min(const lv_foreign_env* env, fd_task_state* st, dvar* capacity) {
  const int64_t cmax = fd_task_plain(capacity->max);
  int result = 0;
  for (int32_t x = 0; x < st->n; x++) {
    fd_task* i = &st->tasks[x];
    if (fd_task_fixed(i)) continue;
    if (!fd_task_compulsory_profile(env, st, i, i->est, fd_task_ect(i), capacity)) return 2;
    for (int32_t y = 0; y < st->n && result == 0; y++) {
      fd_task* j = &st->tasks[y];
      if (j == i || j->kind != FD_TASK_MUST) continue;
      if (!(i->est < fd_task_ect(j) && fd_task_lst(j) < fd_task_ect(i))) continue;
      const int64_t slack = cmax - j->height - i->height;
      if (slack < 0) {
        i->est = fd_task_ect(j);
      } else {
        if (fd_task_has_core(j) || fd_task_fits_profile(j, st->profile, slack)) continue;
        int64_t e = i->est;
        const fd_task_profile_step* p = st->profile;
        // With est 3, duration 4, a high step over [5, 8) and an earliest end of j at 7, e becomes
        // 7: from then on j can be over.
        for (int32_t k = step_holding(p, e);
             p[k].time != FD_TIME_LAST && p[k].time < e + i->duration && p[k].time < fd_task_ect(j); k++)
          if (p[k].height > slack) e = fd_task_ect(j) < p[k + 1].time ? fd_task_ect(j) : p[k + 1].time;
        i->est = e;
      }
      if (i->lct > i->end_bound) i->lct = i->end_bound;
      result = i->kind == FD_TASK_MUST && i->lct < i->est + i->duration ? 2 : i->tighten(env, i);
    }
  }
  return result;
}

// Marks the pairs that can never overlap, and counts for each task its partners in degree. The
// caller must have zeroed degree and the diagonal. Returns 0 if the capacity fails.
int fd_task_incompatibility(const lv_foreign_env* env, fd_task_state* st, dvar* capacity) {
  if (!fd_task_compulsory_profile(env, st, nullptr, FD_TIME_FIRST, FD_TIME_LAST, capacity)) return 0;
  const int64_t cmax = fd_task_plain(capacity->max);
  const int32_t n = st->n;
  const fd_task_profile_step* p = st->profile;
  for (int32_t i = 0; i < n; i++) {
    for (int32_t j = i + 1; j < n; j++) {
      const fd_task *a = &st->tasks[i], *b = &st->tasks[j];
      st->incompatible[i * n + j] = st->incompatible[j * n + i] = 0;
      const int64_t slack = cmax - a->height - b->height;
      bool incompatible;
      if (slack < 0 || a->end_bound <= b->est || b->end_bound <= a->est) {
        incompatible = true;
      } else if (fd_task_lst(b) < fd_task_ect(a) && fd_task_lst(a) < fd_task_ect(b)) {
        // These two overlap wherever they are put, so the pair is not marked.
        incompatible = false;
      } else {
        // The tasks can only overlap within [r, g). They are incompatible if the other cores leave
        // less than both heights free at each time in it.
        const int64_t r = a->est > b->est ? a->est : b->est;
        const int64_t g = a->end_bound < b->end_bound ? a->end_bound : b->end_bound;
        int32_t k = step_holding(p, r);
        incompatible = p[k].height > slack;
        int64_t ne = 0;
        if (incompatible) {
          st->events[ne] = fd_task_event{2 * r, p[k].height};
          // The profile still contains the cores of a and b. Taking them out only lowers it, so
          // one step within slack already settles the pair as compatible.
          for (k++; incompatible && p[k].time < g; k++) {
            if (p[k].height <= slack) {
              incompatible = false;
            } else {
              ne++;
              int64_t diff = p[k].height - p[k - 1].height;
              // Rises get even keys and drops odd ones, so at one time rises are added first.
              // Going from 6 by -3 and +4, the sums are 10 and 7; drops first would show a 3 that
              // never holds and could pass as room.
              st->events[ne] = fd_task_event{2 * p[k].time + (diff < 0 ? 1 : 0), diff};
            }
          }
          ne++;
        }
        if (incompatible) {
          bool own = false;
          for (const fd_task* t : {a, b}) {
            int64_t s = fd_task_lst(t) > r ? fd_task_lst(t) : r;
            int64_t e = fd_task_ect(t) < g ? fd_task_ect(t) : g;
            if (t->kind != FD_TASK_MUST || s >= e) continue;
            own = true;
            // Starting a task's own core lowers the height and ending it raises it again, so the
            // signs and the key bits are the reverse of add_events.
            st->events[ne++] = fd_task_event{2 * s + 1, -t->height};
            st->events[ne++] = fd_task_event{2 * e, t->height};
          }
          if (own) {
            for (int64_t e = 0; e < ne; e++) st->event_ptrs[e] = &st->events[e];
            fd_task_sort_events(st->event_ptrs, ne);
            int64_t sum = 0;
            for (int64_t e = 0; e < ne && incompatible; e++) {
              sum += st->event_ptrs[e]->word;
              if (sum <= slack) incompatible = false;
            }
          }
        }
      }
      if (incompatible) {
        st->incompatible[i * n + j] = st->incompatible[j * n + i] = 1;
        st->degree[i]++;
        st->degree[j]++;
      }
    }
  }
  return 1;
}

// Puts a set of pairwise incompatible tasks into out, which needs room for n, and then narrows the
// pairs marked in the matrix. count is also set, to 0, when the capacity fails.
int fd_task_disjunctive_clique(const lv_foreign_env* env, fd_task_state* st, fd_task** out, dvar* capacity,
                               int32_t* count) {
  const int32_t n = st->n;
  const int64_t cmax = fd_task_plain(capacity->max);
  for (int32_t i = 0; i < n; i++) {
    st->degree[i] = 0;
    st->incompatible[i * n + i] = 0;
  }
  bool all_full = true;
  for (int32_t i = 0; i < n && all_full; i++) all_full = st->tasks[i].height == cmax;
  int32_t k = 0;
  // Two tasks of full height need twice cmax, so the whole set is taken and no profile is needed.
  if (all_full) {
    for (int32_t i = 0; i < n; i++) {
      out[k++] = &st->tasks[i];
      for (int32_t j = 0; j < n; j++) st->incompatible[i * n + j] = i != j;
    }
  } else {
    if (!fd_task_incompatibility(env, st, capacity)) {
      *count = 0;
      return 2;
    }
    // Greedy: takes the task with the most partners, on a tie the higher one, and then zeroes the
    // degree of those not incompatible with it. The 0 on the diagonal drops the chosen task
    // itself, so it is not taken twice.
    for (int32_t round = 0; round < n; round++) {
      int32_t best = -1;
      for (int32_t i = 0; i < n; i++)
        if (best < 0 || st->degree[i] > st->degree[best] ||
            (st->degree[i] == st->degree[best] && st->tasks[i].height > st->tasks[best].height))
          best = i;
      if (best < 0 || st->degree[best] == 0) break;
      out[k++] = &st->tasks[best];
      for (int32_t i = 0; i < n; i++)
        if (!st->incompatible[best * n + i]) st->degree[i] = 0;
    }
  }
  *count = k;
  int result = 0;
  // Goes over all marked pairs, not just those in the clique. Each call narrows only its second
  // task, hence the two directions.
  for (int32_t i = 0; i < n && result < 2; i++)
    for (int32_t j = i + 1; j < n && result < 2; j++) {
      if (!st->incompatible[i * n + j]) continue;
      fd_task *a = &st->tasks[i], *b = &st->tasks[j];
      if (b->est < a->end_bound && a->est < b->end_bound) {
        result |= fd_task_pair_no_overlap(env, a, b);
        if (result < 2) result |= fd_task_pair_no_overlap(env, b, a);
      }
    }
  return result;
}

// Narrows b so that it does not overlap a. Nothing follows from an a that need not run.
int fd_task_pair_no_overlap(const lv_foreign_env* env, fd_task* a, fd_task* b) {
  if (a->kind != FD_TASK_MUST) return 0;
  // For a with est 3, lct 9, duration 4 and b with duration 2, starts 4 to 6 are forbidden: b
  // would neither end before a's latest start 5 nor begin after a's earliest end 7.
  if (b->kind == FD_TASK_MUST && b->lct == b->end_bound)
    return fd_task_forbid_start(env, b, a->lct - b->duration - a->duration + 1, a->est + a->duration - 1);
  int r = 0;
  // Even at its earliest b ends after the latest start of a, so it cannot come first and must wait
  // for a's earliest end. The test below is the reverse: b cannot come last, so it must end by a's
  // latest start.
  if (fd_task_lst(a) < fd_task_ect(b) && b->est < fd_task_ect(a)) {
    b->est = fd_task_ect(a);
    if (b->lct > b->end_bound) b->lct = b->end_bound;
    r = b->kind == FD_TASK_MUST && b->lct < b->est + b->duration ? 2 : b->tighten(env, b);
  }
  if (r < 2 && fd_task_lst(b) < fd_task_ect(a) && fd_task_lst(a) < b->end_bound) {
    b->end_bound = fd_task_lst(a);
    if (b->lct > b->end_bound) b->lct = b->end_bound;
    r |= b->kind == FD_TASK_MUST && b->lct < b->est + b->duration ? 2 : b->tighten(env, b);
  }
  return r;
}

// Forbids the starts a to b. At either edge of the domain this moves a bound; strictly inside, it
// cuts a hole. If both edges are covered, the first case leaves too little time and a task that
// must run fails.
int fd_task_forbid_start(const lv_foreign_env* env, fd_task* t, int64_t a, int64_t b) {
  const int64_t d = t->duration;
  if (a <= t->est && t->est <= b) {
    t->est = b + 1;
    if (t->lct > t->end_bound) t->lct = t->end_bound;
    return t->lct < d + b + 1 && t->kind == FD_TASK_MUST ? 2 : t->tighten(env, t);
  }
  if (a <= t->end_bound - d && t->end_bound - d <= b) {
    // The last start becomes a - 1: with duration 3 and end_bound 12, forbidding 7 to 9 gives
    // end_bound 9.
    t->end_bound = a - 1 + d;
    if (t->lct > t->end_bound) t->lct = t->end_bound;
    return t->lct < t->est + d && t->kind == FD_TASK_MUST ? 2 : t->tighten(env, t);
  }
  if (t->est < a && b < t->end_bound - d) return t->remove_start_interval(env, t, a, b);
  return 0;
}
