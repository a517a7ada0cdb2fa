// The sweep of cumulatives: per machine that a task of the window may use,
// one walk in time order over start and end events, keeping the least sum
// the tasks bring (P counts the tasks surely there), checking the limit
// where a task surely runs and pruning the tasks that may run there.
//
// Events come in two lists. List A holds the parts that tasks fixed on a
// machine surely run in, per machine. List B holds, over each task's whole
// span, the events that every machine of its domain reads: its least
// height when negative (counted where it keeps the sum down), and the
// marks that make a task a pruning candidate. Each event's kind says when
// it applies:
//   0x04  applied where the height is at most 0 and at most the limit;
//   0x08  always applied;
//   0x10  applied where the height is above 0 or above the limit;
//   0x20  counted in P;
//   0x40  not a pruning mark;
//   0x80  a pruning mark;
// with 1 for a start and 2 for an end. Over each stretch between events:
// a task whose negative height the others need goes there; a task whose
// least height would pass the limit leaves the stretch (or the machine);
// a task surely there has its height capped. A task that may use several
// machines (option 2) collects, per machine, the values of its origin,
// end, duration and height that machine forbids; values every machine of
// its domain forbids go.
//
// Gap tasks: a task fixed on a machine that raises the sum but has no part
// it surely runs in still runs at some time of its gap [emin - 1, omax].
// The least sum the others bring over the gap, with the task's own height
// and that of a task covering the whole gap, may pass the limit: then no
// task of such a height may cover the gap.
#include <cstring>

#include "kernel/fd_assert.h"
#include "kernel/memory.h"
#include "kernel/quicksort.h"
#include "sched/cumulatives.h"
#include "sched/profile.h"

namespace fd_cumulatives {
namespace {

enum : uint32_t {
  K_START = 1,
  K_END = 2,
  K_NEGATIVE = 0x04,
  K_ALWAYS = 0x08,
  K_ABOVE = 0x10,
  K_PRESENT = 0x20,
  K_PLAIN = 0x40,
  K_PRUNE = 0x80,
};

struct event {
  int64_t date;
  int64_t contribution;
  int32_t task;
  int32_t machine;  // list A only
  uint32_t kind;
};

// Scratch of one sweep, carved from one allocation.
struct sweep_state {
  run* r;
  int64_t wa, wb;  // the window
  int32_t n, m;
  int32_t* cand;
  int32_t ncand;
  int32_t* machines_of;  // per task: its machine count N_t
  int32_t* fixed_machine;  // per task: its machine number when fixed, else -1
  fdset* mset;             // per task with an unfixed machine: its machine domain
  char* used;              // per machine: some candidate may use it
  event* list_a;
  int32_t na;
  event* list_b;
  int32_t nb;
  int32_t* prune;  // pruning candidates of the machine being swept
  int32_t nprune;
  // Per machine, heads of the gap, completed and raising lists; per task
  // their links.
  int32_t* gap_head;
  int32_t* done_head;
  int32_t* raise_head;
  int32_t* gap_next;
  int32_t* raise_next;
  int64_t* gap_start;
  int64_t* gap_end;
  __int128* recorded;
  char* has_recorded;
  // Per task: the machine its counted contribution lies on, and that
  // contribution's sum.
  int32_t* counted_machine;
  __int128* counted;
  // With option 2, per task and variable (origin, duration, end, height):
  // how many machines forbid each value, what the machine being swept
  // forbids and that machine; the entries recorded on it.
  fd_profile* count_profile;
  fd_profile* scratch_profile;
  int32_t* scratch_machine;
  int32_t* fold;
  int32_t nfold;
};

int compare_a(const event& x, const event& y) {
  if (x.machine != y.machine) return x.machine < y.machine ? -1 : 1;
  return x.date < y.date ? -1 : x.date > y.date ? 1 : 0;
}
int compare_b(const event& x, const event& y) {
  if (x.date != y.date) return x.date < y.date ? -1 : 1;
  return x.kind < y.kind ? -1 : x.kind > y.kind ? 1 : 0;
}

void pair_events(sweep_state& s, event* list, int32_t* count, int32_t t, int32_t machine, uint32_t kind,
                 int64_t contribution, int64_t from, int64_t to) {
  list[(*count)++] = {from > s.wa ? from : s.wa, contribution, t, machine, kind | K_START};
  if (to < s.wb) list[(*count)++] = {to, contribution, t, machine, kind | K_END};
}

bool uses(const sweep_state& s, int32_t t, int32_t j) {
  if (s.fixed_machine[t] >= 0) return s.fixed_machine[t] == j;
  return fdset_member(fd_make_small(s.r->b->ids[j]), s.mset[t]) != 0;
}

// The candidates, their machines and their events.
void build_events(sweep_state& s) {
  run& r = *s.r;
  block* b = r.b;
  int64_t smallest = FD_PLAIN_BIG, largest = -FD_PLAIN_BIG;
  for (int32_t j = 0; j < s.m; j++) {
    smallest = r.cap(j) < smallest ? r.cap(j) : smallest;
    largest = r.cap(j) > largest ? r.cap(j) : largest;
  }
  s.ncand = r.candidates(s.wa, s.wb, s.cand);
  for (int32_t i = 0; i < s.ncand; i++) {
    const int32_t t = s.cand[i];
    const bool playing = b->playing[t] != 0;
    s.machines_of[t] = 1;
    s.counted_machine[t] = -1;
    s.counted[t] = 0;
    s.has_recorded[t] = 0;
    if (r.machine_fixed(t)) {
      s.fixed_machine[t] = r.machine_of(r.lo(t, V_M));
      if (s.fixed_machine[t] < 0) continue;  // on no machine (only before the first narrowing)
      s.used[s.fixed_machine[t]] = 1;
    } else {
      s.fixed_machine[t] = -1;
      s.mset[t] = dvar_get_set(r.env, r.var(t, V_M));
      for (int32_t j = 0; j < s.m; j++)
        if (r.on(t, j)) s.used[j] = 1;
      if (b->options & OPT_EVERY_MACHINE) {
        s.machines_of[t] = static_cast<int32_t>(dvar_size(r.var(t, V_M)));
        for (int k = 0; k < 4; k++) {
          s.count_profile[4 * t + k] = fd_profile_empty();
          s.scratch_profile[4 * t + k] = fd_profile_empty();
          s.scratch_machine[4 * t + k] = -1;
        }
      }
    }
    const bool fixed = s.fixed_machine[t] >= 0;
    const int32_t m = s.fixed_machine[t];
    const int64_t omin = r.lo(t, V_O), omax = r.hi(t, V_O), emin = r.lo(t, V_E), emax = r.hi(t, V_E);
    const int64_t dmin = r.lo(t, V_D), least = r.least(t);
    if (t <= r.leading && playing)
      pair_events(s, s.list_b, &s.nb, t, -1, K_PRUNE | 0x08, 0, omin, emax);
    const int64_t g = fixed ? r.cap(m) : smallest, c = fixed ? r.cap(m) : largest;
    const bool surely = s.wa < emin && omax < s.wb && dmin > 0;
    if (least <= 0 && least <= c) {
      pair_events(s, s.list_b, &s.nb, t, -1, K_PLAIN | (fixed ? K_ALWAYS : K_NEGATIVE), least, omin, emax);
    } else if (fixed && least > 0) {
      s.raise_next[t] = s.raise_head[m];
      s.raise_head[m] = t;
      if (surely) {
        if (omax < emin) {
          pair_events(s, s.list_a, &s.na, t, m, K_PLAIN | K_PRESENT | K_ALWAYS, least, omax, emin);
        } else if (b->longest >= omax - emin + 2) {
          s.gap_start[t] = emin - 1;
          s.gap_end[t] = omax;
          s.gap_next[t] = s.gap_head[m];
          s.gap_head[m] = t;
        }
      }
    }
    if (least <= 0 && g < least) {
      if (fixed && omax < emin && surely)
        pair_events(s, s.list_a, &s.na, t, m, K_PLAIN | K_PRESENT | K_ALWAYS, 0, omax, emin);
      pair_events(s, s.list_b, &s.nb, t, -1, K_PLAIN | (fixed ? K_ALWAYS : K_ABOVE), least, omin, emax);
    }
  }
  fd_quicksort(s.list_a, s.na, [](const event& x, const event& y) { return compare_a(x, y); });
  fd_quicksort(s.list_b, s.nb, [](const event& x, const event& y) { return compare_b(x, y); });
}

bool applies(uint32_t kind, int64_t c, int64_t lambda) {
  if (kind & K_ALWAYS) return true;
  if (kind & K_NEGATIVE) return c <= 0 && c <= lambda;
  if (kind & K_ABOVE) return c > 0 || c > lambda;
  return false;
}

// What machine j forbids of variable k of t, [lo, hi] (recorded for the
// fold after the machine's walk).
void forbid(sweep_state& s, int32_t t, int k, int32_t j, int64_t lo, int64_t hi) {
  if (hi < lo) return;
  const int32_t slot = 4 * t + k;
  if (s.scratch_machine[slot] != j) {
    fd_profile_free(s.r->env, s.scratch_profile[slot]);
    s.scratch_profile[slot] = fd_profile_empty();
    s.scratch_machine[slot] = j;
    s.fold[s.nfold++] = slot;
  }
  if (hi >= FD_PLAIN_BIG) hi = FD_PLAIN_BIG - 1;
  if (lo <= -FD_PLAIN_BIG) lo = -FD_PLAIN_BIG;
  s.scratch_profile[slot] = fd_profile_add(s.r->env, s.scratch_profile[slot], lo, hi + 1, 1);
}

// Heights forbidden in at-most form from c up, as the variable's values.
void forbid_heights(sweep_state& s, int32_t t, int32_t j, int64_t c) {
  const run& r = *s.r;
  if (r.sign > 0) forbid(s, t, V_H, j, c, r.hi(t, V_H));
  else forbid(s, t, V_H, j, r.lo(t, V_H), -c);
}

// The stretch [a, z) of machine j with the sum and presence of the walk.
bool check(sweep_state& s, int32_t j, int64_t a, int64_t z, __int128 sum, int64_t present) {
  run& r = *s.r;
  const int64_t lambda = r.cap(j), id = r.b->ids[j];
  if (present > 0 && sum > lambda) return false;
  int32_t kept = 0;
  for (int32_t i = 0; i < s.nprune; i++) {
    const int32_t t = s.prune[i];
    if (z < r.hi(t, V_E)) s.prune[kept++] = t;
    if (!r.on(t, j)) continue;
    const __int128 mine = s.counted_machine[t] == j ? s.counted[t] : 0;
    const __int128 others = sum - mine;
    // Needed: without its negative height the others pass the limit where
    // some task surely runs.
    if (r.least(t) <= 0 && present > 0 && others > lambda) {
      const int64_t dmax = r.hi(t, V_D);
      if (!r.narrow(r.var(t, V_M), id, id) || !r.narrow(r.var(t, V_O), z - dmax, a) ||
          !r.narrow(r.var(t, V_E), z, a + dmax))
        return false;
      const int64_t fit = r.lo(t, V_E) - a < z - r.hi(t, V_O) ? r.lo(t, V_E) - a : z - r.hi(t, V_O);
      if (!r.narrow(r.var(t, V_D), fit, dmax) || !r.link(t)) return false;
    }
    const int64_t c = r.least(t);
    const int64_t omin = r.lo(t, V_O), omax = r.hi(t, V_O), emin = r.lo(t, V_E), emax = r.hi(t, V_E);
    const int64_t dmin = r.lo(t, V_D), dmax = r.hi(t, V_D);
    const bool fixed = dvar_is_fixed(r.var(t, V_M));
    // Its own least height passes the limit: it may not run in [a, z).
    // A task whose span is unbounded keeps its origin and end: the stretch
    // it leaves may end where a task kept at a fixed distance from it
    // begins (O2 = O1 + 2, or linear constraints between them), which
    // would move it on by a stretch a call without end.
    if (r.on(t, j) && (c > 0 || c > lambda) && c + others > lambda) {
      const bool bounded = omin > -FD_PLAIN_BIG && emax < FD_PLAIN_BIG;
      if (a < emin && omax < z && dmin > 0) {
        if (!r.remove_machine(t, j)) return false;
      } else {
        int64_t room = a - omin > emax - z ? a - omin : emax - z;
        if (room < 0) room = 0;
        if (fixed) {
          if (dmin >= 1 && bounded &&
              (!r.remove_at_bound(r.var(t, V_O), a - dmin + 1, z - 1) ||
               !r.remove_at_bound(r.var(t, V_E), a + 1, z - 1 + dmin)))
            return false;
          if (!r.narrow(r.var(t, V_D), dmin, room) || !r.link(t)) return false;
        } else if (s.machines_of[t] >= 2) {
          if (dmin >= 1 && bounded) {
            forbid(s, t, V_O, j, a - dmin + 1, z - 1);
            forbid(s, t, V_E, j, a + 1, z - 1 + dmin);
          }
          forbid(s, t, V_D, j, room + 1, dmax);
        }
      }
    }
    // Surely running over [a, z): its height may not take the sum past
    // the limit.
    if (r.on(t, j) && r.hi(t, V_O) <= a && r.lo(t, V_E) >= z) {
      const int64_t most = run::clamp(mine + lambda - sum);
      if (most < r.top(t)) {
        if (dvar_is_fixed(r.var(t, V_M))) {
          if (!r.cap_height(t, most)) return false;
        } else if (s.machines_of[t] >= 2) {
          forbid_heights(s, t, j, most + 1);
        }
      }
    }
  }
  s.nprune = kept;
  return true;
}

// The gap tasks of machine j over [a, z): the least sum over each gap.
void gap_update(sweep_state& s, int32_t j, int64_t a, int64_t z, __int128 sum) {
  run& r = *s.r;
  const int64_t lambda = r.cap(j);
  int32_t* link = &s.gap_head[j];
  while (*link >= 0) {
    const int32_t t = *link;
    if (s.gap_end[t] >= a && s.gap_start[t] < z && (!s.has_recorded[t] || sum < s.recorded[t])) {
      // No task could cover the gap and pass the limit with it.
      if (static_cast<__int128>(r.least(t)) + r.b->least_top + sum <= lambda) {
        *link = s.gap_next[t];
        continue;
      }
      s.recorded[t] = sum;
      s.has_recorded[t] = 1;
    }
    if (s.gap_end[t] < z) {
      *link = s.gap_next[t];
      s.gap_next[t] = s.done_head[j];
      s.done_head[j] = t;
      continue;
    }
    link = &s.gap_next[t];
  }
}

// A task o fixed on j that raises the sum may not cover the whole gap [D,
// E] of a completed gap task C when o, C and the least sum h the others
// bring there pass the limit. h may count o already where o's surely-run
// part meets the gap; then only when no height can be negative and o and
// C alone pass the limit.
bool gap_pruning(sweep_state& s, int32_t j) {
  run& r = *s.r;
  if (s.done_head[j] < 0) return true;
  const int64_t lambda = r.cap(j);
  int64_t gmin = FD_PLAIN_BIG, gmax = -FD_PLAIN_BIG, lmin = FD_PLAIN_BIG;
  __int128 best = static_cast<__int128>(FD_PLAIN_BIG) * 4;
  for (int32_t c = s.done_head[j]; c >= 0; c = s.gap_next[c]) {
    gmin = s.gap_start[c] < gmin ? s.gap_start[c] : gmin;
    gmax = s.gap_end[c] > gmax ? s.gap_end[c] : gmax;
    const int64_t length = s.gap_end[c] - s.gap_start[c] + 1;
    lmin = length < lmin ? length : lmin;
    const __int128 slack = lambda - static_cast<__int128>(r.least(c)) - s.recorded[c];
    best = slack < best ? slack : best;
  }
  for (int32_t o = s.raise_head[j]; o >= 0; o = s.raise_next[o]) {
    if (!r.b->playing[o] || r.hi(o, V_E) <= gmin || r.lo(o, V_O) > gmax || r.hi(o, V_D) < lmin ||
        best >= r.least(o))
      continue;
    for (int32_t c = s.done_head[j]; c >= 0; c = s.gap_next[c]) {
      if (c == o) continue;
      const int64_t d = s.gap_start[c], e = s.gap_end[c];
      const __int128 both = static_cast<__int128>(r.least(o)) + r.least(c);
      const bool apart = r.hi(o, V_O) >= r.lo(o, V_E) || d >= r.lo(o, V_E) || e < r.hi(o, V_O);
      if (!apart && (r.b->negative || lambda >= both)) continue;
      if (lambda >= s.recorded[c] + both) continue;
      const int64_t length = e - d + 1, dmin = r.lo(o, V_D);
      if (dmin >= length &&
          (!r.remove_at_bound(r.var(o, V_O), e - dmin + 1, d) || !r.remove_at_bound(r.var(o, V_E), e + 1, d + dmin)))
        return false;
      if (r.hi(o, V_D) >= length && r.lo(o, V_O) <= d && r.hi(o, V_E) >= e + 1) {
        int64_t room = e - r.lo(o, V_O) > r.hi(o, V_E) - d - 1 ? e - r.lo(o, V_O) : r.hi(o, V_E) - d - 1;
        if (room < 0) room = 0;
        if (!r.narrow(r.var(o, V_D), r.lo(o, V_D), room)) return false;
      }
      if (!r.link(o)) return false;
    }
  }
  return true;
}

// What machine j forbids, folded into the counts: a task all of whose
// values of some variable j forbids leaves j.
bool fold(sweep_state& s, int32_t j) {
  run& r = *s.r;
  for (int32_t f = 0; f < s.nfold; f++) {
    const int32_t slot = s.fold[f], t = slot / 4, k = slot % 4;
    fdset left = dvar_get_set(r.env, r.var(t, k));
    fd_profile_segment* seg = s.scratch_profile[slot];
    int64_t a, z, h;
    while (fd_profile_next_segment(seg, &a, &z, &h, &seg)) {
      s.count_profile[slot] = fd_profile_add(r.env, s.count_profile[slot], a, z, 1);
      left = fdset_delete_interval(r.env, left, fd_tagged_bound(a), fd_tagged_bound(z - 1));
    }
    fd_profile_free(r.env, s.scratch_profile[slot]);
    s.scratch_profile[slot] = fd_profile_empty();
    s.scratch_machine[slot] = -1;
    if (left == FD_NIL && r.on(t, j) && !r.remove_machine(t, j)) return false;
  }
  s.nfold = 0;
  return true;
}

// One machine's walk.
bool walk(sweep_state& s, int32_t j, int32_t* ia) {
  run& r = *s.r;
  const int64_t lambda = r.cap(j);
  __int128 sum = 0;
  int64_t present = 0, point = s.wa;
  s.nprune = 0;
  int32_t ib = 0;
  for (;;) {
    while (ib < s.nb && !uses(s, s.list_b[ib].task, j)) ib++;
    const bool from_a = *ia < s.na && s.list_a[*ia].machine == j;
    if (!from_a && ib >= s.nb) break;
    const event& ev = from_a && (ib >= s.nb || s.list_a[*ia].date <= s.list_b[ib].date) ? s.list_a[(*ia)++]
                                                                                          : s.list_b[ib++];
    if (point < ev.date) {
      if (!check(s, j, point, ev.date, sum, present)) return false;
      gap_update(s, j, point, ev.date, sum);
      point = ev.date;
    }
    if (ev.kind & K_PRUNE) {
      if ((ev.kind & K_START) && r.b->playing[ev.task]) s.prune[s.nprune++] = ev.task;
      continue;
    }
    if (!applies(ev.kind, ev.contribution, lambda)) continue;
    const int32_t t = ev.task;
    if (s.counted_machine[t] != j) {
      s.counted_machine[t] = j;
      s.counted[t] = 0;
    }
    if (ev.kind & K_START) {
      sum += ev.contribution;
      s.counted[t] += ev.contribution;
      if (ev.kind & K_PRESENT) present++;
    } else {
      sum -= ev.contribution;
      s.counted[t] -= ev.contribution;
      if (ev.kind & K_PRESENT) present--;
    }
  }
  if (point < s.wb) {
    if (!check(s, j, point, s.wb, sum, present)) return false;
    gap_update(s, j, point, s.wb, sum);
  }
  return fold(s, j) && gap_pruning(s, j);
}

// Option 2: values that every machine of a task's domain forbids.
bool every_machine(sweep_state& s) {
  run& r = *s.r;
  for (int32_t i = 0; i < s.ncand; i++) {
    const int32_t t = s.cand[i];
    if (s.machines_of[t] < 2) continue;
    for (int k = 0; k < 4; k++) {
      fd_profile_segment* seg = s.count_profile[4 * t + k];
      int64_t a, z, h;
      while (fd_profile_next_segment(seg, &a, &z, &h, &seg))
        if (h >= s.machines_of[t] && !r.remove(r.var(t, k), a, z - 1)) return false;
    }
    if (!r.link(t)) return false;
  }
  return true;
}

bool sweep_all(sweep_state& s) {
  build_events(s);
  int32_t ia = 0;
  for (int32_t j = 0; j < s.m; j++) {
    if (!s.used[j]) continue;
    while (ia < s.na && s.list_a[ia].machine < j) ia++;
    if (!walk(s, j, &ia)) return false;
  }
  return !(s.r->b->options & OPT_EVERY_MACHINE) || every_machine(s);
}

}  // namespace

bool cumulatives_sweep(run& r, int64_t a, int64_t z) {
  if (a >= z) return true;
  block* b = r.b;
  const int64_t n = b->n, m = b->m;
  const bool every = (b->options & OPT_EVERY_MACHINE) != 0;
  const int64_t k4 = every ? 4 * n : 0;
  const size_t size = 16 * 40 + (n * 4) * 8 + n * sizeof(fdset) + m + 2 * n * sizeof(event) +
                      6 * n * sizeof(event) + n * 4 + 3 * m * 4 + 2 * n * 4 + 2 * n * 8 + 2 * n * 16 + n +
                      n * 4 + k4 * (2 * sizeof(fd_profile) + 8);
  char* mem = static_cast<char*>(fd_malloc(r.env, size));
  char* p = mem;
  sweep_state s{};
  s.r = &r;
  s.wa = a;
  s.wb = z;
  s.n = b->n;
  s.m = b->m;
  s.cand = carve<int32_t>(&p, n);
  s.machines_of = carve<int32_t>(&p, n);
  s.fixed_machine = carve<int32_t>(&p, n);
  s.mset = carve<fdset>(&p, n);
  s.used = carve<char>(&p, m);
  std::memset(s.used, 0, static_cast<size_t>(m));
  s.list_a = carve<event>(&p, 2 * n);
  s.list_b = carve<event>(&p, 6 * n);
  s.prune = carve<int32_t>(&p, n);
  s.gap_head = carve<int32_t>(&p, m);
  s.done_head = carve<int32_t>(&p, m);
  s.raise_head = carve<int32_t>(&p, m);
  for (int64_t j = 0; j < m; j++) s.gap_head[j] = s.done_head[j] = s.raise_head[j] = -1;
  s.gap_next = carve<int32_t>(&p, n);
  s.raise_next = carve<int32_t>(&p, n);
  s.gap_start = carve<int64_t>(&p, n);
  s.gap_end = carve<int64_t>(&p, n);
  s.recorded = carve<__int128>(&p, n);
  s.counted = carve<__int128>(&p, n);
  s.has_recorded = carve<char>(&p, n);
  s.counted_machine = carve<int32_t>(&p, n);
  s.count_profile = carve<fd_profile>(&p, k4);
  s.scratch_profile = carve<fd_profile>(&p, k4);
  s.scratch_machine = carve<int32_t>(&p, k4);
  s.fold = carve<int32_t>(&p, k4);
  LV_ASSERT(p <= mem + size);
  const bool ok = sweep_all(s);
  if (every)
    for (int32_t i = 0; i < s.ncand; i++) {
      const int32_t t = s.cand[i];
      if (s.machines_of[t] < 2) continue;
      for (int k = 0; k < 4; k++) {
        fd_profile_free(r.env, s.count_profile[4 * t + k]);
        fd_profile_free(r.env, s.scratch_profile[4 * t + k]);
      }
    }
  fd_free(r.env, mem);
  return ok;
}

}  // namespace fd_cumulatives
